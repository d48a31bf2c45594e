// A mutator that changes movies by their structure rather than their bytes:
// an input is read into tags and action records with the engine's SwfReader
// (and its Push and Try payload readers), one field, record or tag is
// changed, and the whole is written back with the test SWF writer, so that
// lengths, branch offsets and block sizes still frame what they framed. A
// share of inputs (and any input that does not read as its target's layout)
// gets libFuzzer's byte mutation instead, so that framing faults stay
// reachable; some structural changes make such faults on purpose too.
//
// The result depends only on the input and the seed, is never longer than
// max_size, and any input is safe to give.
#ifndef FUZZ_STRUCTURE_MUTATOR_H_
#define FUZZ_STRUCTURE_MUTATOR_H_

#include <cstddef>
#include <cstdint>

namespace fuzzmut {

// How a target lays out its input.
enum class Layout {
  kMovie,    // a whole movie file ("FWS" or "CWS")
  kStream,   // two bytes of delivery choices, then a movie file
  kActions,  // a version byte, then the body of a DoAction tag
  kShape,    // a byte choosing the tag, then the body after its character id
};

// libFuzzer's byte mutation (LLVMFuzzerMutate), or a stand-in in tests.
using ByteMutator = size_t (*)(uint8_t* data, size_t size, size_t max_size);

size_t Mutate(Layout layout, uint8_t* data, size_t size, size_t max_size, unsigned seed,
              ByteMutator bytes);
size_t CrossOver(Layout layout, const uint8_t* data1, size_t size1, const uint8_t* data2,
                 size_t size2, uint8_t* out, size_t max_out_size, unsigned seed, ByteMutator bytes);

// FUZZ_MUTATOR=bytes in the environment leaves every input to the byte
// mutation (the run to compare against).
bool BytesOnly();

}  // namespace fuzzmut

// The libFuzzer entry points of a target whose input has the layout.
#define DV_FUZZ_STRUCTURE_MUTATOR(layout)                                                        \
  extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);              \
  extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,        \
                                            unsigned int seed) {                                 \
    return fuzzmut::Mutate(layout, data, size, max_size, seed, LLVMFuzzerMutate);               \
  }                                                                                              \
  extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,               \
                                              const uint8_t* data2, size_t size2, uint8_t* out, \
                                              size_t max_out_size, unsigned int seed) {          \
    return fuzzmut::CrossOver(layout, data1, size1, data2, size2, out, max_out_size, seed,      \
                              LLVMFuzzerMutate);                                                 \
  }

#endif  // FUZZ_STRUCTURE_MUTATOR_H_
