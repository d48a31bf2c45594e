// A loaded movie's ScriptLimits tag holds its own code and never the
// master's, as the player program plays a device file under /usr/widgets
// that counts its frames, with two web children from a server on
// 127.0.0.1: one whose tag gives a call depth of 1, one whose tag gives a
// time-out of 1 s.
// - The first child's first call stops its script alone, with its line;
//   the second child's endless loop is stopped by its own time-out (not by
//   the share of the frames a web child has without one, 5 s of its own
//   time), with its line.
// - The master's 5-deep calls run whole before and after, and so does its
//   1.5-s frame script; it counts on, and the player ends as asked, with
//   no fatal error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scriptlimitsprogram {

using Strings = std::vector<std::string>;

httptest::Response MovieAnswer(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Waits until the player's standard error holds every text, within 60 s in
// all; false when one never came.
bool WaitForAll(ChildProgram& player, const Strings& texts) {
  for (int waited = 0; waited < 60000; waited += 20) {
    const std::string err = player.Err();
    if (std::all_of(texts.begin(), texts.end(),
                    [&](const std::string& text) { return err.find(text) != std::string::npos; }))
      return true;
    usleep(20 * 1000);
  }
  return false;
}

// Waits until the master has counted three more tens of frames after the
// last of the texts; false when it stopped.
bool MasterCountsOnAfter(ChildProgram& player, const Strings& texts) {
  const std::string err = player.Err();
  size_t from = 0;
  for (const std::string& text : texts) {
    const size_t at = err.find(text);
    if (at != std::string::npos) from = std::max(from, at + text.size());
  }
  for (int waited = 0; waited < 60000; waited += 20) {
    if (Count(player.Err().substr(from), "TRACE: master frame ") >= 3) return true;
    usleep(20 * 1000);
  }
  return false;
}

class ScriptLimitsProgram : public ProgramTest {};

TEST_F(ScriptLimitsProgram, AChildsTagHoldsItsOwnCodeAndTheMastersDeepCallsAndLongScriptRunWhole) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string depth_url = server.Url("/depth.swf");
  const std::string time_url = server.Url("/time.swf");
  server.SetResponse("/depth.swf", MovieAnswer(swftest::ScriptMovie::Frames(
                                                   {"childUp = true;\ntrace(\"depth child up\");\n"
                                                    "f = function (x) { return x; };\n"
                                                    "trace(\"depth child after \" + f(1));\n",
                                                    "trace(\"depth child frame 2\");\n"})
                                                   .Limits(1, 15)
                                                   .Rate(20)
                                                   .Text()));
  server.SetResponse("/time.swf", MovieAnswer(swftest::ScriptMovie::Frames(
                                                  {"childUp = true;\ntrace(\"time child up\");\n"
                                                   "n = 0;\nwhile (true) { n = n + 1; }\n"})
                                                  .Limits(256, 1)
                                                  .Rate(20)
                                                  .Text()));
  // The master counts its frames; once both children are up, every tenth
  // frame makes a 5-deep call, and the 20th frame after runs 1.5 s.
  const std::string master =
      "var frames = 0;\nvar up = 0;\n"
      "down = function (d) { if (d < 5) { return down(d + 1); } return d; };\n"
      "this.onEnterFrame = function () {\n"
      "  frames = frames + 1;\n"
      "  if (frames % 10 == 0) {\n"
      "    trace(\"master frame \" + frames);\n"
      "    if (up > 0) { trace(\"master depth \" + down(1)); }\n"
      "  }\n"
      "  if (up == 0 && _level1.childUp && _level2.childUp) { up = frames; trace(\"master sees both\"); }\n"
      "  if (up > 0 && frames == up + 20) {\n"
      "    var t0 = getTimer();\n"
      "    while (getTimer() - t0 < 1500) {}\n"
      "    trace(\"master long script done\");\n"
      "  }\n"
      "};\n"
      "loadMovieNum(\"" + depth_url + "\", 1);\n"
      "loadMovieNum(\"" + time_url + "\", 2);\n";
  RootedPlayer player(root_, "limits");
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"),
                             swftest::ScriptMovie::Frames({master})
                                 .Rate(20)
                                 .End(swftest::ScriptMovie::Ending::kNone)
                                 .Text()));
  ASSERT_TRUE(player.Start("/usr/widgets/master.swf"));
  ChildProgram& program = player.child();
  const std::string depth_line = "PlatformPlayer::ReportError() - the script of " + depth_url +
                                 " called deeper than its movie's ScriptLimits tag allows: the script stops for "
                                 "good, the player plays on\n";
  const std::string time_line = "PlatformPlayer::ReportError() - the script of " + time_url +
                                " ran longer than its movie's ScriptLimits tag allows: the script stops for good, "
                                "the player plays on\n";
  const Strings awaited = {"TRACE: master sees both\n", depth_line, time_line, "TRACE: master long script done\n"};
  EXPECT_TRUE(WaitForAll(program, awaited)) << program.Err();
  EXPECT_TRUE(MasterCountsOnAfter(program, awaited)) << "the master stopped counting\n" << program.Err();
  EXPECT_TRUE(program.running()) << program.Err();
  EXPECT_TRUE(program.Signal(SIGTERM));
  EXPECT_TRUE(program.Wait(20000));
  server.Stop();
  const std::string err = program.Err();
  EXPECT_EQ(program.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  EXPECT_EQ(Count(err, "stack overflow"), 0u) << err;
  // Each child is held to its own tag, once; nothing more of it runs.
  EXPECT_EQ(LinesWith(err, "called deeper than its movie's ScriptLimits tag allows"), 1u) << err;
  EXPECT_EQ(LinesWith(err, "ran longer than its movie's ScriptLimits tag allows"), 1u) << err;
  EXPECT_EQ(Count(err, "TRACE: depth child after"), 0u) << err;
  EXPECT_EQ(Count(err, "TRACE: depth child frame 2"), 0u) << err;
  EXPECT_EQ(Count(err, "past its share of the frames"), 0u) << "the time child ran to its share's limit\n" << err;
  // The master's calls ran whole after both stops.
  const size_t last_stop = std::max(err.find(depth_line), err.find(time_line));
  EXPECT_GE(Count(err.substr(last_stop), "TRACE: master depth 5\n"), 2u) << err;
  EXPECT_EQ(Count(err, "TRACE: master depth "), Count(err, "TRACE: master depth 5\n")) << err;
}

}  // namespace scriptlimitsprogram
