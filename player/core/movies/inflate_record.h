// The inflate state of a compressed movie while it loads, and of the short
// inflates that check or search a compressed movie's start. The record is
// allocated from an engine allocator; zlib itself uses its own memory.
#ifndef PLAYER_CORE_INFLATE_RECORD_H_
#define PLAYER_CORE_INFLATE_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/inflate_stream.h"

class Allocator;

struct InflateRecord {
  bool done;             // zlib reported the end of the stream
  InflateStream stream;

  // A new record with an initialised stream; null when the allocation or
  // the stream's initialisation fails.
  static InflateRecord* Create(Allocator* allocator);
  // Ends the stream and frees the record; null is ignored.
  static void Destroy(InflateRecord* record);

  // Inflates the input into the output. produced = bytes written. True at
  // once (nothing produced) when the stream already ended or no input is
  // given; true with what fitted when the output fills up; false (nothing
  // produced) when zlib reports a failure of the data or can make no
  // progress at all (no room in the output).
  bool Step(const uint8_t* input, size_t input_length, uint8_t* output, size_t output_capacity,
            size_t* produced);
};

#endif  // PLAYER_CORE_INFLATE_RECORD_H_
