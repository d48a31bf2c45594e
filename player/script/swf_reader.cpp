// The SWF reader. Multi-byte integers are little-endian, read byte by byte;
// bit fields are taken most significant bit first from a 32-bit buffer that
// is refilled from four bytes in big-endian order. Because refills take whole
// words, the byte position runs up to three bytes ahead of the bits consumed;
// every record reader ends by giving those whole bytes back.
#include "player/script/swf_reader.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/script/swf_data_owner.h"

namespace {

// Returned for an in-place string that the buffer cuts off.
const char kEmptyString[] = "";

}  // namespace

SwfReader::SwfReader()
    : data_(nullptr),
      owner_(nullptr),
      position_(0),
      bit_buffer_(0),
      bit_count_(0),
      tag_start_(0),
      tag_end_(0),
      tag_code_(-1),
      version_(-1),
      upper_limit_(0),
      lower_limit_(0),
      read_begin_(0),
      read_end_(0),
      ahead_bits_(0),
      failed_(false) {}

void SwfReader::Attach(SwfDataOwner* new_owner, const uint8_t* new_data, int32_t new_position, int32_t new_version,
                       int32_t upper, int32_t lower) {
  owner_ = new_owner;
  position_ = new_position;
  version_ = new_version;
  tag_end_ = kOpenTagEnd;
  failed_ = false;
  Rebase(new_data, upper, lower);
}

void SwfReader::AttachBuffer(SwfDataOwner* new_owner, const uint8_t* buffer, int32_t length) {
  owner_ = new_owner;
  position_ = 0;
  tag_end_ = length;
  failed_ = false;
  // The buffer is all there is: nothing may be read past its end.
  Rebase(buffer, length, 0);
}

void SwfReader::Rebase(const uint8_t* new_data, int32_t upper, int32_t lower) {
  data_ = new_data;
  upper_limit_ = upper < 0 ? 0 : upper;
  lower_limit_ = lower < 0 ? 0 : lower;
  OpenReadableBytes();
}

void SwfReader::Detach() {
  data_ = nullptr;
  position_ = 0;
  failed_ = false;
  Rebase(nullptr, 0, 0);
}

void SwfReader::OpenReadableBytes() {
  if (data_ && !failed_) {
    read_begin_ = -lower_limit_;
    read_end_ = upper_limit_;
  } else {
    read_begin_ = read_end_ = 0;
  }
}

void SwfReader::ClearError() {
  failed_ = false;
  OpenReadableBytes();
}

void SwfReader::Fail() {
  failed_ = true;
  OpenReadableBytes();
}

void SwfReader::ReportCorrupt() {
  if (owner_) owner_->ReportCorruptData();
}

// ---- fields ----

uint32_t SwfReader::ReadLittleSlow(int n) {
  const int64_t p = position_;
  uint32_t v = 0;
  bool whole = true;
  // Every byte is looked at before the error is set: the readable ones of a
  // field that leaves the limits still give their values.
  for (int i = 0; i < n; ++i) {
    if (IsReadable(p + i)) {
      v |= static_cast<uint32_t>(data_[p + i]) << (8 * i);
    } else {
      whole = false;
    }
  }
  if (!whole) Fail();
  position_ = Advance(position_, n);
  return v;
}

uint32_t SwfReader::ReadU32() {
  const int64_t p = position_;
  if (p >= read_begin_ && p + 4 <= read_end_) {
    const uint8_t* s = data_ + p;
    position_ = Advance(position_, 4);
    return s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
  }
  return ReadLittleSlow(4);
}

// ---- tags ----

