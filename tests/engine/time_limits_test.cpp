// The interpreter's time limits as a host (or a fuzz target) may shorten
// them, on the running process clock: an endless loop yields within them, a
// frame at a time. Also the driver's cheap form: a device
// root that outlives it and no trace log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/runtime/engine_error_report.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;

// Frame 1 traces, then loops for ever; frame 2 would trace again.
std::vector<uint8_t> EndlessLoopMovie() {
  swftest::Movie movie(6);
  swftest::Actions& a = movie.DoAction();
  a.Push("looping").Trace();
  swftest::Label top = a.Here();
  a.Push("n", "n").GetVariable().Increment().SetVariable();
  a.Jump(top);
  movie.ShowFrame();
  movie.DoAction().Push("frame 2").Trace();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(TimeLimits, DefaultsAreTheLongLimits) {
  const ScriptMachine::TimeLimits limits;
  EXPECT_EQ(ScriptMachine::kSuspendAfterMs, limits.suspend_after_ms);
  EXPECT_EQ(ScriptMachine::kStuckAfterMs, limits.stuck_after_ms);
  EXPECT_EQ(static_cast<uint32_t>(FrameClock::kFrameTimeLimitMs), limits.frame_ms);
  EXPECT_EQ(static_cast<uint32_t>(FrameClock::kTopLevelCallLimitMs), limits.top_level_call_ms);
  EXPECT_EQ(static_cast<uint32_t>(FrameClock::kNestedCallLimitMs), limits.nested_call_ms);
}

TEST(TimeLimits, ShortenedLimitsMakeAnEndlessLoopYieldEachFrame) {
  DriverOptions options;
  options.frozen_clock = false;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  driver.ShortenTimeLimits();
  EXPECT_EQ(30u, driver.player()->time_limits().suspend_after_ms);
  ASSERT_TRUE(driver.Load(EndlessLoopMovie()));
  const auto start = std::chrono::steady_clock::now();
  driver.Run(4);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Four frames with their loop: a few hundred ms at most, not the
  // default's 20 s.
  EXPECT_LT(ms, 5000);
  // The loop yields at the frame limit and resumes in the next frames,
  // which it holds; nothing is reported stuck before its pending runs pile up.
  EXPECT_EQ(std::vector<std::string>{"looping"}, driver.TakeTraces());
  EXPECT_TRUE(driver.host().errors.empty());
  for (size_t i = 1; i < driver.host().painted.size(); ++i) {
    EXPECT_TRUE(driver.host().painted[i].empty()) << "step " << i;
  }
}

TEST(TimeLimits, ADriverInASharedRootWithoutATraceLog) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  for (int i = 0; i < 2; ++i) {
    DriverOptions options;
    options.root = &root;
    options.trace_log = false;
    EngineDriver driver(options);
    ASSERT_TRUE(driver.ok());
    swftest::Movie movie(6);
    movie.DoAction().Push("quiet").Trace();
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(2);
    EXPECT_TRUE(driver.TakeTraces().empty());
    EXPECT_FALSE(root.Exists("/engine_driver.log"));
  }
  // The root outlives the drivers.
  EXPECT_TRUE(root.MakeDir("/still_here"));
  EXPECT_TRUE(root.Exists("/still_here"));
}

// A script that doubles a string for ever: with the host's memory ending as
// a device's does, the string meets the end of memory and the frames go on
// in well under a second each (with no end to host memory each doubling
// copied hundreds of megabytes between two looks at the clock).
TEST(TimeLimits, ADoublingStringMeetsTheEndOfHostMemory) {
  DriverOptions options;
  options.frozen_clock = false;
  options.engine_bytes = 2u << 20;
  options.host_unit_limit = 512;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  driver.ShortenTimeLimits();
  swftest::Movie movie(6);
  swftest::Actions& a = movie.DoAction();
  a.Push("s", "0123456789abcdef").SetVariable();
  swftest::Label top = a.Here();
  a.Push("s", "s").GetVariable().Push("s").GetVariable().Add2().SetVariable();
  a.Jump(top);
  movie.ShowFrame().ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  const auto start = std::chrono::steady_clock::now();
  driver.Run(3);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 3000);
  EXPECT_LE(driver.host().host_units_taken, 512);
}

}  // namespace
