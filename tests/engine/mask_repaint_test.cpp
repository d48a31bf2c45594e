// A mask or clip layer that moves, changes, goes or comes repaints what it
// uncovers: after the change the screen equals a frame drawn afresh from
// the same state, and the frame of the change paints no more than the
// change touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/host/entry_points.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/engine/frames_from_scratch.h"
#include "tests/support/mask_change_movies.h"
#include "tests/support/rgb565_colours.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::kTw;
using swftest::MaskChangeCase;

constexpr int kFrames = 3;
// How far an antialiased, widened repaint may reach beyond what the change
// touched (pixels).
constexpr int kRepaintSlack = 4;

// The screen after the movie's frames, each painted as the dirty region
// says; with fresh, the host asks for the whole screen before the last.
std::vector<uint16_t> Screen(const swftest::Bytes& movie, int quality, bool fresh,
                             std::vector<IntRect>* change_painted = nullptr, int frames = kFrames) {
  DriverOptions options;
  options.antialias_level = quality;
  EngineDriver driver(options);
  EXPECT_TRUE(driver.ok());
  EXPECT_TRUE(driver.Load(movie));
  for (int frame = 1; frame <= frames; ++frame) {
    if (fresh && frame == frames) {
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
      EXPECT_EQ(enginetest::DifferingPixels(shown, fresh, 320, &first), 0) << "first " << first;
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

// A seek back rebuilds the timeline's frame: a clip layer the frame lacks
// goes, one it has comes back, while the content they clip stays.
TEST(MaskRepaint, ALayerThatASeekRemovesOrBringsBackRepaintsWhatItClips) {
  const struct {
    const char* name;
    bool layer_in_frame_1;
    uint16_t green_at_30, green_at_200;
  } cases[] = {{"removed by the seek", false, rgb565::kGreen, rgb565::kGreen},
               {"brought back by the seek", true, rgb565::kGreen, rgb565::kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(7);
    movie.SetFrameSize(swftest::PixelRect(320, 240));
    movie.Background({255, 255, 255});
    movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 320 * kTw, 240 * kTw, swftest::RGBA(0, 255, 0)));
    movie.DefineShape(2, swftest::Shape::FilledRect(10 * kTw, 10 * kTw, 50 * kTw, 50 * kTw,
                                                    swftest::RGBA(255, 0, 0)));
    swftest::Sprite& box = movie.DefineSprite(3);
    box.PlaceObject2(2, 1);
    box.ShowFrame();
    // Frame 1: the green, under the layer or not; frame 2 the other way;
    // frame 3 seeks back to frame 1.
    if (c.layer_in_frame_1) movie.PlaceObject2(3, 1).SetClipDepth(2);
    movie.PlaceObject2(1, 2);
    movie.ShowFrame();
    if (c.layer_in_frame_1) {
      movie.RemoveObject2(1);
    } else {
      movie.PlaceObject2(3, 1).SetClipDepth(2);
    }
    movie.ShowFrame();
    movie.DoAction().GotoFrame(0).Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    const std::vector<uint16_t> shown = Screen(bytes, 0, false, nullptr, 4);
    const std::vector<uint16_t> fresh = Screen(bytes, 0, true, nullptr, 4);
    ASSERT_EQ(shown.size(), 320u * 240u);
    std::string first;
    EXPECT_EQ(enginetest::DifferingPixels(shown, fresh, 320, &first), 0) << "first " << first;
    EXPECT_EQ(fresh[30 * 320 + 30], c.green_at_30);
    EXPECT_EQ(fresh[200 * 320 + 200], c.green_at_200);
  }
}

}  // namespace
