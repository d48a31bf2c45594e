// Strips wider than the 16 bits a drawn edge holds, moved by _x right by 4
// pixels a frame and then far left by 100, in the player program on a
// screen turned each way: the screen the moves leave, past the 49th move
// right, after 5 moves left (a clipped end shifted would show on the
// screen) and at the end, is the screen of the same place drawn from
// scratch by a player that starts there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/moved_fill_movies.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/wide_strip_movie.h"

namespace {

struct Turn {
  const char* rotation;
  const char* quality;
};

void PrintTo(const Turn& turn, std::ostream* out) {
  *out << "rotation " << turn.rotation << ", quality " << turn.quality;
}

class WideStripProgram : public ProgramTest, public testing::WithParamInterface<Turn> {};

// The frames the moved movie holds on: x = 120 after 55 moves right, and
// x = -360 after 5 moves left.
const std::vector<size_t> kHolds = {55, 66};

// Raw touch values are pixels.
bool StartPlayer(RootedPlayer* player, const swftest::Bytes& movie, const Turn& turn) {
  return MakeDirs(player->Path("/usr/widgets")) && MakeDirs(player->Path("/psp")) &&
         WriteWholeFile(player->Path("/psp/ts_settings"), "0,320,0,240,0\n") &&
         WriteWholeFile(player->Path("/usr/widgets/strips.swf"), std::string(movie.begin(), movie.end())) &&
         player->Start("/usr/widgets/strips.swf",
                       {std::string("--RotateScreen=") + turn.rotation, "-q", turn.quality});
}

void ExpectSameScreen(const std::vector<uint16_t>& moved, const std::vector<uint16_t>& fresh) {
  ASSERT_EQ(moved.size(), 320u * 240u);
  ASSERT_EQ(fresh.size(), moved.size());
  int shown = 0, differences = 0;
  std::string first;
  for (size_t i = 0; i < moved.size(); ++i) {
    if (fresh[i] != swftest::kMovedFillsBackground && fresh[i] != 0) ++shown;
    if (moved[i] == fresh[i]) continue;
    if (differences++ == 0) first = std::to_string(i % 320) + "," + std::to_string(i / 320);
  }
  // Both strips show, 45 pixels high (the stage scaled by 3/4 at a quarter
  // turn) and 105 across at the least.
  EXPECT_GE(shown, 2 * 45 * 105);
  EXPECT_EQ(differences, 0) << "first at " << first;
}

TEST_P(WideStripProgram, TheMovedStripsDrawAsTheStripsDrawnFromScratch) {
  const Turn& turn = GetParam();
  const std::vector<int32_t> path = swftest::WideStripPath();
  // Where the moved movie is looked at: each hold, then its end.
  std::vector<size_t> looks = kHolds;
  looks.push_back(path.size() - 1);

  // The moved strips, and side by side a player per look that starts with
  // the strips where that look finds them.
  RootedPlayer moved(root_, "moved");
  ASSERT_TRUE(StartPlayer(&moved, swftest::WideStripMovie(path, false, kHolds), turn));
  std::vector<std::unique_ptr<RootedPlayer>> fresh;
  for (size_t look : looks) {
    fresh.emplace_back(new RootedPlayer(root_, "fresh" + std::to_string(look)));
    const std::vector<int32_t> to_here(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(look) + 1);
    ASSERT_TRUE(StartPlayer(fresh.back().get(), swftest::WideStripMovie(to_here, true), turn));
  }

  // Held open for the whole run, so that what is written stays until read.
  const int fd = open(moved.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::vector<uint16_t>> moved_screens;
  for (size_t hold : kHolds) {
    EXPECT_TRUE(moved.child().WaitForOutput("TRACE: held " + std::to_string(hold) + "\n", 60000, true))
        << moved.child().Err();
    moved_screens.push_back(RawScreen(moved.Path("/dev/fb0")));
    // tsdev samples: pressure, x, y, pad. The press plays on.
    const int16_t press[] = {500, 300, 220, 0};
    const int16_t release[] = {0, 300, 220, 0};
    EXPECT_EQ(write(fd, press, sizeof press), static_cast<ssize_t>(sizeof press));
    EXPECT_EQ(write(fd, release, sizeof release), static_cast<ssize_t>(sizeof release));
  }
  // Traced the frame after the last move: the last place is on the screen.
  EXPECT_TRUE(moved.child().WaitForOutput("TRACE: shown\n", 60000, true)) << moved.child().Err();
  moved_screens.push_back(RawScreen(moved.Path("/dev/fb0")));
  moved.EndAfter("TRACE: shown\n");
  close(fd);

  for (size_t k = 0; k < looks.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "rotation " << turn.rotation << ", quality " << turn.quality << ", x = "
                                    << path[looks[k]]);
    EXPECT_TRUE(fresh[k]->child().WaitForOutput("TRACE: shown\n", 60000, true)) << fresh[k]->child().Err();
    const std::vector<uint16_t> screen = RawScreen(fresh[k]->Path("/dev/fb0"));
    fresh[k]->EndAfter("TRACE: shown\n");
    ExpectSameScreen(moved_screens[k], screen);
  }
}

std::string TurnName(const testing::TestParamInfo<Turn>& info) {
  return std::string("Turned") + info.param.rotation + "Quality" + info.param.quality;
}

// Every turn at high quality, where the strips pass the edges' range, and
// the lower qualities once each.
INSTANTIATE_TEST_SUITE_P(Turns, WideStripProgram,
                         testing::Values(Turn{"0", "2"}, Turn{"90", "2"}, Turn{"180", "2"}, Turn{"270", "2"},
                                         Turn{"0", "0"}, Turn{"90", "1"}),
                         TurnName);

}  // namespace
