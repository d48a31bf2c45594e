// A mask or clip layer that moves, changes, goes or comes, in the player
// program: once the change is shown, the frame-buffer file holds what it
// holds after the program repainted the whole screen from the same state
// (a touch has the movie ask for the repaint through screenMode).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/mask_change_movies.h"
#include "tests/support/rgb565_colours.h"

namespace {

class MaskRepaintProgram : public ProgramTest,
                           public testing::WithParamInterface<swftest::MaskChangeCase> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Raw touch values are pixels.
    ASSERT_TRUE(root_.MakeDir("/psp"));
    ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", std::string("0,320,0,240,0\n")));
  }
};

TEST_P(MaskRepaintProgram, TheChangedScreenEqualsAFreshRepaint) {
  const swftest::MaskChangeCase& c = GetParam();
  const swftest::Bytes bytes = swftest::MaskChangeMovie(c.change, true);
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/mask.swf", bytes.data(), bytes.size()));
  // Held open for the whole run, so that what is written stays until read.
  const int fd = open(root_.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/widgets/mask.swf"}));
  // Traced the frame after the change: the change's frame is on the screen.
  EXPECT_TRUE(child.WaitForOutput("TRACE: shown\n", 30000, true));
  std::vector<uint16_t> changed;
  EXPECT_TRUE(ReadScreen("changed.png", &changed));
  // tsdev samples: pressure, x, y, pad.
  const int16_t press[] = {500, 300, 220, 0};
  const int16_t release[] = {0, 300, 220, 0};
  EXPECT_EQ(write(fd, press, sizeof press), static_cast<ssize_t>(sizeof press));
  EXPECT_EQ(write(fd, release, sizeof release), static_cast<ssize_t>(sizeof release));
  EXPECT_TRUE(child.WaitForOutput("TRACE: redrawn\n", 30000, true));
  std::vector<uint16_t> fresh;
  EXPECT_TRUE(ReadScreen("fresh.png", &fresh));
  ASSERT_TRUE(child.Signal(SIGTERM) && child.Wait(20000));
  close(fd);
  EXPECT_EQ(child.status(), 0);
  ASSERT_EQ(changed.size(), 320u * 240u);
  ASSERT_EQ(fresh.size(), changed.size());

  int differences = 0;
  std::string first;
  for (size_t i = 0; i < changed.size(); ++i) {
    if (changed[i] == fresh[i]) continue;
    if (differences++ == 0) first = std::to_string(i % 320) + "," + std::to_string(i / 320);
  }
  EXPECT_EQ(differences, 0) << "first at " << first;
  for (const auto& p : c.green) {
    EXPECT_EQ(fresh[static_cast<size_t>(p.second) * 320 + p.first], rgb565::kGreen)
        << "green at " << p.first << "," << p.second;
  }
  for (const auto& p : c.white) {
    EXPECT_EQ(fresh[static_cast<size_t>(p.second) * 320 + p.first], rgb565::kWhite)
        << "white at " << p.first << "," << p.second;
  }
}

std::string CaseName(const testing::TestParamInfo<swftest::MaskChangeCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskRepaintProgram, testing::ValuesIn(swftest::MaskChangeCases()),
                         CaseName);

}  // namespace
