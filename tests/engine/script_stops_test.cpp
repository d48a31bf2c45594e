// A movie without device trust never ends or freezes the player, end to end
// in the engine driver on its test clock: the host's own movie (the master,
// http://a.example/) loads a child of another site (http://b.example/) into
// _level1.
// - The child's endless loop (in its frame, or in a handler the player
//   calls) is suspended at its share of each frame (the master's interval,
//   83 ms, less the master's own work, which takes none of the test clock)
//   and stopped for good after 5 s of its own time, with one line; a loop
//   the child cannot wait aside from (a comparison of a sort) is stopped
//   after 1 s of it; a trusted function the child keeps busy is the
//   child's time. A native the child runs gives up past that 1 s. The
//   master's frames go on, and the host is told only through the frame's
//   status.
// - While the child's suspended run waits aside for its next share, the
//   master's blocks run in every frame, in their order, the child's wait
//   behind its run, and the master's own 10 s suspension goes on first;
//   the run keeps its registers, operand stack and locals through the
//   collector, and goes when its movie is unloaded or the player goes. Two
//   such children share one share of the frame.
// - The child's endless recursion stops its script alone, for good; the
//   master's own ends the player (the host hears the stack error).
// - The master's own loop keeps the long limits: suspended after 10 s and
//   resumed with its registers in the next frame, and reported stuck (the
//   error that ends the player) only in the 201st frame of it.
// - Under the heap's reserve, a split stopped for memory ends at its next
//   allocation, asking the host nothing more.
// - What ends the child's running code at once (corrupt code, a prototype
//   chain past its bound) stops its script alone; the master's frames go
//   on.
// The clock moves one frame interval a step, and inside each Date the
// scripts make (the host's GetCurrentTime), so the loops spend test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/platform_player.h"
#include "player/runtime/engine_error_report.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scriptstops {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

constexpr char kMasterUrl[] = "http://a.example/master.swf";
constexpr char kChildUrl[] = "http://b.example/child.swf";
// The frame code of a step whose script was suspended (with or without an
// error reported in the frame).
constexpr uint16_t kScriptInterrupted = 12;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The line that says the child's script ran past its allowance and stops.
std::string ChildStuckLine() {
  return std::string("PlatformPlayer::ReportError() - the script of ") + kChildUrl +
         " is stuck: it ran past its share of the frames for 5000 ms, it stops for good, the player plays on";
}

// The line that says the child's code ran 1 s where it could not wait aside.
std::string ChildUnyieldingLine() {
  return std::string("PlatformPlayer::ReportError() - the script of ") + kChildUrl +
         " is stuck: it ran 1000 ms where it could not wait aside, it stops for good, the player plays on";
}

bool Has(const Strings& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// A driver whose host's movie is the master, with error lines (or the
// levels of log_mask) in its log; each call of the host function (by
// default GetCurrentTime, each Date the scripts make) moves the clock on by
// ms.
std::unique_ptr<EngineDriver> MakeDriver(uint32_t ms, const std::string& slow_call = "GetCurrentTime",
                                         uint32_t log_mask = 1) {
  DriverOptions options;
  options.movie_url = kMasterUrl;
  options.log_mask = log_mask;
  auto driver = std::make_unique<EngineDriver>(options);
  EngineDriver* d = driver.get();
  driver->system_host().on_call = [d, ms, slow_call](const std::string& name, ZQ_Object*) {
    if (name == slow_call) d->AdvanceClock(ms);
  };
  return driver;
}

// The master: lets the child in, loads it (when given) and traces each frame.
std::vector<uint8_t> MasterMovie(const std::string& opening, bool load_child) {
  std::string first = "System.security.allowDomain(\"b.example\");\n" + opening;
  if (load_child) first += "loadMovieNum(\"" + std::string(kChildUrl) + "\", 1);\n";
  first += "onEnterFrame = function () { trace(\"master frame\"); };\n";
  return swftest::ScriptMovie::Frames({first}).End(swftest::ScriptMovie::Ending::kNone).Finish();
}

// One step with the child's movie served; what it showed.
struct StepSeen {
  uint16_t status = 0;
  Strings traces;
  std::string log;
};

StepSeen StepServing(EngineDriver* driver, const std::vector<uint8_t>& child) {
  driver->ServeStreams({{kChildUrl, child}});
  StepSeen seen;
  seen.status = driver->Step();
  seen.log = driver->TakeLog();
  seen.traces = swftest::TraceLines(seen.log);
  return seen;
}

// ---- The child's loops: a share of each frame, then stopped ----

struct LoopCase {
  const char* name;
  const char* master_opening;
  const char* child_script;
  // Whether the loop's run can be suspended: then it has its share in each
  // frame and is stopped in about the 50th to 60th (5 s in shares of 83 to
  // 108 ms: 83, and what the last check's 250 actions took); a nested run
  // is stopped after 1 s of it in the frame it started in (1).
  bool suspended;
  int stop_frame;
};

TEST(ScriptStops, AChildsEndlessLoopHasItsShareOfEachFrameAndStopsForGood) {
  const LoopCase cases[] = {
      {"a loop in the child's frame", "", "while (true) { d = new Date(); }\n", true, 0},
      // A handler the player calls runs in the event's run.
      {"a loop in the child's onEnterFrame", "",
       "onEnterFrame = function () { while (true) { d = new Date(); } };\n", true, 0},
      // The master's own function, kept busy by the child: the child's time.
      {"a trusted function the child calls", "spin = function () { while (true) { d = new Date(); } };\n",
       "_level0.spin();\n", true, 0},
      // The same handed to a native (a sort's comparison): nested.
      {"a trusted function a native calls for the child",
       "spin = function (a, b) { while (true) { d = new Date(); } return 0; };\n",
       "a = [3, 1, 2];\na.sort(_level0.spin);\n", false, 1},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each Date the loop makes takes 1 ms.
    std::unique_ptr<EngineDriver> driver = MakeDriver(1);
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(MasterMovie(c.master_opening, true)));
    const std::vector<uint8_t> child =
        swftest::ScriptMovie::Frames({std::string("trace(\"child start\");\n") + c.child_script,
                                      "trace(\"child frame 2\");\n"})
            .Finish();
    const std::string stopped = c.suspended ? ChildStuckLine() : ChildUnyieldingLine();
    const int own_ms = c.suspended ? 5000 : 1000;
    StepSeen seen;
    int dates_before = 0;
    for (int step = 0; step < 20 && !Has(seen.traces, "child start"); ++step) {
      dates_before = driver->system_host().Count("GetCurrentTime");
      seen = StepServing(driver.get(), child);
    }
    ASSERT_TRUE(Has(seen.traces, "child start")) << "the child never started";
    // From the frame the child started in: suspended at the child's share
    // (83 ms: the frame's interval, the master's work taking none of the
    // test clock) until the stop, its run set aside: no frame is left
    // waiting on it, and the master's frame runs in each.
    int frame = 1;
    int suspended = 0;
    for (; frame < 80 && seen.log.find(stopped) == std::string::npos; ++frame) {
      if ((seen.status & 15) == kScriptInterrupted) ++suspended;
      EXPECT_TRUE(Has(seen.traces, "master frame")) << "frame " << frame;
      seen = StepServing(driver.get(), child);
    }
    ASSERT_NE(seen.log.find(stopped), std::string::npos);
    // The child's time until the stop: its allowance (or the 1 s without
    // waiting aside), and one check's actions (25 ms) past each share at
    // most.
    const int dates = driver->system_host().Count("GetCurrentTime") - dates_before;
    std::printf("%s: stopped in frame %d after %d ms of the child's\n", c.name, frame, dates);
    EXPECT_GE(dates, own_ms);
    EXPECT_LE(dates, own_ms + 25 * frame + 25);
    if (c.suspended) {
      EXPECT_GE(frame, 5000 / (83 + 25));
      EXPECT_LE(frame, 5000 / 83 + 1);
    } else {
      EXPECT_EQ(frame, c.stop_frame);
    }
    EXPECT_EQ(suspended, 0);
    // The host hears of it in the frame's status (an error), not as the
    // error that would end the player.
    EXPECT_TRUE(seen.status & 2) << seen.status;
    EXPECT_TRUE(driver->host().errors.empty());
    // The master plays on; the child's script runs no more.
    std::string after = seen.log;
    int master_frames = 0;
    for (int i = 0; i < 5; ++i) {
      const StepSeen next = StepServing(driver.get(), child);
      after += next.log;
      for (const std::string& t : next.traces) master_frames += t == "master frame";
      EXPECT_NE(next.status & 15, kScriptInterrupted);
    }
    EXPECT_GE(master_frames, 5);
    EXPECT_EQ(Count(after, stopped), 1u);
    EXPECT_EQ(Count(after, "child frame 2"), 0u);
    EXPECT_TRUE(driver->host().errors.empty());
  }
}

