/*
 * Implements null-tolerant helpers for byte texts: copying, searching, comparing, duplicating, and
 * converting to and from numbers. The ordering comparisons share one Compare template, whose
 * case-blind form folds bytes through XOR tables built at compile time. Number output goes through
 * WriteDigits, which fills a buffer from its end, while the 32-bit parsers accumulate in unsigned
 * values so that long input wraps around. Blocks taken from an allocator belong to the caller.
 */
#include "player/runtime/text_utils.h"

#include <climits>
#include <cstring>

namespace {

// Upper and lower case ASCII letters differ only in bit 0x20, so one XOR converts: 'A' 0x41 ^ 0x20
// = 0x61 'a'. Entries left at 0 return their byte unchanged.
constexpr ByteTable MakeCaseTable(uint8_t first, uint8_t last) {
  ByteTable t{};
  for (int c = first; c <= last; ++c) t.v[c] = 0x20;
  return t;
}

constexpr ByteTable MakeEscapeTable() {
  ByteTable t{};
  // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    bool keep = c == '*' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    t.v[c] = keep ? 0 : 1;
  }
  return t;
}

constexpr ByteTable kEscapeTable = MakeEscapeTable();

inline uint8_t U(char c) { return static_cast<uint8_t>(c); }

// Comparison of up to n bytes with the shared null rules; fold picks the
// byte mapping.
template <bool kFold>
int Compare(const char* a, const char* b, size_t n) {
  auto map = [](char c) -> int { return kFold ? CharToLower(U(c)) : U(c); };
  // A null side equals an empty text; against a non-empty one, a null a gives 1 and a null b gives
  // a negative result. Neither pointer is read before this check.
  if (!a || !b) {
    if (!a && (!b || !*b)) return 0;
    if (!a) return 1;
    return *a ? -map(*a) : 0;
  }
  for (size_t i = 0; i < n; ++i) {
    int ca = map(a[i]), cb = map(b[i]);
    if (ca != cb) return ca - cb;
    // The bytes are equal at this point, so a NUL in a means both texts ended together.
    if (!ca) return 0;
  }
  return 0;
}

char* NewText(Allocator* allocator, size_t bytes) {
  return allocator ? static_cast<char*>(allocator->Alloc(bytes)) : nullptr;
}

// Digits of magnitude, written backwards to end just before *end.
char* WriteDigits(uint32_t magnitude, int base, char* first, char* end) {
  char* p = end;
  do {
    if (p == first) return nullptr;
    unsigned d = magnitude % base;
    *--p = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= base;
  } while (magnitude);
  return p;
}

}  // namespace

// The header declares these tables extern, which gives them external linkage; a const at namespace
// scope would otherwise be local to its source file.
const ByteTable kLowerCaseTable = MakeCaseTable('A', 'Z');
const ByteTable kUpperCaseTable = MakeCaseTable('a', 'z');

size_t StrLen(const char* s) { return s ? strlen(s) : 0; }

char* StrCpy(char* dst, const char* src) {
  if (!dst) return dst;
  if (!src) {
    *dst = 0;
    return dst;
  }
  // memmove lets the source overlap the destination.
  memmove(dst, src, strlen(src) + 1);
  return dst;
}

