// The XML tokenizer. Each token costs two passes: the first finds where it
// ends (quotes, nesting of DOCTYPE brackets, the terminators of CDATA,
// comments and declarations), the second reads it inside that extent and
// never past it, so an unterminated construct cannot make the reader run
// off the text. Short texts stay in the token's inline buffer; entities are
// decoded in place (a decoded text is never longer than its source).
#include "player/data/xml_tokenizer.h"

#include <cstdint>
#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/unicode_text.h"
#include "player/script/script_player.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the n bytes at text begin with prefix (ASCII case ignored). The
// comparison stops at the first difference, so it never reads past a NUL.
bool StartsWithNoCase(const char* text, size_t n, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= n || LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

// The first occurrence of needle within [from, end), or null.
const char* FindWithin(const char* from, const char* end, const char* needle) {
  const size_t n = strlen(needle);
  for (const char* p = from; p + n <= end; ++p) {
    if (*p == needle[0] && memcmp(p, needle, n) == 0) return p;
  }
  return nullptr;
}

// A NUL-terminated copy of n bytes from the allocator, or null.
char* CopyText(Allocator* allocator, const char* text, size_t n) {
  char* out = allocator ? static_cast<char*>(allocator->Alloc(n + 1)) : nullptr;
  if (!out) return nullptr;
  memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

void FreeText(Allocator* allocator, char* text) {
  if (text && allocator) allocator->Free(text);
}

constexpr char kXmlDeclaration[] = "<?xml";
constexpr char kDoctype[] = "<!DOCTYPE";
constexpr char kCData[] = "<![CDATA[";
constexpr char kComment[] = "<!--";

struct NamedEntity {
  const char* name;  // with its ';'
  char value;
};
constexpr NamedEntity kNamedEntities[] = {
    {"amp;", '&'},  {"lt;", '<'},    {"gt;", '>'},
    {"quot;", '"'}, {"apos;", '\''}, {"nbsp;", static_cast<char>(0xA0)},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number of a character reference whose body (after '&', before ';')
// is given; false when the body is no number. Large numbers keep their low
// 16 bits, which is all that is written.
bool ReadCharacterNumber(const char* body, size_t n, uint32_t* number) {
  if (n < 2 || body[0] != '#') return false;
  uint32_t value = 0;
  if (IsDigit(body[1])) {
    for (size_t i = 1; i < n && IsDigit(body[i]); ++i) value = (value * 10 + (body[i] - '0')) & 0xFFFFFF;
    *number = value & 0xFFFF;
    return true;
  }
  if (body[1] != 'x' || n <= 2 || HexValue(body[2]) < 0) return false;
  for (size_t i = 2; i < n && HexValue(body[i]) >= 0; ++i) {
    value = ((value << 4) | static_cast<uint32_t>(HexValue(body[i]))) & 0xFFFFFF;
  }
  *number = value & 0xFFFF;
  return true;
}

// Writes the reference's bytes at out (room bytes at most); the count.
size_t WriteCharacterNumber(uint32_t number, char* out, size_t room, int swf_version,
                            bool use_codepage, CodePageConverter* converter,
                            Allocator* allocator) {
  char raw[3] = {0, 0, 0};
  size_t raw_length = 0;
  if (number < 256) {
    raw[raw_length++] = static_cast<char>(number);
  } else {
    raw[raw_length++] = static_cast<char>((number >> 8) & 0xFF);
    raw[raw_length++] = static_cast<char>(number & 0xFF);
  }
  if (swf_version < 6) {
    const size_t n = raw_length < room ? raw_length : room;
    memcpy(out, raw, n);
    return n;
  }
  if (use_codepage && converter && allocator) {
    char* converted = converter->ConvertCodePageToUTF8(allocator, raw);
    if (converted) {
      size_t n = strlen(converted);
      if (n > room) n = room;
      memcpy(out, converted, n);
      allocator->Free(converted);
      return n;
    }
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  return static_cast<size_t>(UTF8EncodeChar(static_cast<uint16_t>(number), bytes, bytes + room));
}

}  // namespace

// ---- Entities ----

bool DecodeXmlEntities(char* text, int swf_version, bool use_codepage,
                       CodePageConverter* converter, Allocator* allocator) {
  if (!text) return false;
  char* write = text;
  const char* read = text;
  bool decoded = false;
  // The next ';' at or after the read position; once none lies ahead no
  // more '&' can start an entity, and no more looking is done (a long run
  // of '&' would otherwise cost a scan each).
  const char* semicolon = nullptr;
  bool semicolon_ahead = true;
  while (*read) {
    if (*read != '&' || !semicolon_ahead) {
      *write++ = *read++;
      continue;
    }
    if (!semicolon || semicolon < read) {
      semicolon = strchr(read + 1, ';');
      if (!semicolon) {
        semicolon_ahead = false;
        *write++ = *read++;
        continue;
      }
    }
    const char* body = read + 1;
    const size_t body_length = static_cast<size_t>(semicolon - body);
    const size_t entity_length = body_length + 2;  // '&' and ';'
    uint32_t number = 0;
    if (ReadCharacterNumber(body, body_length, &number)) {
      // read lies ahead of write, and the entity is at least four bytes,
      // more than any of its encodings: the bytes fit where it stood.
      char out[8];
      const size_t n = WriteCharacterNumber(number, out, entity_length, swf_version, use_codepage,
                                            converter, allocator);
      memcpy(write, out, n);
      write += n;
      read = semicolon + 1;
      decoded = true;
      continue;
    }
    bool named = false;
    for (const NamedEntity& e : kNamedEntities) {
      const size_t n = strlen(e.name);
      if (strncmp(body, e.name, n) == 0) {
        *write++ = e.value;
        read = body + n;
        named = decoded = true;
        break;
      }
    }
    if (!named) *write++ = *read++;
  }
  *write = '\0';
  return decoded;
}

void CollapseWhitespace(char* text) {
  if (!text) return;
  char* write = text;
  for (const char* read = text; *read;) {
    if (IsXmlWhite(*read)) {
      while (IsXmlWhite(*read)) ++read;
      *write++ = ' ';
    } else {
      *write++ = *read++;
    }
  }
  *write = '\0';
}

// ---- XmlToken ----

void XmlToken::Init(Allocator* token_allocator) {
  kind = kNone;
  text = inline_text;
  inline_text[0] = '\0';
  empty = 0;
  lost_attribute = 0;
  attributes = nullptr;
  source_offset = 0;
  source_length = 0;
  allocator = token_allocator;
}

void XmlToken::Clear() {
  if (text != inline_text) FreeText(allocator, text);
  text = inline_text;
  inline_text[0] = '\0';
  while (attributes) {
    XmlAttribute* a = attributes;
    attributes = a->next;
    FreeText(a->allocator, a->name);
    FreeText(a->allocator, a->value);
    if (a->allocator) a->allocator->Free(a);
  }
  kind = kNone;
  empty = 0;
  lost_attribute = 0;
  source_offset = 0;
  source_length = 0;
}

bool XmlToken::SetText(const char* source, size_t n) {
  if (text != inline_text) FreeText(allocator, text);
  text = inline_text;
  if (n < sizeof(inline_text)) {
    memcpy(inline_text, source, n);
    inline_text[n] = '\0';
    return true;
  }
  char* block = CopyText(allocator, source, n);
  if (!block) {
    inline_text[0] = '\0';
    return false;
  }
  text = block;
  return true;
}

bool XmlToken::AddAttribute(char* name, char* value) {
  void* block = allocator ? allocator->Alloc(sizeof(XmlAttribute)) : nullptr;
  if (!block) {
    FreeText(allocator, name);
    FreeText(allocator, value);
    return false;
  }
  XmlAttribute* a = static_cast<XmlAttribute*>(block);
  a->allocator = allocator;
  a->name = name;
  a->value = value;
  a->next = attributes;
  attributes = a;
  return true;
}

const char* XmlToken::GetAttribute(const char* name) const {
  if (!name) return nullptr;
  for (const XmlAttribute* a = attributes; a; a = a->next) {
    if (SameNoCase(a->name, name)) return a->value;
  }
  return nullptr;
}

bool XmlToken::GetIntAttribute(const char* name, int32_t* value) const {
  const char* text_value = GetAttribute(name);
  if (!text_value) return false;
  const char* p = text_value;
  while (IsXmlWhite(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (!IsDigit(*p)) return false;
  // Saturates instead of overflowing.
  int64_t n = 0;
  for (; IsDigit(*p); ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT64_C(0x80000000)) n = INT64_C(0x80000000);
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  if (value) *value = static_cast<int32_t>(n);
  return true;
}

// ---- XmlTokenizer ----

XmlTokenizer::XmlTokenizer(Allocator* allocator) : allocator_(allocator) {}

XmlTokenizer::~XmlTokenizer() {
  if (owns_source_) FreeText(allocator_, const_cast<char*>(source_));
}

int32_t XmlTokenizer::SetInput(const char* text, int swf_version, bool use_codepage, bool copy,
                               bool ignore_white) {
  if (owns_source_) FreeText(allocator_, const_cast<char*>(source_));
  owns_source_ = false;
  source_ = cursor_ = nullptr;
  if (text && copy) {
    char* owned = CopyText(allocator_, text, strlen(text));
    if (owned) {
      source_ = owned;
      owns_source_ = true;
    }
  } else {
    source_ = text;
  }
  cursor_ = source_;
  ignore_white_ = ignore_white;
  swf_version_ = swf_version;
  if (swf_version >= 6) {
    source_encoding_ = 0;
    use_codepage_ = use_codepage ? 1 : 0;
  } else {
    source_encoding_ = 6;
  }
  return 0;
}

int32_t XmlTokenizer::NextToken(ScriptPlayer* player, XmlToken* token) {
  if (!token) return kEnd;
  token->Clear();
  const char* start = nullptr;
  size_t length = 0;
  if (!FindTokenExtent(&start, &length)) return kEnd;
  return ScanToken(player, start, length, token);
}

bool XmlTokenizer::FindTokenExtent(const char** start, size_t* length) {
  if (!cursor_) return false;
  const char* p = cursor_;
  if (ignore_white_) {
    const char* q = p;
    while (IsXmlWhite(*q)) ++q;
    if (*q == '\0' || *q == '<') p = q;
  }
  if (*p == '\0') {
    cursor_ = p;
    return false;
  }
  // No length of the rest is taken (that would make every token cost the
  // whole text): prefix tests stop at the NUL, and scans run to it.
  const size_t rest = SIZE_MAX;
  const char* end = p;
  if (*p != '<') {
    while (*end && *end != '<') ++end;
  } else if (StartsWithNoCase(p, rest, kXmlDeclaration)) {
    const char* close = strstr(p + strlen(kXmlDeclaration), "?>");
    end = close ? close + 2 : p + strlen(p);
  } else if (StartsWithNoCase(p, rest, kDoctype)) {
    int depth = 1;
    end = p + strlen(kDoctype);
    for (; *end && depth > 0; ++end) {
      if (*end == '<') ++depth;
      if (*end == '>') --depth;
    }
  } else if (StartsWithNoCase(p, rest, kCData)) {
    const char* close = strstr(p + strlen(kCData), "]]>");
    end = close ? close + 3 : p + strlen(p);
  } else if (StartsWithNoCase(p, rest, kComment)) {
    const char* close = strstr(p + strlen(kComment), "-->");
    end = close ? close + 3 : p + strlen(p);
  } else {
    char quote = 0;
    for (end = p + 1; *end; ++end) {
      if (quote) {
        if (*end == quote) quote = 0;
      } else if (*end == '"' || *end == '\'') {
        quote = *end;
      } else if (*end == '>') {
        ++end;
        break;
      }
    }
  }
  *start = p;
  *length = static_cast<size_t>(end - p);
  cursor_ = end;
  return true;
}

int32_t XmlTokenizer::ScanToken(CodePageConverter* converter, const char* start, size_t length,
                                XmlToken* token) {
  token->Clear();
  const char* const end = start + length;
  const int version = swf_version_;
  const bool codepage = use_codepage_ != 0;
  auto decode = [&](char* text) {
    DecodeXmlEntities(text, version, codepage, converter, token->allocator);
  };
  auto set_range = [&](const char* from, const char* to) {
    token->source_offset = static_cast<int32_t>(from - source_);
    token->source_length = static_cast<int32_t>(to - from);
  };

  if (*start != '<') {
    if (!token->SetText(start, length)) return kNoMemory;
    if (condense_white_) CollapseWhitespace(token->text);
    decode(token->text);
    token->kind = XmlToken::kText;
    set_range(start, end);
    return kTokenRead;
  }
  if (StartsWithNoCase(start, length, kXmlDeclaration)) {
    // A declared encoding changes nothing: texts are read as they are.
    const char* close = FindWithin(start + strlen(kXmlDeclaration), end, "?>");
    if (!close) return kOpenXmlDeclaration;
    if (!token->SetText(start, static_cast<size_t>(close + 2 - start))) return kNoMemory;
    token->kind = XmlToken::kXmlDeclaration;
    set_range(start, close + 2);
    return kTokenRead;
  }
  if (StartsWithNoCase(start, length, kDoctype)) {
    int depth = 0;
    for (const char* p = start + strlen(kDoctype); p < end; ++p) {
      if (*p == '<') {
        ++depth;
      } else if (*p == '>') {
        if (depth == 0) {
          if (!token->SetText(start, static_cast<size_t>(p + 1 - start))) return kNoMemory;
          token->kind = XmlToken::kDoctype;
          set_range(start, p + 1);
          return kTokenRead;
        }
        --depth;
      }
    }
    return kOpenDoctype;
  }
  // CDATA sections and comments: the content up to the terminator.
  struct Enclosed {
    const char* opening;
    const char* closing;
    int32_t kind;
    int32_t unterminated;
  };
  static constexpr Enclosed kEnclosed[] = {
      {kCData, "]]>", XmlToken::kCData, kOpenCData},
      {kComment, "-->", XmlToken::kComment, kOpenComment},
  };
  for (const Enclosed& e : kEnclosed) {
    if (!StartsWithNoCase(start, length, e.opening)) continue;
    const char* body = start + strlen(e.opening);
    const char* close = FindWithin(body, end, e.closing);
    if (!close) return e.unterminated;
    if (!token->SetText(body, static_cast<size_t>(close - body))) return kNoMemory;
    token->kind = e.kind;
    set_range(body, close);
    return kTokenRead;
  }

  // A tag: its name, then attributes up to '>' or "/>".
  const char* name = start + 1;
  if (name >= end || IsXmlWhite(*name) || *name == '>') return kBadElement;
  const char* p = name;
  while (p < end && !IsXmlWhite(*p) && *p != '>' && !(*p == '/' && p + 1 < end && p[1] == '>')) {
    ++p;
  }
  if (p == name || p >= end) return kBadElement;
  if (!token->SetText(name, static_cast<size_t>(p - name))) return kNoMemory;
  decode(token->text);
  token->kind = XmlToken::kTag;
  set_range(name, p);
  for (;;) {
    while (p < end && IsXmlWhite(*p)) ++p;
    if (p >= end) return kBadElement;
    if (*p == '>') return kTokenRead;
    if (*p == '/' && p + 1 < end && p[1] == '>') {
      token->empty = 1;
      return kTokenRead;
    }
    if (*p == '=') return kBadElement;
    const char* attribute = p;
    while (p < end && !IsXmlWhite(*p) && *p != '=' && *p != '>') ++p;
    if (p >= end) return kBadElement;
    const char* attribute_end = p;
    while (p < end && IsXmlWhite(*p)) ++p;
    if (p >= end || *p != '=') return kBadElement;
    ++p;
    while (p < end && IsXmlWhite(*p)) ++p;
    if (p >= end || (*p != '"' && *p != '\'')) return kBadElement;
    const char quote = *p++;
    const char* value = p;
    for (; p < end && *p != quote; ++p) {
      if (*p == '<') return kBadElement;
      if (version < 7 && (*p == '\r' || *p == '\n')) return kOpenAttributeValue;
    }
    if (p >= end) return kOpenAttributeValue;
    const char* value_end = p++;
    char* name_copy =
        CopyText(token->allocator, attribute, static_cast<size_t>(attribute_end - attribute));
    if (!name_copy) return kNoMemory;
    decode(name_copy);
    char* value_copy =
        CopyText(token->allocator, value, static_cast<size_t>(value_end - value));
    if (!value_copy) {
      // A value that cannot be copied drops its attribute; the tag goes on.
      FreeText(token->allocator, name_copy);
      token->lost_attribute = 1;
      continue;
    }
    decode(value_copy);
    if (!token->AddAttribute(name_copy, value_copy)) token->lost_attribute = 1;
  }
}
