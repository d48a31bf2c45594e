// Characters of script texts as the string actions and natives count them.
//
// From SWF 6 on texts are UTF-8 and a character is one UTF-8 sequence.
// Before SWF 6 texts are in the host code page; there a character is a byte,
// except in multi-byte mode with a double-byte code page, where a lead byte
// and the byte after it form one character (a lead byte just before the end
// is a character of its own). A code page of 0 counts as 1. No step ever
// goes past the terminating NUL.
#ifndef PLAYER_RUNTIME_TEXT_CHARS_H_
#define PLAYER_RUNTIME_TEXT_CHARS_H_

#include <cstdint>

#include "player/runtime/allocator.h"

// The position after count characters (or the end), lead bytes pairing
// below SWF 6.
const char* StepChars(const char* text, int32_t count, int swf_version, int code_page);

// Characters in text; below SWF 6 a byte count unless multibyte is set and
// the code page is double-byte. A null text has none.
int32_t CountChars(const char* text, int swf_version, int code_page, bool multibyte);

// A new text of length characters from character start; start is clamped to
// 0 and to the count, length to what remains (negative: all of it). Null when
// the allocation fails.
char* SubstringChars(Allocator* allocator, const char* text, int32_t start, int32_t length,
                     int swf_version, int code_page, bool multibyte);

// The code of the first character: from SWF 6 the decoded UTF-8 character;
// before, the first byte, or in multi-byte mode a lead byte * 256 + the next
// byte. 0 for an empty text.
uint32_t FirstCharCode(const char* text, int swf_version, int code_page, bool multibyte);

// Writes the one-character text of code into out (at least 4 bytes) and
// returns its length: from SWF 6 the low 16 bits as UTF-8; before, the low
// byte, or in multi-byte mode for a code above 255 two bytes, high first.
int CharOfCode(int32_t code, int swf_version, bool multibyte, char* out);

// Orders two texts as the string comparison actions do: before SWF 6 by
// bytes, or with a double-byte code page by 16-bit character codes (lead *
// 256 + trail); from SWF 6 by UTF-16 code units. Negative, 0 or positive.
// A null text is the empty one.
int CompareTexts(const char* a, const char* b, int swf_version, int code_page);

#endif  // PLAYER_RUNTIME_TEXT_CHARS_H_
