#include "player/data/url.h"

#include <cstring>

#include "player/data/url_text.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/security_context.h"

namespace {

uint8_t U(char c) { return static_cast<uint8_t>(c); }
bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSlash(char c) { return c == '/' || c == '\\'; }

// A lead byte of a double-byte code page keeps its trail byte when the
// trail cannot be mistaken for a separator or an escape (it is above '?').
bool StartsDoubleByte(const char* p, int code_page) {
  return code_page != 0 && IsLeadByte(U(p[0]), code_page) && U(p[1]) > '?';
}

// The byte of "%XX" at p, or -1 when two hex digits do not follow (the
// second is not read when the first is the terminator).
int EscapedByte(const char* p) {
  int hi = HexValue(U(p[1]));
  if (hi < 0) return -1;
  int lo = HexValue(U(p[2]));
  return lo < 0 ? -1 : hi * 16 + lo;
}

struct SchemeRow {
  const char* prefix;
  int32_t kind;
  int32_t port;
  const char* scheme;  // the scheme prefix the URL keeps
};

const SchemeRow kSchemeRows[] = {
    {"http://", URL::kHttp, URL::kDefaultPort, "http://"},
    {"https://", URL::kHttp, 443, "https://"},
    {"ftp://", URL::kFtp, 21, "ftp://"},
    {"mp3://", URL::kMp3, URL::kNoPort, "mp3://"},
    {"ipod://", URL::kIpod, URL::kNoPort, "ipod://"},
    {"pop3://", URL::kPop3, URL::kNoPort, "pop3://"},
    {"sys://", URL::kSys, URL::kNoPort, "sys://"},
    {"exec://", URL::kExec, URL::kNoPort, "exec://"},
    // Feeds are fetched over HTTP.
    {"feed://", URL::kHttp, URL::kDefaultPort, "http://"},
};

// The port written in [p, end): the default for an empty text (what the
// network layer uses for "http://h:/"), kBadPort unless it is 1 to 5
// digits of at most 65535.
int32_t ParsePort(const char* p, const char* end, int32_t default_port) {
  if (p == end) return default_port;
  if (end - p > 5) return URL::kBadPort;
  int32_t v = 0;
  for (; p < end; ++p) {
    if (!IsDigitByte(U(*p))) return URL::kBadPort;
    v = v * 10 + (*p - '0');
  }
  return v <= 65535 ? v : URL::kBadPort;
}

// Schemes that user input may carry as they are (the player's and the
// host's own); any other text with a ':' is a local path.
const char* const kKeptInputPrefixes[] = {
    "http://", "https://", "ftp://", "file://", "mk:@MSITStore:", "Ms-its:", "mhtml:",
    "wmhtml:", "vnd.ms.wmhtml:", "etc:", "ms-help:", "hcp:", "msencdata:",
};

// Whether a relative reference carries its own scheme or drive (so that
// resolving copies it): "\\" first, ':' first, or a ':' before the first
// '/' or '?'.
bool IsAbsoluteReference(const char* text) {
  if (text[0] == '\\' && text[1] == '\\') return true;
  for (const char* p = text; *p && *p != '/' && *p != '?'; ++p) {
    if (*p == ':') return true;
  }
  return false;
}

// Hands a finished result to out; an empty result (none was made, or memory
// ran out) leaves out empty.
void Replace(StringBuffer* out, StringBuffer& result) {
  if (result.data()) {
    out->TakeFrom(result);
  } else {
    out->Clear();
  }
}

// Cuts the last segment of out (back to its last '/', which stays), never
// below root.
void DropLastSegment(StringBuffer* out, size_t root) {
  const char* s = out->c_str();
  size_t n = out->length();
  while (n > root && s[n - 1] != '/') --n;
  out->Truncate(static_cast<long>(n));
}

// The work of ResolveDotSegments, into an empty result.
bool DropDotSegments(const char* text, StringBuffer* result) {
  const char* sep = StrStr(text, "://");
  if (!sep) return false;
  struct Segment {
    const char* start;
    size_t length;
  };
  constexpr int kMaxSegments = 99;
  Segment kept[kMaxSegments];
  int count = 0, segments = 0;
  for (const char* p = sep + 3;;) {
    const char* q = p;
    while (*q && *q != '/' && *q != '?') ++q;
    // A query ends the split: it stays in the last segment.
    if (*q == '?') q += strlen(q);
    if (++segments > kMaxSegments) return false;
    const size_t length = static_cast<size_t>(q - p);
    if (segments > 1 && length == 2 && p[0] == '.' && p[1] == '.') {
      // Only the host left: the path climbs out of the site.
      if (count <= 1) return false;
      --count;
    } else {
      kept[count++] = {p, length};
    }
    if (*q != '/') break;
    p = q + 1;
  }
  if (!result->Reserve(strlen(text) + 1)) return false;
  result->AppendBytes(text, static_cast<size_t>(sep + 3 - text));
  for (int i = 0; i < count; ++i) {
    if (i > 0) result->AppendChar('/');
    result->AppendBytes(kept[i].start, kept[i].length);
  }
  return true;
}

}  // namespace

