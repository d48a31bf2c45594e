// The engine's big-endian record stream: a reader over a caller's bytes or a
// writer into a buffer it owns and grows. It carries stored SharedObject
// data and serialized script values: bytes, 16- and 32-bit integers, strings
// with 16- or 32-bit counts, 12-byte numbers and records framed by a 16-bit
// header (10-bit code, 6-bit length, escape to a 32-bit length). A read past
// the end yields zero and sets the error flag, which callers test.
#ifndef PLAYER_RUNTIME_BYTE_STREAM_H_
#define PLAYER_RUNTIME_BYTE_STREAM_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"

class Allocator;

class ByteStream {
 public:
  // String types of WriteString.
  static constexpr int kShortString = 2;
  static constexpr int kLongString = 12;

  // A writer: its buffer comes from the allocator and goes with it.
  explicit ByteStream(Allocator* owner) : owns_data_(true), owner_(owner) {}
  // A reader over the caller's bytes (kept alive by the caller).
  ByteStream(Allocator* owner, const uint8_t* data, int32_t size)
      : owns_data_(false),
        owner_(owner),
        data_(const_cast<uint8_t*>(data)),
        size_(size < 0 ? 0 : size) {}
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // ---- Reading: each advances by the item's size, also when it fails ----
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  // NaN when bit 0 of the first half is set; zero past the end.
  void ReadNumber(FixedNumber* out);
  // The record code, its body length in *length; -1 past the end or once
  // the error flag is set.
  int32_t ReadRecordHeader(uint32_t* length);
  // Width 2: a u16 count, else a u32 count; a new NUL-terminated copy from
  // the owner's allocator (the caller frees it), empty with the error flag
  // for a count past the end or with its top bit set, null without memory.
  char* ReadString(int width);

  // ---- Writing: a failed growth drops only that append ----
  void WriteU8(uint8_t value);
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  void WriteNumber(const FixedNumber& number);
  // kLongString: u32 count; kShortString: u16 count (the caller picks the
  // long form from 65536 bytes on); other types write nothing.
  void WriteString(const char* text, int type);
  // One record open at a time: a placeholder header now, patched with the
  // body length by EndRecord. A short-form body must stay under 63 bytes
  // (asserted; without asserts the header stays zero and the error flag is
  // set).
  void BeginRecord(uint32_t code, bool long_form);
  void EndRecord();

  bool error() const { return error_ != 0; }
  const uint8_t* data() const { return data_; }
  int32_t position() const { return position_; }
  void set_position(int32_t position) { position_ = position; }
  // The reader's byte count, the writer's capacity.
  int32_t size() const { return size_; }
  Allocator* owner() const { return owner_; }

 private:
  // Room for n more bytes at the position; false (nothing changed) when
  // the buffer cannot grow.
  bool Reserve(int32_t n);
  // Whether n bytes at the position lie inside the data; the position
  // advances either way.
  bool Take(int32_t n, const uint8_t** at);
  void Append(const uint8_t* bytes, int32_t n);

  int32_t error_ = 0;
  bool owns_data_;
  Allocator* owner_;
  uint8_t* data_ = nullptr;
  int32_t position_ = 0;
  int32_t size_ = 0;
  uint32_t record_code_ = 0;
  int32_t record_start_ = 0;
  bool record_long_ = false;
};

#endif  // PLAYER_RUNTIME_BYTE_STREAM_H_
