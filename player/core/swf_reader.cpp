// The SWF reader. Multi-byte integers are little-endian, read byte by byte;
// bit fields are taken most significant bit first from a 32-bit buffer that
// is refilled from four bytes in big-endian order. Because refills take whole
// words, the byte position runs up to three bytes ahead of the bits consumed;
// every record reader ends by giving those whole bytes back.
#include "player/core/swf_reader.h"

#include <cstring>

#include "player/core/swf_data_owner.h"
#include "player/display/cx_form.h"
#include "player/display/raster_color.h"
#include "player/media/sound_info.h"
#include "player/runtime/allocator.h"

namespace {

// Returned for an in-place string that the buffer cuts off.
const char kEmptyString[] = "";

}  // namespace

SwfReader::SwfReader()
    : data(nullptr),
      owner(nullptr),
      position(0),
      bit_buffer(0),
      bit_count(0),
      tag_start(0),
      tag_end(0),
      tag_code(-1),
      version(-1),
      upper_limit(kNoLimit),
      lower_limit(kNoLimit) {}

// A negative limit argument leaves the limit from an earlier call in force. Bits still held in
// bit_buffer also survive, so bit reads on the new data must begin with a record reader that
// empties the buffer, not with ReadBit or ByteAlign.
void SwfReader::Attach(SwfDataOwner* new_owner, const uint8_t* new_data, int32_t new_position, int32_t new_version,
                       int32_t upper, int32_t lower) {
  data = new_data;
  owner = new_owner;
  position = new_position;
  version = new_version;
  if (upper >= 0) upper_limit = upper;
  if (lower >= 0) lower_limit = lower;
  // ReadBytes and ReadTagHeader stop at tag_end; with this value only the limits hold ReadBytes
  // back until NextTag sets a real end.
  tag_end = kOpenTagEnd;
}

void SwfReader::AttachBuffer(SwfDataOwner* new_owner, const uint8_t* buffer, int32_t length) {
  data = buffer;
  owner = new_owner;
  position = 0;
  tag_end = length;
  // The buffer is all there is: without these limits nothing would stop a
  // read past its end.
  upper_limit = length < 0 ? 0 : length;
  lower_limit = 0;
}

void SwfReader::ReportCorrupt() {
  if (owner) owner->ReportCorruptData();
}

// ---- fields ----

uint32_t SwfReader::ReadU32() {
  int64_t p = position;
  uint32_t v;
  // The 64-bit p keeps p + 4 from wrapping when the position is near the int32_t maximum.
  if (data && p >= ReadableStart() && p + 4 <= ReadableEnd()) {
    const uint8_t* s = data + p;
    v = s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
  } else {
    // Each byte is checked on its own, so a cut field keeps the bytes it has: 0x34 0x12 followed
    // by the end reads as 0x00001234.
    v = ByteAt(p) | ByteAt(p + 1) << 8 | ByteAt(p + 2) << 16 | static_cast<uint32_t>(ByteAt(p + 3)) << 24;
  }
  position = Advance(position, 4);
  return v;
}

// ---- tags ----

int SwfReader::NextTag(int32_t available) {
  if (!IsInsideLimits()) {
    ReportCorrupt();
    return kTagMalformed;
  }
  // Remembered so that an incomplete tag can be rewound to its header and read again once more
  // bytes are there.
  tag_start = position;
  // Bytes said to be available beyond the buffer are not there.
  int64_t end_of_data = available;
  if (upper_limit != kNoLimit && end_of_data > upper_limit) end_of_data = upper_limit;
  if (end_of_data - position < 2) return kTagIncomplete;
  uint32_t word = ReadU16();
  tag_code = static_cast<int32_t>(word);
  // The low six bits are the length and the upper ten the code: 0x0243 is code 9 with 3 body
  // bytes. A length of 63 means that the real one follows in 32 bits.
  int64_t length = word & 63;
  if (length == 63) {
    if (end_of_data - position < 4) {
      position = tag_start;
      return kTagIncomplete;
    }
    // The cast turns lengths from 0x80000000 up into negative values, which the check below
    // rejects.
    length = static_cast<int32_t>(ReadU32());
  }
  if (length < 0) {
    ReportCorrupt();
    return kTagMalformed;
  }
  // Summed in 64 bits, since a large length added to the position could overflow 32. A body that
  // ends exactly at the end of the data counts as complete.
  int64_t body_end = position + length;
  if (body_end <= end_of_data) {
    tag_end = static_cast<int32_t>(body_end);
    tag_code = static_cast<int32_t>(word >> 6);
    return tag_code;
  }
  position = tag_start;
  if (!owner) return kTagIncomplete;
  // While the load still runs the rest of the tag will come.
  if (owner->IsAwaitingData()) return kTagIncomplete;
  // The load is over, so the missing bytes count as corruption, but the result is still incomplete
  // and the position is back at the header.
  ReportCorrupt();
  return kTagIncomplete;
}

