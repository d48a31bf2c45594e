/*
 * Reduces URL texts to the host part that domain checks compare, and answers smaller questions
 * about ports, schemes, window targets and escaped characters. A comparison runs from
 * URLHasSameDomain through URLsHaveSameDomain and CompareURLDomains to ReduceURLToDomain, which
 * shortens a private copy of each text in place. Texts without a listed scheme go through the URL
 * parser, which in turn calls IsPrivateIPv4Address to tell network hosts from local ones. The
 * functions keep no state between calls; a scheme list has to be filled by GetKnownURLSchemes
 * before it is passed to the others.
 */
#include "player/data/url_text.h"

#include <algorithm>
#include <cstring>

#include "blocked_ports.h"
#include "player/data/target_path_text.h"
#include "player/data/url.h"
#include "player/runtime/text_chars.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"

namespace {

uint8_t U(char c) { return static_cast<uint8_t>(c); }
bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }

// ORDER: the order callers see in KnownURLSchemes.
const char* const kKnownURLSchemeNames[KnownURLSchemes::kCount] = {
    "http://", "https://", "ftp://", "mp3://", "ipod://", "pop3://", "feed://", "sys://", "exec://",
};

template <size_t N>
bool InTable(const uint16_t (&table)[N], int32_t port) {
  // Binary search needs the tables in ascending order. The cast would wrap a port outside 0..65535
  // onto another one, so IsPortAllowed checks the range first.
  return std::binary_search(table, table + N, static_cast<uint16_t>(port));
}

// Steps 2 to 4 of the reduction: rest is where the host starts in text.
void ReduceHostInPlace(char* text, const char* rest, bool keep_full_host) {
  const char* end = rest;
  while (*end && *end != '/' && *end != '?' && *end != '#') ++end;
  // A port: digits after a ':'.
  const char* digits = end;
  while (digits > rest && IsDigitByte(U(digits[-1]))) --digits;
  // At least one digit is required, so "h:" keeps its colon, and digits > rest keeps digits[-1]
  // from reading before the host.
  if (digits < end && digits > rest && digits[-1] == ':') end = digits - 1;
  bool letter = false, percent = false;
  int dots = 0;
  for (const char* p = end; p > rest;) {
    const uint8_t c = U(*--p);
    letter = letter || IsAlphaASCII(c);
    percent = percent || c == '%';
    dots += c == '.';
  }
  const char* host = rest;
  if (letter && dots >= 2 && !percent && !keep_full_host) host = strchr(rest, '.') + 1;
  const size_t n = static_cast<size_t>(end - host);
  // The host lies inside text itself, so the ranges may overlap and memcpy would not do. The
  // result is never longer than what it replaces, so the terminator fits too.
  memmove(text, host, n);
  text[n] = 0;
}

// A code-page byte appended as UTF-8; ASCII is the same in every code page.
void AppendCodePageByte(CodePageConverter* converter, StringBuffer* buffer, uint8_t byte) {
  if (byte < 0x80 || !converter) {
    buffer->AppendChar(byte);
    return;
  }
  const char one[2] = {static_cast<char>(byte), 0};
  char* utf8 = converter->ConvertCodePageToUTF8(buffer->allocator(), one);
  if (!utf8) return;  // out of memory: the character is lost
  buffer->Append(utf8);
  StringBuffer::FreeText(buffer->allocator(), utf8);
}

// At most n bytes on, stopping at the terminator.
const char* SkipBytes(const char* p, int n) {
  while (n-- > 0 && *p) ++p;
  return p;
}

}  // namespace

KnownURLSchemes* GetKnownURLSchemes(KnownURLSchemes* list) {
  if (!list) return list;
  for (int i = 0; i < KnownURLSchemes::kCount; ++i) list->names[i] = kKnownURLSchemeNames[i];
  // KnownSchemeIndex walks the list until this null, so names needs room for kCount + 1 entries.
  list->names[KnownURLSchemes::kCount] = nullptr;
  return list;
}

int KnownSchemeIndex(const KnownURLSchemes* schemes, const char* text) {
  if (!schemes || !text) return -1;
  for (int i = 0; schemes->names[i]; ++i) {
    if (StrNICmp(text, schemes->names[i], strlen(schemes->names[i])) == 0) return i;
  }
  return -1;
}

