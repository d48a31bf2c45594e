// The engine's parsed URL: the full text and its pieces, and the kind that
// the loader and the security rules switch on; and the text operations
// around URLs (user input made into a URL, relative references resolved,
// default ports and dot segments removed, escaping).
//
// Texts are 8-bit and NUL-terminated: every operation reads a text up to its
// first NUL and never past it, so a text with an embedded NUL is the text
// before it. Parsing never fails; what cannot be read stays empty. Every
// buffer comes from the URL's allocator, and the walks are linear in the
// text's length (buffers are reserved before they are filled byte by byte).
#ifndef PLAYER_DATA_URL_H_
#define PLAYER_DATA_URL_H_

#include <cstdint>

#include "player/runtime/string_buffer.h"

class Allocator;
class CodePageConverter;
class SecurityContext;
struct KnownURLSchemes;

class URL {
 public:
  // Kinds.
  static constexpr int32_t kHttp = 0;  // http, https and feed
  static constexpr int32_t kFtp = 1;
  static constexpr int32_t kFile = 2;  // also any text without a known scheme
  // A file-style path //host/... whose host has a dot or is all digits and
  // is no private IPv4 address.
  static constexpr int32_t kNetworkPath = 3;
  static constexpr int32_t kMfpFile = 4;  // a file whose path ends in ".mfp"
  static constexpr int32_t kMp3 = 5;
  static constexpr int32_t kIpod = 6;
  static constexpr int32_t kPop3 = 7;
  static constexpr int32_t kSys = 9;
  static constexpr int32_t kExec = 10;

  // Ports.
  static constexpr int32_t kDefaultPort = 80;
  // The device schemes have no port.
  static constexpr int32_t kNoPort = -1;
  // A port text that is no number of 0..65535 (a sign, a letter, too many
  // digits); IsPortAllowed refuses it for every network URL.
  static constexpr int32_t kBadPort = -2;

  explicit URL(Allocator* allocator);
  // As above, then SetFromText (text, base, resolve) and the extra text.
  URL(Allocator* allocator, const char* text, const URL* base, bool resolve, const char* extra);
  // The other's allocator, then Assign.
  URL(const URL& other);
  ~URL() {}
  URL& operator=(const URL&) = delete;

  // Empty texts, kind file, port 80, not converted, no code page.
  void Clear();
  // The five texts, kind, port and conversion flag of other (not its code
  // page). Nothing for the same object.
  void Assign(const URL& other);
  // The URL of user input: Clear, the full text made by NormalizeURLText
  // with this URL's code page, then Parse. A null text leaves it clear.
  void SetNormalized(const char* text);
  // Clear; a base's kind is copied first (it is what a text without a known
  // scheme keeps); with a base and resolve the full text is text resolved
  // against the base's, else text itself; then Parse.
  void SetFromText(const char* text, const URL* base, bool resolve);
  // Fills kind, scheme prefix, host, port and path from the full text.
  void Parse();
  // Whether the URL can be loaded: a file URL names a local path (after
  // "file://" a '/' or "localhost", or a drive letter or "\\" at the
  // start); any other URL has a host.
  bool IsValid() const;
  // False when memory ran out while the URL was read or copied: a piece
  // may then be missing, and its kind and validity are not to be trusted.
  bool complete() const { return !lost_; }

  // A new text (from allocator) of relative resolved against base; null
  // when the allocation fails. A relative text with a scheme of its own is
  // copied unchanged. base_valid is IsValid of the base's URL: without it
  // the texts are only joined. Null texts count as empty.
  static char* ResolveRelative(Allocator* allocator, const char* base, const char* relative,
                               bool base_valid);
  // out = text without an explicit ":80" of an http URL or ":443" of an
  // https URL (rebuilt from scheme, host and path); any other text
  // unchanged.
  static void StripDefaultPort(Allocator* allocator, const char* text, StringBuffer* out);

  // The domain that security rules compare, into out: nothing without a
  // context; "local" for a file URL; else the full text reduced to its
  // domain with the schemes list (ReduceURLToDomain), the full host kept
  // with exact or when the context's current domain is its strict one and
  // the context is not privileged.
  void GetSandboxDomain(StringBuffer* out, SecurityContext* context, bool exact,
                        const KnownURLSchemes* schemes) const;

  // Full text, host and path to UTF-8 from the host code page, or back;
  // mark sets the conversion flag. A text that cannot be converted (no
  // memory) is left empty.
  void ConvertFromCodePage(CodePageConverter* converter, bool mark);
  void ConvertToCodePage(CodePageConverter* converter, bool mark);

  int32_t kind() const { return kind_; }
  int32_t port() const { return port_; }
  const StringBuffer& full_text() const { return full_; }
  const StringBuffer& extra_text() const { return extra_; }
  const StringBuffer& host() const { return host_; }
  // Everything after the host, query and fragment included.
  const StringBuffer& path() const { return path_; }
  // "http://", "file://", ...
  const StringBuffer& scheme() const { return scheme_; }
  bool converted() const { return converted_ != 0; }
  Allocator* allocator() const { return allocator_; }
  // Double-byte characters of this code page stay whole while parsing (0:
  // none).
  uint16_t code_page() const { return code_page_; }
  void set_code_page(uint16_t code_page) { code_page_ = code_page; }

 private:
  // Buffers grow in steps of 32 bytes.
  static constexpr int kGrowthBits = 5;

  // Notes a buffer that did not take the n bytes it was given.
  void NoteLength(const StringBuffer& buffer, size_t n) {
    if (buffer.length() != n) lost_ = true;
  }
  void ParseFilePath(const char* p);
  void ParseNetworkURL(const char* rest, int32_t kind, int32_t port);
  void FindNetworkPath();
  void ReplaceText(StringBuffer* text, char* converted);

  StringBuffer full_;
  StringBuffer extra_;
  StringBuffer host_;
  StringBuffer path_;
  int32_t port_ = kDefaultPort;
  int32_t kind_ = kFile;
  StringBuffer scheme_;
  int32_t converted_ = 0;
  Allocator* allocator_;
  uint16_t code_page_ = 0;
  bool lost_ = false;
};

// The full text of user input (a URL, a host name or a local path) into
// out: a text with a URL scheme the player or the host knows stays as it
// is; one without ':' that does not start with a backslash is a host name
// ("http://" in front); anything else is a local path, written after
// "file:///" with ':' as '|', '\' as '/', letters, digits, '.' and bytes
// from 0x80 as they are and every other byte escaped. Lead bytes of the
// code page keep their trail byte. A null text empties out.
void NormalizeURLText(const char* text, StringBuffer* out, int code_page);

// Removes ".." segments of the text's path into out: false (out empty) for
// an empty text, a text without "://", more than 99 segments, or a ".."
// that would climb above the host.
bool ResolveDotSegments(const char* text, StringBuffer* out);

// Copies text into out with "%2E" made '.' and "%2F" made '/' (either
// case); every other escape stays.
void UnescapeDotAndSlash(const char* text, StringBuffer* out);

// A new text (3 * length + 1 bytes from allocator) with every byte that is
// not a letter, a digit or one of "$&+.,/:;=?@" written as %XX; a file URL
// is first written as "file:///" and its path, its drive letter's '|' as
// ':' and backslashes as '/'. Null for a null or empty text and when the
// allocation fails.
char* EscapeURLText(Allocator* allocator, const char* text);

#endif  // PLAYER_DATA_URL_H_
