// A stop of a movie's script is the stop of the movie whose code ran, and
// of nothing else, as the player program plays a device file under
// /usr/widgets that counts its frames:
// - the master calls a function of a web child in _level1 that spins for
//   3 s (the child idle, or with a run of its own waiting aside): the child
//   is stopped after 1 s with its line, and the call gives the master
//   undefined; the master's code after the call runs (a trace, a file it
//   writes), a second call answers undefined at once, and the master plays
//   on;
// - a web library's init actions that loop for ever or branch out of their
//   block are stopped with a line that names the library's URL, never its
//   importer's, and the master plays on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace stoppedcall {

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

// The master's frame counter: each tenth frame traces "master frame <n>".
const char kFrameCounter[] =
    "var frames = 0;\n"
    "this.onEnterFrame = function () {\n"
    "  frames = frames + 1;\n"
    "  if (frames % 10 == 0) trace(\"master frame \" + frames);\n"
    "  if (this.onFrame) this.onFrame();\n"
    "};\n";

ChildProgram& StartPlayer(RootedPlayer* player) {
  EXPECT_TRUE(player->Start("/usr/widgets/master.swf"));
  return player->child();
}

// ---- A call into a spinning child ----

struct CallCase {
  const char* name;
  // What the child does after it defines hspin in its first frame.
  const char* child_after;
};

class StoppedCallProgram : public ProgramTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(StoppedCallProgram, TheMastersCallIntoASpinningChildGivesUndefinedAndTheMastersCodeGoesOn) {
  const CallCase& c = GetParam();
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string child_url = "http://localhost:" + std::to_string(server.port()) + "/child.swf";
  server.SetResponse("/child.swf",
                     MovieAnswer(swftest::ScriptMovie::Frames(
                                     {std::string("hspin = function () {\n"
                                                  "  trace(\"child spin\");\n"
                                                  "  var t = getTimer();\n"
                                                  "  while (getTimer() - t < 3000) {}\n"
                                                  "  trace(\"child spin end\");\n"
                                                  "  return 1;\n"
                                                  "};\n"
                                                  "this.onEnterFrame = function () { trace(\"child tick\"); };\n"
                                                  "trace(\"child ready\");\n") +
                                          c.child_after})
                                     .Rate(20)
                                     .Text()));
  // Five frames after the child's function is there, the master calls it
  // twice, writing a file of its own between the calls.
  const std::string master =
      std::string(kFrameCounter) +
      "var phase = 0;\n"
      "this.onFrame = function () {\n"
      "  if (phase == 0 && typeof _level1.hspin == \"function\") { phase = 1; seen = frames; }\n"
      "  if (phase == 1 && frames - seen >= 5) {\n"
      "    phase = 2;\n"
      "    trace(\"M before call\");\n"
      "    r = _level1.hspin();\n"
      "    ASnative(5,51)(\"/tmp/m_after_spin\", \"x\");\n"
      "    trace(\"M after call \" + typeof r);\n"
      "    var t = getTimer();\n"
      "    r = _level1.hspin();\n"
      "    trace(\"M second call \" + typeof r + \" in \" + (getTimer() - t));\n"
      "  }\n"
      "};\n"
      "loadMovieNum(\"" + child_url + "\", 1);\n";
  RootedPlayer player(root_, c.name);
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"),
                             swftest::ScriptMovie::Frames({master})
                                 .Rate(20)
                                 .End(swftest::ScriptMovie::Ending::kNone)
                                 .Text()));
  ChildProgram& program = StartPlayer(&player);
  const std::string stop_line = "PlatformPlayer::ReportError() - the script of " + child_url +
                                " is stuck: it ran 1000 ms where it could not wait aside, it stops for good, "
                                "the player plays on\n";
  const Strings awaited = {"TRACE: child ready\n", "TRACE: M before call\n", stop_line,
                           "TRACE: M after call undefined\n", "TRACE: M second call undefined in "};
  EXPECT_TRUE(WaitForAll(program, awaited)) << program.Err();
  EXPECT_TRUE(MasterCountsOnAfter(program, awaited)) << "the master stopped counting\n" << program.Err();
  EXPECT_TRUE(program.running()) << program.Err();
  EXPECT_TRUE(program.Signal(SIGTERM));
  EXPECT_TRUE(program.Wait(20000));
  server.Stop();
  const std::string err = program.Err();
  EXPECT_EQ(program.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  // The order: the call, the child's stop, then the master's code after it.
  const size_t stopped_at = err.find(stop_line);
  ASSERT_NE(stopped_at, std::string::npos) << err;
  EXPECT_LT(err.find("TRACE: M before call\n"), stopped_at) << err;
  const size_t after_at = err.find("TRACE: M after call undefined\n");
  ASSERT_NE(after_at, std::string::npos) << err;
  EXPECT_GT(after_at, stopped_at) << err;
  EXPECT_EQ(LinesWith(err, stop_line.substr(0, stop_line.size() - 1)), 1u) << err;
  // The child's own loop had started, and was waiting aside, when the master called.
  if (*c.child_after) EXPECT_LT(err.find("TRACE: child loop\n"), err.find("TRACE: M before call\n")) << err;
  EXPECT_EQ(Count(err, "TRACE: child spin\n"), 1u) << "the stopped child's function ran again\n" << err;
  EXPECT_EQ(Count(err, "TRACE: child spin end"), 0u) << err;
  EXPECT_EQ(Count(err, "TRACE: child loop end"), 0u) << "the child's run waiting aside went on\n" << err;
  EXPECT_EQ(Count(err.substr(stopped_at), "TRACE: child tick"), 0u) << "the child's script ran on\n" << err;
  EXPECT_EQ(ReadWholeFile(player.Path("/tmp/m_after_spin")), "x") << "the master's file was not written";
  // The second call answered at once: the child's script runs no more.
  const std::string second = "TRACE: M second call undefined in ";
  const size_t second_at = err.find(second);
  ASSERT_NE(second_at, std::string::npos) << err;
  EXPECT_LT(std::atol(err.c_str() + second_at + second.size()), 500) << err;
}

