/*
 * Converts texts between UTF-8, 16-bit units and the host code page, and compares, copies and
 * case-maps 16-bit texts. Single characters go through UTF8DecodeChar and UTF8EncodeChar, and the
 * buffer and allocating conversions are built on these and the table of sequence lengths. Every
 * unit is converted by itself, so a surrogate pair becomes two 3-byte sequences, and UTF-8
 * sequences of four or more bytes decode to the replacement character. The functions at the end
 * choose a conversion by encoding and movie version; code page work is left to the
 * CodePageConverter they are given.
 */
#include "player/runtime/unicode_text.h"

#include <cstring>

#include "player/runtime/text_utils.h"
#include "unicode_case_tables.h"

namespace {

// Sequence length by lead byte: stray continuation bytes (0x80-0xBF) count as
// single bytes so that a decoder always moves on.
struct SequenceLengths {
  uint8_t len[256];
  // The table is zeroed first because a constexpr constructor must initialize its members before
  // C++20.
  constexpr SequenceLengths() : len() {
    for (int b = 0; b < 256; ++b) {
      len[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    }
  }
};
constexpr SequenceLengths kSequenceLengths;

// Continuation bytes have the top bits 10, the range 0x80 to 0xBF.
inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Must use the same limits as UTF8EncodeChar, since EncodeUnits allocates by these sizes and then
// encodes into the block.
inline size_t EncodedSize(uint16_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : 3; }

char* NewEmptyText(Allocator* allocator) {
  if (!allocator) return nullptr;
  char* text = static_cast<char*>(allocator->Alloc(1));
  if (text) text[0] = 0;
  return text;
}

// Encodes the NUL-terminated units that unit(i) reads as new UTF-8 text.
template <typename UnitReader>
char* EncodeUnits(Allocator* allocator, UnitReader unit) {
  size_t need = 0, count = 0;
  for (uint16_t c; (c = unit(count)) != 0; ++count) need += EncodedSize(c);
  char* out = static_cast<char*>(allocator->Alloc(need + 1));
  if (!out) return nullptr;
  uint8_t* p = reinterpret_cast<uint8_t*>(out);
  // The limit leaves out the byte for the terminator. Since need is the exact sum, no character is
  // refused for lack of room.
  const uint8_t* end = p + need;
  for (size_t i = 0; i < count; ++i) p += UTF8EncodeChar(unit(i), p, end);
  *p = 0;
  return out;
}

// Units stored as bytes of a known order, at any alignment.
char* UnitBytesToUTF8(Allocator* allocator, const uint8_t* bytes, bool big_endian) {
  return EncodeUnits(allocator, [bytes, big_endian](size_t i) -> uint16_t {
    // Reading single bytes avoids unaligned 16-bit access and does not depend on the machine's
    // byte order. Big-endian bytes 0x20 0xAC give 0x20AC, which is encoded as E2 82 AC.
    uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    return big_endian ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
  });
}

// The keys must be in ascending order. Returns the index of the match or -1, also for a count of
// 0.
int BinarySearch(const uint16_t* keys, int count, uint16_t code) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) >> 1;
    if (keys[mid] == code) return mid;
    if (keys[mid] < code) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

}  // namespace

int UTF8SequenceLength(uint8_t lead) { return kSequenceLengths.len[lead]; }

