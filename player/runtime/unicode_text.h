// UTF-8 and UTF-16 conversion, 16-bit string functions, case mapping and
// byte-order detection.
//
// Script text is kept as 16-bit units handled one at a time: there is no
// surrogate-pair processing. A surrogate unit encodes to UTF-8 as its own
// 3-byte sequence, and UTF-8 sequences of 4 or more bytes decode to U+FFFD, so
// characters outside the Basic Multilingual Plane do not survive a round trip.
// Bad UTF-8 gives one U+FFFD per bad sequence, and the decoder always skips
// the whole length its lead byte announces.
//
// Every function that returns a new text takes it from the given allocator;
// the caller frees it through the same allocator's Free.
#ifndef PLAYER_RUNTIME_UNICODE_TEXT_H_
#define PLAYER_RUNTIME_UNICODE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

// Text encoding ids, shared with byte-order detection.
enum TextEncoding : int {
  kEncodingUTF8 = 0,
  kEncodingUTF16BE = 1,
  kEncodingUTF16LE = 2,
  // 3 to 6: the host's 8-bit code page; 6 is also the answer without a mark.
  kEncodingCodePage = 6,
};

constexpr uint16_t kReplacementChar = 0xFFFD;

// The host's code-page conversions. The player implements them over the
// host interface; the text functions below reach them through it.
class CodePageConverter {
 public:
  // New UTF-8 text from 8-bit text in the host code page; a new empty text
  // for an empty input or a failed conversion; null only when out of memory.
  virtual char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) = 0;
  // New 8-bit text in the host code page from UTF-8, with the same rules.
  virtual char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) = 0;

 protected:
  ~CodePageConverter() {}
};

// ---- UTF-8 and UTF-16 ----

// Sequence length announced by a lead byte: 1 for 0x00-0xBF (stray
// continuation bytes count as single bytes), 2, 3, 4, 5 or 6 above.
int UTF8SequenceLength(uint8_t lead);

// Decodes the sequence at bytes into *code and returns its announced length,
// even for U+FFFD. Continuation bytes at or past end are never read; a
// sequence cut short by end decodes to U+FFFD. Returns 0 when bytes >= end.
int UTF8DecodeChar(const uint8_t* bytes, const uint8_t* end, uint16_t* code);

// Encodes one unit as 1 to 3 bytes; 0 and nothing written when it does not
// fit before end.
int UTF8EncodeChar(uint16_t code, uint8_t* out, const uint8_t* end);

// Encodes count units. With a null out, the bytes they need. When a unit does
// not fit, out becomes the empty text and the result is 0. No terminator.
size_t UTF16ToUTF8(const uint16_t* codes, size_t count, uint8_t* out, size_t out_size);

// Decodes length bytes into at most capacity - 1 units (see the .cpp for the
// exact result and terminator rules).
size_t UTF8ToUTF16(const uint8_t* bytes, size_t length, uint16_t* out, size_t capacity);

// New NUL-terminated UTF-8 text of a NUL-terminated UTF-16 text. With
// byte_swap each unit's two bytes are exchanged first (big-endian input). A
// null or empty text gives a new empty text; null on failure.
char* UTF16ToUTF8Alloc(Allocator* allocator, const uint16_t* text, bool byte_swap);

// New NUL-terminated UTF-16 text of a NUL-terminated UTF-8 text. With
// byte_pairs the bytes are read as big-endian 16-bit units. A non-empty input
// that yields no unit gives null.
uint16_t* UTF8ToUTF16Alloc(Allocator* allocator, const char* text, bool byte_pairs);
// The same over the first n bytes of text (which must not hold a NUL).
uint16_t* UTF8ToUTF16AllocN(Allocator* allocator, const char* text, size_t n, bool byte_pairs);

// Encoding id from a byte-order mark at the start of a NUL-terminated text.
int DetectUnicodeBOM(const uint8_t* bytes);

// True when no byte has bit 7 set; true for null.
bool IsASCIIText(const char* text);

// ---- 16-bit strings ----
// Comparisons use unsigned units and return the difference of the first
// differing units; a null text equals the empty one.

size_t WideStrLen(const uint16_t* s);
int WideStrCmp(const uint16_t* a, const uint16_t* b);
// n below 1 answers 1 (unequal).
int WideStrNCmp(const uint16_t* a, const uint16_t* b, int n);
int WideStrNICmp(const uint16_t* a, const uint16_t* b, int n);
uint16_t* WideStrCpy(uint16_t* dst, const uint16_t* src);
uint16_t* WideStrCat(uint16_t* dst, const uint16_t* src);

// Simple case mapping of one unit (Unicode 3.1 tables); unmapped codes come
// back unchanged.
uint16_t WideCharToUpper(uint16_t code);
uint16_t WideCharToLower(uint16_t code);
// Maps every unit of a NUL-terminated text in place.
void WideStrToUpper(uint16_t* s);
void WideStrToLower(uint16_t* s);

// ---- Tagged text to UTF-8 ----

// New UTF-8 text of bytes in the given encoding: 0 a copy, 1 and 2 UTF-16
// (big- and little-endian), 3 to 6 the host code page; any other id, or an
// empty text, a new empty text.
char* TextToUTF8(Allocator* allocator, CodePageConverter* player, const uint8_t* bytes,
                 int encoding);
// Null for a null text; a plain copy below SWF 6; else TextToUTF8.
char* TextToUTF8Short(Allocator* allocator, CodePageConverter* player, const uint8_t* bytes,
                      int movie_version, int encoding);
// Null for a null text; a plain copy above SWF 5; else the host code-page form.
char* UTF8ToLegacyText(Allocator* allocator, CodePageConverter* player, const char* text,
                       int movie_version);
// Variable values of loaded data; never null unless out of memory.
char* LegacyTextToUTF8(Allocator* allocator, CodePageConverter* player, const char* text,
                       int movie_version, bool use_code_page);

#endif  // PLAYER_RUNTIME_UNICODE_TEXT_H_