// The master's frames around the child's: each frame its onEnterFrame
// counts and traces "master enter <n>", then its looping frame's actions
// trace "master frame <n>".
std::string MasterSetup(const std::string& on_enter_frame_more) {
  return "System.security.allowDomain(\"b.example\");\nn = 0;\n"
         "loadMovieNum(\"" + std::string(kChildUrl) + "\", 1);\n"
         "onEnterFrame = function () {\n  n = n + 1;\n  trace(\"master enter \" + n);\n" +
         on_enter_frame_more + "};\n";
}

// The master's traces of a step, in their order.
Strings MasterTraces(const Strings& traces) {
  Strings out;
  for (const std::string& t : traces) {
    if (t.compare(0, 7, "master ") == 0) out.push_back(t);
  }
  return out;
}

// While the child's endless loop waits aside for its share, frame after
// frame, the master's onEnterFrame and frame actions run in every frame,
// in their order, as queued; the child is stopped at its allowance, with
// its line, as before. (Its run suspended on the stack kept the master's
// script from running at all until the stop, 5 s.)
TEST(ScriptStops, TheMastersFramesRunInEveryFrameWhileTheChildsLoopWaitsForItsShare) {
  std::unique_ptr<EngineDriver> driver = MakeDriver(1);
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(swftest::ScriptMovie::Looping({MasterSetup(""), "trace(\"master frame \" + n);\n"})
                               .Finish()));
  const std::vector<uint8_t> child =
      swftest::ScriptMovie::Frames({"trace(\"child start\");\nwhile (true) { d = new Date(); }\n",
                                    "trace(\"child frame 2\");\n"})
          .Finish();
  const std::string stopped = ChildStuckLine();
  StepSeen seen;
  int dates_before = 0;
  for (int step = 0; step < 20 && !Has(seen.traces, "child start"); ++step) {
    dates_before = driver->system_host().Count("GetCurrentTime");
    seen = StepServing(driver.get(), child);
  }
  ASSERT_TRUE(Has(seen.traces, "child start")) << "the child never started";
  // The frame the child started in, and each one after it until the stop.
  int frame = 1;
  int last = -1;
  for (;; ++frame) {
    const Strings master = MasterTraces(seen.traces);
    ASSERT_EQ(master.size(), 2u) << "frame " << frame << "\n" << seen.log;
    const int n = std::atoi(master[0].c_str() + std::string("master enter ").size());
    EXPECT_EQ(master, (Strings{"master enter " + std::to_string(n), "master frame " + std::to_string(n)}))
        << "frame " << frame;
    if (last >= 0) EXPECT_EQ(n, last + 1) << "frame " << frame;
    last = n;
    EXPECT_NE(seen.status & 15, kScriptInterrupted) << "frame " << frame;
    if (seen.log.find(stopped) != std::string::npos || frame >= 80) break;
    seen = StepServing(driver.get(), child);
  }
  ASSERT_NE(seen.log.find(stopped), std::string::npos);
  const int dates = driver->system_host().Count("GetCurrentTime") - dates_before;
  std::printf("the child stopped in frame %d after %d ms of its own; the master ran in each of them\n", frame,
              dates);
  // The child's allowance in its shares, as before.
  EXPECT_GE(dates, 5000);
  EXPECT_LE(dates, 5000 + 25 * frame + 25);
  EXPECT_GE(frame, 5000 / 125);
  EXPECT_LE(frame, 5000 / 100 + 1);
  EXPECT_TRUE(seen.status & 2) << seen.status;
  EXPECT_EQ(Count(seen.log, stopped), 1u);
  // The master plays on, and the child's script runs no more.
  std::string after;
  for (int i = 0; i < 3; ++i) {
    const StepSeen next = StepServing(driver.get(), child);
    after += next.log;
    EXPECT_EQ(MasterTraces(next.traces).size(), 2u);
  }
  EXPECT_EQ(Count(after, stopped), 0u);
  EXPECT_EQ(Count(after, "child "), 0u) << after;
  EXPECT_TRUE(driver->host().errors.empty());
}

