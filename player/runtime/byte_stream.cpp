/*
 * Reads and writes big-endian values at one shared position. Every read goes through Take, which
 * checks the bounds, moves the position and raises a lasting error flag; every write goes through
 * Append, which makes room with Reserve before it copies. Records are written in two steps:
 * BeginRecord leaves a zeroed header, and EndRecord goes back to fill in the length. Only a writer
 * owns its buffer, so a reader can neither grow nor free one.
 */
#include "player/runtime/byte_stream.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/dv_assert.h"

namespace {

constexpr int32_t kMaxSize = INT32_MAX;

}  // namespace

ByteStream::~ByteStream() {
  if (owns_data_ && data_ && owner_) owner_->Free(data_);
}

bool ByteStream::Take(int32_t n, const uint8_t** at) {
  // Summed in 64 bits, so a large count cannot wrap past the bounds test. With size 4 and position
  // 3, a two-byte read gives end 5, fails and leaves the position at 5.
  const int64_t end = static_cast<int64_t>(position_) + n;
  const bool inside = position_ >= 0 && end <= size_ && data_;
  *at = inside ? data_ + position_ : nullptr;
  position_ = end > kMaxSize ? kMaxSize : static_cast<int32_t>(end);
  if (!inside) error_ = 1;
  return inside;
}

uint8_t ByteStream::ReadU8() {
  const uint8_t* p;
  return Take(1, &p) ? p[0] : 0;
}

uint16_t ByteStream::ReadU16() {
  const uint8_t* p;
  return Take(2, &p) ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t ByteStream::ReadU32() {
  const uint8_t* p;
  if (!Take(4, &p)) return 0;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void ByteStream::ReadNumber(FixedNumber* out) {
  const uint8_t* p;
  if (!Take(12, &p)) {
    *out = FixedNumber();
    return;
  }
  uint16_t halves[6];
  for (int i = 0; i < 6; ++i) halves[i] = static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
  // The remaining halves are discarded, but all 12 bytes have been consumed, so the next read
  // stays in step.
  if (halves[0] & 1) {
    out->SetNaN();
    return;
  }
  *out = FixedNumber(halves[5], halves[4], halves[3], halves[2], halves[1], halves[0]);
}

int32_t ByteStream::ReadRecordHeader(uint32_t* length) {
  *length = 0;
  if (error_) return -1;
  const uint16_t header = ReadU16();
  if (error_) return -1;
  *length = header & 0x3f;
  // A header of 0x0085 means code 2 and length 5; the length value 63 is reserved to announce a
  // 32-bit length.
  if (*length == 0x3f) *length = ReadU32();
  return header >> 6;
}

char* ByteStream::ReadString(int width) {
  const int32_t earlier = error_;
  // Cleared so that the test below sees only this count's failure; the earlier flag is merged back
  // afterwards.
  error_ = 0;
  uint32_t count = width == 2 ? ReadU16() : ReadU32();
  const bool negative = width != 2 && (count & 0x80000000u);
  const uint8_t* bytes = nullptr;
  if (!negative && !error_) Take(static_cast<int32_t>(count), &bytes);
  error_ |= earlier;
  if (negative || !bytes) {
    // An empty text: the count is checked against the bytes left before
    // anything of that size is allocated.
    error_ = 1;
    char* empty = owner_ ? static_cast<char*>(owner_->Alloc(1)) : nullptr;
    if (empty) empty[0] = 0;
    return empty;
  }
  // The count has passed the bounds test, so it is at most INT32_MAX and adding one for the
  // terminator cannot overflow.
  char* text = owner_ ? static_cast<char*>(owner_->Alloc(count + 1)) : nullptr;
  if (!text) return nullptr;
  std::memcpy(text, bytes, count);
  text[count] = 0;
  return text;
}

bool ByteStream::Reserve(int32_t n) {
  if (!owns_data_ || !owner_ || n < 0) return false;
  const int64_t needed = static_cast<int64_t>(position_) + n;
  if (needed <= size_) return true;
  // Capacity starts at 256, doubles up to 128 KB, then grows by 64 KB a step; a larger single
  // request gets 1024 spare bytes.
  int64_t capacity = size_ > 0x10000 ? static_cast<int64_t>(size_) + 0x10000
                                     : (size_ * 2 < 256 ? 256 : static_cast<int64_t>(size_) * 2);
  if (capacity < needed) capacity = needed + 1024;
  if (capacity > kMaxSize) return false;
  auto* grown = static_cast<uint8_t*>(owner_->Alloc(static_cast<size_t>(capacity)));
  if (!grown) return false;
  // Only the bytes before the position are kept, so growing while rewound would lose what lies
  // after it.
  if (data_ && position_ > 0) std::memcpy(grown, data_, static_cast<size_t>(position_));
  if (data_) owner_->Free(data_);
  data_ = grown;
  size_ = static_cast<int32_t>(capacity);
  return true;
}

void ByteStream::Append(const uint8_t* bytes, int32_t n) {
  // A failed Reserve leaves the position unmoved, so later appends continue from the same place.
  if (!Reserve(n)) return;
  std::memcpy(data_ + position_, bytes, static_cast<size_t>(n));
  position_ += n;
}

void ByteStream::WriteU8(uint8_t value) { Append(&value, 1); }

void ByteStream::WriteU16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Append(bytes, 2);
}

void ByteStream::WriteU32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Append(bytes, 4);
}