// Returns the length the lead byte asks for even when the sequence is broken or cut off by end, so
// a caller must check the length before moving on by it. A stray continuation byte decodes to its
// own value.
int UTF8DecodeChar(const uint8_t* bytes, const uint8_t* end, uint16_t* code) {
  if (!bytes || bytes >= end) {
    *code = 0;
    return 0;
  }
  uint8_t lead = bytes[0];
  int length = kSequenceLengths.len[lead];
  const ptrdiff_t avail = end - bytes;
  switch (length) {
    case 1:
      *code = lead;
      break;
    case 2:
      if (avail >= 2 && IsContinuation(bytes[1])) {
        *code = static_cast<uint16_t>((lead & 0x1F) << 6 | (bytes[1] & 0x3F));
      } else {
        *code = kReplacementChar;
      }
      break;
    case 3:
      // The third byte is not looked at when the second is bad.
      if (avail >= 3 && IsContinuation(bytes[1]) && IsContinuation(bytes[2])) {
        *code = static_cast<uint16_t>((lead & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 |
                                      (bytes[2] & 0x3F));
      } else {
        *code = kReplacementChar;
      }
      break;
    default:
      *code = kReplacementChar;
      break;
  }
  return length;
}

// A return of 0 means that the character did not fit or out was null; nothing is written then.
// Code 0 is an ordinary character here: one zero byte, length 1.
int UTF8EncodeChar(uint16_t code, uint8_t* out, const uint8_t* end) {
  if (!out) return 0;
  const ptrdiff_t room = end - out;
  if (code < 0x80) {
    if (room < 1) return 0;
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    if (room < 2) return 0;
    out[0] = static_cast<uint8_t>(0xC0 | code >> 6);
    out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  if (room < 3) return 0;
  out[0] = static_cast<uint8_t>(0xE0 | code >> 12);
  out[1] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
  return 3;
}

size_t UTF16ToUTF8(const uint16_t* codes, size_t count, uint8_t* out, size_t out_size) {
  if (!codes || count == 0) return 0;
  // Without an output buffer this only measures. The size does not include a terminator, and the
  // conversion below does not write one on success.
  if (!out) {
    size_t need = 0;
    for (size_t i = 0; i < count; ++i) need += EncodedSize(codes[i]);
    return need;
  }
  uint8_t* p = out;
  const uint8_t* end = out + out_size;
  for (size_t i = 0; i < count; ++i) {
    int n = UTF8EncodeChar(codes[i], p, end);
    if (n == 0) {
      // Output is all or nothing to the caller: when one character does not fit, the bytes already
      // written are disowned by an empty text and a length of 0.
      if (out_size > 0) out[0] = 0;
      return 0;
    }
    p += n;
  }
  return static_cast<size_t>(p - out);
}

// Result rules: when every input byte was used, the number of units stored
// and no terminator. When a sequence runs past the end of the input, the
// conversion stops there and, with room, stores a terminator and counts it
// (capacity above 1: units + 1; capacity 1: the empty text, 0). Callers size
// the output at one unit per input byte plus one.
size_t UTF8ToUTF16(const uint8_t* bytes, size_t length, uint16_t* out, size_t capacity) {
  if (!bytes || length == 0) return 0;
  const uint8_t* end = bytes + length;
  if (!out) {
    size_t sequences = 0;
    // A sequence cut off by the end still counts as one; pos then passes length and the loop
    // stops.
    for (size_t pos = 0; pos < length; pos += kSequenceLengths.len[bytes[pos]]) ++sequences;
    return sequences;
  }
  // No room even for a terminator: nothing may be written.
  if (capacity < 1) return 0;
  size_t pos = 0, units = 0;
  while (pos < length) {
    size_t need = kSequenceLengths.len[bytes[pos]];
    // Comparing with what remains keeps the decoder within the input. units is at most capacity -
    // 1 here, so the terminator below has a slot.
    if (need > length - pos) {
      if (capacity > 1) {
        out[units] = 0;
        return units + 1;
      }
      out[0] = 0;
      return 0;
    }
    // The last slot is reserved for the terminator, so at most capacity - 1 units are stored.
    if (units >= capacity - 1) {
      // Out of room before the input ended: keep what fits, terminated.
      out[units] = 0;
      return units;
    }
    uint16_t code;
    UTF8DecodeChar(bytes + pos, end, &code);
    out[units++] = code;
    pos += need;
  }
  return units;
}

char* UTF16ToUTF8Alloc(Allocator* allocator, const uint16_t* text, bool byte_swap) {
  if (!allocator) return nullptr;
  if (!text || text[0] == 0) return NewEmptyText(allocator);
  if (byte_swap) {
    // Swapped on the fly: the same text as converting a swapped copy.
    return EncodeUnits(allocator, [text](size_t i) -> uint16_t {
      return static_cast<uint16_t>(text[i] >> 8 | text[i] << 8);
    });
  }
  return EncodeUnits(allocator, [text](size_t i) -> uint16_t { return text[i]; });
}

uint16_t* UTF8ToUTF16Alloc(Allocator* allocator, const char* text, bool byte_pairs) {
  if (!text) return nullptr;
  return UTF8ToUTF16AllocN(allocator, text, strlen(text), byte_pairs);
}

uint16_t* UTF8ToUTF16AllocN(Allocator* allocator, const char* text, size_t n, bool byte_pairs) {
  if (!allocator || !text) return nullptr;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  // Keeps the byte counts computed below from overflowing.
  if (n > (SIZE_MAX / 2) - 2) return nullptr;
  if (byte_pairs) {
    // A final odd byte pairs with the terminator.
    size_t units = (n + 1) / 2;
    uint16_t* out = static_cast<uint16_t*>(allocator->Alloc((units + 1) * 2));
    if (!out) return nullptr;
    for (size_t i = 0; i < units; ++i) {
      // The last odd byte pairs with the terminator.
      uint8_t low = 2 * i + 1 < n ? bytes[2 * i + 1] : 0;
      out[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | low);
    }
    out[units] = 0;
    return out;
  }
  // One unit per input byte is enough, because no sequence yields more than one unit.
  uint16_t* out = static_cast<uint16_t*>(allocator->Alloc((n + 1) * 2));
  if (!out) return nullptr;
  // Plain bytes need no decoding; most texts are ASCII.
  size_t units = 0;
  while (units < n && bytes[units] < 0xC0) {
    out[units] = bytes[units];
    ++units;
  }
  if (units < n) {
    size_t rest = n - units;
    // A capacity of rest suffices although one slot is reserved: the first byte here is a lead
    // byte of 0xC0 or above, so its sequence takes at least two bytes for one unit.
    units += UTF8ToUTF16(bytes + units, rest, out + units, rest);
  }
  // This happens for a text that is just one lead byte, such as 0xC3 alone. An empty input has n =
  // 0 and gets an empty text instead.
  if (n > 0 && units == 0) {
    allocator->Free(out);
    return nullptr;
  }
  out[units] = 0;
  // The block was sized by bytes, so multi-byte text leaves units unused. With 200 two-byte
  // characters, n = 400 and units = 200, and the 802-byte block is replaced by one of 402. If the
  // smaller allocation fails, the larger block is still a correct result.
  if (n - units >= 129) {
    uint16_t* exact = static_cast<uint16_t*>(allocator->Alloc((units + 1) * 2));
    if (exact) {
      memcpy(exact, out, (units + 1) * 2);
      allocator->Free(out);
      out = exact;
    }
  }
  return out;
}

int DetectUnicodeBOM(const uint8_t* bytes) {
  // Ruling out a NUL in the first two bytes first means that bytes[2] can be read within a
  // NUL-terminated text.
  if (!bytes || bytes[0] == 0 || bytes[1] == 0) return kEncodingCodePage;
  if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return kEncodingUTF8;
  if (bytes[0] == 0xFE && bytes[1] == 0xFF) return kEncodingUTF16BE;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) return kEncodingUTF16LE;
  return kEncodingCodePage;
}

bool IsASCIIText(const char* text) {
  // Null counts as ASCII, which sends it down the copying path of LegacyTextToUTF8.
  if (!text) return true;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    if (*p & 0x80) return false;
  }
  return true;
}

