/*
 * Walks NUL-terminated texts character by character to step, count, cut and compare them, and
 * builds one-character texts from codes. StepKind first turns the SWF version, code page and
 * multi-byte flag into one of three step rules; StepOne, Step and NextCode then move a byte
 * pointer by that rule. Counting, cutting and comparing share these helpers, so they agree on
 * where a character ends. No state is kept between calls, and the caller owns the text
 * SubstringChars allocates.
 */
#include "player/runtime/text_chars.h"

#include <cstring>

#include "player/runtime/multibyte_text.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"

namespace {

enum class Stepping { kBytes, kPairs, kUTF8 };

Stepping StepKind(int swf_version, int code_page, bool multibyte) {
  if (swf_version >= 6) return Stepping::kUTF8;
  if (code_page == 0) code_page = 1;
  return multibyte && IsDoubleByteCodePage(code_page) ? Stepping::kPairs : Stepping::kBytes;
}

// One character on; p is not at the NUL.
const uint8_t* StepOne(const uint8_t* p, Stepping kind, int code_page) {
  int n = 1;
  if (kind == Stepping::kUTF8) {
    n = UTF8SequenceLength(*p);
  } else if (kind == Stepping::kPairs && IsLeadByte(*p, code_page)) {
    n = 2;
  }
  // The first byte is taken unchecked, the others only up to the NUL: 0xE2 (n = 3) followed by one
  // byte and the NUL moves 2, not 3.
  ++p;
  while (--n > 0 && *p) ++p;
  return p;
}

const uint8_t* Step(const uint8_t* p, int32_t count, Stepping kind, int code_page) {
  for (; count > 0 && *p; --count) p = StepOne(p, kind, code_page);
  return p;
}

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The next 16-bit code of a text and the position after it.
uint16_t NextCode(const uint8_t** p, Stepping kind, int code_page) {
  const uint8_t* s = *p;
  if (kind == Stepping::kUTF8) {
    const uint8_t* end = StepOne(s, kind, code_page);
    uint16_t code = 0;
    // StepOne stopped end at the NUL, so a cut-off sequence has fewer bytes than its lead byte
    // asks for and decodes to the replacement character.
    UTF8DecodeChar(s, end, &code);
    *p = end;
    return code;
  }
  if (kind == Stepping::kPairs && IsLeadByte(s[0], code_page) && s[1]) {
    *p = s + 2;
    return static_cast<uint16_t>(s[0] << 8 | s[1]);
  }
  *p = s + 1;
  return s[0];
}

}  // namespace

const char* StepChars(const char* text, int32_t count, int swf_version, int code_page) {
  if (!text) return text;
  if (code_page == 0) code_page = 1;
  return reinterpret_cast<const char*>(
      Step(Bytes(text), count, StepKind(swf_version, code_page, true), code_page));
}

int32_t CountChars(const char* text, int swf_version, int code_page, bool multibyte) {
  if (!text) return 0;
  if (code_page == 0) code_page = 1;
  Stepping kind = StepKind(swf_version, code_page, multibyte);
  if (kind == Stepping::kBytes) return static_cast<int32_t>(strlen(text));
  int32_t n = 0;
  for (const uint8_t* p = Bytes(text); *p; p = StepOne(p, kind, code_page)) ++n;
  return n;
}

char* SubstringChars(Allocator* allocator, const char* text, int32_t start, int32_t length,
                     int swf_version, int code_page, bool multibyte) {
  if (!allocator) return nullptr;
  if (!text) text = "";
  if (code_page == 0) code_page = 1;
  Stepping kind = StepKind(swf_version, code_page, multibyte);
  if (start < 0) start = 0;
  // A start past the end leaves from at the NUL, which gives an empty text, not null. For "hello"
  // with start 1 and length 3, from is at 'e' and to at 'o', so n = 3 and the copy is "ell".
  const uint8_t* from = Step(Bytes(text), start, kind, code_page);
  const uint8_t* to = length < 0 ? from + strlen(reinterpret_cast<const char*>(from))
                                 : Step(from, length, kind, code_page);
  size_t n = static_cast<size_t>(to - from);
  char* out = static_cast<char*>(allocator->Alloc(n + 1));
  if (!out) return nullptr;
  memcpy(out, from, n);
  out[n] = '\0';
  return out;
}

uint32_t FirstCharCode(const char* text, int swf_version, int code_page, bool multibyte) {
  if (!text || !*text) return 0;
  if (code_page == 0) code_page = 1;
  const uint8_t* p = Bytes(text);
  return NextCode(&p, StepKind(swf_version, code_page, multibyte), code_page);
}

int CharOfCode(int32_t code, int swf_version, bool multibyte, char* out) {
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  int n;
  if (swf_version >= 6) {
    // The limit o + 3 keeps the fourth byte of out free for the NUL.
    n = UTF8EncodeChar(static_cast<uint16_t>(code), o, o + 3);
  } else if (multibyte && static_cast<uint32_t>(code) > 255) {
    o[0] = static_cast<uint8_t>(code >> 8);
    o[1] = static_cast<uint8_t>(code);
    n = 2;
  } else {
    o[0] = static_cast<uint8_t>(code);
    n = 1;
  }
  // A code of 0 makes the empty text.
  if (n > 0 && o[0] == 0) n = 0;
  out[n] = '\0';
  return n;
}

int CompareTexts(const char* a, const char* b, int swf_version, int code_page) {
  // Nulls become empty texts before StrCmp can see them, because it ranks a null after a non-empty
  // text but an empty one before it.
  if (!a) a = "";
  if (!b) b = "";
  if (code_page == 0) code_page = 1;
  Stepping kind = StepKind(swf_version, code_page, true);
  const uint8_t* p = Bytes(a);
  const uint8_t* q = Bytes(b);
  if (kind == Stepping::kBytes) return StrCmp(a, b);
  while (*p && *q) {
    uint16_t x = NextCode(&p, kind, code_page);
    uint16_t y = NextCode(&q, kind, code_page);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
  }
  // At least one text has ended here, so the longer one is greater: "ab" against "a" gives 1 - 0 =
  // 1.
  return static_cast<int>(*p != 0) - static_cast<int>(*q != 0);
}