void ByteStream::WriteNumber(const FixedNumber& number) {
  uint8_t bytes[12];
  for (int i = 0; i < 6; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(number.h[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(number.h[i]);
  }
  Append(bytes, 12);
}

void ByteStream::WriteString(const char* text, int type) {
  if (type != kShortString && type != kLongString) return;
  const size_t length = text ? std::strlen(text) : 0;
  const size_t head = type == kLongString ? 4 : 2;
  // Bounds head plus length to INT32_MAX, which makes the cast for Reserve valid.
  if (length > static_cast<size_t>(kMaxSize) - head ||
      (type == kShortString && length > 0xFFFF) || (length >> 31)) {
    return;  // a count the form cannot hold would misframe what follows
  }
  // Count and bytes grow the buffer once, so a failure drops them together.
  if (!Reserve(static_cast<int32_t>(head + length))) return;
  if (type == kLongString) {
    WriteU32(static_cast<uint32_t>(length));
  } else {
    WriteU16(static_cast<uint16_t>(length));
  }
  Append(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length));
}

void ByteStream::BeginRecord(uint32_t code, bool long_form) {
  record_code_ = code;
  // Kept as an offset rather than a pointer, because the buffer may move while the body is
  // written.
  record_start_ = position_;
  record_long_ = long_form;
  static const uint8_t zeros[6] = {};
  Append(zeros, long_form ? 6 : 2);
}

void ByteStream::EndRecord() {
  const int32_t end = position_;
  // When nothing follows the start, as after a failed growth, there is no placeholder to patch.
  const bool placed = end - record_start_ >= (record_long_ ? 6 : 2) && data_;
  if (placed) {
    const int32_t body = end - record_start_ - (record_long_ ? 6 : 2);
    // The rewound header writes land on the placeholder and fit the existing buffer, so they do
    // not trigger a growth that would drop the body.
    position_ = record_start_;
    if (record_long_) {
      WriteU16(static_cast<uint16_t>(record_code_ << 6 | 0x3f));
      WriteU32(static_cast<uint32_t>(body));
    } else if (body < 0x3f) {
      // Code 2 with a 5-byte body gives 0x0085. A body of 63 would read back as the long-form
      // escape.
      WriteU16(static_cast<uint16_t>(record_code_ << 6 | static_cast<uint32_t>(body)));
    } else {
      // A short header cannot say this length: any value written would
      // misframe the rest. The caller chose the wrong form.
      DV_ASSERT(body < 0x3f && "short record body of 63 bytes or more");
      error_ = 1;
    }
  }
  record_code_ = 0;
  // Returns to the end of the body, so the next write follows the record.
  position_ = end;
}