// Two children of other sites loop for ever, in _level1 and _level2: the
// share of the frame is theirs together, so the master still runs in every
// frame; each is stopped at its own allowance, the second when it has had
// its 5 s too.
TEST(ScriptStops, TwoChildsLoopsShareOneShareAndTheMasterRunsInEveryFrame) {
  constexpr char kSecondUrl[] = "http://c.example/child.swf";
  std::unique_ptr<EngineDriver> driver = MakeDriver(1);
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(swftest::ScriptMovie::Looping(
                               {MasterSetup("") + "loadMovieNum(\"" + kSecondUrl + "\", 2);\n",
                                "trace(\"master frame \" + n);\n"})
                               .Finish()));
  const std::vector<uint8_t> child =
      swftest::ScriptMovie::Frames({"trace(\"child start\");\nwhile (true) { d = new Date(); }\n"}).Finish();
  const std::string stopped = " is stuck: it ran past its share of the frames for 5000 ms, it stops for good";
  std::string log;
  int frames = 0;
  int without_master = 0;
  int interrupted = 0;
  int first_stop = -1;
  for (; frames < 200 && Count(log, stopped) < 2; ++frames) {
    driver->ServeStreams({{kChildUrl, child}, {kSecondUrl, child}});
    const uint16_t status = driver->Step();
    const std::string step_log = driver->TakeLog();
    log += step_log;
    if (first_stop < 0 && Count(log, stopped) > 0) first_stop = frames + 1;
    // From the frame the first child started in.
    if (log.find("child start") == std::string::npos) continue;
    const size_t master = MasterTraces(swftest::TraceLines(step_log)).size();
    EXPECT_EQ(master, 2u) << "frame " << frames << "\n" << step_log;
    without_master += master != 2;
    interrupted += (status & 15) == kScriptInterrupted;
  }
  std::printf("both children stopped after %d frames, the first after %d\n", frames, first_stop);
  EXPECT_EQ(Count(log, "child start"), 2u);
  EXPECT_EQ(Count(log, std::string(kChildUrl) + stopped), 1u) << log;
  EXPECT_EQ(Count(log, std::string(kSecondUrl) + stopped), 1u) << log;
  // Within their allowances in shares of the frames: 5 s each, in shares of
  // about 100 ms.
  EXPECT_LE(frames, 2 * (5000 / 100 + 1) + 10);
  EXPECT_EQ(without_master, 0);
  EXPECT_EQ(interrupted, 0);
  EXPECT_TRUE(driver->host().errors.empty());
}

// A child whose loop ends after a second of the clock, its register set
// before it. While it waits aside, the master's onEnterFrame sends the
// child's timeline to its frame 2 (whose actions wait behind the child's
// run, in its order), and the master's frame runs its own loop of 11 s,
// which is suspended after 10 s as before and goes on first in the next
// frame with its register; then the child goes on with its register, and
// its frame 2 runs after its loop.
TEST(ScriptStops, AChildsRunWaitingAsideKeepsItsRegistersAndOrderUnderTheMastersLongLoop) {
  std::unique_ptr<EngineDriver> driver = MakeDriver(1);
  ASSERT_TRUE(driver->ok());
  swftest::Movie master(8);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&master.DoAction(),
                                   MasterSetup("  if (_level1.t0 != undefined && sent != true) {\n"
                                               "    sent = true;\n    trace(\"master sends\");\n"
                                               "    _level1.gotoAndStop(2);\n  }\n"),
                                   &error))
      << error;
  master.ShowFrame();
  swftest::Actions& loop = master.DoAction();
  loop.Push("kept").StoreRegister(1).Pop();
  ASSERT_TRUE(swftest::WriteScript(&loop,
                                   "trace(\"master frame \" + n);\n"
                                   "if (sent == true && looped != true) {\n  looped = true;\n"
                                   "  trace(\"master loop start\");\n  t1 = getTimer();\n"
                                   "  while (getTimer() - t1 < 11000) { d = new Date(); }\n"
                                   "  trace(\"master loop done\");\n}\n",
                                   &error))
      << error;
  loop.Push("master register ", swftest::Reg{1}).Add2().Trace();
  master.ShowFrame();
  // Back to the loop's frame, every frame.
  master.DoAction().GotoFrame(1).Play();
  master.ShowFrame();
  ASSERT_TRUE(driver->Load(master.Finish()));

  swftest::Movie child(8);
  swftest::Actions& first = child.DoAction();
  first.Push("child kept").StoreRegister(1).Pop();
  ASSERT_TRUE(swftest::WriteScript(&first,
                                   "System.security.allowDomain(\"a.example\");\ntrace(\"child start\");\n"
                                   "t0 = getTimer();\nwhile (getTimer() - t0 < 1000) { d = new Date(); }\n"
                                   "trace(\"child loop done\");\n",
                                   &error))
      << error;
  first.Push("child register ", swftest::Reg{1}).Add2().Trace();
  child.ShowFrame();
  ASSERT_TRUE(swftest::WriteScript(&child.DoAction(), "trace(\"child frame 2\");\nstop();\n", &error)) << error;
  child.ShowFrame();
  const std::vector<uint8_t> child_movie = child.Finish();

  Strings traces;
  int loop_step = -1;
  int step = 0;
  for (; step < 60 && !Has(traces, "child frame 2"); ++step) {
    const StepSeen seen = StepServing(driver.get(), child_movie);
    traces.insert(traces.end(), seen.traces.begin(), seen.traces.end());
    if (Has(seen.traces, "master loop start")) {
      loop_step = step;
      // Suspended after 10 s of the frame, checked every 250 actions.
      EXPECT_EQ(seen.status & 15, kScriptInterrupted);
      EXPECT_FALSE(Has(seen.traces, "master loop done"));
      const uint32_t spent = driver->player()->FrameElapsedMs();
      EXPECT_GT(spent, 10000u);
      EXPECT_LT(spent, 10500u);
    } else if (loop_step >= 0 && step == loop_step + 1) {
      // The master's run goes on first, with its register.
      ASSERT_GE(seen.traces.size(), 2u);
      EXPECT_EQ(seen.traces[0], "master loop done");
      EXPECT_EQ(seen.traces[1], "master register kept");
    } else {
      EXPECT_NE(seen.status & 15, kScriptInterrupted) << "step " << step;
    }
  }
  ASSERT_GE(loop_step, 0) << "the master's loop never ran";
  std::printf("the master's loop ran in step %d; the child's frame 2 in step %d\n", loop_step, step - 1);
  // In this order, each once.
  const Strings order = {"child start",     "master sends",          "master loop start", "master loop done",
                         "child loop done", "child register child kept", "child frame 2"};
  size_t at = 0;
  for (const std::string& line : order) {
    size_t found = at;
    while (found < traces.size() && traces[found] != line) ++found;
    ASSERT_LT(found, traces.size()) << "no \"" << line << "\" after the one before";
    at = found + 1;
    int times = 0;
    for (const std::string& t : traces) times += t == line;
    EXPECT_EQ(times, 1) << line;
  }
  // The child waited aside when the master sent it on, and did not run
  // past its allowance.
  EXPECT_EQ(Count(driver->TakeLog(), "stops for good"), 0u);
  EXPECT_TRUE(driver->host().errors.empty());
}