size_t WideStrLen(const uint16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int WideStrCmp(const uint16_t* a, const uint16_t* b) {
  // Same null rules as the byte comparisons: null equals the empty text, and a null a against a
  // non-empty b gives 1.
  if (!a) return (b && b[0]) ? 1 : 0;
  if (!b) return -static_cast<int>(a[0]);
  for (;; ++a, ++b) {
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    if (*a == 0) return 0;
  }
}

int WideStrNCmp(const uint16_t* a, const uint16_t* b, int n) {
  // A comparison of no characters answers unequal, as StrNCmp does.
  if (n < 1) return 1;
  if (!a) return (b && b[0]) ? 1 : 0;
  if (!b) return -static_cast<int>(a[0]);
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (a[i] == 0) return 0;
  }
  return 0;
}

int WideStrNICmp(const uint16_t* a, const uint16_t* b, int n) {
  if (n < 1) return 1;
  if (!a) return (b && b[0]) ? 1 : 0;
  if (!b) return -static_cast<int>(WideCharToLower(a[0]));
  for (int i = 0; i < n; ++i) {
    // Both units are folded before comparing, so the sign of the result follows the lower-case
    // codes.
    uint16_t ca = WideCharToLower(a[i]), cb = WideCharToLower(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (ca == 0) return 0;
  }
  return 0;
}

uint16_t* WideStrCpy(uint16_t* dst, const uint16_t* src) {
  if (!dst) return nullptr;
  size_t i = 0;
  // A null source leaves dst as the empty text.
  if (src) {
    for (; src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
}

uint16_t* WideStrCat(uint16_t* dst, const uint16_t* src) {
  if (!dst || !src) return dst;
  // The texts must not overlap: the first unit copied replaces the terminator of dst, which src
  // would need for its own end.
  WideStrCpy(dst + WideStrLen(dst), src);
  return dst;
}

uint16_t WideCharToUpper(uint16_t code) {
  // Keys and values are parallel tables, so the index of the key finds its mapping; a code without
  // an entry stays as it is.
  int i = BinarySearch(kRaiseKeys, kRaiseCount, code);
  return i < 0 ? code : kRaiseValues[i];
}

uint16_t WideCharToLower(uint16_t code) {
  int i = BinarySearch(kLowerKeys, kLowerCount, code);
  return i < 0 ? code : kLowerValues[i];
}

void WideStrToUpper(uint16_t* s) {
  if (!s) return;
  // Each unit maps to exactly one unit, so the text keeps its length and can be changed in place.
  for (; *s; ++s) *s = WideCharToUpper(*s);
}

void WideStrToLower(uint16_t* s) {
  if (!s) return;
  for (; *s; ++s) *s = WideCharToLower(*s);
}

char* TextToUTF8(Allocator* allocator, CodePageConverter* player, const uint8_t* bytes,
                 int encoding) {
  if (!allocator) return nullptr;
  switch (encoding) {
    case kEncodingUTF8:
      // The bytes are copied as they stand, with no check that they are well-formed and no
      // skipping of a byte order mark.
      if (bytes && bytes[0]) return StrDupAlloc(allocator, reinterpret_cast<const char*>(bytes));
      break;
    case kEncodingUTF16BE:
    case kEncodingUTF16LE:
      // Both bytes must be zero for an empty text, because a unit such as 0x0041 has one zero byte
      // of its own.
      if (bytes && (bytes[0] || bytes[1])) {
        return UnitBytesToUTF8(allocator, bytes, encoding == kEncodingUTF16BE);
      }
      break;
    case 3:
    case 4:
    case 5:
    case kEncodingCodePage:
      if (bytes && bytes[0] && player) {
        return player->ConvertCodePageToUTF8(allocator, reinterpret_cast<const char*>(bytes));
      }
      break;
    default:
      break;
  }
  // Null, empty or unknown input and a missing converter end here with a new empty text, so the
  // caller has a block to free in these cases too.
  return NewEmptyText(allocator);
}

char* TextToUTF8Short(Allocator* allocator, CodePageConverter* player, const uint8_t* bytes,
                      int movie_version, int encoding) {
  // A null input stays null here, whereas TextToUTF8 turns it into an empty text.
  if (!bytes) return nullptr;
  // Before version 6 the bytes are kept in their own encoding, and the encoding argument is
  // ignored.
  if (movie_version < 6) return StrDupAlloc(allocator, reinterpret_cast<const char*>(bytes));
  return TextToUTF8(allocator, player, bytes, encoding);
}

char* UTF8ToLegacyText(Allocator* allocator, CodePageConverter* player, const char* text,
                       int movie_version) {
  if (!text) return nullptr;
  // From version 6 on the text stays UTF-8 and is only copied; older movies get it in the code
  // page.
  if (movie_version > 5) return StrDupAlloc(allocator, text);
  if (!player) return NewEmptyText(allocator);
  return player->ConvertUTF8ToCodePage(allocator, text);
}

char* LegacyTextToUTF8(Allocator* allocator, CodePageConverter* player, const char* text,
                       int movie_version, bool use_code_page) {
  char* result;
  // Pure ASCII is copied without consulting the converter. Of the other texts, only those of
  // version 6 and up with use_code_page are converted; the remaining paths through TextToUTF8Short
  // and UTF8ToLegacyText copy the bytes.
  if (IsASCIIText(text)) {
    result = StrDupAlloc(allocator, text);
  } else if (movie_version < 6 || use_code_page) {
    result = TextToUTF8Short(allocator, player, reinterpret_cast<const uint8_t*>(text),
                             movie_version, kEncodingCodePage);
  } else {
    result = UTF8ToLegacyText(allocator, player, text, movie_version);
  }
  // A null text or a failed conversion becomes an empty text; the result is null only if that
  // allocation fails too or there is no allocator.
  return result ? result : NewEmptyText(allocator);
}