const CallCase kCallCases[] = {
    {"IdleChild", ""},
    // The child's own loop of 4 s waits aside for its share of each frame
    // when the master calls.
    {"ChildWithARunWaitingAside",
     "trace(\"child loop\");\nvar t0 = getTimer();\nwhile (getTimer() - t0 < 4000) {}\ntrace(\"child loop end\");\n"},
};

std::string CallCaseName(const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, StoppedCallProgram, ::testing::ValuesIn(kCallCases), CallCaseName);

// ---- A stopped call inside try, catch and finally ----

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error << "\n" << script;
}


// Code compilers write ends a try block with a jump past its catch block;
// code may also leave it out.
struct TryCase {
  const char* name;
  bool jump_past_catch;
};

class StoppedCallInTry : public ProgramTest, public ::testing::WithParamInterface<TryCase> {};

// try { r = <call>; trace("M in try " + typeof r); } catch (e) { trace("M caught " + e); }
// finally { trace("M finally <tag>"); } trace("M after <tag>");
void TryCallCatchFinally(swftest::Actions* a, const std::string& call, const std::string& tag, bool jump) {
  const swftest::Label past_catch = a->NewLabel();
  a->BeginTry("e");
  Script(a, "r = " + call + ";\ntrace(\"M in try \" + typeof r);\n");
  if (jump) a->Jump(past_catch);
  a->Catch();
  Script(a, "trace(\"M caught \" + e);\n");
  a->Finally();
  a->Bind(past_catch);
  Script(a, "trace(\"M finally " + tag + "\");\n");
  a->EndTry();
  Script(a, "trace(\"M after " + tag + "\");\n");
}