// The collector runs at every frame while the child's loop waits aside:
// what only the run holds (an object in its register, one on its operand
// stack, one in a local of the function that loops) stays alive, and the
// child reads each after its loop.
TEST(ScriptStops, WhatAChildsRunWaitingAsideHoldsOutlivesTheCollector) {
  std::unique_ptr<EngineDriver> driver = MakeDriver(1);
  ASSERT_TRUE(driver->ok());
  driver->player()->collector().set_stress(true);
  ASSERT_TRUE(driver->Load(swftest::ScriptMovie::Looping({MasterSetup(""), "trace(\"master frame \" + n);\n"})
                               .Finish()));
  swftest::Movie child(8);
  swftest::Actions& a = child.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a,
                                   "o1 = new Object();\no1.v = \"in a register\";\n"
                                   "o2 = new Object();\no2.v = \"on the stack\";\n",
                                   &error))
      << error;
  // Only the run holds them from here on.
  a.Push("o1").GetVariable().StoreRegister(1).Pop();
  a.Push("o2").GetVariable();
  ASSERT_TRUE(swftest::WriteScript(&a,
                                   "delete o1;\ndelete o2;\ntrace(\"child start\");\n"
                                   "spin = function () {\n  var o3 = new Object();\n  o3.v = \"in a local\";\n"
                                   "  var t0 = getTimer();\n  while (getTimer() - t0 < 1000) { d = new Date(); }\n"
                                   "  return o3;\n};\n"
                                   "trace(spin().v);\n",
                                   &error))
      << error;
  a.Push("v").GetMember().Trace();
  a.Push(swftest::Reg{1}).Push("v").GetMember().Trace();
  child.ShowFrame();
  const std::vector<uint8_t> child_movie = child.Finish();
  Strings traces;
  int waited = 0;
  for (int step = 0; step < 60 && !Has(traces, "in a register"); ++step) {
    const StepSeen seen = StepServing(driver.get(), child_movie);
    traces.insert(traces.end(), seen.traces.begin(), seen.traces.end());
    if (static_cast<CorePlayer*>(driver->player())->HasParkedRuns()) ++waited;
  }
  std::printf("the child's run waited aside in %d frames\n", waited);
  EXPECT_GE(waited, 3);
  const Strings child_lines = [&traces] {
    Strings out;
    for (const std::string& t : traces) {
      if (t.compare(0, 7, "master ") != 0) out.push_back(t);
    }
    return out;
  }();
  EXPECT_EQ(child_lines, (Strings{"child start", "in a local", "on the stack", "in a register"}));
  EXPECT_TRUE(driver->host().errors.empty());
}

// The master unloads the child while its run waits aside (its loop in its
// frame, or in a function it called): the run goes with it when it would
// go on, the master plays on, and nothing of the child runs again.
TEST(ScriptStops, AChildUnloadedWhileItsRunWaitsAsideGoesWithIt) {
  const struct {
    const char* name;
    const char* loop;
  } cases[] = {
      {"a loop in the child's frame", "while (true) { d = new Date(); }\n"},
      {"a loop in a function of the child", "f = function () { while (true) { d = new Date(); } };\nf();\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver(1);
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(swftest::ScriptMovie::Looping(
                                 {MasterSetup("  if (_level1.t0 != undefined && gone != true) {\n"
                                              "    gone = true;\n    trace(\"master unloads\");\n"
                                              "    unloadMovieNum(1);\n  }\n"),
                                  "trace(\"master frame \" + n);\n"})
                                 .Finish()));
    const std::vector<uint8_t> child =
        swftest::ScriptMovie::Frames({std::string("System.security.allowDomain(\"a.example\");\n"
                                                  "trace(\"child start\");\nt0 = getTimer();\n") +
                                          c.loop + "trace(\"child after\");\n",
                                      "trace(\"child frame 2\");\n"})
            .Finish();
    std::string log;
    Strings traces;
    for (int step = 0; step < 12; ++step) {
      const StepSeen seen = StepServing(driver.get(), child);
      log += seen.log;
      traces.insert(traces.end(), seen.traces.begin(), seen.traces.end());
    }
    EXPECT_TRUE(Has(traces, "child start")) << log;
    ASSERT_TRUE(Has(traces, "master unloads")) << log;
    EXPECT_FALSE(static_cast<CorePlayer*>(driver->player())->HasParkedRuns());
    EXPECT_EQ(Count(log, "child after"), 0u) << log;
    EXPECT_EQ(Count(log, "child frame 2"), 0u) << log;
    EXPECT_EQ(Count(log, "stops for good"), 0u) << log;
    // The master's frames after the unload: one a step.
    size_t after = 0;
    for (size_t i = 0; i < traces.size(); ++i) {
      if (traces[i] == "master unloads") after = i;
    }
    int master_frames = 0;
    for (size_t i = after; i < traces.size(); ++i) master_frames += traces[i].compare(0, 13, "master frame ") == 0;
    EXPECT_GE(master_frames, 5) << log;
    EXPECT_TRUE(driver->host().errors.empty());
    EXPECT_FALSE(driver->player()->IsHalted());
  }
}

