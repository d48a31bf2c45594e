// Native table 100, the global functions escape, unescape, parseInt,
// parseFloat and trace (and an entity encoder the library does not bind),
// and table 102, the ASCII case mapping. Each takes its argument (table
// 102: this) as text; without one it answers undefined. Texts are UTF-8 for
// SWF 6 and later, 8-bit in the host code page before.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/net/url_encoding.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/number_text.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/engine_context.h"

namespace {

enum GlobalFunction : int32_t {
  kEscape = 0,
  kUnescape = 1,
  kParseInt = 2,
  kParseFloat = 3,
  kTrace = 4,
  kEncodeEntities = 5,
};

bool IsBlank(char c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }

// The bytes of the UTF-8 character at p: its announced length, cut at
// the first byte that does not continue it (so never past the end).
size_t Utf8Length(const char* p) {
  const size_t n = static_cast<size_t>(UTF8SequenceLength(static_cast<uint8_t>(*p)));
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<uint8_t>(p[i]) & 0xC0) != 0x80) return i;
  }
  return n;
}

// A text owned by an allocator for the length of a call.
class OwnedText {
 public:
  OwnedText(Allocator* allocator, char* text) : allocator_(allocator), text_(text) {}
  ~OwnedText() { Reset(nullptr); }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  char* get() const { return text_; }
  void Reset(char* text) {
    if (text_) allocator_->Free(text_);
    text_ = text;
  }

 private:
  Allocator* allocator_;
  char* text_;
};

// Whether texts go through the host code page: SWF 6 and later code with
// System.useCodepage set.
bool ThroughCodePage(CorePlayer* player, int version) {
  return version >= 6 && player->UseCodepage();
}

void SetText(AsNativeCall* call, const char* text, int version) {
  const int code_page = call->player->PlatformCodePage();
  call->result.SetCString(call->player->ScriptAllocator(), text, version,
                          code_page ? code_page : 1);
}

// One pass; a "%" near the end never reads past the terminator.
void Unescape(const char* text, bool utf8, StringBuffer* out) {
  const char* p = text;
  while (*p) {
    if (*p == '+') {
      out->AppendChar(' ');
      ++p;
      continue;
    }
    if (*p != '%') {
      const size_t n = utf8 ? Utf8Length(p) : 1;
      out->AppendN(p, n);
      p += n;
      continue;
    }
    // "%": two hexadecimal digits give a byte; otherwise the "%", a digit
    // and the character that broke the escape are dropped.
    ++p;
    const int high = HexValue(static_cast<uint8_t>(*p));
    if (high < 0) {
      if (*p) p += utf8 ? Utf8Length(p) : 1;
      continue;
    }
    ++p;
    const int low = HexValue(static_cast<uint8_t>(*p));
    if (low < 0) {
      if (*p) p += utf8 ? Utf8Length(p) : 1;
      continue;
    }
    ++p;
    out->AppendChar(static_cast<uint8_t>(high << 4 | low));
  }
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool HasHexPrefix(const char* text) {
  const char* q = text + (text[0] == '+' || text[0] == '-');
  return q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
}

// "0" and only octal digits after an optional sign.
bool IsOctalText(const char* text) {
  const char* q = text + (text[0] == '+' || text[0] == '-');
  if (*q != '0') return false;
  for (++q; *q; ++q) {
    if (*q < '0' || *q > '7') return false;
  }
  return true;
}

FixedNumber ParseInt(const char* text, bool radix_given, int32_t radix) {
  const char* start = text;
  if (!radix_given) {
    radix = 10;
    if (HasHexPrefix(text)) {
      radix = 16;
      start = text + 2;
    } else if (IsOctalText(text)) {
      radix = 8;
    }
  } else if (HasHexPrefix(text)) {
    start = text + 2;
  }
  FixedNumber value;
  if (radix < 2 || radix > 36) return value.SetNaN();
  const char* p = start;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  bool any = false;
  const FixedNumber base(radix);
  for (int d; (d = DigitValue(*p)) < radix; ++p) {
    value.Mul(base).AddInt(d);
    any = true;
  }
  if (!any) return value.SetNaN();
  if (negative) value.Negate();
  return value;
}

void EncodeEntities(EngineContext* context, const char* text, StringBuffer* out) {
  const HtmlEntity* entities = context ? context->html_entities() : nullptr;
  for (const char* p = text; *p; ++p) {
    const HtmlEntity* found = nullptr;
    for (const HtmlEntity* e = entities; e && e->name; ++e) {
      if (e->character == static_cast<uint8_t>(*p) && e->character < 0x80) found = e;
    }
    if (!found) {
      out->AppendChar(static_cast<uint8_t>(*p));
      continue;
    }
    out->AppendChar('&');
    out->Append(found->name);
    out->AppendChar(';');
  }
}

}  // namespace

void GlobalsProc(AsNativeCall* call) {
  if (!call || !call->player || call->argc < 1 || call->index == kTrace) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  OwnedText text(cells, player->ValueToString(&call->args[0]));
  if (!text.get()) return;
  const int version = player->GetActiveSwfVersion();
  switch (call->index) {
    case kEscape: {
      StringBuffer out(cells, 5);
      URLEncodeText(&out, player, text.get(), version, false, player->UseCodepage());
      SetText(call, out.data() ? out.data() : "", version);
      break;
    }
    case kUnescape: {
      const bool code_page = ThroughCodePage(player, version);
      StringBuffer out(cells, 5);
      Unescape(text.get(), version >= 6 && !code_page, &out);
      const char* result = out.data() ? out.data() : "";
      OwnedText converted(cells, code_page ? player->ConvertCodePageToUTF8(cells, result) : nullptr);
      if (code_page && !converted.get()) return;
      SetText(call, code_page ? converted.get() : result, version);
      break;
    }
    case kParseInt: {
      const bool radix_given = call->argc > 1;
      const int32_t radix = radix_given ? player->ValueToInt(&call->args[1]) : 10;
      call->result.SetNumber(cells, ParseInt(text.get(), radix_given, radix));
      break;
    }
    case kParseFloat: {
      FixedNumber number;
      if (!ParseNumberText(text.get(), &number, false)) number.SetNaN();
      call->result.SetNumber(cells, number);
      break;
    }
    case kEncodeEntities: {
      StringBuffer out(cells, 5);
      EncodeEntities(player->GetEngineContext(), text.get(), &out);
      SetText(call, out.data() ? out.data() : "", version);
      break;
    }
    default:
      break;
  }
}

// Table 102: index 0 maps a-z to A-Z, index 1 A-Z to a-z, on this as text.
void CaseMapProc(AsNativeCall* call) {
  if (!call || !call->player || (call->index != 0 && call->index != 1)) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  OwnedText text(cells, player->ValueToString(&call->self));
  if (!text.get()) return;
  const int version = player->GetActiveSwfVersion();
  const int code_page = player->PlatformCodePage();
  const bool upper = call->index == 0;
  const char from = upper ? 'a' : 'A';
  for (char* p = text.get(); *p;) {
    if (*p >= from && *p <= from + 25) *p = static_cast<char>(*p ^ 0x20);
    // A character of more than one byte is stepped over whole.
    size_t n = 1;
    if (version >= 6) {
      n = Utf8Length(p);
    } else if (IsLeadByte(static_cast<uint8_t>(*p), code_page) && p[1]) {
      n = 2;
    }
    p += n;
  }
  SetText(call, text.get(), version);
}
