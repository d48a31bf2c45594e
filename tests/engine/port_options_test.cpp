// Options of the port that the engine reads, read as the player program
// reads them (its configuration file on a private device root, through the
// real option reader) before the player is made: the collector's
// low-memory thresholds start collections for low memory, and
// MaxVideoFramesToProcess bounds the frames one play step runs when it
// catches up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/option_reader.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/script/as_object.h"
#include "player/script/object_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::Actions;

class PortOptions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.ok()); }
  void TearDown() override {
    driver_.reset();
    ClientObject::SetHostOptions(nullptr);
    ClientSettings::GlobalCleanup();
  }

  // The player program's start-up reading of /psp/vorlaplayer.cfg (empty
  // text: no file), then the player made on the same root.
  void Start(const std::string& config) {
    if (!config.empty()) {
      ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", config));
    }
    std::string program = "dorvikvorlaplayer";
    char* argv[] = {&program[0], nullptr};
    CommandLinePreScan pre;
    PreScanCommandLine(1, argv, &pre);
    int status = 0;
    ASSERT_EQ(ReadOptions(pre, 1, argv, &settings_, &host_, &status), OptionsOutcome::kRun);
    ClientObject::SetHostOptions(&host_);
    DriverOptions options;
    options.root = &root_;
    // What starts a collection is what these tests look at.
    options.collector_schedule = true;
    driver_.reset(new EngineDriver(options));
    ASSERT_TRUE(driver_->ok());
  }

  TempDeviceRoot root_;
  ClientSettings settings_;
  HostOptions host_;
  std::unique_ptr<EngineDriver> driver_;
};

AsObject* RootObject(EngineDriver& driver, const char* name) {
  AsValue* value = driver.player()->movies().level_zero()->script_object.GetPropertyValue(name);
  return value ? value->GetObject() : nullptr;
}

// Frame 1 builds x <-> y; frame 2 lets go of both names and stops.
swftest::Bytes CycleMovie() {
  swftest::Movie movie(7);
  movie.SetFrameRate(10);
  Actions& a = movie.DoAction();
  for (const char* name : {"x", "y"}) a.Push(name, 0).InitObject().SetVariable();
  a.Push("x").GetVariable().Push("peer").Push("y").GetVariable().SetMember();
  a.Push("y").GetVariable().Push("peer").Push("x").GetVariable().SetMember();
  movie.ShowFrame();
  Actions& b = movie.DoAction();
  for (const char* name : {"x", "y"}) b.Push(name).Delete2().Pop();
  b.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

struct LowMemoryCase {
  const char* name;
  const char* config;
  int32_t k, divisor;
  bool low;  // memory counts as low: the cycle goes at once
};

class LowMemoryOptions : public PortOptions, public ::testing::WithParamInterface<LowMemoryCase> {};

TEST_P(LowMemoryOptions, TheThresholdsDecideWhetherMemoryIsLow) {
  const LowMemoryCase& c = GetParam();
  Start(c.config);
  EngineDriver& driver = *driver_;
  EXPECT_EQ(driver.player()->collector().low_memory_k(), c.k);
  EXPECT_EQ(driver.player()->collector().low_memory_divisor(), c.divisor);
  ASSERT_TRUE(driver.Load(CycleMovie()));
  driver.Step();
  AsObject* x = RootObject(driver, "x");
  ASSERT_NE(x, nullptr);
  // Nothing else asks for a collection: no script demand, the clock
  // frozen, far fewer new objects than a quarter of the live ones.
  driver.Run(4);
  ASSERT_EQ(RootObject(driver, "x"), nullptr);
  EXPECT_EQ(driver.player()->GetObjectList()->Contains(x), !c.low);
  EXPECT_EQ(driver.player()->InLowMemoryMode(), c.low);
}

INSTANTIATE_TEST_SUITE_P(
    Config, LowMemoryOptions,
    ::testing::Values(LowMemoryCase{"Defaults", "", 128, 64, false},
                      LowMemoryCase{"FreeBelowK", "KX_AutoGCLowMemK 4000000\n", 4000000, 64, true},
                      LowMemoryCase{"FreeTimesDivisorBelowUse", "KX_AutoGCLowMemDivisor 0\n", 128, 0, true}),
    [](const ::testing::TestParamInfo<LowMemoryCase>& info) { return std::string(info.param.name); });

struct FramesCase {
  const char* name;
  const char* config;
  int32_t frame_after;  // the level's frame after the step, from frame 1
};

class FramesPerStepOptions : public PortOptions, public ::testing::WithParamInterface<FramesCase> {};

// Catch-up mode: the level's device sound started at frame 1, 300 ms ago at
// 10 fps, so the step wants to reach frame 5.
TEST_P(FramesPerStepOptions, ACatchUpStepRunsAtMostTheFrames) {
  const FramesCase& c = GetParam();
  Start(c.config);
  EngineDriver& driver = *driver_;
  swftest::Movie movie(6);
  movie.SetFrameRate(10);
  for (int i = 0; i < 10; ++i) movie.ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(2);
  Movie* level = driver.player()->movies().level_zero();
  ASSERT_EQ(level->current_frame, 1);
  driver.player()->frame_clock().set_catch_up_mode(true);
  level->SetFlag(kTimelineDeviceSound, true);
  level->device_sound_clock[0] = static_cast<int32_t>((CorePlayer::Now() - 300) & 0x7FFFFFFF);
  level->device_sound_clock[1] = 1;
  driver.Step();
  EXPECT_EQ(level->current_frame, c.frame_after);
}

INSTANTIATE_TEST_SUITE_P(Config, FramesPerStepOptions,
                         ::testing::Values(FramesCase{"NoLimit", "", 5},
                                           FramesCase{"Zero", "MaxVideoFramesToProcess 0\n", 5},
                                           FramesCase{"Two", "MaxVideoFramesToProcess 2\n", 3},
                                           FramesCase{"One", "MaxVideoFramesToProcess 1\n", 2},
                                           FramesCase{"AboveTheNeed", "MaxVideoFramesToProcess 9\n", 5}),
                         [](const ::testing::TestParamInfo<FramesCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
