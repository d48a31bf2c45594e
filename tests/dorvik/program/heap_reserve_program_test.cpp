// A movie's script never ends the player: the player program plays a
// trusted remote master of http://127.0.0.1:S/ and, in its _level1, a child
// of another site ("localhost") whose script fills the engine's heap. The
// child's script stops at the reserve the master keeps, with a log line;
// the master's frames go on, it still makes a 200 KB string and loads 1 MB,
// and once the child is unloaded and collected the heap's free memory is
// back. The same scripts run by the master itself stop at the margin the
// player keeps for its own work, and the player plays on.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/run_program.h"
#include "tests/support/script_movie.h"
#include "tests/support/trace_lines.h"

namespace {

using Strings = std::vector<std::string>;

// One frame of script per entry, and nothing after the last.
std::string ScriptedMovie(const Strings& frames) {
  return swftest::ScriptMovie::Frames(frames).Rate(30).End(swftest::ScriptMovie::Ending::kNone).Text();
}

httptest::Response SwfAnswer(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, body, true);
}

// Who runs the case, and what it does.
enum class Runner { kChild, kMaster };

struct HeapCase {
  const char* name;
  Runner runner;
  // Script that fills the heap, or stays well within it; it leaves what it
  // made in names of its timeline.
  const char* script;
  // Whether the script runs out (and stops) or ends with "done".
  bool runs_out;
};

// The cases of the issue, as the script language writes them: `s += s` is
// `s = s + s`, a for loop a while loop.
const HeapCase kCases[] = {
    {"ChildString", Runner::kChild, "s = \"x\";\ni = 0;\nwhile (i < 30) { s = s + s; i = i + 1; }\n", true},
    {"ChildObjects", Runner::kChild,
     "keep = [];\ni = 0;\nwhile (i < 200000) { keep[i] = {n: i}; i = i + 1; }\n", true},
    {"ChildControl64KString", Runner::kChild, "s = \"x\";\ni = 0;\nwhile (i < 16) { s = s + s; i = i + 1; }\n",
     false},
    {"MasterString", Runner::kMaster, "s = \"x\";\ni = 0;\nwhile (i < 30) { s = s + s; i = i + 1; }\n", true},
    {"MasterObjects", Runner::kMaster,
     "keep = [];\ni = 0;\nwhile (i < 200000) { keep[i] = {n: i}; i = i + 1; }\n", true},
};

std::string CaseName(const ::testing::TestParamInfo<HeapCase>& info) { return info.param.name; }

class HeapReserveProgram : public ProgramTest, public ::testing::WithParamInterface<HeapCase> {};

