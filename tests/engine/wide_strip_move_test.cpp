// Strips wider than the 16 bits a drawn edge holds (9,000 pixels, four
// sub-pixels each at high quality), solid and in a gradient, moved by _x,
// right by 4 pixels a frame and then far left by 100: at every quality and
// every turn of the screen each frame is the frame drawn from scratch.
// Built so wide, their edges were clipped at the far end, and a shift
// would carry the clipped end onto the screen or wrap it past the 16-bit
// range.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/engine/frames_from_scratch.h"
#include "tests/support/moved_fill_movies.h"
#include "tests/support/wide_strip_movie.h"

namespace {

// Plays the movie `steps` frames as the player draws it or, from_scratch,
// with every cached edge and fill freed and the whole display asked for
// before each step, handing each frame to `frame`. The screen is turned as
// the player program turns it once the first frame is drawn: about its
// centre, and on its side scaled so that the stage's width fits the
// screen's height. The shapes shifted in all; -1 when the movie did not
// play, the turn failed or the host heard of an error.
int64_t Play(const swftest::Bytes& movie, int quality, int turn, int steps, bool from_scratch,
             const std::function<void(int step, const std::vector<uint16_t>& pixels)>& frame) {
  enginetest::DriverOptions options;
  options.antialias_level = quality;
  enginetest::EngineDriver driver(options);
  if (!driver.ok() || !driver.Load(movie)) return -1;
  const int32_t cx = driver.width() << 15, cy = driver.height() << 15;
  const EI_Rect all = {0, static_cast<int16_t>(driver.width()), 0, static_cast<int16_t>(driver.height())};
  for (int step = 0; step < steps; ++step) {
    if (from_scratch) {
      driver.display_list()->FreeAllCachedEdges();
      EI_InvalidateRect(driver.handle(), &all, 0);
    }
    driver.Step();
    frame(step, driver.pixels());
    if (step == 0 && turn != 0) {
      if (EI_Rotate(driver.handle(), turn << 16, cx, cy) != 1) return -1;
      if (turn != 180 && EI_Scale(driver.handle(), (driver.height() << 16) / driver.width(), cx, cy) != 1) return -1;
    }
  }
  return driver.host().errors.empty() ? driver.display_list()->shapes_shifted : -1;
}

class WideStripMove : public testing::TestWithParam<int> {};

TEST_P(WideStripMove, EachFrameOfTheMovedStripsIsTheFrameDrawnFromScratch) {
  const std::vector<int32_t> path = swftest::WideStripPath();
  const int steps = static_cast<int>(path.size());
  const swftest::Bytes movie = swftest::WideStripMovie(path, false);
  const int quality = GetParam();
  // The frames as the player draws them, kept across the turns: a picture
  // of each of the 151 frames.
  std::vector<std::vector<uint16_t>> kept(path.size());
  for (int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(testing::Message() << "quality " << quality << ", turned " << turn);
    const int64_t shifted = Play(movie, quality, turn, steps, false,
                                 [&kept](int step, const std::vector<uint16_t>& pixels) {
                                   kept[static_cast<size_t>(step)].assign(pixels.begin(), pixels.end());
                                 });
    ASSERT_GE(shifted, 0);
    // Where the strips stay inside the edges' range every move shifts
    // them; at high quality, unturned or half turned, the moves while they
    // lie inside (x from -1,060 to -7,960) shift them, the others build
    // them again.
    EXPECT_GE(shifted, quality < 2 || turn % 180 != 0 ? 2 * 145 : 2 * 65);
    int differing_frames = 0;
    const int64_t fresh_shifted =
        Play(movie, quality, turn, steps, true, [&](int step, const std::vector<uint16_t>& fresh) {
          // The strips cross the screen in every frame.
          const auto shown = std::count_if(fresh.begin(), fresh.end(),
                                           [](uint16_t p) { return p != swftest::kMovedFillsBackground; });
          EXPECT_GT(shown, 2 * 2000) << "frame " << step << " shows the strips";
          std::string first;
          const int differing =
              enginetest::DifferingPixels(kept[static_cast<size_t>(step)], fresh, 320, &first);
          if (differing != 0 && differing_frames++ < 3) {
            ADD_FAILURE() << "frame " << step << " (x = " << path[static_cast<size_t>(step)] << "): " << differing
                          << " pixels differ, first " << first;
          }
        });
    EXPECT_EQ(fresh_shifted, 0);
    EXPECT_EQ(differing_frames, 0);
  }
}

// Each quality a case of its own.
INSTANTIATE_TEST_SUITE_P(Qualities, WideStripMove, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Quality" + std::to_string(info.param);
                         });

}  // namespace
