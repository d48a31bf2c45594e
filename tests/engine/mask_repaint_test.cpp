// A mask or clip layer that moves, changes, goes or comes repaints what it
// uncovers: after the change the screen equals a frame drawn afresh from
// the same state, and the frame of the change paints no more than the
// change touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/host/entry_points.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/mask_change_movies.h"
#include "tests/support/rgb565_colours.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::MaskChangeCase;

constexpr int kFrames = 3;
// How far an antialiased, widened repaint may reach beyond what the change
// touched (pixels).
constexpr int kRepaintSlack = 4;

// The screen after the movie's frames, each painted as the dirty region
// says; with fresh, the host asks for the whole screen before the last.
std::vector<uint16_t> Screen(const swftest::Bytes& movie, int quality, bool fresh,
                             std::vector<IntRect>* change_painted = nullptr) {
  DriverOptions options;
  options.antialias_level = quality;
  EngineDriver driver(options);
  EXPECT_TRUE(driver.ok());
  EXPECT_TRUE(driver.Load(movie));
  for (int frame = 1; frame <= kFrames; ++frame) {
    if (fresh && frame == kFrames) {
      const EI_Rect all = {0, static_cast<int16_t>(driver.width()), 0,
                           static_cast<int16_t>(driver.height())};
      EXPECT_EQ(EI_InvalidateRect(driver.handle(), &all, 1), 1);
    }
    driver.Step();
  }
  EXPECT_TRUE(driver.host().errors.empty());
  if (change_painted) *change_painted = driver.host().painted[1];
  return driver.pixels();
}

int Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int width,
                std::string* first) {
  int count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (count++ == 0) {
      *first = "first at " + std::to_string(i % width) + "," + std::to_string(i / width);
    }
  }
  return count;
}

TEST(MaskRepaint, AChangedMaskLeavesTheScreenAsAFreshFrameDrawsIt) {
  for (const MaskChangeCase& c : swftest::MaskChangeCases()) {
    for (int quality : {0, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << ", quality " << quality);
      const swftest::Bytes movie = swftest::MaskChangeMovie(c.change);
      std::vector<IntRect> painted;
      const std::vector<uint16_t> shown = Screen(movie, quality, false, &painted);
      const std::vector<uint16_t> fresh = Screen(movie, quality, true);
      ASSERT_EQ(shown.size(), 320u * 240u);
      std::string first;
      EXPECT_EQ(Differences(shown, fresh, 320, &first), 0) << first;
      for (const auto& p : c.green) {
        EXPECT_EQ(shown[static_cast<size_t>(p.second) * 320 + p.first], rgb565::kGreen)
            << "green at " << p.first << "," << p.second;
      }
      for (const auto& p : c.white) {
        EXPECT_EQ(shown[static_cast<size_t>(p.second) * 320 + p.first], rgb565::kWhite)
            << "white at " << p.first << "," << p.second;
      }
      // The frame of the change paints within what the change touched.
      const int32_t* t = c.touched;
      if (t[0] == 0 && t[1] == 0) continue;
      EXPECT_FALSE(painted.empty());
      for (const IntRect& r : painted) {
        EXPECT_TRUE(r.xmin >= t[0] - kRepaintSlack && r.xmax <= t[1] + kRepaintSlack &&
                    r.ymin >= t[2] - kRepaintSlack && r.ymax <= t[3] + kRepaintSlack)
            << "painted x " << r.xmin << ".." << r.xmax << " y " << r.ymin << ".." << r.ymax;
      }
    }
  }
}

}  // namespace
