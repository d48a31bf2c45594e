/*
 * Builds SWF data in one growing buffer, with integers stored low byte first and bit fields packed
 * from the high bit down. Byte writes get their room from Reserve and report failure when there is
 * none. BeginTag leaves space for a header that EndTag fills in once the body's size is known, so
 * one tag can be open at a time. Bits wait in accumulator, so FlushBits must run before the next
 * byte write or EndTag.
 */
#include "player/core/movies/swf_writer.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/dv_assert.h"

SwfWriter::~SwfWriter() {
  ::operator delete(buffer);
  buffer = nullptr;
}

bool SwfWriter::Reserve(int64_t n) {
  const int64_t need = int64_t{length} + n;
  if (n < 0) return false;
  if (capacity >= need) return true;
  // Sizes beyond what a movie holds are refused before anything is asked of
  // the allocator.
  if (need > INT32_MAX - kExtraRoom) return false;
  // Doubles while small, then grows by a fixed step; a need beyond that gets its own size plus
  // kExtraRoom.
  int64_t grown = capacity < kGrowStep + 1 ? int64_t{capacity} * 2 : int64_t{capacity} + kGrowStep;
  if (grown < kFirstCapacity) grown = kFirstCapacity;
  if (grown < need) grown = need + kExtraRoom;
  if (grown > INT32_MAX) return false;
  const size_t size = static_cast<size_t>(grown);
  uint8_t* fresh = static_cast<uint8_t*>(AllocatorNewArray(size, allocator, size));
  if (!fresh) return false;
  if (buffer && length > 0) memcpy(fresh, buffer, static_cast<size_t>(length));
  ::operator delete(buffer);
  buffer = fresh;
  capacity = static_cast<int32_t>(grown);
  return true;
}

bool SwfWriter::WriteU8(uint32_t value) {
  if (!Reserve(1)) return false;
  buffer[length++] = static_cast<uint8_t>(value);
  return true;
}

bool SwfWriter::WriteU16(uint32_t value) {
  if (!Reserve(2)) return false;
  buffer[length] = static_cast<uint8_t>(value);
  buffer[length + 1] = static_cast<uint8_t>(value >> 8);
  length += 2;
  return true;
}

bool SwfWriter::WriteU32(uint32_t value) {
  if (!Reserve(4)) return false;
  for (int i = 0; i < 4; ++i) buffer[length + i] = static_cast<uint8_t>(value >> (8 * i));
  length += 4;
  return true;
}

bool SwfWriter::WriteBytes(const void* bytes, int32_t count) {
  if (count <= 0) return count == 0;
  if (!bytes || !Reserve(count)) return false;
  memcpy(buffer + length, bytes, static_cast<size_t>(count));
  length += count;
  return true;
}

// The caller owns the bytes afterwards; length is left alone, so their count can still be read.
uint8_t* SwfWriter::TakeBuffer() {
  uint8_t* taken = buffer;
  buffer = nullptr;
  return taken;
}

bool SwfWriter::BeginTag(int32_t code, bool long_form) {
  tag_code = code;
  tag_start = length;
  long_tag = long_form ? 1 : 0;
  bool ok = WriteU16(0);
  if (long_form) ok = WriteU32(0) && ok;
  return ok;
}

void SwfWriter::EndTag() {
  const int32_t end = length;
  // A tag whose header could not be written has nothing to patch.
  const int32_t header = long_tag ? 6 : 2;
  if (!buffer || end - tag_start < header) {
    tag_code = 0;
    return;
  }
  // Goes back over the placeholder, whose room is already reserved; length returns to the body's
  // end below.
  length = tag_start;
  if (long_tag) {
    WriteU16(static_cast<uint32_t>(tag_code) * 64 + 63);
    WriteU32(static_cast<uint32_t>(end - tag_start - 6));
  } else {
    const int32_t body = end - tag_start - 2;
    // The short header's length field has 6 bits; a longer body would spill
    // into the code. Callers choose the long form for anything that may be
    // longer.
    DV_ASSERT(body <= kShortTagMax);
    // Code 26 with a 10-byte body gives 26 * 64 + 10 = 1674, stored as 8A 06.
    WriteU16(static_cast<uint32_t>(body | tag_code << 6));
  }
  length = end;
  tag_code = 0;
}

void SwfWriter::WriteBits(int32_t value, int n) {
  if (n <= 0) return;
  uint32_t bits = n >= 32 ? static_cast<uint32_t>(value)
                          : static_cast<uint32_t>(value) & ((uint32_t{1} << n) - 1);
  // With the bits 101 waiting (bits_left 5), writing the 6 bits 101101 sends out 10110110 and
  // leaves the last 1 as 10000000 with bits_left 7.
  while (n > bits_left) {
    // The top bits_left of the n bits complete the byte.
    const int rest = n - bits_left;
    accumulator |= bits >> rest;
    WriteU8(accumulator);
    n = rest;
    bits &= (uint32_t{1} << rest) - 1;
    bits_left = 8;
    accumulator = 0;
  }
  accumulator |= bits << (bits_left - n);
  bits_left -= n;
}

bool SwfWriter::FlushBits() {
  // Eight free bits mean nothing is waiting, so no empty byte is added; otherwise the unused low
  // bits go out as zeros.
  if (bits_left > 7) return true;
  const bool ok = WriteU8(accumulator);
  bits_left = 8;
  accumulator = 0;
  return ok;
}

int SignedBitCount(int32_t value) {
  // Unsigned negation keeps INT32_MIN defined. 5 and -5 both have three magnitude bits and give 4
  // with the sign; 0 gives 1.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int bits = 0;
  while (magnitude) {
    ++bits;
    magnitude >>= 1;
  }
  return bits + 1;
}

void SwfWriter::WriteRect(const IntRect& rect) {
  StartBits();
  // All four sides share one width, at least 15: a side of 20000 needs 16, making 5 + 4 * 16 = 69
  // bits, padded to 9 bytes.
  int width = 15;
  const int32_t sides[4] = {rect.xmin, rect.xmax, rect.ymin, rect.ymax};
  for (int32_t side : sides) {
    const int bits = SignedBitCount(side);
    if (bits > width) width = bits;
  }
  WriteBits(width, 5);
  for (int32_t side : sides) WriteBits(side, width);
  FlushBits();
}

void SwfWriter::WriteStraightEdge(int32_t delta, bool vertical) {
  WriteBits(1, 1);
  WriteBits(1, 1);
  int bits = SignedBitCount(delta);
  if (bits < 2) bits = 2;
  // The field holds the count less 2, hence the minimum above. Its 4 bits reach a count of 17, so
  // delta may be at most 65535 in magnitude; 100 takes 8 bits and stores 6.
  WriteBits(bits - 2, 4);
  WriteBits(0, 1);
  WriteBits(vertical ? 1 : 0, 1);
  WriteBits(delta, bits);
}

bool SwfWriter::WriteScale20Matrix() {
  static const uint8_t kMatrix[7] = {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00};
  return WriteBytes(kMatrix, sizeof(kMatrix));
}