// Kinds other than http and ftp pass unchecked. The range test also refuses the negative kBadPort
// that URL gives for an unreadable port. Ftp is held to the first table, http to both.
bool IsPortAllowed(int32_t port, int32_t url_kind) {
  if (url_kind != URL::kHttp && url_kind != URL::kFtp) return true;
  if (port < 0 || port > 65535) return false;
  if (InTable(kBlockedNetworkPorts, port)) return false;
  return url_kind != URL::kHttp || !InTable(kBlockedHttpOnlyPorts, port);
}

void ReduceURLToDomain(const KnownURLSchemes* schemes, Allocator* allocator, char* text,
                       bool keep_full_host) {
  if (!text) return;
  const char* rest = nullptr;
  for (int i = 0; schemes && !rest && i < KnownURLSchemes::kCount && schemes->names[i]; ++i) {
    rest = SkipPrefixI(text, schemes->names[i]);
  }
  if (!rest) rest = SkipPrefixI(text, "xmlsocket://");
  if (rest) {
    ReduceHostInPlace(text, rest, keep_full_host);
    return;
  }
  URL url(allocator, text, nullptr, false, nullptr);
  if (url.kind() != URL::kNetworkPath) return;
  // Reduced as "http://host/" would be; the host is never longer than the
  // text it came from, so it fits in place.
  const size_t room = strlen(text);
  // Two extra bytes: the '/' and the terminator.
  StringBuffer host(allocator, 5);
  if (!host.Reserve(url.host().length() + 2)) return;
  host += url.host();
  host += "/";
  size_t length = 0;
  char* reduced = host.Detach(&length);
  ReduceHostInPlace(reduced, reduced, keep_full_host);
  length = std::min(strlen(reduced), room);
  memcpy(text, reduced, length);
  text[length] = 0;
  StringBuffer::FreeText(allocator, reduced);
}

const char* HostAfterUserPart(const char* host) {
  if (!host) return "";
  const char* at = strrchr(host, '@');
  return at ? at + 1 : host;
}

