// A movie without device trust never ends or freezes the player: the player
// program plays a local master under /usr/widgets (10 frames a second; it
// counts its frames and the longest time between two of them) and loads a
// child of another site ("localhost") into its _level1, whose first frame
// recurses for ever or loops for ever. The child's script stops with one
// line naming it, for good; the master plays on at its rate and loads 1 MB
// from 127.0.0.1 meanwhile, and the player ends cleanly on SIGTERM. While
// the child's loop waits for its share of the next frame, the master's
// frames go on: no two of them lie further apart than a few frame
// intervals and shares (after what the machine kept the player from a
// processor in between). The master's own endless recursion still ends the
// player as an error of the master does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/script_movie.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scriptstopsprogram {

using Strings = std::vector<std::string>;

httptest::Response SwfAnswer(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, body, true);
}

// The master's rate, and the time it counts its frames for before the
// case (ms).
constexpr int kMasterRate = 10;
constexpr int kBeforeMs = 2000;

enum class Runner { kChild, kMaster };

struct StopCase {
  const char* name;
  Runner runner;
  const char* script;
  // The line the stop writes, before and after the child's URL (the
  // child's cases).
  const char* stop_before_url;
  const char* stop_after_url;
  // The time the master counts its frames for after the case starts, and
  // the longest it may go without one meanwhile (ms).
  int after_ms;
  long longest_gap_ms;
  // The same less what the machine kept the player from a processor in
  // that gap (0: not asked).
  long longest_own_gap_ms;
  // The latest the child's stop may come after the case starts (ms).
  long stopped_within_ms;
};

const StopCase kStopCases[] = {
    {"ChildRecursion", Runner::kChild, "r = function (d) { return r(d + 1); };\nr(0);\n",
     "PlatformPlayer::ReportError() - stack overflow in the script of ",
     ": the script stops for good, the player plays on\n", 6000, 2000, 0, 4000},
    // The loop runs for the child's allowance, 5 s in shares of 100 ms (the
    // frame interval), each after the master's frame: at most an interval
    // and a share (200 ms) between two frames of the master, and three
    // times that for the frames the child's load and the 1 MB land in and
    // a slow build; after the stop the master plays as before, so the 20 s
    // show half its rate with room.
    {"ChildEndlessLoop", Runner::kChild, "while (true) {}\n", "PlatformPlayer::ReportError() - the script of ",
     " is stuck: it ran past its share of the frames for 5000 ms, it stops for good, the player plays on\n",
     20000, 8000, 3 * (100 + 100), 15000},
    {"MasterRecursion", Runner::kMaster, "r = function (d) { return r(d + 1); };\nr(0);\n", nullptr, nullptr, 0, 0,
     0, 0},
};

// The log's lines that hold the text, leaving out the replay of the error
// lines at the end ("err[N]: ...").
int LinesWith(const std::string& log, const std::string& text) {
  int n = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(text) != std::string::npos && line.find(" err[") == std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }

