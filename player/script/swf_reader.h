// The byte and bit reader through which the engine reads all SWF data: the
// header, tag headers and bodies, shape and action records, sprite timelines.
//
// A reader never owns its bytes. It keeps a signed position relative to its
// data pointer and two limits around it, which attaching data always sets:
// positions p with p + lower >= 0 and p <= upper are inside, and the bytes
// from -lower up to (not including) upper may be read. A reader without data
// has nothing to read. NextTag only hands out a tag whose body lies within
// the bytes available and within the buffer.
//
// Field reads inside a tag or record are not checked by their callers: the
// reader never touches a byte outside its limits. Such a byte reads as 0 and
// sets the reader's error, which sticks: from then on every read gives 0
// (the position still advances), so a caller checks Ok() once per record or
// tag, and a loop over a count read from the data stops at the first failed
// entry instead of going on through zeros. Attaching data clears the error;
// so does ClearError, for a caller that handled it and reads on.
//
// Bit reads take whole 32-bit words ahead of the bits they use; bytes of
// such a word beyond the limits count as read only once their bits are.
#ifndef PLAYER_SCRIPT_SWF_READER_H_
#define PLAYER_SCRIPT_SWF_READER_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class Allocator;
class SwfDataOwner;

class SwfReader {
 public:
  // Tag end given by Attach: far beyond any real tag.
  static constexpr int32_t kOpenTagEnd = 0x20000000;
  // Result of NextTag and ReadTagHeader.
  static constexpr int kTagIncomplete = -1;
  static constexpr int kTagMalformed = -2;

  SwfReader();

  // Points the reader at data, with upper limit bytes from data to the
  // buffer's end and lower limit bytes of the buffer in front of data; a
  // negative limit leaves nothing readable on its side, null data nothing at
  // all. Clears the error; tag end becomes kOpenTagEnd. The bit state, tag
  // start and tag code are kept.
  void Attach(SwfDataOwner* owner, const uint8_t* data, int32_t position, int32_t version,
              int32_t upper_limit, int32_t lower_limit);
  // A small buffer of tags read from a file: position 0, tag end = length,
  // and the buffer as the limits.
  void AttachBuffer(SwfDataOwner* owner, const uint8_t* buffer, int32_t length);
  // The same bytes somewhere else, or more of them (a buffer that grew or
  // was replaced): data and limits change; position, tag, bit and error
  // state stay.
  void Rebase(const uint8_t* data, int32_t upper_limit, int32_t lower_limit);
  // Forgets the data: position 0, nothing readable, no error.
  void Detach();
  void SetOwner(SwfDataOwner* owner) { owner_ = owner; }
  void SetVersion(int32_t version) { version_ = version; }
  void SetTagEnd(int32_t tag_end) { tag_end_ = tag_end; }

  const uint8_t* data() const { return data_; }
  SwfDataOwner* owner() const { return owner_; }
  int32_t version() const { return version_; }
  int32_t tag_start() const { return tag_start_; }
  int32_t tag_end() const { return tag_end_; }
  int32_t tag_code() const { return tag_code_; }
  int32_t upper_limit() const { return upper_limit_; }
  int32_t lower_limit() const { return lower_limit_; }
  uint32_t bit_buffer() const { return bit_buffer_; }
  int32_t bit_count() const { return bit_count_; }

  // ---- position ----
  int32_t Position() const { return position_; }
  // The byte at the position; meaningful only where it may be read.
  const uint8_t* Here() const { return data_ + position_; }
  // Moves to a position, without a check: the next read or Ok() tells.
  // Only the position changes (the interpreter seeks twice an action): bits
  // still buffered stay, so a bit reader aligns before it seeks.
  void Seek(int32_t position) { position_ = position; }
  void Skip(int32_t n) { position_ = Advance(position_, n); }
  // Seek(tag end).
  void SkipToTagEnd() { Seek(tag_end_); }

  bool IsInsideLimits(int64_t p) const {
    return p + lower_limit_ >= 0 && p <= upper_limit_;
  }
  bool IsInsideLimits() const { return IsInsideLimits(position_); }

  // ---- errors ----
  // A read left the limits since the data was attached.
  bool failed() const { return failed_; }
  // No read left the limits, and the bytes taken so far end inside them
  // (bits read ahead do not count).
  bool Ok() const {
    return !failed_ && IsInsideLimits(static_cast<int64_t>(position_) - (bit_count_ >> 3));
  }
  void ClearError();

  // ---- tags ----
  // The next tag header: the tag code with the position at the body, -1 when
  // the tag is not complete within `available` bytes from data (or the
  // buffer), -2 when the reader is outside its limits or the length is
  // negative.
  int NextTag(int32_t available);
  // A header at the position, without looking at the bytes available; -1
  // (nothing read) when fewer than 6 bytes remain before tag end.
  int ReadTagHeader(uint32_t* code_and_length, int32_t* length);

