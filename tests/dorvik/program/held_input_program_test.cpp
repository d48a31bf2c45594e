// Key and Mouse listeners and a clip's mouse event of a web child whose run
// waits aside for its share run after that run, and each reads the input
// of its own event:
// Key.getCode, Key.getAscii, Key.isDown and the pointer as they were when
// the event came, as a listener of an idle child reads them at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace heldinput {

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The traces that start with the word and a space, in order.
std::vector<std::string> TracesOf(const std::string& log, const std::string& word) {
  std::vector<std::string> out;
  const std::string mark = "TRACE: " + word + " ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t start = at + 7;
    out.push_back(log.substr(start, log.find('\n', start) - start));
  }
  return out;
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

struct HeldCase {
  const char* name;
  bool spins;
};

std::string HeldCaseName(const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; }
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldInputProgram : public ProgramTest, public ::testing::WithParamInterface<HeldCase> {};

// The master (a device file) counts each touch and key into the child's
// `seen`; the child (of a web site) spins in its onEnterFrame until it has
// seen all five (a run that waits aside for its share meanwhile), or, in
// the control, does not spin. The test touches (50,50), strokes a, touches
// (50,170), strokes b and c, each once the master heard the one before.
TEST_P(HeldInputProgram, EachHeldListenerReadsTheKeyAndPointOfItsOwnEvent) {
  const HeldCase& c = GetParam();
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string child =
      "seen = 0;\n"
      "k = {};\n"
      "k.onKeyDown = function () {\n"
      "  trace(\"child key \" + Key.getCode() + \" \" + Key.getAscii() + \" \" + Key.isDown(Key.getCode()));\n"
      "};\n"
      "Key.addListener(k);\n"
      "m = {};\n"
      "m.onMouseDown = function () { trace(\"child mouse \" + _xmouse + \" \" + _ymouse); };\n"
      "Mouse.addListener(m);\n"
      // A clip event of its own, a block the player queues.
      "c = this.createEmptyMovieClip(\"c\", 1);\n"
      "c.onMouseDown = function () { trace(\"clip mouse \" + _root._xmouse + \" \" + _root._ymouse); };\n"
      "onEnterFrame = function () {\n"
      "  if (started != true) {\n"
      "    started = true;\n"
      "    trace(\"loop start\");\n"
      "    var t0 = getTimer();\n" +
      std::string(c.spins ? "    while (seen < 5 && getTimer() - t0 < 30000) {}\n" : "") +
      "    trace(\"loop end \" + seen);\n"
      "  }\n"
      "};\n"
      "stop();\n";
  server.SetResponse("/child.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                          MovieText(child, 8)));
  const std::string master =
      "seen = 0;\n"
      "km = {};\n"
      "km.onKeyUp = function () { seen = seen + 1; _level1.seen = seen; trace(\"master key \" + Key.getCode()); };\n"
      "Key.addListener(km);\n"
      "mm = {};\n"
      "mm.onMouseUp = function () { seen = seen + 1; _level1.seen = seen; trace(\"master mouse \" + _xmouse + \" \" + _ymouse); };\n"
      "Mouse.addListener(mm);\n"
      "loadMovieNum(\"" + server.Url("/child.swf") + "\", 1);\n"
      "stop();\n";
  RootedPlayer player(root_, c.name);
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(MakeDirs(player.Path("/psp")));
  ASSERT_TRUE(MakeDirs(player.Path("/dev/input")));
  // Raw touch values are pixels.
  ASSERT_TRUE(WriteWholeFile(player.Path("/psp/ts_settings"), "0,320,0,240,0\n"));
  ASSERT_EQ(mkfifo(player.Path("/dev/input/event2").c_str(), 0600), 0);
  const int keys = open(player.Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"), MovieText(master, 8)));
  ASSERT_TRUE(player.Start("/usr/widgets/master.swf", {"--KbdEventInterface=/dev/input/event2"}));
  const int touch = open(player.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(touch, 0);
  ChildProgram& run = player.child();
  ASSERT_TRUE(run.WaitForOutput("TRACE: loop start\n", 60000, true)) << run.Err();

  // Each input once the master heard it (its up: the event is whole).
  auto wait_more = [&](const std::string& text) {
    const size_t before = CountOf(run.Err(), text);
    return [&run, text, before]() {
      for (int waited = 0; waited < 30000; waited += 5) {
        if (CountOf(run.Err(), text) > before) return true;
        usleep(5 * 1000);
      }
      return false;
    };
  };
  auto tap = [&](int x, int y) {
    auto heard = wait_more("TRACE: master mouse " + std::to_string(x) + " " + std::to_string(y) + "\n");
    const int16_t down[] = {500, static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
    const int16_t up[] = {0, static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
    EXPECT_EQ(write(touch, down, sizeof down), static_cast<ssize_t>(sizeof down));
    EXPECT_EQ(write(touch, up, sizeof up), static_cast<ssize_t>(sizeof up));
    return heard();
  };
  auto stroke = [&](uint16_t linux_code, int movie_code) {
    auto heard = wait_more("TRACE: master key " + std::to_string(movie_code) + "\n");
    const std::string bytes = KeyStroke(linux_code) + InputEventBytes(0, 0, 0);
    EXPECT_EQ(write(keys, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return heard();
  };
  EXPECT_TRUE(tap(50, 50)) << run.Err();
  EXPECT_TRUE(stroke(30, 65)) << run.Err();
  EXPECT_TRUE(tap(50, 170)) << run.Err();
  EXPECT_TRUE(stroke(48, 66)) << run.Err();
  EXPECT_TRUE(stroke(46, 67)) << run.Err();
  // The child's five calls.
  const std::string last = "TRACE: child key 67 ";
  EXPECT_TRUE(run.WaitForOutput(last, 30000, true)) << run.Err();
  EXPECT_TRUE(run.WaitForOutput("TRACE: loop end ", 30000, true)) << run.Err();
  run.Signal(SIGTERM);
  run.Wait(20000);
  close(keys);
  close(touch);
  const std::string err = run.Err();

  const std::vector<std::string> expected = {"child mouse 50 50", "child key 65 97 true", "child mouse 50 170",
                                             "child key 66 98 true", "child key 67 99 true"};
  EXPECT_EQ(TracesOf(err, "child"), expected) << err;
  // A clip's event already waiting is not queued again: the held one reads
  // the point of the event that queued it.
  const std::vector<std::string> clip =
      c.spins ? std::vector<std::string>{"clip mouse 50 50"}
              : std::vector<std::string>{"clip mouse 50 50", "clip mouse 50 170"};
  EXPECT_EQ(TracesOf(err, "clip"), clip) << err;
  if (c.spins) {
    // They waited behind the run.
    EXPECT_NE(err.find("TRACE: loop end 5\n"), std::string::npos);
    EXPECT_LT(err.find("TRACE: loop end "), err.find("TRACE: child "));
    EXPECT_LT(err.find("TRACE: loop end "), err.find("TRACE: clip "));
    EXPECT_LT(err.find("TRACE: master key 67\n"), err.find("TRACE: child "));
  } else {
    EXPECT_LT(err.find("TRACE: child mouse 50 50\n"), err.find("TRACE: master mouse 50 50\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldInputProgram,
                         ::testing::Values(HeldCase{"ChildWaitsAside", true}, HeldCase{"IdleChild", false}),
                         HeldCaseName);

}  // namespace heldinput
