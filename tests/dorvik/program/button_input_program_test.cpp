// Buttons in the player program: a touch written into the touch screen's
// device presses and releases a DefineButton2, running its release action;
// a right arrow from the keyboard moves the focus onto the top-left button,
// whose focus frame the program then shows in the frame-buffer file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/swf_builder.h"
#include "tests/support/rgb565_colours.h"

namespace {

constexpr int32_t kTw = swftest::kTwips;
using rgb565::kWhite;
constexpr uint16_t kFocusFrame = 0xFFE0;

struct Box {
  int x0, y0, x1, y1;
};
// Two buttons side by side, the left one higher: the left is the top-left.
constexpr Box kLeft = {40, 40, 120, 100};
constexpr Box kRight = {180, 60, 260, 120};

swftest::Bytes TwoButtons() {
  swftest::Movie movie(6);
  movie.Background({255, 255, 255});
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 80 * kTw, 60 * kTw, swftest::RGBA(255, 0, 0)));
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 80 * kTw, 60 * kTw, swftest::RGBA(0, 0, 255)));
  uint16_t id = 10;
  for (const Box& box : {kLeft, kRight}) {
    const std::string name = id == 10 ? "left" : "right";
    swftest::Button& b = movie.DefineButton2(id);
    b.Record(swftest::kButtonUp | swftest::kButtonOver | swftest::kButtonHit, 1, 1)
        .Record(swftest::kButtonDown, 2, 1);
    b.OnCondition(swftest::kCondOverUpToOverDown).Push("press " + name).Trace();
    b.OnCondition(swftest::kCondOverDownToOverUp).Push("release " + name).Trace();
    movie.PlaceObject2(id, id).At(box.x0 * kTw, box.y0 * kTw);
    ++id;
  }
  movie.ShowFrame();
  return movie.Finish();
}

// Counts the focus-frame pixels on the box's outline (two pixels either side
// of each edge) and anywhere else on the screen.
struct FrameCount {
  int on_outline = 0;
  int elsewhere = 0;
};
FrameCount CountFrame(const std::vector<uint16_t>& shown, const Box& box) {
  FrameCount count;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (shown[static_cast<size_t>(y) * 320 + x] != kFocusFrame) continue;
      const bool inside_outer = x >= box.x0 - 3 && x <= box.x1 + 2 && y >= box.y0 - 3 && y <= box.y1 + 2;
      const bool inside_inner = x >= box.x0 + 3 && x < box.x1 - 3 && y >= box.y0 + 3 && y < box.y1 - 3;
      if (inside_outer && !inside_inner)
        ++count.on_outline;
      else
        ++count.elsewhere;
    }
  }
  return count;
}

class ButtonInputProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Raw touch values are pixels.
    ASSERT_TRUE(root_.MakeDir("/psp"));
    ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", std::string("0,320,0,240,0\n")));
    const swftest::Bytes bytes = TwoButtons();
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/buttons.swf", bytes.data(), bytes.size()));
  }

  // Starts the program on the movie and waits until its first frame shows
  // (the left button's up art on the white stage).
  bool Start(ChildProgram* child, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-i", "/usr/widgets/buttons.swf"});
    if (!child->Start(argv)) return false;
    return WaitForScreen([](const std::vector<uint16_t>& shown) {
      return shown[50 * 320 + 50] == 0xF800 && shown[10 * 320 + 10] == kWhite;
    });
  }
  static bool Stop(ChildProgram* child) { return child->Signal(SIGTERM) && child->Wait(20000); }
};

TEST_F(ButtonInputProgram, ATouchOnAButtonRunsItsReleaseAction) {
  // Held open for the whole run, so that what is written stays until read.
  const int fd = open(root_.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProgram child;
  ASSERT_TRUE(Start(&child));
  // tsdev samples: pressure, x, y, pad. A press on the right button, then
  // its release.
  const int16_t press[] = {500, 220, 90, 0};
  const int16_t release[] = {0, 220, 90, 0};
  EXPECT_EQ(write(fd, press, sizeof press), static_cast<ssize_t>(sizeof press));
  EXPECT_TRUE(child.WaitForOutput("TRACE: press right\n", 30000, true));
  EXPECT_EQ(write(fd, release, sizeof release), static_cast<ssize_t>(sizeof release));
  EXPECT_TRUE(child.WaitForOutput("TRACE: release right\n", 30000, true));
  ASSERT_TRUE(Stop(&child));
  close(fd);
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  const size_t pressed = err.find("TRACE: press right\n");
  const size_t released = err.find("TRACE: release right\n");
  ASSERT_NE(pressed, std::string::npos) << err;
  ASSERT_NE(released, std::string::npos) << err;
  EXPECT_LT(pressed, released);
  EXPECT_EQ(err.find("TRACE: press left"), std::string::npos) << err;
}

TEST_F(ButtonInputProgram, ARightArrowFocusesTheTopLeftButtonAndShowsItsFrame) {
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
  const int fd = open(root_.Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProgram child;
  ASSERT_TRUE(Start(&child, {"--KbdEventInterface=/dev/input/event2"}));
  std::vector<uint16_t> before;
  ASSERT_TRUE(ReadScreen("before.png", &before));
  // The right arrow's press and release, then the sync record.
  const std::string stroke =
      InputEventBytes(1, 106, 1) + InputEventBytes(1, 106, 0) + InputEventBytes(0, 0, 0);
  EXPECT_EQ(write(fd, stroke.data(), stroke.size()), static_cast<ssize_t>(stroke.size()));
  // Until the focus frame is drawn round the left button.
  EXPECT_TRUE(WaitForScreen([](const std::vector<uint16_t>& shown) {
    return CountFrame(shown, kLeft).on_outline >= 2 * ((kLeft.x1 - kLeft.x0) + (kLeft.y1 - kLeft.y0));
  }));
  std::vector<uint16_t> after;
  ASSERT_TRUE(ReadScreen("after.png", &after));
  ASSERT_TRUE(Stop(&child));
  close(fd);
  EXPECT_EQ(child.status(), 0);

  const FrameCount none = CountFrame(before, kLeft);
  EXPECT_EQ(none.on_outline + none.elsewhere, 0) << "nothing focused yet";
  EXPECT_EQ(before[50 * 320 + 50], 0xF800) << "the left button's up art";
  EXPECT_EQ(before[10 * 320 + 10], kWhite);
  const FrameCount left = CountFrame(after, kLeft);
  // A frame round the button: at least each edge's length in frame pixels.
  EXPECT_GE(left.on_outline, 2 * ((kLeft.x1 - kLeft.x0) + (kLeft.y1 - kLeft.y0))) << child.Err();
  EXPECT_EQ(left.elsewhere, 0) << "no frame round the other button";
  EXPECT_EQ(after[70 * 320 + 80], 0xF800) << "the button itself unchanged";
}

}  // namespace
