// Keys typed into a focused field just before a tap on the touch screen, in
// the player program: the keyboard's and the touch screen's FIFOs on the
// device root, written as a person types and taps, each input_event record
// stamped with the wall clock as the kernel stamps it. A frame that comes
// late reads the last key and the tap in one step; the key still reaches
// the field whole (its text, its Key listeners) before the tap takes the
// focus away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace keybeforetap {

// Scan codes.
constexpr uint16_t kA = 30, kB = 48, kC = 46, kEscape = 1;
constexpr int kRounds = 20;
// An empty point of the stage (the field is at 10..210, 10..34).
constexpr int16_t kTapX = 160, kTapY = 200;

// An input_event record stamped now (CLOCK_REALTIME, the kernel's clock for
// input events).
std::string Stamped(uint16_t type, uint16_t code, int32_t value) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct {
    uint32_t seconds, microseconds;
    uint16_t type, code;
    int32_t value;
  } rec = {static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec / 1000), type, code, value};
  static_assert(sizeof rec == 16, "input_event");
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// A key's press and release and the sync record.
std::string Stroke(uint16_t code) { return Stamped(1, code, 1) + Stamped(1, code, 0) + Stamped(0, 0, 0); }

// A touch sample of the input-event interface: position, pressure, sync.
std::string TouchSample(int x, int y, int pressure) {
  return Stamped(3, 0, x) + Stamped(3, 1, y) + Stamped(3, 24, pressure) + Stamped(0, 0, 0);
}

