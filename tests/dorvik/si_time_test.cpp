/*
 * Checks where the raw millisecond counter takes its value from: /dev/timerm first, then the
 * legacy /dev/timerx, then the monotonic clock. The tests plant device files under a temporary
 * root and compare the counter and the log with what they wrote. The chosen source and the debug
 * offset outlast a call, so the fixture resets both before and after each test. A device has to
 * exist before the first reading, because that reading settles the source.
 */
#include "dorvik/process/si_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "player/runtime/port_services.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

class RawTime : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ResetRawTimeSource();
    SetDebugTimerOffset(0);
  }
  void TearDown() override {
    ResetRawTimeSource();
    SetDebugTimerOffset(0);
    LogCapture::TearDown();
  }
  static bool WriteWord(const TempDeviceRoot& root, const char* path, uint32_t word) {
    return root.WriteFile(path, &word, sizeof word);
  }
  // Without a timer device the counter is the monotonic clock's
  // milliseconds: it measures only durations, and the wall clock moves when
  // it is set (from the network, or by the player).
  static uint32_t SystemMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The product is formed in 64 bits and then cut to 32, so this value wraps as the counter
    // does, about every 49.7 days.
    return static_cast<uint32_t>(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  }
};

TEST_F(RawTime, ReadsTheMillisecondDeviceOnEveryCall) {
  TempDeviceRoot root;
  ASSERT_TRUE(WriteWord(root, "/dev/timerm", 1234));
  EXPECT_EQ(GetRawTime(), 1234u);
  std::string log = Log();
  EXPECT_NE(log.find("SI_GetRawTime() - successfully opened /dev/timerm, handle "), std::string::npos) << log;
  ASSERT_TRUE(WriteWord(root, "/dev/timerm", 0xFFFFFFF0u));
  EXPECT_EQ(SI_GetRawTime(), 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
  SetDebugTimerOffset(0x20);  // wraps at 32 bits
  EXPECT_EQ(GetRawTime(), 0x10u);
  EXPECT_EQ(Log(), "");  // opened once
}

TEST_F(RawTime, LegacyDeviceCountsTenMillisecondUnits) {
  TempDeviceRoot root;
  ASSERT_TRUE(WriteWord(root, "/dev/timerx", 100));
  SetDebugTimerOffset(7);
  // 100 units of 10 ms make 1000, and the offset of 7 is added in milliseconds, unscaled.
  EXPECT_EQ(GetRawTime(), 1007u);
  EXPECT_NE(Log().find("SI_GetRawTime() - /dev/timerm FAILED, fallback to legacy /dev/timerx succeeded"),
            std::string::npos);
}

TEST_F(RawTime, WithoutDevicesTheMonotonicClockServes) {
  TempDeviceRoot root;
  SetDebugTimerOffset(5000);  // applies to device readings only
  uint32_t before = SystemMillis();
  uint32_t t = GetRawTime();
  uint32_t after = SystemMillis();
  // Unsigned differences stay right across a wrap. A reading earlier than before, or one with the
  // 5000 added, would come out too large.
  EXPECT_LE(t - before, after - before);
  std::string log = Log();
  EXPECT_NE(log.find("SI_GetRawTime() - failed to open /dev/timerm or legacy /dev/timerx !!! errno = 2"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Using getsystemtime() for frequent SI_GetRawTime() calls - may impact performance !!!"),
            std::string::npos);
  // Tried once per process: a device appearing later is not picked up.
  ASSERT_TRUE(WriteWord(root, "/dev/timerm", 5));
  // 5005 is what the new device would give with the offset of 5000 still set.
  EXPECT_NE(GetRawTime(), 5005u);
  EXPECT_EQ(Log(), "");
}

TEST_F(RawTime, DeviceThatStopsAnsweringGivesWayToTheMonotonicClock) {
  TempDeviceRoot root;
  ASSERT_TRUE(WriteWord(root, "/dev/timerm", 42));
  EXPECT_EQ(GetRawTime(), 42u);
  ASSERT_TRUE(root.WriteFile("/dev/timerm", "x"));  // short read
  uint32_t before = SystemMillis();
  uint32_t t = GetRawTime();
  // A stale 42 would normally wrap to a huge difference here.
  EXPECT_LE(t - before, 1000u);
  EXPECT_NE(Log().find("read of timer device failed"), std::string::npos);
  ASSERT_TRUE(WriteWord(root, "/dev/timerm", 42));
  EXPECT_NE(GetRawTime(), 42u);  // stays with the monotonic clock
}

TEST_F(RawTime, TestClockMovesOnlyWhenTold) {
  TempDeviceRoot root;
  TestClock clock(root, 5000);
  EXPECT_EQ(GetRawTime(), 5000u);
  EXPECT_EQ(GetRawTime(), 5000u);
  ASSERT_TRUE(clock.Advance(1500));
  EXPECT_EQ(GetRawTime(), 6500u);
  ASSERT_TRUE(clock.Set(0xFFFFFFFFu));
  ASSERT_TRUE(clock.Advance(2));
  // 0xFFFFFFFF + 2 wraps to 1.
  EXPECT_EQ(GetRawTime(), 1u);
}

}  // namespace
