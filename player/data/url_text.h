// The player core's small URL helpers: the schemes the player loads from,
// the port filter of network URLs, the domain a URL is reduced to for the
// security rules, window targets, private addresses, and the decoding of
// %XX escapes one character at a time.
//
// What depends on the player (its code page, the running movie's SWF
// version, whether a request has a target object) comes in as arguments.
// Texts are NUL-terminated and read up to their first NUL, never past it; a
// null text reads as the empty one.
#ifndef PLAYER_DATA_URL_TEXT_H_
#define PLAYER_DATA_URL_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/string_buffer.h"

class CodePageConverter;

// The URL scheme prefixes the player loads from, in a fixed order ("http://"
// first); the engine context keeps one record. Null-terminated.
struct KnownURLSchemes {
  static constexpr int kCount = 9;
  const char* names[kCount + 1];
};

// Fills the list: "http://", "https://", "ftp://", "mp3://", "ipod://",
// "pop3://", "feed://", "sys://", "exec://" and a null. Returns list.
KnownURLSchemes* GetKnownURLSchemes(KnownURLSchemes* list);

// The position in the list of the scheme the text starts with (in any
// case), or -1 (also without a list).
int KnownSchemeIndex(const KnownURLSchemes* schemes, const char* text);

// Whether a URL of the kind (URL::kHttp, ...) may name the TCP port. HTTP
// and FTP URLs may not name the ports of well-known services (FTP's own
// ports 20 and 21 only for HTTP) nor anything outside 0..65535; other kinds
// may name any port.
bool IsPortAllowed(int32_t port, int32_t url_kind);

// Rewrites a URL text in place into the domain that the security rules
// compare: the host without port, and without its first label when it has
// a letter, at least two dots, no '%' and keep_full_host is false
// ("http://www.a.com:8080/x" -> "a.com"; a numeric host stays whole). A text
// that starts with one of the schemes (or "xmlsocket://") is reduced from
// after its prefix; a network path (//host/...) is reduced through
// "http://host/"; any other text is left as it is. The host ends at the
// first '/', '?' or '#'. The allocator serves the parse of texts without a
// scheme; schemes may be null (no scheme is known).
void ReduceURLToDomain(const KnownURLSchemes* schemes, Allocator* allocator, char* text,
                       bool keep_full_host);

// The host text after its user part ("user:password@"): what follows the
// last '@', or the text itself when it has none.
const char* HostAfterUserPart(const char* host);

// The site a movie's URL counts for in the player's shares (loads,
// sockets, downloads; SiteLedger): "<scheme>://<host>" in lower case, the
// host whole but without its user part or port, so "http://u1@WWW.A.com:81/x"
// is "http://www.a.com"; every local URL (local) is "file://". The host ends
// at the first '/', '?' or '#'. Into out; false when the text has no "://"
// or the site does not fit.
bool URLSiteText(const char* url, bool local, char* out, size_t size);

// Names that stand for the requesting movie's own window: "", "_self",
// "_parent" and "_top", in any case.
bool IsWindowTarget(const char* text);

// A dotted quad, and nothing after it, in 10.0.0.0/8, 172.16.0.0/12 or
// 192.168.0.0/16.
bool IsPrivateIPv4Address(const char* text);

// A new text (from allocator) of the scheme of a URL text with its ':'
// ("ftp:"): one or more letters, '+' or '-' before the first ':'; "http:"
// for any other text. Null when the allocation fails.
char* URLSchemeOf(Allocator* allocator, const char* text);

// Whether a request opens a host window: it has no target object, its
// target text names no level (for the running movie's SWF version) and its
// flags carry neither 0x20 nor 0x40.
bool IsNewWindowRequest(bool has_target_object, const char* target, uint32_t flags,
                        int swf_version);

// The character after the first one of an 8-bit text in the host code page
// (a lead byte takes its trail byte with it; code page 0 counts as 1). The
// terminating NUL is never passed.
const char* NextChar(const char* text, int code_page);

// Appends the first character of text, decoded, to buffer and returns the
// position after it (text itself at the NUL). A byte (SWF below 6,
// byte_mode, or a one-byte character): "%XX" is that byte (with to_utf8
// taken from the code page into UTF-8 through converter; with plus_is_char
// a decoded '+', '&', '%' or '=' is kept as its escape), a bad escape is
// dropped ("%" and one more character for a bad first digit, two more for a
// bad second one, never past the NUL), and '+' is a space unless
// plus_is_char. From SWF 6 a multi-byte UTF-8 character is copied whole.
// Callers reserve the buffer first (the decoded text is never longer than
// the text, three times that with to_utf8): appends grow it by 32 bytes.
const char* AppendURLDecodedChar(CodePageConverter* converter, const char* text,
                                 StringBuffer* buffer, int swf_version, bool byte_mode,
                                 bool plus_is_char, bool to_utf8);

class URL;
// Whether two URL texts name the same domain (hosts compared whole with
// keep_full_host); false when either cannot be copied.
bool URLsHaveSameDomain(const KnownURLSchemes* schemes, Allocator* allocator, const char* a,
                        const char* b, bool keep_full_host);
// As URLsHaveSameDomain: 1 for the same domain, 0 for another, and -1
// when memory ran out before it could be told.
int CompareURLDomains(const KnownURLSchemes* schemes, Allocator* allocator, const char* a,
                      const char* b, bool keep_full_host);
// Whether a text and a URL object name the same domain, only when the text starts with a
// known scheme or is a network path; false otherwise.
bool URLHasSameDomain(const KnownURLSchemes* schemes, Allocator* allocator, const char* text,
                      const URL* url, bool keep_full_host);

#endif  // PLAYER_DATA_URL_TEXT_H_