int SwfReader::NextTag(int32_t available) {
  if (!IsInsideLimits()) {
    ReportCorrupt();
    return kTagMalformed;
  }
  tag_start_ = position_;
  // Bytes said to be available beyond the buffer are not there.
  int64_t end_of_data = available;
  if (end_of_data > upper_limit_) end_of_data = upper_limit_;
  if (end_of_data - position_ < 2) return kTagIncomplete;
  uint32_t word = ReadU16();
  tag_code_ = static_cast<int32_t>(word);
  int64_t length = word & 63;
  if (length == 63) {
    if (end_of_data - position_ < 4) {
      position_ = tag_start_;
      return kTagIncomplete;
    }
    length = static_cast<int32_t>(ReadU32());
  }
  if (length < 0) {
    ReportCorrupt();
    return kTagMalformed;
  }
  int64_t body_end = position_ + length;
  if (body_end <= end_of_data) {
    tag_end_ = static_cast<int32_t>(body_end);
    tag_code_ = static_cast<int32_t>(word >> 6);
    return tag_code_;
  }
  position_ = tag_start_;
  if (!owner_) return kTagIncomplete;
  // While the load still runs the rest of the tag will come.
  if (owner_->IsAwaitingData()) return kTagIncomplete;
  ReportCorrupt();
  return kTagIncomplete;
}

int SwfReader::ReadTagHeader(uint32_t* code_and_length, int32_t* length) {
  if (static_cast<int64_t>(tag_end_) - position_ < 6) return kTagIncomplete;
  uint32_t word = ReadU16();
  int32_t len = static_cast<int32_t>(word & 63);
  if (len == 63) len = static_cast<int32_t>(ReadU32());
  *code_and_length = word;
  *length = len;
  return static_cast<int>(word >> 6);
}

// ---- bits ----

void SwfReader::Refill() {
  const int64_t p = position_;
  uint32_t word = 0;
  int readable = 0;  // leading bytes of the word inside the limits
  for (int i = 0; i < 4; ++i) {
    if (!IsReadable(p + i)) continue;
    word |= static_cast<uint32_t>(data_[p + i]) << (24 - 8 * i);
    if (readable == i) ++readable;
  }
  position_ = Advance(position_, 4);
  bit_buffer_ = word;
  bit_count_ = 32;
  // The first byte is always taken; the others only when their bits are.
  ahead_bits_ = 32 - 8 * readable;
  if (readable == 0) Fail();
}

uint32_t SwfReader::ReadUBits(int n) {
  if (n < 0 || n > 32) {
    ReportCorrupt();
    return 0;
  }
  if (n == 0) return 0;
  // After an error the bits still buffered read as 0 too.
  if (failed_) bit_buffer_ = 0;
  if (n <= bit_count_) {
    uint32_t result = bit_buffer_ >> (32 - n);
    bit_buffer_ = n == 32 ? 0 : bit_buffer_ << n;
    bit_count_ -= n;
    CheckBitsTaken();
    return result;
  }
  int kept = bit_count_;  // 0 to 31
  uint32_t high = kept ? bit_buffer_ >> (32 - kept) : 0;
  bit_count_ = 0;
  CheckBitsTaken();
  int rest = n - kept;  // 1 to 32
  Refill();
  uint32_t low = bit_buffer_ >> (32 - rest);
  bit_buffer_ = rest == 32 ? 0 : bit_buffer_ << rest;
  bit_count_ = 32 - rest;
  CheckBitsTaken();
  return (rest == 32 ? 0 : high << rest) | low;
}

int32_t SwfReader::ReadSBits(int n) {
  uint32_t v = ReadUBits(n);
  if (n > 0 && n < 32 && (v >> (n - 1)) & 1) v |= ~0u << n;
  return static_cast<int32_t>(v);
}

int SwfReader::ReadBit() {
  if (failed_) bit_buffer_ = 0;
  if (bit_count_ <= 0) Refill();
  int bit = static_cast<int>(bit_buffer_ >> 31);
  bit_buffer_ <<= 1;
  --bit_count_;
  CheckBitsTaken();
  return bit;
}

void SwfReader::ByteAlign() {
  if (bit_count_ > 0) position_ = Advance(position_, -(bit_count_ >> 3));
  bit_count_ = 0;
  ahead_bits_ = 0;
}

// ---- records ----

void SwfReader::ReadRect(IntRect* out) {
  ResetBits();
  int n = static_cast<int>(ReadUBits(5));
  out->xmin = ReadSBits(n);
  out->xmax = ReadSBits(n);
  out->ymin = ReadSBits(n);
  out->ymax = ReadSBits(n);
  ByteAlign();
}