URL::URL(Allocator* allocator)
    : full_(allocator, kGrowthBits),
      extra_(allocator, kGrowthBits),
      host_(allocator, kGrowthBits),
      path_(allocator, kGrowthBits),
      scheme_(allocator, kGrowthBits),
      allocator_(allocator) {
  Clear();
}

URL::URL(Allocator* allocator, const char* text, const URL* base, bool resolve,
         const char* extra)
    : URL(allocator) {
  SetFromText(text, base, resolve);
  if (extra) extra_.Assign(extra);
}

URL::URL(const URL& other) : URL(other.allocator_) { Assign(other); }

void URL::Clear() {
  full_.Clear();
  extra_.Clear();
  host_.Clear();
  path_.Clear();
  scheme_.Clear();
  kind_ = kFile;
  port_ = kDefaultPort;
  converted_ = 0;
  code_page_ = 0;
  lost_ = false;
}

void URL::Assign(const URL& other) {
  if (&other == this) return;
  full_.AssignBuffer(other.full_);
  extra_.AssignBuffer(other.extra_);
  host_.AssignBuffer(other.host_);
  path_.AssignBuffer(other.path_);
  scheme_.AssignBuffer(other.scheme_);
  kind_ = other.kind_;
  port_ = other.port_;
  converted_ = other.converted_;
  lost_ = other.lost_;
  NoteLength(full_, other.full_.length());
  NoteLength(extra_, other.extra_.length());
  NoteLength(host_, other.host_.length());
  NoteLength(path_, other.path_.length());
  NoteLength(scheme_, other.scheme_.length());
}

// The code page is the setting the new text is parsed with, so it outlives
// the Clear.
void URL::SetNormalized(const char* text) {
  StringBuffer normal(allocator_, kGrowthBits);
  NormalizeURLText(text, &normal, code_page_);
  const uint16_t code_page = code_page_;
  Clear();
  code_page_ = code_page;
  full_.TakeFrom(normal);
  Parse();
}

void URL::SetFromText(const char* text, const URL* base, bool resolve) {
  // Built aside first: text or base may be this URL's own.
  StringBuffer full(allocator_, kGrowthBits);
  bool lost = false;
  if (base && resolve) {
    char* resolved =
        ResolveRelative(allocator_, base->full_.c_str(), text, base->IsValid());
    if (resolved) full.Adopt(resolved, strlen(resolved));
    lost = !resolved || !base->complete();
  } else {
    full.Assign(text);
    lost = full.length() != (text ? strlen(text) : 0);
  }
  const int32_t kind = base ? base->kind_ : kFile;
  const uint16_t code_page = code_page_;
  Clear();
  code_page_ = code_page;
  kind_ = kind;
  lost_ = lost;
  full_.TakeFrom(full);
  Parse();
}

void URL::Parse() {
  if (full_.length() == 0) return;
  host_.Clear();
  path_.Clear();
  port_ = kDefaultPort;
  const char* text = full_.c_str();
  if (IsAlphaASCII(U(text[0])) && (text[1] == '|' || text[1] == ':')) {
    // A drive path.
    StringBuffer drive(allocator_, kGrowthBits);
    if (drive.Reserve(full_.length() + 8)) {
      drive.Append("file://");
      drive.Append(text);
    } else {
      lost_ = true;
    }
    Replace(&full_, drive);
    text = full_.c_str();
  }
  const char* rest = SkipPrefixI(text, "file://");
  if (rest && rest[0] && rest[1]) {
    kind_ = kFile;
    scheme_.Assign("file://");
    NoteLength(scheme_, 7);
    ParseFilePath(rest);
  } else {
    const SchemeRow* row = nullptr;
    for (const SchemeRow& r : kSchemeRows) {
      if ((rest = SkipPrefixI(text, r.prefix)) != nullptr) {
        row = &r;
        break;
      }
    }
    if (row) {
      scheme_.Assign(row->scheme);
      NoteLength(scheme_, strlen(row->scheme));
      ParseNetworkURL(rest, row->kind, row->port);
    } else if (const char* sep = StrStr(text, "://")) {
      scheme_.AssignN(text, static_cast<size_t>(sep + 3 - text));
      NoteLength(scheme_, static_cast<size_t>(sep + 3 - text));
      path_.Assign(sep + 3);
      NoteLength(path_, strlen(sep + 3));
    } else {
      scheme_.Assign("file://");
      NoteLength(scheme_, 7);
      path_.Assign(text);
      NoteLength(path_, strlen(text));
    }
  }
  if (kind_ != kFile) return;
  FindNetworkPath();
  const size_t n = path_.length();
  if (kind_ == kFile && n >= 4 && StrICmp(path_.c_str() + n - 4, ".mfp") == 0) kind_ = kMfpFile;
}