class ScriptStopsProgram : public ProgramTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ScriptStopsProgram, AScriptThatRecursesOrLoopsForEverStopsAloneAndTheMasterPlaysOn) {
  const StopCase& c = GetParam();
  const bool child = c.runner == Runner::kChild;
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.port());
  server.SetResponse("/one.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                        "a=" + std::string(1000000, 'x'), true));
  const std::string child_url = "http://localhost:" + port + "/child.swf";
  const std::string the_case = std::string("trace(\"case start\");\n") + c.script + "trace(\"case after\");\n";
  // A second frame that would show the child's script runs again.
  server.SetResponse("/child.swf", SwfAnswer(swftest::ScriptMovie::Frames({the_case, "trace(\"child frame 2\");\n"})
                                                 .Rate(kMasterRate)
                                                 .Text()));
  // Phase 0 counts frames for kBeforeMs; phase 1 starts the case (the
  // child's load, or the master's own script) and the 1 MB load, and
  // counts frames and the longest gap between two for the case's time.
  std::string master =
      "n = 0;\nphase = 0;\n"
      "onEnterFrame = function () {\n"
      "  var now = getTimer();\n"
      "  n = n + 1;\n"
      "  if (phase == 0) {\n"
      "    if (n == 1) t0 = now;\n"
      "    if (now - t0 >= " + std::to_string(kBeforeMs) + ") {\n"
      "      trace(\"master frames before \" + (n - 1));\n"
      "      phase = 1;\n      t1 = now;\n      n1 = n;\n      last = now;\n      gap = 0;\n"
      "      trace(\"master at \" + now + \" \" + new Date().getTime());\n"
      "      one = new LoadVars();\n"
      "      one.onLoad = function (ok) { trace(\"master load \" + ok + \" \" + this.a.length); };\n"
      "      one.load(\"http://127.0.0.1:" + port + "/one.txt\");\n";
  master += child ? "      loadMovieNum(\"" + child_url + "\", 1);\n" : the_case;
  master +=
      "    }\n"
      "  } else if (phase == 1) {\n"
      "    if (now - last > gap) gap = now - last;\n"
      "    last = now;\n"
      "    trace(\"master at \" + now + \" \" + new Date().getTime());\n"
      "    if (now - t1 >= " + std::to_string(c.after_ms) + ") {\n"
      "      trace(\"master frames after \" + (n - n1) + \" longest gap \" + gap);\n"
      "      phase = 2;\n"
      "    }\n"
      "  }\n"
      "};\n"
      "trace(\"master ready\");\n";
  RootedPlayer player(root_, c.name);
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"),
                             swftest::ScriptMovie::Frames({master})
                                 .Rate(kMasterRate)
                                 .End(swftest::ScriptMovie::Ending::kNone)
                                 .Text()));
  ASSERT_TRUE(player.Start("/usr/widgets/master.swf"));
  ChildProgram& program = player.child();
  // The player's processor wait, sampled over the run, for the gaps
  // between the master's frames.
  dv::WaitSampler waits;
  const int sampled = waits.Add(program.pid());
  waits.Start();

  if (!child) {
    // The master's own overflow: reported as the error that ends the
    // player, which ends by itself.
    EXPECT_TRUE(program.WaitForOutput("TRACE: case start\n", 60000, true)) << program.Err();
    EXPECT_TRUE(program.Wait(30000)) << program.Err();
    const std::string err = program.Err();
    EXPECT_NE(err.find("FATAL ERROR - Terminating player on error 2 (EI_StackLimitReachedError)"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("TRACE: case after"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: master frames after "), std::string::npos) << err;
    server.Stop();
    return;
  }

  const std::string stop_line = c.stop_before_url + child_url + c.stop_after_url;
  for (const std::string& text : Strings{"TRACE: master ready\n", "TRACE: case start\n", stop_line,
                                         "TRACE: master frames after ", "TRACE: master load "}) {
    ASSERT_TRUE(program.WaitForOutput(text, 60000, true)) << "no " << text << "\n" << program.Err();
  }
  EXPECT_TRUE(program.running()) << "the player ended\n" << program.Err();
  waits.Stop();
  EXPECT_TRUE(program.Signal(SIGTERM));
  EXPECT_TRUE(program.Wait(20000));
  server.Stop();
  const std::string err = program.Err();
  EXPECT_EQ(program.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("Terminating player"), std::string::npos) << err;
  // One line, and the child's script runs no more: neither the rest of its
  // block nor its next frame. The host heard of it in the frame's status.
  EXPECT_EQ(LinesWith(err, stop_line.substr(0, stop_line.size() - 1)), 1) << err;
  EXPECT_NE(err.find("WithError\n", err.find(stop_line)), std::string::npos) << err;
  EXPECT_EQ(err.find("TRACE: case after"), std::string::npos) << err;
  EXPECT_EQ(err.find("TRACE: child frame 2"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: master load true 1000000\n"), std::string::npos) << err;

  // The master's frames: at least half of what it played before (or of its
  // rate, if it played more), with no gap past the bound.
  const std::string before_mark = "TRACE: master frames before ";
  const std::string after_mark = "TRACE: master frames after ";
  const size_t before_at = err.find(before_mark);
  const size_t after_at = err.find(after_mark);
  ASSERT_NE(before_at, std::string::npos) << err;
  ASSERT_NE(after_at, std::string::npos) << err;
  const long before = std::atol(err.c_str() + before_at + before_mark.size());
  char* rest = nullptr;
  const long after = std::strtol(err.c_str() + after_at + after_mark.size(), &rest, 10);
  const std::string gap_mark = " longest gap ";
  ASSERT_EQ(std::string(rest, gap_mark.size()), gap_mark) << err;
  const long gap = std::atol(rest + gap_mark.size());
  std::printf("%s: master frames %ld in %d ms before, %ld in %d ms after; longest gap %ld ms\n", c.name, before,
              kBeforeMs, after, c.after_ms, gap);
  // When the child stopped: the master's last frame before the stop line,
  // from the case's start (its first frame of phase 1).
  const std::string at_mark = "TRACE: master at ";
  const size_t first_at = err.find(at_mark, before_at);
  const size_t last_at = err.rfind(at_mark, err.find(stop_line));
  ASSERT_NE(first_at, std::string::npos) << err;
  ASSERT_NE(last_at, std::string::npos) << err;
  const long stopped_ms = std::atol(err.c_str() + last_at + at_mark.size()) -
                          std::atol(err.c_str() + first_at + at_mark.size());
  std::printf("%s: the child stopped %ld ms after the case started (bound %ld ms)\n", c.name, stopped_ms,
              c.stopped_within_ms);
  EXPECT_LE(stopped_ms, c.stopped_within_ms) << err;
  const long nominal = kMasterRate * c.after_ms / 1000;
  const long played = before * c.after_ms / kBeforeMs;
  EXPECT_GE(after * 2, played < nominal ? played : nominal) << err;
  EXPECT_LE(gap, c.longest_gap_ms) << err;

  if (c.longest_own_gap_ms > 0) {
    // Each gap between two of the master's frames over the window, less
    // what the machine kept the player from a processor in it.
    const std::vector<dv::FrameCall> calls = dv::FrameCalls(err, "TRACE: master at ", 0, after_at);
    ASSERT_GE(calls.size(), 2u) << err;
    long longest = 0;
    double longest_waited = 0;
    double longest_own = 0;
    for (size_t k = 1; k < calls.size(); ++k) {
      const long span = calls[k].at - calls[k - 1].at;
      const double waited = waits.WaitOver(sampled, calls[k - 1].at + calls[k - 1].wall_offset,
                                           calls[k].at + calls[k].wall_offset);
      ASSERT_GE(waited, 0) << "the samples do not cover the frames";
      if (span - waited > longest_own) {
        longest_own = span - waited;
        longest = span;
        longest_waited = waited;
      }
    }
    std::printf("%s: %zu frames of the master traced; the longest gap of its own %.0f ms (%ld ms, %.0f ms of it "
                "waiting for a processor)\n",
                c.name, calls.size(), longest_own, longest, longest_waited);
    EXPECT_LE(longest_own, c.longest_own_gap_ms) << err;
  }
}

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ScriptStopsProgram, ::testing::ValuesIn(kStopCases), StopCaseName);

}  // namespace scriptstopsprogram