// The master's frame code calls a child's function that throws (its catch
// block runs), then one that spins for ever: the spinning child is stopped,
// and the stop leaves the master no throw: no catch block runs, the finally
// block runs once and the code after the statement runs; the master counts
// on.
TEST_P(StoppedCallInTry, AStoppedCallRunsNoCatchBlockAndItsFinallyBlockOnce) {
  const TryCase& c = GetParam();
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string child_url = server.Url("/child.swf");
  // The child's hthrow throws "boom"; its hspin spins for ever.
  swftest::Movie child(8);
  child.SetFrameRate(20);
  swftest::Actions& child_code = child.DoAction();
  child_code.DefineFunction("hthrow", {}, [](swftest::Actions& b) { b.Push("boom").Throw(); });
  Script(&child_code, "hspin = function () {\n  trace(\"child spin\");\n  while (true) {}\n};\ntrace(\"child ready\");\n");
  child.ShowFrame();
  server.SetResponse("/child.swf", MovieAnswer(child.FinishText()));
  swftest::Movie master(8);
  master.SetFrameRate(20);
  Script(&master.DoAction(), std::string(kFrameCounter) + "var phase = 0;\nloadMovieNum(\"" + child_url + "\", 1);\n");
  master.ShowFrame();
  // Frame 2, played again and again: once the child is there, the calls.
  swftest::Actions& calls = master.DoAction();
  Script(&calls, "go = phase == 0 && typeof _level1.hspin == \"function\";\n");
  const swftest::Label skip = calls.NewLabel();
  calls.Push("go").GetVariable().Not().If(skip);
  Script(&calls, "phase = 1;\ntrace(\"M before calls\");\n");
  TryCallCatchFinally(&calls, "_level1.hthrow()", "throw", c.jump_past_catch);
  TryCallCatchFinally(&calls, "_level1.hspin()", "spin", c.jump_past_catch);
  calls.Bind(skip);
  master.ShowFrame();
  master.DoAction().GotoFrame(1).Play();
  master.ShowFrame();
  RootedPlayer player(root_, c.name);
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"), master.FinishText()));
  ChildProgram& program = StartPlayer(&player);
  const std::string stop_line = "PlatformPlayer::ReportError() - the script of " + child_url +
                                " is stuck: it ran 1000 ms where it could not wait aside, it stops for good, "
                                "the player plays on\n";
  const Strings awaited = {"TRACE: child ready\n", "TRACE: M before calls\n", stop_line, "TRACE: M after spin\n"};
  EXPECT_TRUE(WaitForAll(program, awaited)) << program.Err();
  EXPECT_TRUE(MasterCountsOnAfter(program, awaited)) << "the master stopped counting\n" << program.Err();
  EXPECT_TRUE(program.Signal(SIGTERM));
  EXPECT_TRUE(program.Wait(20000));
  server.Stop();
  const std::string err = program.Err();
  EXPECT_EQ(program.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  // The throw: caught, then finally, then the code after.
  const Strings thrown = {"TRACE: M before calls\n", "TRACE: M caught boom\n",
                          "TRACE: M finally throw\n", "TRACE: M after throw\n", "TRACE: child spin\n"};
  size_t at = 0;
  for (const std::string& line : thrown) {
    const size_t found = err.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " (in order)\n" << err;
    at = found + line.size();
  }
  // The stop: the rest of the try block, no catch, finally once, then the
  // code after.
  const size_t stopped_at = err.find(stop_line, at);
  ASSERT_NE(stopped_at, std::string::npos) << err;
  EXPECT_EQ(Count(err.substr(0, stopped_at), "TRACE: M in try "), 0u) << "code after the throw ran\n" << err;
  const std::string after_stop = err.substr(stopped_at);
  const size_t in_try = after_stop.find("TRACE: M in try undefined\n");
  const size_t finally_at = after_stop.find("TRACE: M finally spin\n");
  const size_t after_at = after_stop.find("TRACE: M after spin\n");
  ASSERT_NE(in_try, std::string::npos) << err;
  ASSERT_NE(finally_at, std::string::npos) << err;
  ASSERT_NE(after_at, std::string::npos) << err;
  EXPECT_LT(in_try, finally_at) << err;
  EXPECT_LT(finally_at, after_at) << err;
  EXPECT_EQ(Count(err, "TRACE: M caught "), 1u) << "a catch block ran for the stop\n" << err;
  EXPECT_EQ(Count(err, "TRACE: M finally spin\n"), 1u) << err;
  EXPECT_EQ(Count(err, "TRACE: M after spin\n"), 1u) << err;
  EXPECT_EQ(Count(err, "TRACE: M before calls\n"), 1u) << err;
}

const TryCase kTryCases[] = {{"JumpPastCatch", true}, {"CatchRightAfterTry", false}};

std::string TryCaseName(const ::testing::TestParamInfo<TryCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, StoppedCallInTry, ::testing::ValuesIn(kTryCases), TryCaseName);

// ---- A library's init actions ----

// A SWF 8 library: sprite 1 exported as `symbol`, whose init actions trace
// "<tag> init" and then do what `fault` writes; its sprite's frame traces
// "<tag> frame".
std::string FaultyLibrary(const std::string& tag, const std::string& symbol,
                          const std::function<void(swftest::Actions*)>& fault) {
  swftest::Movie movie(8);
  swftest::Sprite& sprite = movie.DefineSprite(1);
  Script(&sprite.DoAction(), "trace(\"" + tag + " frame\");\n");
  sprite.ShowFrame();
  movie.ExportAssets({{1, symbol}});
  swftest::Actions& init = movie.DoInitAction(1);
  Script(&init, "trace(\"" + tag + " init\");\n");
  fault(&init);
  movie.ShowFrame();
  return movie.FinishText();
}

class LibraryStopProgram : public ProgramTest {};

// The device's movie imports a symbol from each of two web libraries: one
// whose init actions loop for ever, one whose init actions branch 30000
// bytes past their block. Each library is stopped with a line naming its
// own URL; no line names the master, whose frames go on.
TEST_F(LibraryStopProgram, ALibrarysStuckOrCorruptInitCodeIsNamedByItsOwnUrl) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string stuck_url = server.Url("/libstuck.swf");
  const std::string bad_url = server.Url("/libbad.swf");
  server.SetResponse("/libstuck.swf", MovieAnswer(FaultyLibrary("stuck", "Stuck", [](swftest::Actions* a) {
                       Script(a, "while (true) {}\ntrace(\"stuck init end\");\n");
                     })));
  server.SetResponse("/libbad.swf", MovieAnswer(FaultyLibrary("bad", "Bad", [](swftest::Actions* a) {
                       a->JumpOffset(30000);
                       Script(a, "trace(\"bad init end\");\n");
                     })));
  swftest::Movie master(8);
  master.ImportAssets2(stuck_url, {{10, "Stuck"}});
  master.ImportAssets2(bad_url, {{11, "Bad"}});
  master.PlaceObject2(10, 10).SetName("stuck");
  master.PlaceObject2(11, 11).SetName("bad");
  swftest::Actions& a = master.DoAction();
  Script(&a, std::string(kFrameCounter) + "trace(\"master ready\");\n");
  a.Stop();
  master.ShowFrame();
  RootedPlayer player(root_, "library");
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"), master.FinishText()));
  ChildProgram& program = StartPlayer(&player);
  const std::string stuck_line = "PlatformPlayer::ReportError() - the script of " + stuck_url + " is stuck: ";
  const std::string bad_line =
      "PlatformPlayer::ReportError() - corrupt code in the script of " + bad_url + ": the script stops for good";
  const Strings awaited = {"TRACE: master ready\n", "TRACE: stuck init\n", "TRACE: bad init\n", stuck_line,
                           bad_line};
  EXPECT_TRUE(WaitForAll(program, awaited)) << program.Err();
  EXPECT_TRUE(MasterCountsOnAfter(program, awaited)) << "the master stopped counting\n" << program.Err();
  EXPECT_TRUE(program.Signal(SIGTERM));
  EXPECT_TRUE(program.Wait(20000));
  server.Stop();
  const std::string err = program.Err();
  EXPECT_EQ(program.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  EXPECT_EQ(Count(err, "script of file:///usr/widgets/master.swf"), 0u) << "the importer was blamed\n" << err;
  EXPECT_EQ(LinesWith(err, stuck_line), 1u) << err;
  EXPECT_EQ(LinesWith(err, bad_line), 1u) << err;
  EXPECT_EQ(Count(err, "TRACE: stuck init end"), 0u) << err;
  EXPECT_EQ(Count(err, "TRACE: bad init end"), 0u) << err;
  // The stop is the library's movie's: its sprite's frame code, queued
  // behind its init actions, never runs.
  EXPECT_EQ(Count(err, "TRACE: stuck frame"), 0u) << err;
  EXPECT_EQ(Count(err, "TRACE: bad frame"), 0u) << err;
}

}  // namespace stoppedcall