// The path of a file URL, decoded: the first '|' is the drive's ':', "%XX"
// is its byte, and a '%' without two hex digits (or "%00", which would cut
// the path short for some readers and not for others) ends it.
void URL::ParseFilePath(const char* p) {
  if (p[0] == '/' && p[1] != '/') ++p;
  if (!path_.Reserve(strlen(p) + 1)) {
    lost_ = true;
    return;
  }
  bool drive_done = false;
  while (*p) {
    if (StartsDoubleByte(p, code_page_)) {
      path_.AppendBytes(p, 2);
      p += 2;
    } else if (*p == '|' && !drive_done) {
      drive_done = true;
      path_.AppendChar(':');
      ++p;
    } else if (*p == '%') {
      int byte = EscapedByte(p);
      if (byte <= 0) break;
      path_.AppendChar(static_cast<uint8_t>(byte));
      p += 3;
    } else {
      path_.AppendChar(U(*p));
      ++p;
    }
  }
}

// After the scheme prefix: the host part runs to the first '/', '?' or '#'
// (where the network layer ends it too); a ':' in it, after any "[...]"
// address, starts the port.
void URL::ParseNetworkURL(const char* rest, int32_t kind, int32_t port) {
  kind_ = kind;
  port_ = port;
  if (kind == kExec) {
    path_.Assign(rest);
    NoteLength(path_, strlen(rest));
    return;
  }
  const char* end = rest;
  while (*end && *end != '/' && *end != '?' && *end != '#') ++end;
  const char* host_end = end;
  const char* bracket = nullptr;
  for (const char* q = rest; q < end; ++q) {
    if (*q == ']') bracket = q;
  }
  for (const char* q = end; q > (bracket ? bracket + 1 : rest);) {
    if (*--q == ':') {
      host_end = q;
      port_ = ParsePort(q + 1, end, port);
      break;
    }
  }
  host_.AssignN(rest, static_cast<size_t>(host_end - rest));
  NoteLength(host_, static_cast<size_t>(host_end - rest));
  if (*end == '/') {
    // Two slashes after the host give a path from the second.
    while (end[1] == '/') ++end;
  }
  path_.Assign(end);
  NoteLength(path_, strlen(end));
}

// A file path of the form //host/... names a machine on the network when the
// host has a dot or is all digits and is no private IPv4 address; a plain
// machine name or a private address stays a file URL.
void URL::FindNetworkPath() {
  const char* p = path_.c_str();
  if (path_.length() <= 2 || !IsSlash(p[0]) || !IsSlash(p[1])) return;
  while (IsSlash(*p)) ++p;
  const char* segment = p;
  bool dot = false, digits = true;
  while (*p && !IsSlash(*p)) {
    if (code_page_ && IsLeadByte(U(*p), code_page_) && p[1]) {
      digits = false;
      p += 2;
      continue;
    }
    dot = dot || *p == '.';
    digits = digits && IsDigitByte(U(*p));
    ++p;
  }
  if (p == segment || !(dot || digits)) return;
  StringBuffer host(allocator_, kGrowthBits);
  host.AssignN(segment, static_cast<size_t>(p - segment));
  NoteLength(host, static_cast<size_t>(p - segment));
  if (host.length() == 0 || IsPrivateIPv4Address(host.c_str())) return;
  StringBuffer path(allocator_, p, kGrowthBits);
  NoteLength(path, strlen(p));
  kind_ = kNetworkPath;
  Replace(&host_, host);
  Replace(&path_, path);
}

bool URL::IsValid() const {
  if (kind_ != kFile && kind_ != kMfpFile) return host_.length() > 0;
  const char* text = full_.c_str();
  if (!*text) return false;
  if (const char* rest = SkipPrefixI(text, "file://")) {
    if (rest[0] == '/' || SkipPrefixI(rest, "localhost")) return true;
    text = rest;
  }
  return (text[0] == '\\' && text[1] == '\\') ||
         (IsAlphaASCII(U(text[0])) && (text[1] == '|' || text[1] == ':'));
}

