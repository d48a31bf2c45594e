// The frame clock on its own: where the next frame falls after an advance
// that came on time, late, far behind or early, across the clock's wrap, and
// when a frame is not due yet.
#include "player/script/frame_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPeriod = 100;

TEST(FrameClock, AdvanceSetsTheNextDueTimeAndTheLag) {
  struct Case {
    const char* name;
    uint32_t start;  // the first frame, due a period later
    uint32_t now;    // the advance
    bool late;
    uint32_t due;
    int32_t lag;
  } cases[] = {
      {"on time", 1000, 1100, false, 1200, 0},
      // Never sooner than 7/8 of a period from now.
      {"30 ms late", 1000, 1130, false, 1217, 17},
      // A lag over two periods is forgotten.
      {"four periods late", 1000, 1500, true, 1587, 187},
      {"50 ms early", 1000, 1050, false, 1250, 50},
      {"across the wrap", 0x7FFFFFF0u, 0x54, false, 0xB8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameClock clock;
    clock.StartAt(c.start, kPeriod);
    EXPECT_EQ(c.late, clock.Advance(c.now, kPeriod));
    EXPECT_EQ(c.now, clock.last_frame_time());
    EXPECT_EQ(c.due, clock.next_frame_due());
    EXPECT_EQ(c.lag, clock.frame_lag());
  }
}

TEST(FrameClock, AFrameIsHeldBackOnlyBeforeItIsDue) {
  FrameClock clock;
  clock.StartAt(1000, kPeriod);
  EXPECT_TRUE(clock.IsBeforeDue(1000));
  EXPECT_TRUE(clock.IsBeforeDue(1099));
  EXPECT_FALSE(clock.IsBeforeDue(1100));
  EXPECT_FALSE(clock.IsBeforeDue(1500));
  // A due time past the wrap of the clock holds nothing back.
  clock.StartAt(0x7FFFFFF0u, kPeriod);
  EXPECT_FALSE(clock.IsBeforeDue(0x7FFFFFF8u));
  // A timer that starts again begins from zero.
  clock.Clear();
  EXPECT_EQ(0u, clock.last_frame_time());
  EXPECT_EQ(0u, clock.next_frame_due());
  EXPECT_EQ(0, clock.frame_lag());
}

TEST(FrameClock, DifferencesWrapAt31Bits) {
  EXPECT_EQ(16, FrameClock::Diff(0x05, 0x7FFFFFF5u));
  EXPECT_EQ(-16, FrameClock::Diff(0x7FFFFFF5u, 0x05));
  EXPECT_EQ(0x05u, FrameClock::Add(0x7FFFFFF5u, 16));
  EXPECT_EQ(0x7FFFFFF5u, FrameClock::Add(0x05, -16));
}

}  // namespace
