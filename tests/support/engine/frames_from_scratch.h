// A change drawn frame by frame against the same frame drawn from scratch:
// a movie played as the player draws it (what it cached kept and shifted,
// only the dirty region painted), and played again with every cached edge
// and fill freed and the whole display asked for before each step.
#ifndef TESTS_SUPPORT_ENGINE_FRAMES_FROM_SCRATCH_H_
#define TESTS_SUPPORT_ENGINE_FRAMES_FROM_SCRATCH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"

namespace enginetest {

struct PlayedFrames {
  // The display after each step.
  std::vector<std::vector<uint16_t>> frames;
  // Cached shapes moved instead of built again, in all (DisplayList::
  // shapes_shifted after the last step).
  uint32_t shapes_shifted = 0;
  // The movie did not load or the host was told of an error.
  bool errors = true;
};

// Steps the movie `steps` times under the options; after_step, when given,
// runs after each step.
PlayedFrames PlayFrames(const std::vector<uint8_t>& movie, const DriverOptions& options, int steps,
                        bool from_scratch,
                        const std::function<void(EngineDriver&, int step)>& after_step = nullptr);

// The pixels in which two frames differ; *first names the first ("at x,y").
int DifferingPixels(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int width,
                    std::string* first);

}  // namespace enginetest

#endif  // TESTS_SUPPORT_ENGINE_FRAMES_FROM_SCRATCH_H_
