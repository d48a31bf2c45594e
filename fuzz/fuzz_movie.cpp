// A whole movie file: the header check and inflate of movie loading, then a
// few frames through the frame step and the render traversal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/structure_mutator.h"

DV_FUZZ_STRUCTURE_MUTATOR(fuzzmut::Layout::kMovie)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzhost::PlayMovie(std::vector<uint8_t>(data, data + size));
  return 0;
}