std::string MovieText(const std::string& script, int version) {
  swftest::Movie movie(version);
  movie.SetFrameRate(20);
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// The device's movie: an input field with the focus and a Key listener
// that counts the keys that go down. A tap traces "tap <n>"; Escape gives
// the field the focus back (the tap on an empty point took it) and traces
// "round <n> <keys> [<text>]". `each_frame` runs in every frame.
std::string DeviceMovie(const std::string& start, const std::string& each_frame) {
  return "_root.createTextField(\"t\", 1, 10, 10, 200, 24);\n"
         "t.type = \"input\";\n"
         "keys = 0;\n"
         "rounds = 0;\n"
         "k = {};\n"
         "k.onKeyDown = function () { keys = keys + 1; };\n"
         "k.onKeyUp = function () {\n"
         "  if (Key.getCode() == 27) {\n"
         "    rounds = rounds + 1;\n"
         "    Selection.setFocus(t);\n"
         "    trace(\"round \" + rounds + \" \" + keys + \" [\" + t.text + \"]\");\n"
         "  }\n"
         "};\n"
         "Key.addListener(k);\n"
         "taps = 0;\n"
         "m = {};\n"
         "m.onMouseUp = function () { taps = taps + 1; trace(\"tap \" + taps + \" \" + Selection.getFocus()); };\n"
         "Mouse.addListener(m);\n"
         "onEnterFrame = function () {\n" +
         each_frame +
         "};\n" + start +
         "Selection.setFocus(t);\n"
         "trace(\"focus \" + Selection.getFocus());\n"
         "stop();\n";
}

struct TapCase {
  const char* name;
  bool web_child;  // a child of a web site burns its share each frame
  int busy_ms;     // the device's movie is busy this long each frame
  // The touch screen as the input-event interface, whose records carry
  // their time: Escape follows the tap at once. The tsdev device (the
  // default) has no time in its records, so its tap counts from when the
  // player read it: Escape follows once the tap was heard.
  bool event_touch;
};

std::string TapCaseName(const ::testing::TestParamInfo<TapCase>& info) { return info.param.name; }
void PrintTo(const TapCase& c, std::ostream* out) { *out << c.name; }

class KeyBeforeTapProgram : public ProgramTest, public ::testing::WithParamInterface<TapCase> {};

// 20 rounds of: a, b and c typed 45 ms apart, a tap on an empty point 40 ms
// after the c, Escape, and the movie gives the field the focus back. Every
// letter reaches the field (60) and the Key listener hears every key (80).
// When a late step read the c (or the b and the c) and the tap together,
// the port delivered the touch screen's input before the keyboard's: the
// tap took the focus and the letters typed before it never reached the
// field.
TEST_P(KeyBeforeTapProgram, EveryLetterTypedBeforeATapReachesTheField) {
  const TapCase& c = GetParam();
  httptest::LocalHttpServer server;
  std::string start;
  if (c.web_child) {
    ASSERT_TRUE(server.Start());
    const std::string child =
        "onEnterFrame = function () {\n"
        "  var t = getTimer();\n"
        "  while (getTimer() - t < 2000) {}\n"
        "};\n"
        "trace(\"child\");\n"
        "stop();\n";
    server.SetResponse("/child.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                            MovieText(child, 8)));
    start = "loadMovieNum(\"" + server.Url("/child.swf") + "\", 1);\n";
  }
  const std::string busy = c.busy_ms > 0 ? "  var b = getTimer();\n  while (getTimer() - b < " +
                                               std::to_string(c.busy_ms) + ") {}\n"
                                         : "";
  RootedPlayer player(root_, c.name);
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(MakeDirs(player.Path("/psp")));
  ASSERT_TRUE(MakeDirs(player.Path("/dev/input")));
  // Raw touch values are pixels.
  ASSERT_TRUE(WriteWholeFile(player.Path("/psp/ts_settings"), "0,320,0,240,0\n"));
  ASSERT_TRUE(WriteWholeFile(player.Path("/psp/ts_hid_settings"), "0,320,0,240\n"));
  ASSERT_EQ(mkfifo(player.Path("/dev/input/event2").c_str(), 0600), 0);
  const int keys = open(player.Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  const std::string touch_path = c.event_touch ? "/dev/input/event0" : "/dev/ts";
  if (c.event_touch) ASSERT_EQ(mkfifo(player.Path(touch_path).c_str(), 0600), 0);
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/field.swf"), MovieText(DeviceMovie(start, busy), 8)));
  std::vector<std::string> options = {"--KbdEventInterface=/dev/input/event2"};
  if (c.event_touch) options.push_back("--UseDeprecatedTS=0");
  ASSERT_TRUE(player.Start("/usr/widgets/field.swf", options));
  const int touch = open(player.Path(touch_path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(touch, 0);
  ChildProgram& run = player.child();
  ASSERT_TRUE(run.WaitForOutput("TRACE: focus _level0.t\n", 60000, true)) << run.Err();
  if (c.web_child) ASSERT_TRUE(run.WaitForOutput("TRACE: child\n", 60000, true)) << run.Err();

  auto type = [&](uint16_t code) {
    const std::string bytes = Stroke(code);
    EXPECT_EQ(write(keys, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  for (int round = 1; round <= kRounds; ++round) {
    type(kA);
    usleep(45 * 1000);
    type(kB);
    usleep(45 * 1000);
    type(kC);
    usleep(40 * 1000);
    if (c.event_touch) {
      const std::string tap = TouchSample(kTapX, kTapY, 500) + TouchSample(kTapX, kTapY, 0);
      EXPECT_EQ(write(touch, tap.data(), tap.size()), static_cast<ssize_t>(tap.size()));
    } else {
      const int16_t tap[] = {500, kTapX, kTapY, 0, 0, kTapX, kTapY, 0};
      EXPECT_EQ(write(touch, tap, sizeof tap), static_cast<ssize_t>(sizeof tap));
      ASSERT_TRUE(run.WaitForOutput("TRACE: tap " + std::to_string(round) + " ", 60000, true))
          << "round " << round << "\n"
          << run.Err();
    }
    type(kEscape);
    // The field has the focus again before the next round's keys.
    ASSERT_TRUE(run.WaitForOutput("TRACE: round " + std::to_string(round) + " ", 60000, true))
        << "round " << round << "\n"
        << run.Err();
  }
  run.Signal(SIGTERM);
  run.Wait(20000);
  close(keys);
  close(touch);
  const std::string err = run.Err();
  std::string text;
  for (int round = 0; round < kRounds; ++round) text += "abc";
  const std::string last = "TRACE: round " + std::to_string(kRounds) + " ";
  const size_t at = err.find(last);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.substr(at, err.find('\n', at) - at), last + std::to_string(4 * kRounds) + " [" + text + "]")
      << err;
  // Each tap took the focus from the field.
  const std::string tapped = "TRACE: tap " + std::to_string(kRounds) + " null\n";
  EXPECT_NE(err.find(tapped), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyBeforeTapProgram,
                         ::testing::Values(TapCase{"WebChildBurnsItsShare", true, 0, true},
                                           TapCase{"DeviceMovieBusy60MsAFrame", false, 60, true},
                                           TapCase{"TsdevWebChildBurnsItsShare", true, 0, false},
                                           TapCase{"TsdevDeviceMovieBusy60MsAFrame", false, 60, false}),
                         TapCaseName);

}  // namespace keybeforetap