  // Bit fields, most significant bit first, n from 0 to 32.
  uint32_t ReadUBits(int n);
  int32_t ReadSBits(int n);
  int ReadBit();
  // Gives back the whole unread bytes of the bit buffer and empties it.
  void ByteAlign();
  // Empties the bit buffer without giving bytes back (a record that starts
  // its bit fields afresh).
  void ResetBits() {
    bit_buffer_ = 0;
    bit_count_ = 0;
    ahead_bits_ = 0;
  }

  // Records; each starts and ends on a byte boundary.
  void ReadRect(IntRect* out);
  void ReadMatrix(FixedMatrix* out);
  // red | green << 8 | blue << 16 | alpha << 24; alpha 0xFF without it.
  uint32_t ReadRGBA(bool with_alpha);
  // The records of drawing and sound are read by their own folders
  // (display/color_records.h, media/sound_info.h).

  // Little-endian fields at the position.
  // The common case (all bytes readable) is inline: the interpreter reads
  // every action through these.
  uint8_t ReadU8() {
    const int64_t p = position_;
    if (!IsReadable(p)) return static_cast<uint8_t>(ReadLittleSlow(1));
    position_ = Advance(position_, 1);
    return data_[p];
  }
  uint16_t ReadU16() {
    const int64_t p = position_;
    if (p < read_begin_ || p + 2 > read_end_) return static_cast<uint16_t>(ReadLittleSlow(2));
    position_ = Advance(position_, 2);
    return static_cast<uint16_t>(data_[p] | data_[p + 1] << 8);
  }
  uint32_t ReadU32();

  // The NUL-terminated string at the position, inside the data; the position
  // moves past the NUL. A string that runs out of the buffer gives "".
  const char* ReadStringInPlace();
  void SkipString();
  // A copy made with the allocator (free it with the allocator's Free).
  // Reports and returns null when the string leaves the limits.
  char* DupString(Allocator* allocator);
  // The same without a report; a string cut by the buffer's end is copied as
  // far as it goes.
  char* DupStringUnchecked(Allocator* allocator);
  // The string in place with the checks of DupString; null when it leaves
  // the limits. These checked reads report their own failure and set the
  // error as well.
  const char* ReadStringChecked();
  bool SkipStringChecked();

  // Copies min(n, tag end - position) bytes; 0 (nothing done) when that is
  // not positive or leaves the limits (which sets the error).
  int32_t ReadBytes(void* destination, int32_t n);

 private:
  static int32_t Advance(int32_t p, int64_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(n));
  }
  bool IsReadable(int64_t p) const { return p >= read_begin_ && p < read_end_; }
  // A little-endian field of n bytes (1 to 4) of which some cannot be read:
  // those read as 0, and the error is set.
  uint32_t ReadLittleSlow(int n);
  // Sets the error: nothing can be read any more.
  void Fail();
  // The readable bytes [read begin, read end) from the data and limits, or
  // none after an error.
  void OpenReadableBytes();
  // After bits were taken: a bit from beyond the limits was among them.
  void CheckBitsTaken() {
    if (bit_count_ < ahead_bits_) Fail();
  }
  void ReportCorrupt();
  // Length of the string at the position up to its NUL, or -1 when the
  // readable bytes end first.
  int64_t StringLength() const;
  // The first position from the current one on that cannot be read.
  int64_t UnreadableFrom() const;
  void Refill();

  // The first eleven fields keep the reader's documented order.
  const uint8_t* data_;   // the byte at position 0
  SwfDataOwner* owner_;   // receives error reports; null reports nothing
  int32_t position_;      // next byte to read, relative to data
  uint32_t bit_buffer_;   // unread bits, left-aligned
  int32_t bit_count_;     // 0 to 32
  int32_t tag_start_;     // header of the current tag
  int32_t tag_end_;       // just past the body of the current tag
  int32_t tag_code_;      // code of the current tag (-1 none)
  int32_t version_;       // SWF version the data is read under (-1 unset)
  int32_t upper_limit_;   // bytes from data to the buffer's end
  int32_t lower_limit_;   // bytes of the buffer in front of data
  // The bytes that may be read, relative to data: [-lower, upper) while no
  // read failed and there is data, else empty.
  int32_t read_begin_;
  int32_t read_end_;
  // Low bits of the bit buffer that came from beyond the limits.
  int32_t ahead_bits_;
  bool failed_;
};

#endif  // PLAYER_SCRIPT_SWF_READER_H_