bool URLSiteText(const char* url, bool local, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (local) url = "file://";
  const char* colon = url ? strstr(url, "://") : nullptr;
  if (!colon) return false;
  const char* host = colon + 3;
  const char* end = host;
  while (*end && *end != '/' && *end != '?' && *end != '#') ++end;
  // The user part ends at the host's last '@'.
  for (const char* p = end; p > host; --p) {
    if (p[-1] == '@') {
      host = p;
      break;
    }
  }
  // A port: digits after a ':'.
  const char* digits = end;
  while (digits > host && IsDigitByte(U(digits[-1]))) --digits;
  if (digits < end && digits > host && digits[-1] == ':') end = digits - 1;
  const size_t scheme = static_cast<size_t>(colon - url);
  const size_t length = static_cast<size_t>(end - host);
  // Using >= keeps one byte for the terminator; a text that does not fit is refused, not cut.
  if (scheme + 3 + length >= size) return false;
  memcpy(out, url, scheme);
  memcpy(out + scheme, "://", 3);
  memcpy(out + scheme + 3, host, length);
  const size_t n = scheme + 3 + length;
  out[n] = '\0';
  for (size_t i = 0; i < n; ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return true;
}

bool IsWindowTarget(const char* text) {
  return !text || !*text || StrIEqual(text, "_self") || StrIEqual(text, "_parent") ||
         StrIEqual(text, "_top");
}

bool IsPrivateIPv4Address(const char* text) {
  if (!text) return false;
  int parts[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    if (!IsDigitByte(U(*p))) return false;
    int v = 0;
    for (; IsDigitByte(U(*p)); ++p) {
      v = v * 10 + (*p - '0');
      // Testing after each digit keeps v below 2560, so a long run of digits cannot overflow it.
      if (v > 255) return false;
    }
    parts[i] = v;
  }
  if (*p) return false;
  return parts[0] == 10 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
         (parts[0] == 192 && parts[1] == 168);
}

char* URLSchemeOf(Allocator* allocator, const char* text) {
  const char* p = text;
  while (p && (IsAlphaASCII(U(*p)) || *p == '+' || *p == '-')) ++p;
  if (p && p > text && *p == ':') return StrNDupAlloc(allocator, text, static_cast<size_t>(p - text + 1));
  return StrDupAlloc(allocator, "http:");
}

bool IsNewWindowRequest(bool has_target_object, const char* target, uint32_t flags,
                        int swf_version) {
  return !has_target_object && LevelNumber(target, false, swf_version) < 0 &&
         (flags & 0x60) == 0;
}

const char* NextChar(const char* text, int code_page) {
  // Below SWF 6 lead bytes pair up.
  return StepChars(text, 1, 5, code_page);
}

// Handles one character and returns where the next one starts; at the end it returns text
// unchanged, so a calling loop has to test for the terminator. With a null buffer it only steps
// over the character.
const char* AppendURLDecodedChar(CodePageConverter* converter, const char* text,
                                 StringBuffer* buffer, int swf_version, bool byte_mode,
                                 bool plus_is_char, bool to_utf8) {
  if (!text || !*text) return text;
  const char* p = text;
  if (swf_version >= 6 && !byte_mode && UTF8SequenceLength(U(*p)) > 1) {
    // SkipBytes stops at the terminator, so a sequence cut short by the end of the text is not
    // read past it.
    const char* end = SkipBytes(p, UTF8SequenceLength(U(*p)));
    if (buffer) buffer->AppendBytes(p, static_cast<size_t>(end - p));
    return end;
  }
  if (*p == '%') {
    const int hi = HexValue(U(p[1]));
    // A broken escape is dropped along with the byte that failed: "%zz" loses "%z" and "%4z"
    // disappears entirely.
    if (hi < 0) return SkipBytes(p, 2);
    const int lo = HexValue(U(p[2]));
    if (lo < 0) return SkipBytes(p, 3);
    const uint8_t byte = static_cast<uint8_t>(hi * 16 + lo);
    if (!buffer) return p + 3;
    if (plus_is_char && (byte == '+' || byte == '&' || byte == '%' || byte == '=')) {
      // Kept escaped so that the text can be split into pairs later.
      buffer->AppendBytes(p, 3);
    } else if (to_utf8) {
      AppendCodePageByte(converter, buffer, byte);
    } else {
      buffer->AppendChar(byte);
    }
    return p + 3;
  }
  if (buffer) buffer->AppendChar(*p == '+' && !plus_is_char ? ' ' : U(*p));
  return p + 1;
}

// Returns 1 for the same domain, 0 for different ones or a null argument, and -1 when a copy could
// not be allocated. The copies are needed because the reduction overwrites its text.
int CompareURLDomains(const KnownURLSchemes* schemes, Allocator* allocator, const char* a,
                      const char* b, bool keep_full_host) {
  if (!allocator || !a || !b) return 0;
  char* first = StrDupAlloc(allocator, a);
  char* second = StrDupAlloc(allocator, b);
  int same = -1;
  if (first && second) {
    ReduceURLToDomain(schemes, allocator, first, keep_full_host);
    ReduceURLToDomain(schemes, allocator, second, keep_full_host);
    same = StrICmp(first, second) == 0 ? 1 : 0;
  }
  if (first) allocator->Free(first);
  if (second) allocator->Free(second);
  return same;
}

bool URLsHaveSameDomain(const KnownURLSchemes* schemes, Allocator* allocator, const char* a,
                        const char* b, bool keep_full_host) {
  // Comparing with 1 makes the -1 of a failed allocation count as different.
  return CompareURLDomains(schemes, allocator, a, b, keep_full_host) == 1;
}

bool URLHasSameDomain(const KnownURLSchemes* schemes, Allocator* allocator, const char* text,
                      const URL* url, bool keep_full_host) {
  if (!text || !url) return false;
  // Text that has no known scheme and is no network path is refused before comparing, so a
  // relative or local path never matches, even against an identical URL.
  if (KnownSchemeIndex(schemes, text) < 0) {
    URL parsed(allocator, text, nullptr, false, nullptr);
    if (parsed.kind() != URL::kNetworkPath) return false;
  }
  return URLsHaveSameDomain(schemes, allocator, text, url->full_text().c_str(), keep_full_host);
}
