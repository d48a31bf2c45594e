/*
 * Each call plays the movie in a fresh driver and copies the display after every step, so a
 * from_scratch run can be compared with a normal one through DifferingPixels.
 */
#include "tests/support/engine/frames_from_scratch.h"

#include "player/display/display_list.h"
#include "player/host/entry_points.h"

namespace enginetest {

PlayedFrames PlayFrames(const std::vector<uint8_t>& movie, const DriverOptions& options, int steps,
                        bool from_scratch, const std::function<void(EngineDriver&, int step)>& after_step) {
  PlayedFrames out;
  EngineDriver driver(options);
  // errors is still true here, so a failed start returns as an error with no frames.
  if (!driver.ok() || !driver.Load(movie)) return out;
  for (int step = 0; step < steps; ++step) {
    if (from_scratch) {
      // Done before Step, so that step finds no cached edges to shift.
      driver.display_list()->FreeAllCachedEdges();
      const EI_Rect all = {0, static_cast<int16_t>(driver.width()), 0, static_cast<int16_t>(driver.height())};
      EI_InvalidateRect(driver.handle(), &all, 0);
    }
    driver.Step();
    out.frames.push_back(driver.pixels());
    if (after_step) after_step(driver, step);
  }
  out.shapes_shifted = driver.display_list()->shapes_shifted;
  out.errors = !driver.host().errors.empty();
  return out;
}

int DifferingPixels(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int width,
                    std::string* first) {
  // A size mismatch counts as one, which keeps "sizes differ" from being overwritten below.
  int count = a.size() == b.size() ? 0 : 1;
  if (count && first) *first = "sizes differ";
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    // At width 320, index 650 gives "at 10,2".
    if (count++ == 0 && first) {
      *first = "at " + std::to_string(i % width) + "," + std::to_string(i / width);
    }
  }
  return count;
}

}  // namespace enginetest
