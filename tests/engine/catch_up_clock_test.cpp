// Catch-up mode: a level whose device sound started at a recorded frame and
// time advances by the wall clock since then, never past its loaded frames;
// without a recorded start it steps one frame at a time.
#include <gtest/gtest.h>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;

class CatchUpClock : public ::testing::Test {
 protected:
  // Ten frames at 10 fps, the first shown; catch-up mode on, the level
  // marked as holding a device sound.
  void Start(int frames = 10) {
    swftest::Movie movie(6);
    movie.SetFrameRate(10);
    for (int i = 0; i < frames; ++i) movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(2);
    level = driver.player()->movies().level_zero();
    // Frames count from 0: the second frame shows.
    ASSERT_EQ(1, level->current_frame);
    driver.player()->frame_clock().set_catch_up_mode(true);
    level->SetFlag(kTimelineDeviceSound, true);
  }

  EngineDriver driver;
  Movie* level = nullptr;
};

TEST_F(CatchUpClock, ALevelCatchesUpWithItsDeviceSound) {
  Start();
  // The sound started at frame 1, 300 ms ago; the next step is 100 ms on.
  level->device_sound_clock[0] = static_cast<int32_t>((CorePlayer::Now() - 300) & 0x7FFFFFFF);
  level->device_sound_clock[1] = 1;
  driver.Step();
  EXPECT_EQ(5, level->current_frame);
}

TEST_F(CatchUpClock, NeverPastTheLoadedFrames) {
  Start(4);
  level->device_sound_clock[0] = static_cast<int32_t>((CorePlayer::Now() - 2000) & 0x7FFFFFFF);
  level->device_sound_clock[1] = 1;
  driver.Step();
  EXPECT_EQ(3, level->current_frame);
}

TEST_F(CatchUpClock, WithoutARecordedStartOneFrameAStep) {
  Start();
  driver.Step();
  EXPECT_EQ(2, level->current_frame);
}

}  // namespace