char* URL::ResolveRelative(Allocator* allocator, const char* base, const char* relative,
                           bool base_valid) {
  if (!base) base = "";
  if (!relative) relative = "";
  StringBuffer out(allocator, kGrowthBits);
  // The longest result: the base, a '/' after its host, the relative text
  // and the terminator.
  if (!out.Reserve(strlen(base) + strlen(relative) + 2)) return nullptr;
  if (IsAbsoluteReference(relative)) {
    out.Append(relative);
    return out.Detach(nullptr);
  }
  out.Append(base);
  while (*relative == ' ') ++relative;
  // The root: just after the '/' that ends the host, or the start.
  size_t root = 0;
  const char* slashes = StrStr(out.c_str(), "//");
  if (slashes) {
    const char* slash = StrChr(slashes + 2, '/');
    if (!slash) {
      out.AppendChar('/');
      root = out.length();
    } else {
      root = static_cast<size_t>(slash + 1 - out.c_str());
    }
  }
  if (relative[0] == '/') {
    out.Truncate(static_cast<long>(root));
    if (slashes) {
      // A rooted path cannot climb above the root.
      for (;;) {
        if (relative[0] == '/') {
          ++relative;
        } else if (const char* r = SkipPrefix(relative, "./")) {
          relative = r;
        } else if (const char* r2 = SkipPrefix(relative, "../")) {
          relative = r2;
        } else {
          break;
        }
      }
    }
    if (base_valid) {
      out.Append(relative);
      return out.Detach(nullptr);
    }
  } else {
    if (const char* query = StrChr(out.c_str(), '?')) {
      out.Truncate(static_cast<long>(query - out.c_str()));
    }
    if (root > out.length()) root = out.length();
    if (base_valid) {
      if (relative[0] != '?') {
        DropLastSegment(&out, root);
        while (const char* r = SkipPrefix(relative, "../")) {
          relative = r;
          // The segment before the trailing '/', with that '/'.
          if (out.length() > root) {
            out.Truncate(static_cast<long>(out.length() - 1));
            DropLastSegment(&out, root);
          }
        }
      }
      out.Append(relative);
      return out.Detach(nullptr);
    }
  }
  const size_t n = out.length(), m = strlen(relative);
  if (n > 0 && m > 0 && out.c_str()[n - 1] != '/' && relative[m - 1] != '/') out.AppendChar('/');
  out.Append(relative);
  return out.Detach(nullptr);
}

void URL::StripDefaultPort(Allocator* allocator, const char* text, StringBuffer* out) {
  if (!out) return;
  if (!text) {
    out->Clear();
    return;
  }
  URL url(allocator, text, nullptr, false, nullptr);
  const char* scheme = nullptr;
  // Only a text that parsed as http or https is rebuilt ("http:x:80" is not
  // one and has no host to rebuild from).
  if (SkipPrefixI(text, "http://") && url.port_ == 80 && StrStr(text, ":80")) {
    scheme = "http://";
  } else if (SkipPrefixI(text, "https://") && url.port_ == 443 && StrStr(text, ":443")) {
    scheme = "https://";
  }
  if (!scheme) {
    out->Assign(text);
    return;
  }
  StringBuffer stripped(out->allocator(), kGrowthBits);
  if (stripped.Reserve(strlen(scheme) + url.host_.length() + url.path_.length() + 1)) {
    stripped.Append(scheme);
    stripped += url.host_;
    stripped += url.path_;
  }
  Replace(out, stripped);
}

void URL::GetSandboxDomain(StringBuffer* out, SecurityContext* context, bool exact,
                           const KnownURLSchemes* schemes) const {
  if (!out || !context) return;
  if (kind_ == kFile) {
    out->Assign("local");
    return;
  }
  const bool strict = !context->IsPrivileged() && context->GetDomain(0) == context->GetDomain(2);
  char* domain = full_.CopyText();
  if (!domain) {
    out->Clear();
    return;
  }
  ReduceURLToDomain(schemes, allocator_, domain, exact || strict);
  out->Assign(domain);
  StringBuffer::FreeText(allocator_, domain);
}

void URL::ReplaceText(StringBuffer* text, char* converted) {
  if (converted) {
    text->Adopt(converted, strlen(converted));
  } else {
    text->Clear();
  }
}