int SwfReader::ReadTagHeader(uint32_t* code_and_length, int32_t* length) {
  // Six bytes is the longest header, 2 for the word and 4 for a long length, so neither read below
  // can cross tag_end. A short header with fewer than six bytes left is refused too.
  if (static_cast<int64_t>(tag_end) - position < 6) return kTagIncomplete;
  uint32_t word = ReadU16();
  int32_t len = static_cast<int32_t>(word & 63);
  if (len == 63) len = static_cast<int32_t>(ReadU32());
  *code_and_length = word;
  *length = len;
  return static_cast<int>(word >> 6);
}

// ---- bits ----

void SwfReader::Refill() {
  uint32_t word = static_cast<uint32_t>(ByteAt(position)) << 24 | ByteAt(int64_t{position} + 1) << 16 |
                  ByteAt(int64_t{position} + 2) << 8 | ByteAt(int64_t{position} + 3);
  position = Advance(position, 4);
  bit_buffer = word;
  bit_count = 32;
}

uint32_t SwfReader::ReadUBits(int n) {
  if (n < 0 || n > 32) {
    ReportCorrupt();
    return 0;
  }
  if (n == 0) return 0;
  // A count outside 0 to 32 is treated as an empty buffer, which keeps the shifts below in range.
  if (bit_count < 0 || bit_count > 32) bit_count = 0;
  if (n <= bit_count) {
    uint32_t result = bit_buffer >> (32 - n);
    // Shifting a 32-bit value by 32 is undefined, so taking the whole word is handled apart, here
    // and below.
    bit_buffer = n == 32 ? 0 : bit_buffer << n;
    bit_count -= n;
    return result;
  }
  // The field straddles two words. With 3 bits left, 101, and n = 5, rest is 2; if the new word
  // starts with 11, the result is 10111, or 23, and 30 bits remain.
  int kept = bit_count;  // 0 to 31
  uint32_t high = kept ? bit_buffer >> (32 - kept) : 0;
  int rest = n - kept;  // 1 to 32
  Refill();
  uint32_t low = bit_buffer >> (32 - rest);
  bit_buffer = rest == 32 ? 0 : bit_buffer << rest;
  bit_count = 32 - rest;
  return (rest == 32 ? 0 : high << rest) | low;
}

int32_t SwfReader::ReadSBits(int n) {
  uint32_t v = ReadUBits(n);
  // Copies the sign bit upwards: 10111 with n = 5 is 23 unsigned and becomes -9. Widths 0 and 32
  // need no extension and would make a shift invalid.
  if (n > 0 && n < 32 && (v >> (n - 1)) & 1) v |= ~0u << n;
  return static_cast<int32_t>(v);
}

int SwfReader::ReadBit() {
  if (bit_count <= 0 || bit_count > 32) Refill();
  int bit = static_cast<int>(bit_buffer >> 31);
  bit_buffer <<= 1;
  --bit_count;
  return bit;
}

void SwfReader::ByteAlign() {
  // Only whole bytes go back; the rest of a partly used byte is dropped. A rectangle with n = 2
  // uses 13 bits of one refill, so 19 remain, 2 bytes are returned and the record took 2 bytes.
  if (bit_count > 0) position = Advance(position, -(bit_count >> 3));
  bit_count = 0;
}

// ---- records ----

void SwfReader::ReadRect(IntRect* out) {
  // Dropping old bits here does not move the position back, so the position must already be at the
  // record's first byte.
  bit_count = 0;
  bit_buffer = 0;
  int n = static_cast<int>(ReadUBits(5));
  out->xmin = ReadSBits(n);
  out->xmax = ReadSBits(n);
  out->ymin = ReadSBits(n);
  out->ymax = ReadSBits(n);
  ByteAlign();
}