// The player goes while the child's run waits aside: its frames, blocks
// and values go with it (the sanitizer build finds anything left).
TEST(ScriptStops, APlayerThatGoesWhileAChildsRunWaitsAsideLeavesNothing) {
  std::unique_ptr<EngineDriver> driver = MakeDriver(1);
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(MasterMovie("", true)));
  const std::vector<uint8_t> child = swftest::ScriptMovie::Frames(
                                         {"trace(\"child start\");\no = new Object();\n"
                                          "f = function (x) { var local = [x]; while (true) { d = new Date(); } };\n"
                                          "f(o);\n"})
                                         .Finish();
  int waited = 0;
  for (int step = 0; step < 20 && waited < 2; ++step) {
    StepServing(driver.get(), child);
    if (static_cast<CorePlayer*>(driver->player())->HasParkedRuns()) ++waited;
  }
  ASSERT_EQ(waited, 2);
  driver.reset();
}

// The child fills its bound of waiting loads (1,000) and goes on asking for
// more for a second of its own time, in its shares of the frames; between
// them its loads start a few at a time, so a request now and then finds
// room. The refusals are one burst, one line, as when the loop ran in one
// frame.
TEST(ScriptStops, RefusalsOfALoopRunInSharesOfTheFramesAreOneBurst) {
  // With the warnings, where the refusals' line goes.
  std::unique_ptr<EngineDriver> driver = MakeDriver(1, "GetCurrentTime", 1 | 2);
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(MasterMovie("", true)));
  const std::vector<uint8_t> child =
      swftest::ScriptMovie::Frames({"i = 0;\n"
                                    "while (i < 1500) { loadVariables(\"http://b.example/v?\" + i, \"_level1\"); "
                                    "i = i + 1; }\n"
                                    "trace(\"child filled\");\nt0 = getTimer();\n"
                                    "while (getTimer() - t0 < 1000) {\n"
                                    "  loadVariables(\"http://b.example/v?\" + i, \"_level1\");\n"
                                    "  i = i + 1;\n  d = new Date();\n}\n"
                                    "trace(\"child done\");\n"})
          .Finish();
  std::string log;
  int steps = 0;
  int waited = 0;
  for (; steps < 60 && log.find("child done") == std::string::npos; ++steps) {
    log += StepServing(driver.get(), child).log;
    if (static_cast<CorePlayer*>(driver->player())->HasParkedRuns()) ++waited;
  }
  ASSERT_NE(log.find("child done"), std::string::npos) << log;
  const size_t lines = Count(log, "wait to start, the bound is 1000");
  std::printf("the child's loop waited aside in %d frames; %zu refusal lines\n", waited, lines);
  EXPECT_GE(waited, 5);
  EXPECT_EQ(lines, 1u) << log;
}

// A native the child runs gives up where the child cannot wait aside for
// 1 s, and the child is stopped: a sort of 200 dates by their local texts
// (each a host call that takes 60 ms) gives up after about 17 texts (1 s),
// where it went on to the frame's 10 s (167 texts) before there was a
// share, and to the 5 s allowance (84 texts) before the 1 s.
TEST(ScriptStops, ANativeTheChildRunsGivesUpPastItsAllowance) {
  std::unique_ptr<EngineDriver> driver = MakeDriver(60, "FormatDate");
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(MasterMovie("", true)));
  const std::vector<uint8_t> child = swftest::ScriptMovie::Frames(
                                         {"Date.prototype.toString = Date.prototype.getLocaleLongDate;\n"
                                          "a = [];\ni = 0;\n"
                                          "while (i < 200) { a.push(new Date(2000, 0, 200 - i)); i = i + 1; }\n"
                                          "trace(\"child start\");\n"
                                          "r = a.sort();\n"})
                                         .Finish();
  const size_t calls_before = driver->system_host().calls.size();
  StepSeen seen;
  for (int step = 0; step < 20 && !Has(seen.traces, "child start"); ++step) seen = StepServing(driver.get(), child);
  ASSERT_TRUE(Has(seen.traces, "child start"));
  int texts = 0;
  const Strings& calls = driver->system_host().calls;
  for (size_t i = calls_before; i < calls.size(); ++i) texts += calls[i] == "FormatDate";
  std::printf("local texts made before the sort gave up: %d\n", texts);
  EXPECT_GE(texts, 1000 / 60);
  EXPECT_LE(texts, 1000 / 60 + 2);
  EXPECT_EQ(Count(seen.log, ChildUnyieldingLine()), 1u) << seen.log;
  EXPECT_TRUE(driver->host().errors.empty());
}

// ---- Recursion: the child's stops alone, the master's ends the player ----

