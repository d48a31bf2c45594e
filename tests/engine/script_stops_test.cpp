// A movie without device trust never ends or freezes the player, end to end
// in the engine driver on its test clock: the host's own movie (the master,
// http://a.example/) loads a child of another site (http://b.example/) into
// _level1.
// - The child's endless loop is suspended at its share of each frame and
//   stopped for good after 5 s of it in frames in a row, with one line; a
//   loop the child cannot yield from (a handler the player calls, a
//   comparison of a sort) has the 5 s at once; a trusted function the
//   child keeps busy is the child's time. A native the child runs gives up
//   past the 5 s. The master's frames go on, and the host is told only
//   through the frame's status.
// - The child's endless recursion stops its script alone, for good; the
//   master's own ends the player (the host hears the stack error).
// - The master's own loop keeps the long limits: suspended after 10 s and
//   resumed with its registers in the next frame, and reported stuck (the
//   error that ends the player) only in the 201st frame of it.
// - Under the heap's reserve, a split stopped for memory ends at its next
//   allocation, asking the host nothing more.
// The clock moves one frame interval a step, and inside each Date the
// scripts make (the host's GetCurrentTime), so the loops spend test time.
#include <gtest/gtest.h>

#include <cstdio>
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

bool Has(const Strings& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// A driver whose host's movie is the master, with error lines in its log;
// each call of the host function (by default GetCurrentTime, each Date the
// scripts make) moves the clock on by ms.
std::unique_ptr<EngineDriver> MakeDriver(uint32_t ms, const std::string& slow_call = "GetCurrentTime") {
  DriverOptions options;
  options.movie_url = kMasterUrl;
  options.log_mask = 1;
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
  // frame and is stopped in about the 46th (5 s in shares of about 110 ms:
  // 100, and what the last check's 250 actions took); a nested run has the
  // whole allowance in the frame it started in, the first (1) or the next.
  bool suspended;
  int stop_frame;
};

TEST(ScriptStops, AChildsEndlessLoopHasItsShareOfEachFrameAndStopsForGood) {
  const LoopCase cases[] = {
      {"a loop in the child's frame", "", "while (true) { d = new Date(); }\n", true, 0},
      // A handler the player calls runs nested.
      {"a loop in the child's onEnterFrame", "",
       "onEnterFrame = function () { while (true) { d = new Date(); } };\n", false, 2},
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
    const std::string stopped = std::string("PlatformPlayer::ReportError() - the script of ") + kChildUrl +
                                " is stuck: it ran past its share of the frames for 5000 ms, it stops for good, "
                                "the player plays on";
    StepSeen seen;
    int dates_before = 0;
    for (int step = 0; step < 20 && !Has(seen.traces, "child start"); ++step) {
      dates_before = driver->system_host().Count("GetCurrentTime");
      seen = StepServing(driver.get(), child);
    }
    ASSERT_TRUE(Has(seen.traces, "child start")) << "the child never started";
    // From the frame the child started in: suspended at the child's share
    // (100 ms: the least share, the frames being 83 ms) until the stop.
    int frame = 1;
    int suspended = 0;
    for (; frame < 80 && seen.log.find(stopped) == std::string::npos; ++frame) {
      if ((seen.status & 15) == kScriptInterrupted) ++suspended;
      // The master's frame may come before the child's in the first.
      if (frame > 1) {
        EXPECT_FALSE(Has(seen.traces, "master frame")) << "frame " << frame;
      }
      seen = StepServing(driver.get(), child);
    }
    ASSERT_NE(seen.log.find(stopped), std::string::npos);
    // The child's time until the stop: its allowance, and one check's
    // actions (25 ms) past each share at most.
    const int dates = driver->system_host().Count("GetCurrentTime") - dates_before;
    std::printf("%s: stopped in frame %d after %d ms of the child's\n", c.name, frame, dates);
    EXPECT_GE(dates, 5000);
    EXPECT_LE(dates, 5000 + 25 * frame + 25);
    if (c.suspended) {
      EXPECT_GE(frame, 5000 / 125);
      EXPECT_LE(frame, 5000 / 100 + 1);
      EXPECT_EQ(suspended, frame - 1);
    } else {
      EXPECT_EQ(frame, c.stop_frame);
      EXPECT_EQ(suspended, 0);
    }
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

// A native the child runs gives up past the child's allowance, as at the
// frame's time limit: a sort of 200 dates by their local texts (each a
// host call that takes 60 ms) gives up after about 84 texts (5 s), where
// it went on to the frame's 10 s (167 texts).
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
  EXPECT_GE(texts, 5000 / 60);
  EXPECT_LE(texts, 5000 / 60 + 2);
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

}  // namespace scriptstops