void URL::ConvertFromCodePage(CodePageConverter* converter, bool mark) {
  if (!converter) return;
  StringBuffer* texts[] = {&full_, &host_, &path_};
  for (StringBuffer* text : texts) {
    ReplaceText(text, TextToUTF8(allocator_, converter,
                                 reinterpret_cast<const uint8_t*>(text->c_str()),
                                 kEncodingCodePage));
  }
  if (mark) converted_ = 1;
}

void URL::ConvertToCodePage(CodePageConverter* converter, bool mark) {
  if (!converter) return;
  StringBuffer* texts[] = {&full_, &host_, &path_};
  for (StringBuffer* text : texts) {
    ReplaceText(text, allocator_ ? converter->ConvertUTF8ToCodePage(allocator_, text->c_str())
                                 : nullptr);
  }
  if (mark) converted_ = 1;
}

// ---- Texts around URLs ----

void NormalizeURLText(const char* text, StringBuffer* out, int code_page) {
  if (!out) return;
  StringBuffer result(out->allocator(), 5);
  if (!text) {
    out->Clear();
    return;
  }
  const size_t n = strlen(text);
  for (const char* prefix : kKeptInputPrefixes) {
    if (SkipPrefixI(text, prefix)) {
      result.Assign(text);
      Replace(out, result);
      return;
    }
  }
  if (!StrChr(text, ':') && text[0] != '\\') {
    // A host name.
    if (result.Reserve(n + 8)) {
      result.Append("http://");
      result.Append(text);
    }
    Replace(out, result);
    return;
  }
  // A local path; each byte becomes at most three.
  if (n > SIZE_MAX / 4 || !result.Reserve(3 * n + 9)) {
    out->Clear();
    return;
  }
  result.Append("file:///");
  const char* p = text;
  if (p[0] == '\\' && p[1] == '\\') ++p;
  while (*p) {
    const uint8_t c = U(*p);
    if (StartsDoubleByte(p, code_page)) {
      result.AppendBytes(p, 2);
      p += 2;
      continue;
    }
    if (c == ':') {
      result.AppendChar('|');
    } else if (c == '\\') {
      result.AppendChar('/');
    } else if (IsAlphaASCII(c) || IsDigitByte(c) || c == '.' || c >= 0x80) {
      result.AppendChar(c);
    } else {
      result.AppendChar('%');
      result.AppendHexByte(c);
    }
    ++p;
  }
  Replace(out, result);
}

bool ResolveDotSegments(const char* text, StringBuffer* out) {
  if (!out) return false;
  StringBuffer result(out->allocator(), 5);
  const bool done = text && DropDotSegments(text, &result);
  // out may hold text itself: it changes only now.
  Replace(out, result);
  return done && out->data();
}

void UnescapeDotAndSlash(const char* text, StringBuffer* out) {
  if (!out) return;
  StringBuffer result(out->allocator(), 5);
  if (text && result.Reserve(strlen(text) + 1)) {
    for (const char* p = text; *p; ++p) {
      if (p[0] == '%' && p[1] == '2' && (p[2] == 'e' || p[2] == 'E')) {
        result.AppendChar('.');
        p += 2;
      } else if (p[0] == '%' && p[1] == '2' && (p[2] == 'f' || p[2] == 'F')) {
        result.AppendChar('/');
        p += 2;
      } else {
        result.AppendChar(U(*p));
      }
    }
  }
  Replace(out, result);
}

char* EscapeURLText(Allocator* allocator, const char* text) {
  if (!allocator || !text || !*text) return nullptr;
  const size_t n = strlen(text);
  if (n > (SIZE_MAX - 1) / 3) return nullptr;
  char* block = static_cast<char*>(allocator->Alloc(3 * n + 1));
  if (!block) return nullptr;
  char* o = block;
  const char* p = text;
  const bool file = SkipPrefixI(text, "file://") != nullptr;
  if (file && n >= 8 && (text[7] == '/' || text[8] == '|' || text[8] == ':')) {
    // "file:///" and the path; a drive letter's '|' becomes ':'.
    p = text + (text[7] == '/' ? 8 : 7);
    memcpy(o, "file:///", 8);
    o += 8;
    if (*p) {
      *o++ = *p++;
      if (*p == '|') {
        *o++ = ':';
        ++p;
      }
    }
  }
  for (; *p; ++p) {
    const uint8_t c = U(*p);
    if (IsAlphaASCII(c) || IsDigitByte(c) || (c && strchr("$&+.,/:;=?@", c))) {
      *o++ = static_cast<char>(c);
    } else if (c == '\\' && file) {
      *o++ = '/';
    } else {
      *o++ = '%';
      *o++ = HexDigit(c >> 4);
      *o++ = HexDigit(c);
    }
  }
  *o = 0;
  return block;
}