TEST(ScriptStops, AnEndlessRecursionStopsTheChildAloneAndEndsAMaster) {
  struct Case {
    const char* name;
    const char* master_opening;
    const char* child_script;  // null: the master recurses itself
    bool ends_player;
  };
  const Case cases[] = {
      {"the child's own recursion", "", "r = function (d) { return r(d + 1); };\nr(0);\n", false},
      {"the master's function, called by the child", "down = function (d) { return down(d + 1); };\n",
       "_level0.down(0);\n", false},
      {"the master's own recursion", "r = function (d) { return r(d + 1); };\nr(0);\n", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver(0);
    ASSERT_TRUE(driver->ok());
    const bool child_runs = c.child_script != nullptr;
    ASSERT_TRUE(driver->Load(MasterMovie(c.master_opening, child_runs)));
    const std::vector<uint8_t> child =
        swftest::ScriptMovie::Frames({std::string("trace(\"child start\");\n") + (c.child_script ? c.child_script : "") +
                                          "trace(\"child after\");\n",
                                      "trace(\"child frame 2\");\n"})
            .Finish();
    std::string log;
    for (int step = 0; step < 12; ++step) log += StepServing(driver.get(), child).log;
    const std::string stopped = std::string("PlatformPlayer::ReportError() - stack overflow in the script of ") +
                                kChildUrl + ": the script stops for good, the player plays on";
    if (c.ends_player) {
      EXPECT_EQ(driver->host().errors, std::vector<int>{EI_StackLimitReachedError});
      EXPECT_TRUE(driver->player()->IsHalted());
      EXPECT_EQ(Count(log, "stack overflow in the script of"), 0u) << log;
      continue;
    }
    EXPECT_TRUE(driver->host().errors.empty()) << log;
    EXPECT_FALSE(driver->player()->IsHalted());
    EXPECT_EQ(Count(log, "child start"), 1u) << log;
    ASSERT_EQ(Count(log, stopped), 1u) << log;
    EXPECT_EQ(Count(log, "child after"), 0u) << log;
    EXPECT_EQ(Count(log, "child frame 2"), 0u) << log;
    // The master's frames after the stop.
    EXPECT_GE(Count(log.substr(log.find(stopped)), "master frame"), 5u) << log;
  }
}

// What ends a child's running code at once (a constant pool record too
// short for its count, here followed by zero bytes read as a count of 0; a
// prototype chain past its bound) stops the child's script alone, with one
// line, and the master's frames go on. Left as a bare abort, it ended every
// later run, the master's too, with no error heard.
TEST(ScriptStops, WhatEndsAChildsCodeAtOnceStopsTheChildAlone) {
  struct Case {
    const char* name;
    const char* line;  // the stop's line, after "ReportError() - "
    const char* script;  // the code, or null for the raw frame code
    swftest::Bytes raw;
  };
  auto script = [](swftest::Movie* m, const std::string& text) {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&m->DoAction(), text, &error)) << error;
  };
  const Case cases[] = {
      // ConstantPool with a length of 0, the action end, a zero byte.
      {"a constant pool record too short for its count", "corrupt code in the script of ", nullptr,
       {0x88, 0x00, 0x00, 0x00, 0x00}},
      {"a prototype chain past its bound", "the script of ",
       "var o = {};\nvar i = 0;\n"
       "while (i < 300) { var n = {}; n.__proto__ = o; o = n; i = i + 1; }\n"
       "var v = o.missing;\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver(0);
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(MasterMovie("", true)));
    swftest::Movie child(8);
    script(&child, "trace(\"child start\");\n");
    if (c.script) {
      script(&child, c.script);
    } else {
      child.Tag(swftest::kTagDoAction, c.raw);
    }
    script(&child, "trace(\"child after\");\n");
    child.ShowFrame();
    script(&child, "trace(\"child frame 2\");\n");
    child.ShowFrame();
    const std::vector<uint8_t> bytes = child.Finish();
    std::string log;
    for (int step = 0; step < 5; ++step) log += StepServing(driver.get(), bytes).log;
    std::string after;
    for (int step = 0; step < 5; ++step) after += StepServing(driver.get(), bytes).log;
    // The master counts every frame after the child's.
    EXPECT_EQ(Count(after, "master frame"), 5u) << log << after;
    log += after;
    const std::string stopped = std::string("PlatformPlayer::ReportError() - ") + c.line + kChildUrl;
    EXPECT_EQ(Count(log, "child start"), 1u) << log;
    EXPECT_EQ(Count(log, stopped), 1u) << log;
    EXPECT_EQ(Count(log, "child after"), 0u) << log;
    EXPECT_EQ(Count(log, "child frame 2"), 0u) << log;
    EXPECT_TRUE(driver->host().errors.empty()) << log;
    EXPECT_FALSE(driver->player()->IsHalted());
  }
}

// ---- Trusted code keeps the long limits ----

// The master's own loop of 11 s (a register set before it) is suspended
// after 10 s of its frame and goes on in the next frame with the register
// it had; a loop that never ends is suspended frame after frame and only
// the 201st such run is reported stuck, as the error that ends the player.
TEST(ScriptStops, TheMastersLongLoopIsSuspendedAtTenSecondsAndResumed) {
  {
    SCOPED_TRACE("an 11 s loop");
    std::unique_ptr<EngineDriver> driver = MakeDriver(1);
    ASSERT_TRUE(driver->ok());
    swftest::Movie movie(8);
    swftest::Actions& a = movie.DoAction();
    a.Push("kept").StoreRegister(1).Pop();
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&a,
                                     "t0 = getTimer();\n"
                                     "while (getTimer() - t0 < 11000) { d = new Date(); }\n"
                                     "trace(\"loop done\");\n",
                                     &error))
        << error;
    a.Push("register ", swftest::Reg{1}).Add2().Trace();
    movie.ShowFrame();
    movie.DoAction().Push("frame 2").Trace().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver->Load(movie.Finish()));
    const uint16_t first = driver->Step();
    EXPECT_EQ(first & 15, kScriptInterrupted);
    EXPECT_TRUE(driver->TakeTraces().empty());
    // Suspended past 10 s of the frame, checked every 250 actions (about 25
    // ms of this loop), well before its end.
    const uint32_t spent = driver->player()->FrameElapsedMs();
    EXPECT_GT(spent, 10000u);
    EXPECT_LT(spent, 10500u);
    driver->Step();
    EXPECT_EQ(driver->TakeTraces(), (Strings{"loop done", "register kept"}));
    driver->Run(2);
    EXPECT_EQ(driver->TakeTraces(), Strings{"frame 2"});
    EXPECT_TRUE(driver->host().errors.empty());
    EXPECT_EQ(Count(driver->TakeLog(), "stops for good"), 0u);
  }
  {
    SCOPED_TRACE("a loop that never ends");
    std::unique_ptr<EngineDriver> driver = MakeDriver(500);
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(
        swftest::ScriptMovie::Frames({"trace(\"looping\");\nwhile (true) { d = new Date(); }\n"}).Finish()));
    int steps = 0;
    while (steps < 260 && driver->host().errors.empty()) {
      const uint16_t status = driver->Step();
      ++steps;
      if (driver->host().errors.empty()) {
        ASSERT_EQ(status & 15, kScriptInterrupted) << "step " << steps;
      }
    }
    EXPECT_EQ(driver->host().errors, std::vector<int>{EI_ActionScriptStuckError});
    // The first step's run and the 200 after it leave the frame pending;
    // the 201st run in a row is one too many.
    EXPECT_EQ(steps, 201);
    EXPECT_EQ(driver->TakeTraces(), Strings{"looping"});
    EXPECT_EQ(Count(driver->TakeLog(), "stops for good"), 0u);
  }
}

