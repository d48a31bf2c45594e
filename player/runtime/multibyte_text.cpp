/*
 * Walks byte text from left to right and pairs a lead byte with whatever byte follows it, without
 * testing that second byte. Counting and decoding pair bytes by the same rule, so for the same
 * non-null input the count equals the number of codes written before the terminator. Encoding
 * needs no code page, because the size of a code alone decides between one byte and two.
 */
#include "player/runtime/multibyte_text.h"

bool IsDoubleByteCodePage(int code_page) { return code_page >= 10 && code_page <= 13; }

bool IsLeadByte(uint8_t byte, int code_page) {
  switch (code_page) {
    case 10:
    case 11:
    case 13:
      return byte >= 0x81 && byte <= 0xFE;
    case 12:
      // Bytes 0xA0 to 0xDF lie between the two ranges and stand alone, so 0xB1 is a whole
      // character here but a lead byte in the other double-byte pages.
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default:
      return false;
  }
}

size_t CountMultiByteChars(const uint8_t* bytes, size_t count, int code_page) {
  if (!IsDoubleByteCodePage(code_page)) return count;
  if (!bytes) return 0;
  size_t chars = 0;
  for (size_t i = 0; i < count; ++i) {
    if (IsLeadByte(bytes[i], code_page)) {
      if (i + 1 >= count) break;  // a lone lead byte at the end
      ++i;
    }
    ++chars;
  }
  return chars;
}

uint16_t* MultiByteToCharCodes(Allocator* allocator, const uint8_t* bytes, size_t offset,
                               size_t count, int code_page) {
  // The limit on count keeps (count + 1) * 2 from wrapping around to a small block.
  if (!allocator || (!bytes && count > 0) || count > SIZE_MAX / 2 - 1) return nullptr;
  uint16_t* codes = static_cast<uint16_t*>(allocator->Alloc((count + 1) * sizeof(uint16_t)));
  if (!codes) return nullptr;
  const uint8_t* p = bytes ? bytes + offset : nullptr;
  const bool double_byte = IsDoubleByteCodePage(code_page);
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = p[i];
    if (double_byte && IsLeadByte(b, code_page)) {
      if (i + 1 >= count) break;
      // In page 12 the bytes 0x82 0xA0 become the single code 0x82A0.
      codes[n++] = static_cast<uint16_t>(b << 8 | p[i + 1]);
      ++i;
    } else {
      codes[n++] = b;
    }
  }
  codes[n] = 0;
  return codes;
}

char* CharCodesToMultiByte(Allocator* allocator, const uint16_t* codes, size_t index,
                           size_t count) {
  if (!allocator || (!codes && count > 0) || count > (SIZE_MAX - 1) / 2) return nullptr;
  char* text = static_cast<char*>(allocator->Alloc(2 * count + 1));
  if (!text) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint16_t c = codes[index + i];
    if (c < 256) {
      text[n++] = static_cast<char>(c);
    } else {
      text[n++] = static_cast<char>(c >> 8);
      text[n++] = static_cast<char>(c & 0xFF);
    }
  }
  text[n] = 0;
  return text;
}
