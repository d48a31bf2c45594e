// What the movie-playing fuzz targets share: one device root for the whole
// run (no folder per input), and a player made per input through the engine
// test driver on a 320x240 surface, with the interpreter's time limits cut
// short (EngineDriver::ShortenTimeLimits) so that a hostile loop ends within
// a few tens of milliseconds.
#ifndef FUZZ_FUZZ_HOST_H_
#define FUZZ_FUZZ_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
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

// One player kept across the inputs of a target that feeds a parser class
// (a new player per input costs more than most parses): it plays a movie of
// the given version and two frames, the first running the script text
// (empty: none). Every kInputsPerFrame inputs it plays a frame, whose
// collection takes back what earlier inputs left unreachable. (Making the
// player again now and then would cost one input over a second.) Null when
// no player could be made.
constexpr int kInputsPerFrame = 32;
enginetest::EngineDriver* SharedDriver(int version = 8, const char* script = "");
CorePlayer* SharedPlayer(int version = 8);

// The bytes as a NUL-terminated text (an inner NUL ends it, as the player's
// text readers stop there).
std::string Text(const uint8_t* data, size_t size);

}  // namespace fuzzhost

#endif  // FUZZ_FUZZ_HOST_H_