// The case fails alone with its line; the master's frames go on for 10 s
// after it; it makes a 200 KB string and loads 1 MB meanwhile; after the
// child is unloaded and collected (the master's own data let go), the
// heap's free memory is within 5% of what it was before the child came.
TEST_P(HeapReserveProgram, AScriptThatFillsTheHeapStopsAloneAndTheMasterPlaysOn) {
  const HeapCase& c = GetParam();
  const bool child = c.runner == Runner::kChild;
  httptest::LocalHttpServer site, other;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(other.Start());
  site.SetResponse("/one.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                      "a=" + std::string(1000000, 'x'), true));
  const std::string child_url = "http://localhost:" + std::to_string(other.port()) + "/child.swf";
  const std::string the_case = std::string("trace(\"case start\");\n") + c.script +
                               "trace(\"case done \" + typeof s + \" \" + s.length);\n";
  // The child lets the master read how far it got.
  other.SetResponse("/child.swf", SwfAnswer(ScriptedMovie(
                                      {"System.security.allowDomain(\"127.0.0.1\");\n" + the_case,
                                       "ran = 1;\nthis.stop();\n"})));
  // Phases: 0 measures the heap before; 1 runs the case (the child's, in
  // its level, or the master's own in this handler) and waits until it
  // has run (the child's second frame); 2 makes the string and the load
  // and counts frames for 10 s; 3 lets go of everything, collects and
  // measures again.
  std::string master =
      "n = 0;\nphase = 0;\nfscommand2(\"GC\");\n"
      "clock = function () { var d = new Date(); return d.getTime(); };\n"
      "onEnterFrame = function () {\n"
      "  n = n + 1;\n"
      "  if (phase == 0) { if (n == 40) {\n"
      "    phase = 1;\n    at = n;\n"
      "    trace(\"before measured\");\n";
  if (child) master += "    loadMovieNum(\"" + child_url + "\", 1);\n";
  master += "  } }\n";
  if (!child) master += "  if (phase == 1) { if (n == at + 1) {\n" + the_case + "  } }\n";
  master +=
      "  if (phase == 1) {\n"
      "    if (" + std::string(child ? "_level1.ran == 1" : "n == at + 3") + ") {\n"
      "      phase = 2;\n      t0 = clock();\n      n0 = n;\n";
  // The master's own case leaves what it kept to the collector: the margin
  // is for the player's own work, the master's string and load need more.
  if (!child) master += "      s = undefined;\n      keep = undefined;\n";
  master +=
      "      chunk = \"0123456789012345678901234567890123456789012345678901234567890123456789"
      "012345678901234567890123456789\";\n"
      "      m = chunk;\n      j = 0;\n      while (j < 11) { m = m + m; j = j + 1; }\n"
      "      trace(\"master string \" + m.length);\n"
      "      one = new LoadVars();\n"
      "      one.onLoad = function (ok) { trace(\"master load \" + ok + \" \" + this.a.length); _root.loaded = 1; };\n"
      "      one.load(\"" + site.Url("/one.txt") + "\");\n"
      "    }\n"
      "  }\n"
      "  if (phase == 2) { if (loaded == 1) { if (clock() - t0 > 10000) {\n"
      "    trace(\"master frames in 10 s \" + (n - n0));\n"
      "    phase = 3;\n    at = n;\n    m = undefined;\n    one = undefined;\n    chunk = undefined;\n";
  if (child) master += "    unloadMovieNum(1);\n";
  master +=
      "  } } }\n"
      "  if (phase == 3) {\n"
      "    if (n == at + 5) fscommand2(\"GC\");\n"
      "    if (n == at + 40) { phase = 4; trace(\"after measured\"); }\n"
      "  }\n"
      "};\n"
      "trace(\"master ready\");\n";
  site.SetResponse("/master.swf", SwfAnswer(ScriptedMovie({master})));

  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                            site.Url("/master.swf")}));
  // The case: stopped with its line naming the movie, or done whole.
  const std::string movie_url = child ? child_url : site.Url("/master.swf");
  const std::string stopped =
      "out of memory in the script of " + movie_url + ": the script stops, the player plays on\n";
  // The master's own case: what ARCHITECTURE.md says of it is all it
  // shows. A script that runs out never ends the player; the master's
  // own code may find no room until what it kept goes, so the player's
  // main loop touching its heartbeat file after the stop (every 15 s,
  // whatever the machine's clock reads) tells that it played on.
  const Strings waits = child ? Strings{"TRACE: master ready\n", "TRACE: case start\n",
                                        "TRACE: master frames in 10 s ", "TRACE: after measured\n"}
                              : Strings{"TRACE: master ready\n", "TRACE: case start\n", stopped};
  for (const std::string& text : waits)
    ASSERT_TRUE(player.WaitForOutput(text, 60000, true)) << "no " << text << "\n" << player.Err();
  const std::string heartbeat = "ClientObject::HeartBeat(";
  if (!child)
    ASSERT_TRUE(player.WaitForOutputAfter(stopped, heartbeat, 60000, true))
        << "no heartbeat after the stop\n" << player.Err();
  EXPECT_TRUE(player.running()) << "the player ended\n" << player.Err();
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(20000));
  site.Stop();
  other.Stop();
  const std::string err = player.Err();
  EXPECT_EQ(player.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("Terminating player"), std::string::npos) << err;
  if (c.runs_out) {
    EXPECT_NE(err.find(stopped), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: case done "), std::string::npos) << err;
  } else {
    EXPECT_EQ(err.find("out of memory"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: case done string 65536\n"), std::string::npos) << err;
  }
  if (!child) return;

  // The master played on: frames for 10 s after the case (at least one a
  // second, however busy the machine), its string and its load whole.
  const size_t frames_at = err.find("TRACE: master frames in 10 s ");
  ASSERT_NE(frames_at, std::string::npos) << err;
  const long frames = std::atol(err.c_str() + frames_at + std::string("TRACE: master frames in 10 s ").size());
  EXPECT_GE(frames, 10) << err;
  EXPECT_NE(err.find("TRACE: master string 204800\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: master load true 1000000\n"), std::string::npos) << err;

  // What went came back: the free memory after the last collection before
  // each measure.
  const long long before = swftest::HeapFreeBefore(err, err.find("TRACE: before measured\n"));
  const long long after = swftest::HeapFreeBefore(err, err.find("TRACE: after measured\n"));
  std::printf("%s: heap free %lld bytes before, %lld after\n", c.name, before, after);
  ASSERT_GT(before, 0) << err;
  ASSERT_GT(after, 0) << err;
  EXPECT_GE(after * 100, before * 95) << "before " << before << ", after " << after;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapReserveProgram, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
