// The configured screen rotation in the player program: a movie with a red
// square at the stage's top-left shows it at the screen's bottom-right
// when the screen is turned half a turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/swf_builder.h"
#include "tests/support/rgb565_colours.h"

namespace {

constexpr int32_t kTw = swftest::kTwips;
using rgb565::kWhite;
using rgb565::kRed;

using RotatedScreenProgram = ProgramTest;

TEST_F(RotatedScreenProgram, HalfATurnShowsTheTopLeftAtTheBottomRight) {
  swftest::Movie movie(6);
  movie.Background({255, 255, 255});
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 60 * kTw, 40 * kTw, swftest::RGBA(255, 0, 0)));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/square.swf", bytes.data(), bytes.size()));

  for (const char* rotation : {"0", "180"}) {
    SCOPED_TRACE(rotation);
    // A blank screen again, so that only this run's drawing ends the wait.
    ASSERT_TRUE(root_.WriteFile("/dev/fb0", std::string(153600, '\0')));
    ChildProgram child;
    const bool turned = std::string(rotation) == "180";
    // Shown as turned: the player draws its first frame before it turns the
    // stage, so the wait is for the square where the turn puts it.
    ASSERT_TRUE(PlayUntilScreen(&child,
                                {std::string("--RotateScreen=") + rotation, "-i", "/usr/widgets/square.swf"},
                                [turned](const std::vector<uint16_t>& shown) {
                                  return shown[(turned ? 220 : 20) * 320 + (turned ? 290 : 30)] == kRed;
                                }))
        << child.Err();
    EXPECT_EQ(child.status(), 0);
    std::vector<uint16_t> shown;
    ASSERT_TRUE(ReadScreen(std::string("rotated") + rotation + ".png", &shown));
    auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * 320 + x]; };
    // Inside the square, and away from it at the opposite corner.
    EXPECT_EQ(at(turned ? 290 : 30, turned ? 220 : 20), kRed) << child.Err();
    EXPECT_EQ(at(turned ? 30 : 290, turned ? 20 : 220), kWhite);
    EXPECT_EQ(at(160, 120), kWhite);
  }
}

}  // namespace