void SwfReader::ReadMatrix(FixedMatrix* out) {
  ResetBits();
  if (ReadBit()) {
    int n = static_cast<int>(ReadUBits(5));
    out->a = ReadSBits(n);
    out->d = ReadSBits(n);
  } else {
    out->a = out->d = 0x10000;
  }
  if (ReadBit()) {
    int n = static_cast<int>(ReadUBits(5));
    out->b = ReadSBits(n);
    out->c = ReadSBits(n);
  } else {
    out->b = out->c = 0;
  }
  int n = static_cast<int>(ReadUBits(5));
  out->tx = ReadSBits(n);
  out->ty = ReadSBits(n);
  ByteAlign();
}

uint32_t SwfReader::ReadRGBA(bool with_alpha) {
  uint32_t red = ReadU8();
  uint32_t green = ReadU8();
  uint32_t blue = ReadU8();
  uint32_t alpha = with_alpha ? ReadU8() : 0xff;
  return red | green << 8 | blue << 16 | alpha << 24;
}

// ---- strings and bytes ----

int64_t SwfReader::StringLength() const {
  for (int64_t p = position_;; ++p) {
    if (!IsReadable(p)) return -1;
    if (data_[p] == 0) return p - position_;
  }
}

int64_t SwfReader::UnreadableFrom() const {
  if (!IsReadable(position_)) return position_;
  return read_end_;
}

const char* SwfReader::ReadStringInPlace() {
  int64_t len = StringLength();
  if (len < 0) {
    // The buffer ends first: its end reads as the terminating 0.
    position_ = Advance(0, UnreadableFrom() + 1);
    Fail();
    return kEmptyString;
  }
  const char* s = reinterpret_cast<const char*>(data_ + position_);
  position_ = Advance(position_, len + 1);
  return s;
}

void SwfReader::SkipString() { ReadStringInPlace(); }

char* SwfReader::DupString(Allocator* allocator) {
  const char* s = ReadStringChecked();
  if (!s || !allocator) return nullptr;
  size_t n = strlen(s) + 1;
  char* copy = static_cast<char*>(allocator->Alloc(n));
  if (copy) memcpy(copy, s, n);
  return copy;
}

char* SwfReader::DupStringUnchecked(Allocator* allocator) {
  int64_t len = StringLength();
  const uint8_t* s = data_ ? data_ + position_ : nullptr;
  if (len < 0) {
    int64_t stop = UnreadableFrom();
    len = stop - position_;
    position_ = Advance(0, stop + 1);
    Fail();
  } else {
    position_ = Advance(position_, len + 1);
  }
  if (!allocator) return nullptr;
  char* copy = static_cast<char*>(allocator->Alloc(static_cast<size_t>(len) + 1));
  if (!copy) return nullptr;
  if (len > 0) memcpy(copy, s, static_cast<size_t>(len));
  copy[len] = 0;
  return copy;
}

const char* SwfReader::ReadStringChecked() {
  if (!IsInsideLimits()) {
    Fail();
    ReportCorrupt();
    return nullptr;
  }
  int64_t len = StringLength();
  if (len < 0) {
    // The scan stops where the limits end.
    position_ = Advance(0, UnreadableFrom());
    Fail();
    ReportCorrupt();
    return nullptr;
  }
  const char* s = reinterpret_cast<const char*>(data_ + position_);
  position_ = Advance(position_, len + 1);
  return s;
}

bool SwfReader::SkipStringChecked() { return ReadStringChecked() != nullptr; }

int32_t SwfReader::ReadBytes(void* destination, int32_t n) {
  int64_t count = n;
  int64_t left = static_cast<int64_t>(tag_end_) - position_;
  if (left < count) count = left;
  if (count <= 0) return 0;
  if (!IsReadable(position_) || int64_t{position_} + count > read_end_) {
    Fail();
    return 0;
  }
  memcpy(destination, data_ + position_, static_cast<size_t>(count));
  position_ = Advance(position_, count);
  return static_cast<int32_t>(count);
}
