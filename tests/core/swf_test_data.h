// Small helpers for reader tests: a byte and bit writer for SWF records, a
// buffer of exactly the bytes given (so that the address sanitizer sees any
// read past it), and an owner double that counts reports.
#ifndef TESTS_CORE_SWF_TEST_DATA_H_
#define TESTS_CORE_SWF_TEST_DATA_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/script/swf_data_owner.h"

class SwfBytes {
 public:
  // Bit fields, most significant bit first.
  SwfBytes& Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++nbits_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        nbits_ = 0;
      }
    }
    return *this;
  }
  SwfBytes& SBits(int32_t value, int n) { return Bits(static_cast<uint32_t>(value), n); }
  // Pads a partly written byte with zero bits.
  SwfBytes& Align() {
    if (nbits_) Bits(0, 8 - nbits_);
    return *this;
  }
  SwfBytes& U8(uint32_t v) {
    Align();
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  SwfBytes& U16(uint32_t v) { return U8(v & 0xff).U8(v >> 8 & 0xff); }
  SwfBytes& U32(uint32_t v) { return U16(v & 0xffff).U16(v >> 16); }
  SwfBytes& Str(const char* s) {
    Align();
    do bytes_.push_back(static_cast<uint8_t>(*s)); while (*s++);
    return *this;
  }
  SwfBytes& Raw(const std::vector<uint8_t>& b) {
    Align();
    for (uint8_t byte : b) bytes_.push_back(byte);
    return *this;
  }
  // A tag header, short form unless the length needs the long one.
  SwfBytes& TagHeader(int code, uint32_t length, bool force_long = false) {
    if (length < 63 && !force_long) return U16(static_cast<uint32_t>(code) << 6 | length);
    return U16(static_cast<uint32_t>(code) << 6 | 63).U32(length);
  }
  SwfBytes& Tag(int code, const std::vector<uint8_t>& body) {
    return TagHeader(code, static_cast<uint32_t>(body.size())).Raw(body);
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = bytes_;
    if (nbits_) b.push_back(static_cast<uint8_t>(acc_ << (8 - nbits_)));
    return b;
  }
  size_t size() const { return bytes().size(); }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  int nbits_ = 0;
};

// A heap block of exactly the bytes given.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
    data_ = static_cast<uint8_t*>(malloc(size_ ? size_ : 1));
    if (size_) memcpy(data_, bytes.data(), size_);
  }
  ~ExactBuffer() { free(data_); }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  const uint8_t* data() const { return data_; }
  int32_t size() const { return static_cast<int32_t>(size_); }

 private:
  uint8_t* data_;
  size_t size_;
};

class CountingOwner : public SwfDataOwner {
 public:
  void ReportCorruptData() override { ++reports; }
  bool IsAwaitingData() const override { return awaiting; }
  int reports = 0;
  bool awaiting = false;
};

#endif  // TESTS_CORE_SWF_TEST_DATA_H_
