// The byte and bit reader through which the engine reads all SWF data: the
// header, tag headers and bodies, shape and action records, sprite timelines.
//
// A reader never owns its bytes. It keeps a signed position relative to its
// data pointer and two limits around it: positions p with
// (lower == kNoLimit || p + lower >= 0) and (upper == kNoLimit || p <= upper)
// are inside. NextTag only hands out a tag whose body lies within the bytes
// available and within the buffer; the tag dispatcher checks the position
// against the limits after each tag.
//
// Field reads inside a tag are not checked by their callers, so the reader
// itself never touches a byte outside its limits: such a byte reads as 0 and
// the position still advances, which the check after the tag then catches.
// A reader whose limits are unset (kNoLimit) trusts its caller.
#ifndef PLAYER_CORE_SWF_READER_H_
#define PLAYER_CORE_SWF_READER_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/int_rect.h"
#include "player/runtime/fixed_matrix.h"

class Allocator;
class SwfDataOwner;
struct CxForm;
struct RasterColor;
struct SoundInfo;

struct SwfReader {
  static constexpr int32_t kNoLimit = 0x7fffffff;
  // Tag end given by Attach: far beyond any real tag.
  static constexpr int32_t kOpenTagEnd = 0x20000000;
  // Result of NextTag and ReadTagHeader.
  static constexpr int kTagIncomplete = -1;
  static constexpr int kTagMalformed = -2;

  const uint8_t* data;   // the byte at position 0
  SwfDataOwner* owner;   // receives error reports; null reports nothing
  int32_t position;      // next byte to read, relative to data
  uint32_t bit_buffer;   // unread bits, left-aligned
  int32_t bit_count;     // 0 to 32
  int32_t tag_start;     // header of the current tag
  int32_t tag_end;       // just past the body of the current tag
  int32_t tag_code;      // code of the current tag (-1 none)
  int32_t version;       // SWF version the data is read under (-1 unset)
  int32_t upper_limit;   // bytes from data to the buffer's end, or kNoLimit
  int32_t lower_limit;   // bytes of the buffer in front of data, or kNoLimit

  SwfReader();

  // Points the reader at data. A limit is set only when the value is 0 or
  // more; tag end becomes kOpenTagEnd. The bit state, tag start and tag code
  // are kept.
  void Attach(SwfDataOwner* owner, const uint8_t* data, int32_t position, int32_t version,
              int32_t upper_limit, int32_t lower_limit);
  // A small buffer of tags read from a file: position 0, tag end = length,
  // and the buffer as the limits.
  void AttachBuffer(SwfDataOwner* owner, const uint8_t* buffer, int32_t length);

  bool IsInsideLimits(int64_t p) const {
    return (lower_limit == kNoLimit || p + lower_limit >= 0) &&
           (upper_limit == kNoLimit || p <= upper_limit);
  }
  bool IsInsideLimits() const { return IsInsideLimits(position); }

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

  // Records; each starts and ends on a byte boundary.
  void ReadRect(IntRect* out);
  void ReadMatrix(FixedMatrix* out);
  void ReadColorTransform(CxForm* out, bool with_alpha);
  void ReadColor(RasterColor* out, bool with_alpha);
  // red | green << 8 | blue << 16 | alpha << 24; alpha 0xFF without it.
  uint32_t ReadRGBA(bool with_alpha);
  // Null skips the record. Up to 8 envelope points are kept.
  void ReadSoundInfo(SoundInfo* out);

  // Little-endian fields at the position.
  // The common case (all bytes inside the limits) is inline: the interpreter
  // reads every action through these.
  uint8_t ReadU8() {
    uint8_t v = ByteAt(position);
    position = Advance(position, 1);
    return v;
  }
  uint16_t ReadU16() {
    const int64_t p = position;
    uint16_t v;
    if (data && p >= ReadableStart() && p + 2 <= ReadableEnd())
      v = static_cast<uint16_t>(data[p] | data[p + 1] << 8);
    else
      v = static_cast<uint16_t>(ByteAt(p) | ByteAt(p + 1) << 8);
    position = Advance(position, 2);
    return v;
  }
  uint32_t ReadU32();
  void Skip(int32_t n) { position = Advance(position, n); }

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
  // the limits.
  const char* ReadStringChecked();
  bool SkipStringChecked();

  // Copies min(n, tag end - position) bytes; 0 (nothing done) when that is
  // not positive or leaves the limits.
  int32_t ReadBytes(void* destination, int32_t n);

 private:
  static int32_t Advance(int32_t p, int64_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(n));
  }
  // Bounds of the bytes that may be read: [ReadableStart, ReadableEnd).
  int64_t ReadableStart() const { return lower_limit == kNoLimit ? INT64_MIN : -int64_t{lower_limit}; }
  int64_t ReadableEnd() const { return upper_limit == kNoLimit ? INT64_MAX : int64_t{upper_limit}; }
  uint8_t ByteAt(int64_t p) const {
    if (!data || p < ReadableStart() || p >= ReadableEnd()) return 0;
    return data[p];
  }
  void ReportCorrupt();
  // Length of the string at the position up to its NUL, or -1 when the
  // readable bytes end first.
  int64_t StringLength() const;
  // The first position from the current one on that cannot be read.
  int64_t UnreadableFrom() const;
  void Refill();
};

#endif  // PLAYER_CORE_SWF_READER_H_