void SwfReader::ReadMatrix(FixedMatrix* out) {
  bit_count = 0;
  bit_buffer = 0;
  if (ReadBit()) {
    int n = static_cast<int>(ReadUBits(5));
    out->a = ReadSBits(n);
    out->d = ReadSBits(n);
  } else {
    // 0x10000 is 1.0 in 16.16 fixed point, so an absent pair means no scaling.
    out->a = out->d = 0x10000;
  }
  if (ReadBit()) {
    int n = static_cast<int>(ReadUBits(5));
    out->b = ReadSBits(n);
    out->c = ReadSBits(n);
  } else {
    out->b = out->c = 0;
  }
  // The translation has no presence bit; a width of 0 gives 0 for both values.
  int n = static_cast<int>(ReadUBits(5));
  out->tx = ReadSBits(n);
  out->ty = ReadSBits(n);
  ByteAlign();
}

void SwfReader::ReadColorTransform(CxForm* out, bool with_alpha) {
  bit_count = 0;
  bit_buffer = 0;
  uint32_t head = ReadUBits(6);
  // The flags are kept as read, not recomputed from the values.
  out->flags = head >> 4;
  // The head is two flag bits and a four-bit width: 100101 gives flags 2 and n = 5. As n is at
  // most 15, the casts to int16_t below lose nothing.
  int n = static_cast<int>(head & 15);
  // Set before the flags are tested, so alpha stays neutral when it is not in the record; 256 is a
  // multiplier of one.
  out->alpha_multiplier = 256;
  out->alpha_offset = 0;
  if (out->flags & CxForm::kHasMultipliers) {
    out->red_multiplier = static_cast<int16_t>(ReadSBits(n));
    out->green_multiplier = static_cast<int16_t>(ReadSBits(n));
    out->blue_multiplier = static_cast<int16_t>(ReadSBits(n));
    if (with_alpha) out->alpha_multiplier = static_cast<int16_t>(ReadSBits(n));
  } else {
    out->red_multiplier = out->green_multiplier = out->blue_multiplier = 256;
  }
  if (out->flags & CxForm::kHasOffsets) {
    out->red_offset = static_cast<int16_t>(ReadSBits(n));
    out->green_offset = static_cast<int16_t>(ReadSBits(n));
    out->blue_offset = static_cast<int16_t>(ReadSBits(n));
    if (with_alpha) out->alpha_offset = static_cast<int16_t>(ReadSBits(n));
  } else {
    out->red_offset = out->green_offset = out->blue_offset = 0;
  }
  ByteAlign();
}

// Whole bytes are read at the position, past any bits still buffered, so ByteAlign must come first
// after bit reads. with_alpha must match the record, or later fields are read one byte off.
void SwfReader::ReadColor(RasterColor* out, bool with_alpha) {
  out->red = ReadU8();
  out->green = ReadU8();
  out->blue = ReadU8();
  out->alpha = with_alpha ? ReadU8() : 255;
}

uint32_t SwfReader::ReadRGBA(bool with_alpha) {
  uint32_t red = ReadU8();
  uint32_t green = ReadU8();
  uint32_t blue = ReadU8();
  uint32_t alpha = with_alpha ? ReadU8() : 0xff;
  // Bytes 0x11, 0x22, 0x33 without alpha give 0xFF332211.
  return red | green << 8 | blue << 16 | alpha << 24;
}

void SwfReader::ReadSoundInfo(SoundInfo* out) {
  uint32_t flags = ReadU8();
  if (!out) {
    if (flags & 1) Skip(4);
    if (flags & 2) Skip(4);
    if (flags & 4) Skip(2);
    // The count byte is consumed before Skip moves on; each point takes 8 bytes, a 4-byte position
    // and two 2-byte levels.
    if (flags & 8) Skip(ReadU8() * 8);
    return;
  }
  // Fields whose flag is clear are not written, so the caller must give the record its defaults
  // beforehand.
  out->sync_flags = static_cast<int32_t>(flags >> 4);
  if (flags & 1) out->in_point = static_cast<int32_t>(ReadU32());
  if (flags & 2) out->out_point = static_cast<int32_t>(ReadU32());
  if (flags & 4) out->loop_count = ReadU16();
  if (flags & 8) {
    int count = ReadU8();
    for (int i = 0; i < count; ++i) {
      SoundEnvelopePoint point;
      point.position = static_cast<int32_t>(ReadU32());
      point.left = ReadU16();
      point.right = ReadU16();
      // Points beyond the eighth are read past but not kept.
      if (i < kMaxEnvelopePoints) out->envelope[i] = point;
    }
    // Clamped to match the points stored, though the position has passed all of them.
    out->envelope_count = count < kMaxEnvelopePoints ? count : kMaxEnvelopePoints;
  }
}

