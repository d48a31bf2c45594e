// The engine's functions for NUL-terminated 8-bit text, in place of the C
// library's. Their null rules are part of their contract: a null string
// equals the empty one in comparisons, and a comparison of 0 characters
// answers 1 (unequal). Case folding touches ASCII letters only.
#ifndef PLAYER_RUNTIME_TEXT_UTILS_H_
#define PLAYER_RUNTIME_TEXT_UTILS_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

// A table indexed by a byte.
struct ByteTable {
  uint8_t v[256];
};
// XOR tables: 0x20 for the letters that change, 0 elsewhere.
extern const ByteTable kLowerCaseTable;
extern const ByteTable kUpperCaseTable;

inline uint8_t CharToLower(uint8_t c) { return c ^ kLowerCaseTable.v[c]; }
inline uint8_t CharToUpper(uint8_t c) { return c ^ kUpperCaseTable.v[c]; }
inline bool IsUpperASCII(uint8_t c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLowerASCII(uint8_t c) { return c >= 'a' && c <= 'z'; }
inline bool IsAlphaASCII(uint8_t c) { return IsUpperASCII(c) || IsLowerASCII(c); }

// Lengths, copies and searches.
size_t StrLen(const char* s);
char* StrCpy(char* dst, const char* src);
// Writes exactly n bytes (the source, then NULs); a null source or n == 0
// writes one NUL.
char* StrNCpy(char* dst, const char* src, size_t n);
char* StrCat(char* dst, const char* src);
const char* StrChr(const char* s, int c);
const char* StrFindChar(const char* s, int c);
const char* StrRChr(const char* s, int c);
const char* StrStr(const char* s, const char* t);
const char* StrFind(const char* s, const char* t);
const char* SkipPrefix(const char* s, const char* prefix);
const char* SkipPrefixI(const char* s, const char* prefix);

// Comparisons: differences of unsigned bytes (folded for the I variants).
int StrCmp(const char* a, const char* b);
int StrICmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, size_t n);
int StrNICmp(const char* a, const char* b, size_t n);
bool StrEqual(const char* a, const char* b, bool case_sensitive);
bool StrIEqual(const char* a, const char* b);

// Copies through an allocator (freed with the same allocator's Free); null
// when the allocator or an input is null or the allocation fails.
char* StrDupAlloc(Allocator* allocator, const char* s);
char* StrNDupAlloc(Allocator* allocator, const char* s, size_t n);
char* StrConcatAlloc(Allocator* allocator, const char* a, const char* b);
// 2n + 1 bytes through AllocatorNewArray: upper-case hex pairs and a NUL;
// null also for n == 0.
char* HexEncode(Allocator* allocator, const void* bytes, size_t n);

// Hexadecimal and integer text.
inline char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }
int HexValue(uint8_t c);
// 0..35 for '0'-'9', 'a'-'z', 'A'-'Z'; -1 otherwise.
int HexDigitValue(uint8_t c);
int ParseHexByte(const char* s);
int32_t ParseHex(const char* s);
int32_t StrToInt(const char* s);
uint32_t StrToUInt(const char* s);
const char* SkipSpaces(const char* s);
// Skips one '+' or '-'; sets negative for '-'.
const char* SkipSign(const char* s, bool* negative);
bool ParseInteger(const char* s, int32_t* value, int base, bool whole_text);
// Into buffer when one is given (at least 34 bytes), else a new block of
// length + 1 bytes from the allocator. Null for a base outside 2..36.
char* FormatInteger(Allocator* allocator, int32_t value, int base, char* buffer);
// Written backwards so that the text ends at buffer[size - 1] (the NUL);
// returns its first character. An empty text for a bad base or a buffer too
// small for the digits; null for size 0.
char* IntToText(int32_t value, int base, char* buffer, size_t size);
char* UIntToText(uint32_t value, int base, char* buffer, size_t size);
bool NeedsURLEscape(uint8_t c);

#endif  // PLAYER_RUNTIME_TEXT_UTILS_H_