char* StrNCpy(char* dst, const char* src, size_t n) {
  if (!dst) return nullptr;
  if (!src || n == 0) {
    *dst = 0;
    return dst;
  }
  size_t i = 0;
  // A source of n or more bytes leaves no NUL: "abcd" with n = 3 stores just "abc".
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char* StrCat(char* dst, const char* src) {
  if (dst && src) memmove(dst + strlen(dst), src, strlen(src) + 1);
  return dst;
}

const char* StrChr(const char* s, int c) {
  if (!s) return nullptr;
  char ch = static_cast<char>(c);
  // The loop ends at the NUL without comparing it, so unlike strchr a search for 0 finds nothing.
  // StrRChr does the same.
  for (; *s; ++s) {
    if (*s == ch) return s;
  }
  return nullptr;
}

const char* StrFindChar(const char* s, int c) { return StrChr(s, c); }

const char* StrRChr(const char* s, int c) {
  if (!s) return nullptr;
  char ch = static_cast<char>(c);
  const char* found = nullptr;
  for (; *s; ++s) {
    if (*s == ch) found = s;
  }
  return found;
}

const char* StrStr(const char* s, const char* t) {
  if (!s) return nullptr;
  if (!t || !*t) return s;
  size_t ls = strlen(s), lt = strlen(t);
  // Without this test ls - lt would wrap to a huge unsigned bound and the loop would read past s.
  if (lt > ls) return nullptr;
  for (size_t i = 0; i <= ls - lt; ++i) {
    if (memcmp(s + i, t, lt) == 0) return s + i;
  }
  return nullptr;
}

const char* StrFind(const char* s, const char* t) { return StrStr(s, t); }

const char* SkipPrefix(const char* s, const char* prefix) {
  if (!s || !prefix) return nullptr;
  for (; *prefix; ++s, ++prefix) {
    // If s is the shorter text, its NUL differs from the prefix byte here, so s is never read
    // beyond its end.
    if (*s != *prefix) return nullptr;
  }
  return s;
}

const char* SkipPrefixI(const char* s, const char* prefix) {
  if (!s || !prefix) return nullptr;
  for (; *prefix; ++s, ++prefix) {
    if (CharToLower(U(*s)) != CharToLower(U(*prefix))) return nullptr;
  }
  return s;
}

int StrCmp(const char* a, const char* b) { return Compare<false>(a, b, SIZE_MAX); }
int StrICmp(const char* a, const char* b) { return Compare<true>(a, b, SIZE_MAX); }
int StrNCmp(const char* a, const char* b, size_t n) { return n ? Compare<false>(a, b, n) : 1; }
int StrNICmp(const char* a, const char* b, size_t n) { return n ? Compare<true>(a, b, n) : 1; }

bool StrEqual(const char* a, const char* b, bool case_sensitive) {
  // Two nulls are unequal here, although StrCmp answers 0 for them.
  if (!a || !b) return false;
  return case_sensitive ? StrCmp(a, b) == 0 : StrICmp(a, b) == 0;
}

bool StrIEqual(const char* a, const char* b) { return StrEqual(a, b, false); }

char* StrDupAlloc(Allocator* allocator, const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char* copy = NewText(allocator, n + 1);
  if (copy) memcpy(copy, s, n + 1);
  return copy;
}

char* StrNDupAlloc(Allocator* allocator, const char* s, size_t n) {
  // For SIZE_MAX the size n + 1 would wrap to 0.
  if (!s || n == SIZE_MAX) return nullptr;
  char* copy = NewText(allocator, n + 1);
  if (!copy) return nullptr;
  // Never read past the source's terminator.
  size_t len = strnlen(s, n);
  memcpy(copy, s, len);
  // Clears the whole tail of the n + 1 bytes, not just one terminator: "ab" with n = 5 is followed
  // by four zero bytes.
  memset(copy + len, 0, n + 1 - len);
  return copy;
}

char* StrConcatAlloc(Allocator* allocator, const char* a, const char* b) {
  if (!a || !b) return nullptr;
  size_t la = strlen(a), lb = strlen(b);
  char* text = NewText(allocator, la + lb + 1);
  if (!text) return nullptr;
  memcpy(text, a, la);
  memcpy(text + la, b, lb + 1);
  return text;
}

char* HexEncode(Allocator* allocator, const void* bytes, size_t n) {
  // The upper limit on n keeps 2 * n + 1 from overflowing.
  if (!allocator || !bytes || n == 0 || n > (SIZE_MAX - 1) / 2) return nullptr;
  size_t size = 2 * n + 1;
  char* text = static_cast<char*>(AllocatorNewArray(size, allocator, size));
  if (!text) return nullptr;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = HexDigit(in[i] >> 4);
    text[2 * i + 1] = HexDigit(in[i]);
  }
  text[2 * n] = 0;
  return text;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

int ParseHexByte(const char* s) {
  if (!s) return 0;
  int hi = HexValue(U(s[0]));
  if (hi < 0) return 0;
  // s[1] is read only after s[0] proved to be a digit, so an empty text is not read past its NUL.
  // "4F" gives 4 * 16 + 15 = 79; bad input gives 0, the same as "00".
  int lo = HexValue(U(s[1]));
  if (lo < 0) return 0;
  return hi * 16 + lo;
}

int32_t ParseHex(const char* s) {
  // Empty input answers -1 but a bad digit answers 0, and "FFFFFFFF" also yields -1, so the result
  // alone does not tell failure from a value. "0x1F" gives 1 * 16 + 15 = 31.
  if (!s || !*s) return -1;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  uint32_t v = 0;
  for (; *s; ++s) {
    int d = HexValue(U(*s));
    if (d < 0) return 0;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

// Reads an optional '-' and then digits up to the first other byte; spaces and '+' are not
// skipped. "-12ab" gives -12, and "4294967297" wraps to 1.
int32_t StrToInt(const char* s) {
  if (!s) return 0;
  bool negative = *s == '-';
  if (negative) ++s;
  uint32_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + static_cast<uint32_t>(*s - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

uint32_t StrToUInt(const char* s) {
  if (!s) return 0;
  uint32_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + static_cast<uint32_t>(*s - '0');
  return v;
}

const char* SkipSpaces(const char* s) {
  while (s && (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')) ++s;
  return s;
}

const char* SkipSign(const char* s, bool* negative) {
  *negative = false;
  if (s && (*s == '+' || *s == '-')) {
    *negative = *s == '-';
    ++s;
  }
  return s;
}

bool ParseInteger(const char* s, int32_t* value, int base, bool whole_text) {
  if (!s || base < 2 || base > 36) return false;
  bool negative;
  s = SkipSign(SkipSpaces(s), &negative);
  if (!*s) return false;
  uint32_t v = 0;
  bool digits = false;
  for (;; ++s) {
    int d = HexDigitValue(U(*s));
    if (d < 0 || d >= base) break;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    digits = true;
  }
  int32_t result = static_cast<int32_t>(negative ? 0u - v : v);
  // The text was not empty after the sign, so reaching the NUL proves that at least one digit was
  // read.
  if (!*s) {
    if (value) *value = result;
    return true;
  }
  if (whole_text) return false;
  // Stored even when no digit was found: without whole_text, "12px" in base 10 gives 12 and true,
  // while "px" gives 0 and false.
  if (value) *value = result;
  return digits;
}

char* IntToText(int32_t value, int base, char* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  char* end = buffer + size - 1;
  *end = 0;
  if (base < 2 || base > 36) return end;
  // The magnitude as unsigned: the most negative value has no positive twin.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char* p = WriteDigits(magnitude, base, buffer, end);
  // The sign needs one more byte before the digits. For -42 with size 8 the digits land at 5 and
  // 6, '-' at 4, and buffer + 4 is returned; with size 3 the digits fill the space and the result
  // is the empty text.
  if (p && value < 0) p = p > buffer ? p - 1 : nullptr;
  if (!p) return end;
  if (value < 0) *p = '-';
  return p;
}

char* UIntToText(uint32_t value, int base, char* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  char* end = buffer + size - 1;
  *end = 0;
  if (base < 2 || base > 36) return end;
  char* p = WriteDigits(value, base, buffer, end);
  return p ? p : end;
}

char* FormatInteger(Allocator* allocator, int32_t value, int base, char* buffer) {
  if (base < 2 || base > 36) return nullptr;
  // The longest text is base 2 with 32 digits, a sign and the NUL, 34 bytes. The scratch buffer is
  // needed because IntToText aligns its text to the end, while callers expect it at the start of
  // the block.
  char scratch[40];
  char* text = IntToText(value, base, scratch, sizeof(scratch));
  size_t n = strlen(text) + 1;
  char* out = buffer ? buffer : NewText(allocator, n);
  if (out) memcpy(out, text, n);
  return out;
}

bool NeedsURLEscape(uint8_t c) { return kEscapeTable.v[c] != 0; }
