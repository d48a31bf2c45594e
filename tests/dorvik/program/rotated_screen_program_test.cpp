// The configured screen rotation in the player program: a movie with a red
// square at the stage's top-left shows it at the screen's bottom-right
// when the screen is turned half a turn; and on a turned screen a shape
// that only moves draws as the same shape drawn from scratch where it ends,
// whatever fills it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/moved_fill_movies.h"
#include "tests/support/rgb565_colours.h"
#include "tests/support/swf_builder.h"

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

// Every fill kind under every mover, each in a cell of 40 pixels, moved by
// whole pixels and by fractions of a pixel; the movie drawn at once at the
// last places is the same movie drawn from scratch.
std::vector<swftest::MovingFill> FillsInCells() {
  // Twips from the cell's corner.
  const std::vector<std::pair<int32_t, int32_t>> offsets = {{280, 280}, {400, 280}, {407, 352},
                                                            {408, 353}, {320, 440}, {329, 445}};
  std::vector<swftest::MovingFill> shapes;
  for (const swftest::MovedFillCase& f : swftest::MovedFillCases()) {
    for (const swftest::FillMoverCase& m : swftest::FillMoverCases()) {
      if (swftest::FillDrawnByScript(f.fill) && m.mover == swftest::FillMover::kRootShape) continue;
      const int cell = static_cast<int>(shapes.size());
      const int32_t x = cell % 8 * 40 * kTw, y = cell / 8 * 40 * kTw;
      swftest::MovingFill shape{f.fill, m.mover, {}};
      for (const auto& o : offsets) shape.spots.push_back({x + o.first, y + o.second});
      shapes.push_back(shape);
    }
  }
  return shapes;
}

TEST_F(RotatedScreenProgram, AMovedShapeOnATurnedScreenDrawsAsTheShapeDrawnFromScratch) {
  const std::vector<swftest::MovingFill> shapes = FillsInCells();
  ASSERT_LE(shapes.size(), 48u) << "the cells fill the stage";
  for (bool at_once : {false, true}) {
    const swftest::Bytes bytes = swftest::MovingFillsMovie(shapes, 12 * kTw, at_once);
    ASSERT_TRUE(root_.WriteFile(at_once ? "/usr/widgets/at_once.swf" : "/usr/widgets/moved.swf", bytes.data(),
                                bytes.size()));
  }
  const struct {
    const char* rotation;
    const char* quality;
  } turns[] = {{"90", "2"}, {"180", "1"}, {"270", "0"}};
  for (const auto& turn : turns) {
    const std::string rotation = turn.rotation;
    std::vector<uint16_t> screens[2];
    for (int at_once = 0; at_once < 2; ++at_once) {
      SCOPED_TRACE(testing::Message() << "rotation " << rotation << ", quality " << turn.quality
                                      << (at_once ? ", drawn at once" : ", moved"));
      ASSERT_TRUE(root_.WriteFile("/dev/fb0", std::string(153600, '\0')));
      ChildProgram child;
      ASSERT_TRUE(child.Start({dv::PlayerProgram(), "-l", "1023", "--RotateScreen=" + rotation, "-q", turn.quality,
                               "-i", at_once ? "/usr/widgets/at_once.swf" : "/usr/widgets/moved.swf"}));
      // Traced the frame after the last move: the last places are on the screen.
      EXPECT_TRUE(child.WaitForOutput("TRACE: shown\n", 30000, true)) << child.Err();
      EXPECT_TRUE(ReadScreen("fills" + rotation + turn.quality + (at_once ? "at_once.png" : "moved.png"),
                             &screens[at_once]));
      ASSERT_TRUE(child.Signal(SIGTERM) && child.Wait(20000));
      EXPECT_EQ(child.status(), 0);
    }
    SCOPED_TRACE(testing::Message() << "rotation " << rotation << ", quality " << turn.quality);
    ASSERT_EQ(screens[0].size(), 320u * 240u);
    ASSERT_EQ(screens[1].size(), screens[0].size());
    int shown = 0, differences = 0;
    std::string first;
    for (size_t i = 0; i < screens[0].size(); ++i) {
      if (screens[1][i] != swftest::kMovedFillsBackground && screens[1][i] != 0) ++shown;
      if (screens[0][i] == screens[1][i]) continue;
      if (differences++ == 0) first = std::to_string(i % 320) + "," + std::to_string(i / 320);
    }
    // 33 shapes of 24 pixels across, the stage scaled by 3/4 at a quarter turn.
    EXPECT_GT(shown, 33 * 200);
    EXPECT_EQ(differences, 0) << "first at " << first;
  }
}

}  // namespace