// ---- Memory: a stopped native ends at its next allocation ----

// The host has just more free memory than the reserve: the child's small
// growths pass, the first large one (the names' tables growing) is refused
// and stops its script. The split then ends at its next allocation; it
// went on through every piece, asking the host twice for each.
TEST(ScriptStops, ASplitStoppedForMemoryEndsAtItsNextAllocation) {
  DriverOptions options;
  options.movie_url = kMasterUrl;
  options.log_mask = 1;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  const int64_t reserve = static_cast<PlatformPlayer*>(driver.player())->HeapReserve();
  driver.system_host().free_memory = static_cast<int32_t>(reserve + 100000);
  ASSERT_TRUE(driver.Load(MasterMovie("", true)));
  // 2^17 pieces of 7 units and an empty last one.
  const std::vector<uint8_t> child =
      swftest::ScriptMovie::Frames({"t = \"abcdefg,\";\ni = 0;\nwhile (i < 17) { t = t + t; i = i + 1; }\n"
                                    "trace(\"child ready \" + t.length);\n",
                                    "a = t.split(\",\");\ntrace(\"split \" + a.length);\n"})
          .Finish();
  int step = 0;
  for (; step < 20; ++step) {
    if (Has(StepServing(&driver, child).traces, "child ready 1048576")) break;
  }
  ASSERT_LT(step, 20) << "the child never made its text";
  const size_t calls_before = driver.system_host().calls.size();
  const StepSeen seen = StepServing(&driver, child);
  const std::string stopped = std::string("out of memory in the script of ") + kChildUrl;
  ASSERT_EQ(Count(seen.log, stopped), 1u) << seen.log;
  EXPECT_FALSE(Has(seen.traces, "split 131073"));
  // The host's free-memory queries of the step: before the stop (the
  // growths granted to the pieces so far, and the refused one), and after
  // it, which the host hears of (EI_NetworkMemoryError).
  const Strings& calls = driver.system_host().calls;
  int before_stop = 0;
  int after_stop = 0;
  int stops = 0;
  for (size_t i = calls_before; i < calls.size(); ++i) {
    if (calls[i] == "NotifyError") ++stops;
    if (calls[i] == "GetFreeMemory") ++(stops ? after_stop : before_stop);
  }
  std::printf("free-memory queries in the split's frame: %d before the stop, %d after it\n", before_stop,
              after_stop);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(driver.host().errors, std::vector<int>{EI_NetworkMemoryError});
  EXPECT_EQ(after_stop, 0);
  // The master plays on.
  StepSeen next = StepServing(&driver, child);
  EXPECT_TRUE(Has(next.traces, "master frame"));
}

// ---- A call into the child, stopped: its caller goes on ----

