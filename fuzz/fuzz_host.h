// What the movie-playing fuzz targets share: one device root for the whole
// run (no folder per input), and a player made per input through the engine
// test driver on a 320x240 surface, with the interpreter's time limits cut
// short (EngineDriver::ShortenTimeLimits) so that a hostile loop ends within
// a few tens of milliseconds.
#ifndef FUZZ_FUZZ_HOST_H_
#define FUZZ_FUZZ_HOST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/engine/engine_driver.h"

namespace fuzzhost {

// Frames a target plays of each movie.
constexpr int kFrames = 3;

// Driver options of every target: the shared root, the running process
// clock (time limits need time to pass), no trace log.
enginetest::DriverOptions Options();

// Loads the bytes as a whole movie and plays kFrames frames.
void PlayMovie(const std::vector<uint8_t>& movie);

}  // namespace fuzzhost

#endif  // FUZZ_FUZZ_HOST_H_
