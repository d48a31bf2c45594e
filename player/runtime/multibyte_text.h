// Lead-byte tests and conversions between 8-bit text in the host's
// double-byte code pages and 16-bit character codes.
//
// Code-page ids 10 (Big5), 11 (GB2312), 12 (Shift-JIS) and 13 (EUC-KR) are
// double-byte: a lead byte and the byte after it form one character, written
// as one code lead * 256 + trail. No mapping to Unicode is made here. Every
// other id is a single-byte code page in which each byte is its own code.
#ifndef PLAYER_RUNTIME_MULTIBYTE_TEXT_H_
#define PLAYER_RUNTIME_MULTIBYTE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

bool IsDoubleByteCodePage(int code_page);
bool IsLeadByte(uint8_t byte, int code_page);

// Characters in count bytes: count itself for single-byte code pages; a lead
// byte and the byte after it count once, and a lead byte in the last
// position is not counted.
size_t CountMultiByteChars(const uint8_t* bytes, size_t count, int code_page);

// New array of count + 1 codes (NUL-terminated) of the count bytes from
// bytes + offset; a lead byte in the last position ends the conversion.
// Null when the allocation fails. Freed through the allocator.
uint16_t* MultiByteToCharCodes(Allocator* allocator, const uint8_t* bytes, size_t offset,
                               size_t count, int code_page);

// New NUL-terminated byte text of count codes from codes + index: a code
// below 256 is one byte, any other code two bytes, high byte first. The
// block holds 2 * count + 1 bytes. Null when the allocation fails.
char* CharCodesToMultiByte(Allocator* allocator, const uint16_t* codes, size_t index,
                           size_t count);

#endif  // PLAYER_RUNTIME_MULTIBYTE_TEXT_H_
