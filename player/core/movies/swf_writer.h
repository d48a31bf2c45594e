// A growable little-endian byte buffer with a SWF bit writer and tag-header
// back-patching: the engine writes the small movies that stand for loaded
// pictures, device sounds and MP3 streams with it.
//
// A plain record: used on the stack or inside an image request. Every write
// reserves room first; when the buffer cannot grow that write is dropped
// (its result is false) and later writes are still tried, so a caller that
// must know tests the results. The finished buffer is handed over whole
// with TakeBuffer (an AllocatorNewArray block, freed by the global delete);
// the writer never frees a buffer it handed over.
#ifndef PLAYER_CORE_SWF_WRITER_H_
#define PLAYER_CORE_SWF_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/int_rect.h"

class Allocator;

struct SwfWriter {
  // The body a short tag header can hold.
  static constexpr int32_t kShortTagMax = 62;
  // Capacities grow by doubling up to this size, then by this step.
  static constexpr int32_t kGrowStep = 65536;
  static constexpr int32_t kFirstCapacity = 256;
  static constexpr int32_t kExtraRoom = 1024;

  int32_t bits_left;      // free bits of the byte being assembled
  uint32_t accumulator;   // that byte, filled from its top bit
  uint8_t* buffer;        // null until the first write
  int32_t length;
  int32_t capacity;
  int32_t tag_code;
  int32_t tag_start;      // where the current tag's header goes
  uint8_t long_tag;       // the current tag has the 6-byte header
  Allocator* allocator;   // serves the buffer

  explicit SwfWriter(Allocator* heap)
      : bits_left(0), accumulator(0), buffer(nullptr), length(0), capacity(0), tag_code(0),
        tag_start(0), long_tag(0), allocator(heap) {}
  // A buffer not taken goes with the writer.
  ~SwfWriter();
  SwfWriter(const SwfWriter&) = delete;
  SwfWriter& operator=(const SwfWriter&) = delete;

  // Room for n more bytes.
  bool Reserve(int64_t n);
  bool WriteU8(uint32_t value);
  bool WriteU16(uint32_t value);
  bool WriteU32(uint32_t value);
  bool WriteBytes(const void* bytes, int32_t count);
  // The buffer, now the caller's (length and capacity stay).
  uint8_t* TakeBuffer();

  // Stores the tag code, remembers where the header goes and writes a
  // placeholder header (2 bytes short, 6 long).
  bool BeginTag(int32_t code, bool long_form);
  // Back-patches the current tag's header.
  void EndTag();

  // Bit sequences: StartBits, any number of WriteBits, FlushBits.
  void StartBits() {
    bits_left = 8;
    accumulator = 0;
  }
  void WriteBits(int32_t value, int n);
  // Writes a pending, partly or wholly filled byte.
  bool FlushBits();
  // A RECT with fields of at least 15 bits.
  void WriteRect(const IntRect& rect);
  // A horizontal or vertical StraightEdgeRecord, inside a bit sequence.
  void WriteStraightEdge(int32_t delta, bool vertical);
  // The MATRIX of scale 20.0 in both directions: one pixel to 20 twips.
  bool WriteScale20Matrix();
};

// Bits of |value| plus one for the sign.
int SignedBitCount(int32_t value);

#endif  // PLAYER_CORE_SWF_WRITER_H_