// The master calls into the child's code by every route one movie's code
// calls another's: the child's function spins (each Date 10 ms) or
// recurses for ever, and is stopped (after 1 s where it cannot wait aside,
// or at the stack's limit) with one line; the call gives the master
// undefined (a conversion, a sort or a constructor what it makes of that)
// and the master's code after it runs. A second call answers undefined at
// once, the child's script runs no more, and the master plays on.
TEST(ScriptStops, ACallIntoAChildThatIsStoppedGivesItsCallerUndefinedAndTheCallerGoesOn) {
  struct Case {
    const char* name;
    const char* call;      // sets r
    const char* expected;  // typeof r
    bool recursion;
  };
  const Case cases[] = {
      {"a method call", "r = _level1.spin();\n", "undefined", false},
      {"a call of a function value", "var f = _level1.spin;\nr = f();\n", "undefined", false},
      {"Function.call", "r = _level1.spin.call(null, 1);\n", "undefined", false},
      {"a getter", "r = _level1.o.p;\n", "undefined", false},
      {"a setter", "_level1.o.q = 5;\nr = \"set\";\n", "string", false},
      {"toString in a conversion", "r = \"\" + _level1.s;\n", "string", false},
      {"valueOf in a conversion", "r = _level1.v * 2;\n", "number", false},
      {"a sort's comparator", "a = [3, 1, 2];\na.sort(_level1.spin);\nr = a.length;\n", "number", false},
      {"new", "r = new _level1.Spin();\n", "undefined", false},
      // The child's function hands its own spinning comparator to a sort:
      // the sort's run is nested in the call the master made.
      {"a child's function whose sort spins", "r = _level1.sorter();\n", "undefined", false},
      {"an endless recursion", "r = _level1.rec(0);\n", "undefined", true},
  };
  const std::string child_script =
      "System.security.allowDomain(\"a.example\");\n"
      "spin = function () { trace(\"child spin\"); while (true) { d = new Date(); } };\n"
      "rec = function (n) { if (n == 0) trace(\"child spin\"); return rec(n + 1); };\n"
      "Spin = spin;\n"
      "sorter = function () { var a = [3, 1, 2]; a.sort(spin); trace(\"child sorted\"); return 1; };\n"
      "o = {};\n"
      "o.addProperty(\"p\", spin, null);\n"
      "o.addProperty(\"q\", function () { return 1; }, spin);\n"
      "s = {};\ns.toString = spin;\n"
      "v = {};\nv.valueOf = spin;\n"
      "onEnterFrame = function () { trace(\"child tick\"); };\n"
      "ready = 1;\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver(10);
    ASSERT_TRUE(driver->ok());
    const std::string opening =
        std::string("called = false;\n"
                    "this.onEnterFrame = function () {\n"
                    "  trace(\"master frame\");\n"
                    "  if (!called && _level1.ready == 1) {\n"
                    "  called = true;\n"
                    "  trace(\"M before\");\n") +
        c.call +
        "  trace(\"M after \" + typeof r);\n"
        "  r = _level1.spin();\n"
        "  trace(\"M again \" + typeof r);\n"
        "  }\n"
        "};\n";
    std::string first = "System.security.allowDomain(\"b.example\");\n" + opening +
                        "loadMovieNum(\"" + std::string(kChildUrl) + "\", 1);\n";
    ASSERT_TRUE(driver->Load(swftest::ScriptMovie::Frames({first}).End(swftest::ScriptMovie::Ending::kNone).Finish()));
    const std::vector<uint8_t> child = swftest::ScriptMovie::Frames({child_script}).Finish();
    std::string log;
    for (int step = 0; step < 20 && log.find("M again") == std::string::npos; ++step) {
      log += StepServing(driver.get(), child).log;
    }
    const std::string stopped =
        c.recursion ? std::string("PlatformPlayer::ReportError() - stack overflow in the script of ") + kChildUrl +
                          ": the script stops for good, the player plays on"
                    : ChildUnyieldingLine();
    const size_t stopped_at = log.find(stopped);
    ASSERT_NE(stopped_at, std::string::npos) << log;
    EXPECT_EQ(Count(log, stopped), 1u) << log;
    EXPECT_EQ(Count(log, "child spin"), 1u) << log;
    EXPECT_EQ(Count(log, "child sorted"), 0u) << log;
    EXPECT_LT(log.find("M before"), stopped_at) << log;
    const size_t after_at = log.find(std::string("M after ") + c.expected + "\n");
    ASSERT_NE(after_at, std::string::npos) << log;
    EXPECT_GT(after_at, stopped_at) << log;
    EXPECT_NE(log.find("M again undefined\n"), std::string::npos) << log;
    // The master plays on, the child's script runs no more.
    std::string after;
    for (int i = 0; i < 3; ++i) after += StepServing(driver.get(), child).log;
    EXPECT_EQ(Count(after, "master frame"), 3u) << after;
    EXPECT_EQ(Count(log.substr(stopped_at) + after, "child tick"), 0u) << log << after;
    EXPECT_TRUE(driver->host().errors.empty());
    EXPECT_FALSE(driver->player()->IsHalted());
  }
}

// A child of a third site (c.example, in _level2) calls the spinning child's
// function: the callee is stopped with its line, and the calling child's
// code goes on after the call with undefined.
TEST(ScriptStops, AChildsCallIntoAnotherSitesStoppedChildGivesItUndefinedAndItGoesOn) {
  const std::string other_url = "http://c.example/other.swf";
  std::unique_ptr<EngineDriver> driver = MakeDriver(10);
  ASSERT_TRUE(driver->ok());
  const std::string first = "System.security.allowDomain(\"b.example\");\n"
                            "System.security.allowDomain(\"c.example\");\n"
                            "this.onEnterFrame = function () { trace(\"master frame\"); };\n"
                            "loadMovieNum(\"" + std::string(kChildUrl) + "\", 1);\n"
                            "loadMovieNum(\"" + other_url + "\", 2);\n";
  ASSERT_TRUE(driver->Load(swftest::ScriptMovie::Frames({first}).End(swftest::ScriptMovie::Ending::kNone).Finish()));
  const std::vector<uint8_t> child =
      swftest::ScriptMovie::Frames({"System.security.allowDomain(\"c.example\");\n"
                                    "spin = function () { trace(\"child spin\"); while (true) { d = new Date(); } };\n"
                                    "ready = 1;\n"})
          .Finish();
  const std::vector<uint8_t> other =
      swftest::ScriptMovie::Frames({"called = false;\n"
                                    "onEnterFrame = function () {\n"
                                    "  if (!called && _level1.ready == 1) {\n"
                                    "    called = true;\n"
                                    "    r = _level1.spin();\n"
                                    "    trace(\"C after \" + typeof r);\n"
                                    "  }\n"
                                    "  trace(\"C tick\");\n"
                                    "};\n"})
          .Finish();
  std::string log;
  for (int step = 0; step < 30 && log.find("C after") == std::string::npos; ++step) {
    driver->ServeStreams({{kChildUrl, child}, {other_url, other}});
    driver->Step();
    log += driver->TakeLog();
  }
  // Stopped for its share's allowance or for the time it could not wait
  // aside: either is the callee's.
  const std::string stuck = std::string("PlatformPlayer::ReportError() - the script of ") + kChildUrl + " is stuck: ";
  const size_t stopped_at = log.find(stuck);
  ASSERT_NE(stopped_at, std::string::npos) << log;
  EXPECT_EQ(Count(log, stuck), 1u) << log;
  const size_t after_at = log.find("C after undefined\n");
  ASSERT_NE(after_at, std::string::npos) << log;
  EXPECT_GT(after_at, stopped_at) << log;
  std::string after;
  for (int i = 0; i < 3; ++i) {
    driver->ServeStreams({{kChildUrl, child}, {other_url, other}});
    driver->Step();
    after += driver->TakeLog();
  }
  // The caller and the master play on.
  EXPECT_EQ(Count(after, "C tick"), 3u) << log << after;
  EXPECT_EQ(Count(after, "master frame"), 3u) << after;
  EXPECT_EQ(Count(log + after, "child spin"), 1u) << log << after;
  EXPECT_EQ(Count(log + after, "corrupt code"), 0u) << log << after;
  EXPECT_EQ(Count(log + after, "script of " + other_url), 0u) << "the caller was stopped\n" << log << after;
  EXPECT_TRUE(driver->host().errors.empty());
}

}  // namespace scriptstops
