/*
 * Inflates compressed data piece by piece, with the zlib state kept in a record between calls.
 * Create must succeed before any Step, each Step goes on where the last one stopped, and Destroy
 * ends the stream. Once zlib reports the end, further steps succeed but produce nothing.
 */
#include "player/core/movies/inflate_record.h"

#include <new>

#include "player/runtime/allocator.h"

InflateRecord* InflateRecord::Create(Allocator* allocator) {
  void* memory = AllocatorNew(sizeof(InflateRecord), allocator, 1);
  if (!memory) return nullptr;
  InflateRecord* record = new (memory) InflateRecord();
  record->done = false;
  if (!record->stream.Init()) {
    // The record is already constructed here, so Destroy can run its destructor and free the block
    // as for a working one.
    Destroy(record);
    return nullptr;
  }
  return record;
}

void InflateRecord::Destroy(InflateRecord* record) {
  if (!record) return;
  record->~InflateRecord();
  // The global delete finds the allocator from the block's owner word.
  ::operator delete(static_cast<void*>(record));
}

bool InflateRecord::Step(const uint8_t* input, size_t input_length, uint8_t* output,
                         size_t output_capacity, size_t* produced) {
  *produced = 0;
  if (done || input_length == 0) return true;
  // The stream's total runs across calls: 300 before and 400 after means this call produced 100.
  const uint64_t before = stream.GetTotalOut();
  // zlib counts in 32 bits: longer spans go in pieces.
  int result = Z_OK;
  while (result == Z_OK && input_length > 0) {
    const uint32_t in_n = input_length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(input_length);
    const uint32_t out_n =
        output_capacity > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(output_capacity);
    stream.SetInput(input);
    stream.SetInputLength(in_n);
    stream.SetOutput(output);
    stream.SetOutputLength(out_n);
    result = stream.Inflate();
    const uint32_t used = in_n - stream.GetInputLength();
    const uint32_t wrote = out_n - stream.GetOutputLength();
    input += used;
    input_length -= used;
    output += wrote;
    output_capacity -= wrote;
    if (stream.GetOutputLength() == 0 || (used == 0 && wrote == 0)) break;
  }
  // A full output leaves Z_OK and counts as success; on failure produced stays 0, even if an
  // earlier pass wrote bytes.
  if (result != Z_OK && result != Z_STREAM_END) return false;
  *produced = static_cast<size_t>(stream.GetTotalOut() - before);
  if (result == Z_STREAM_END) done = true;
  return true;
}