// ---- strings and bytes ----

int64_t SwfReader::StringLength() const {
  if (!data) return -1;
  int64_t start = ReadableStart(), end = ReadableEnd();
  // With no upper limit set, only a NUL ends this scan.
  for (int64_t p = position;; ++p) {
    if (p < start || p >= end) return -1;
    if (data[p] == 0) return p - position;
  }
}

int64_t SwfReader::UnreadableFrom() const {
  int64_t start = ReadableStart(), end = ReadableEnd();
  if (!data || position < start || position >= end) return position;
  return end;
}

const char* SwfReader::ReadStringInPlace() {
  int64_t len = StringLength();
  // With the end at 10 and no NUL, the position becomes 11, one past what IsInsideLimits accepts,
  // so the check after the tag notices.
  if (len < 0) {
    // The buffer ends first: its end reads as the terminating 0.
    position = Advance(0, UnreadableFrom() + 1);
    return kEmptyString;
  }
  // Points into the reader's data, so it is valid only as long as that buffer is.
  const char* s = reinterpret_cast<const char*>(data + position);
  position = Advance(position, len + 1);
  return s;
}

void SwfReader::SkipString() { ReadStringInPlace(); }

char* SwfReader::DupString(Allocator* allocator) {
  const char* s = ReadStringChecked();
  // The string has been passed even without an allocator. Null can also mean that the allocation
  // failed, which is not reported.
  if (!s || !allocator) return nullptr;
  size_t n = strlen(s) + 1;
  char* copy = static_cast<char*>(allocator->Alloc(n));
  if (copy) memcpy(copy, s, n);
  return copy;
}

char* SwfReader::DupStringUnchecked(Allocator* allocator) {
  int64_t len = StringLength();
  // Taken before the position moves on.
  const uint8_t* s = data ? data + position : nullptr;
  if (len < 0) {
    int64_t stop = UnreadableFrom();
    // From position 7 with the end at 10, three bytes are copied. A position that is already
    // unreadable gives length 0 and an empty copy.
    len = stop - position;
    position = Advance(0, stop + 1);
  } else {
    position = Advance(position, len + 1);
  }
  if (!allocator) return nullptr;
  char* copy = static_cast<char*>(allocator->Alloc(static_cast<size_t>(len) + 1));
  if (!copy) return nullptr;
  if (len > 0) memcpy(copy, s, static_cast<size_t>(len));
  copy[len] = 0;
  return copy;
}

const char* SwfReader::ReadStringChecked() {
  // A position equal to the upper limit passes this check, but the scan below then finds no
  // readable byte and fails.
  if (!IsInsideLimits()) {
    ReportCorrupt();
    return nullptr;
  }
  int64_t len = StringLength();
  if (len < 0) {
    // The scan stops where the limits end.
    position = Advance(0, UnreadableFrom());
    ReportCorrupt();
    return nullptr;
  }
  const char* s = reinterpret_cast<const char*>(data + position);
  position = Advance(position, len + 1);
  return s;
}

bool SwfReader::SkipStringChecked() { return ReadStringChecked() != nullptr; }

int32_t SwfReader::ReadBytes(void* destination, int32_t n) {
  int64_t count = n;
  int64_t left = static_cast<int64_t>(tag_end) - position;
  // The tag's end shortens the copy: at position 8 with tag_end 12, a request for 10 gives 4.
  if (left < count) count = left;
  if (count <= 0 || !data) return 0;
  if (lower_limit != kNoLimit && int64_t{position} + lower_limit < 0) return 0;
  // Unlike the tag's end, a limit refuses the whole copy, and the position stays where it was.
  if (upper_limit != kNoLimit && int64_t{position} + count > upper_limit) return 0;
  memcpy(destination, data + position, static_cast<size_t>(count));
  position = Advance(position, count);
  return static_cast<int32_t>(count);
}
