// A movie delivered through the streamed-loading path in pieces. The first
// byte chooses the headers (bit 0: the length announced, else unknown; bit
// 1: the headers sent again after the first piece) and the largest piece
// (bits 2-5); the second seeds the piece sizes; the rest is the movie.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/structure_mutator.h"

namespace {

constexpr int kMaxSteps = 6;

}  // namespace

DV_FUZZ_STRUCTURE_MUTATOR(fuzzmut::Layout::kStream)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t mode = data[0];
  uint32_t seed = data[1] * 2654435761u + 1;
  const std::vector<uint8_t> movie(data + 2, data + size);
  const int32_t announced = (mode & 1) ? static_cast<int32_t>(movie.size()) : 0;
  const uint32_t largest = 1u << (((mode >> 2) & 15) % 13);

  enginetest::EngineDriver driver(fuzzhost::Options());
  if (!driver.ok()) return 0;
  driver.ShortenTimeLimits();
  if (!driver.OpenStream(movie, announced)) return 0;
  int steps = 0;
  bool first = true;
  while (driver.stream_sent() < movie.size()) {
    seed = seed * 1103515245u + 12345u;
    const int32_t piece = static_cast<int32_t>(1 + (seed >> 8) % largest);
    if (!driver.DeliverStream(piece)) break;
    if (first && (mode & 2) && !driver.StreamHeaders(announced)) break;
    first = false;
    if (steps < kMaxSteps) {
      driver.Step();
      ++steps;
    }
  }
  driver.Run(2);
  return 0;
}
