// What the engine does when no port interface is installed (an engine-only
// program, a test of the engine alone): it answers for itself, and every
// answer is a real one or a refusal it says out loud.
#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "player/host/port_functions.h"
#include "tests/support/temp_device_root.h"

namespace {

// Milliseconds are worked out in 64 bits and then cut to 32, so the counter starts again at 0
// after about 49.7 days. 5 seconds and 250000000 nanoseconds give 5250.
uint32_t MonotonicMillis32() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

// Takes the installed interface away for the test and puts it back after.
class EngineWithoutPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed interface is noted before it is replaced, or there would be nothing to put
    // back.
    saved_ = InstalledPortInterface();
    InstallPortInterface(nullptr);
  }
  // Runs after a failed assertion as well, so later tests in the same program find the interface
  // in place again.
  void TearDown() override { InstallPortInterface(saved_); }

  PortInterface* saved_ = nullptr;
};

TEST_F(EngineWithoutPort, TheClockIsTheMonotonicClock) {
  EXPECT_EQ(InstalledPortInterface(), nullptr);
  // Modulo 2^32, as the counter wraps.
  const uint32_t before = MonotonicMillis32();
  const uint32_t now = GetRawTime();
  const uint32_t after = MonotonicMillis32();
  // Unsigned differences stay right across the wrap. With 4294967290 before, 2 now and 4 after,
  // this compares 8 with 10, where comparing the plain values would fail.
  EXPECT_LE(now - before, after - before);
}

TEST_F(EngineWithoutPort, ErrorsWarningsAndTracesGoToStderrAndNothingElse) {
  struct Case {
    uint32_t level;
    bool shown;
  } cases[] = {
      {kLogError, true},       {kLogWarning, true},      {kLogScriptTrace, true},
      {kLogInfo, false},       {kLogTrace, false},       {kLogDebug, false},
      {kLogScriptDebug, false}, {kLogRealTimeDebug, false}, {kLogVideoStats, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortLogEnabled(c.level), c.shown) << c.level;
    // Output is captured for each level on its own, so a line from a level that should be silent
    // is blamed on the right one.
    testing::internal::CaptureStderr();
    PortLog(c.level, "line %u\n", c.level);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown ? "line " + std::to_string(c.level) + "\n" : "")
        << c.level;
  }
  testing::internal::CaptureStderr();
  PortPrint("an info line\n");
  PortScriptTrace("traced");
  // The info line is missing, and the script trace got a line end that its caller did not pass.
  // PortLog, in contrast, takes its line end from the format.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "traced\n");
}

// With no interface to ask, each option answers with a fixed value, and the question whether the
// engine is overdue to end is answered with no.
TEST_F(EngineWithoutPort, OptionsTakeTheirDefaultsAndNothingAsksTheEngineToEnd) {
  EXPECT_EQ(PortAutoCollectLowMemoryK(), 128);
  EXPECT_EQ(PortAutoCollectLowMemoryDivisor(), 64);
  EXPECT_EQ(PortMaxFramesPerStep(), 0);
  EXPECT_EQ(PortMaxLoadsPerDomain(), 100);
  EXPECT_FALSE(PortTerminationOverdue());
}

// The privilege is refused with and without a handle. The message is a format that takes the
// number passed as the last argument. A null message falls back to a fixed line, and an empty one
// refuses without a word.
TEST_F(EngineWithoutPort, NoPlayerHasTheMasterPrivilegeAndTheRefusalIsLogged) {
  ZQ_Object handle{};
  struct Case {
    ZQ_Object* handle;
    const char* message;
    const char* line;
  } cases[] = {
      {nullptr, "SetTimezone() not allowed (%d)\n", "SetTimezone() not allowed (1)\n"},
      {&handle, "SetSystemTime() not allowed (%d)\n", "SetSystemTime() not allowed (1)\n"},
      {&handle, nullptr, "ASnative(5,1) error: privileged operation not allowed!\n"},
      {&handle, "", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(PortCheckMasterPrivilege(c.handle, c.message, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(EngineWithoutPort, FilesAreReadAsTheProcessSeesThemUpToTheLimit) {
  TempDeviceRoot root;
  // 600 KB is above the read limit, so this file comes back cut to its first 512 KB, and the cut
  // is not an error.
  const std::string big(600 * 1024, 'z');
  ASSERT_TRUE(root.WriteFile("/zone", "Europe/Oslo\n"));
  ASSERT_TRUE(root.WriteFile("/big", big));
  ASSERT_TRUE(root.WriteFile("/empty", ""));
  struct Case {
    std::string path;
    bool read;
    std::string content;
  } cases[] = {
      {root.Path("/zone"), true, "Europe/Oslo\n"},
      {root.Path("/big"), true, big.substr(0, 512 * 1024)},
      {root.Path("/empty"), false, ""},
      {root.Path("/absent"), false, ""},
  };
  for (const Case& c : cases) {
    // Starts at a value that no row expects, so the rows that read nothing show that the length is
    // set to 0.
    size_t length = 99;
    char* data = PortReadFileData(c.path.c_str(), &length);
    // An empty file gives null just like an absent one, so a caller cannot tell them apart.
    EXPECT_EQ(data != nullptr, c.read) << c.path;
    EXPECT_EQ(length, c.content.size()) << c.path;
    if (data) {
      EXPECT_EQ(std::string(data, length), c.content) << c.path;
      // The buffer has one more byte than the length says, a zero, so text can be used as a C
      // string, even when it was cut.
      EXPECT_EQ(data[length], 0) << c.path;
    }
    // Also called for the rows that got null, so callers need no check of their own.
    PortFreeFileData(data);
  }
  // A file that reports no size is read to its end all the same.
  size_t length = 0;
  char* status = PortReadFileData("/proc/self/status", &length);
  ASSERT_NE(status, nullptr);
  // The text must begin and go on as the process's status does, which a reader that trusted a
  // reported size of 0 would miss.
  EXPECT_EQ(std::string(status, length).find("Name:"), 0u);
  EXPECT_NE(std::string(status, length).find("\nPid:"), std::string::npos);
  EXPECT_EQ(status[length], 0);
  PortFreeFileData(status);
}

TEST_F(EngineWithoutPort, TheDeviceClockAndZoneAreRefusedOutLoud) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PortSetTimeZone("Europe/Oslo"));
  // This call returns nothing, so the logged line is the one sign of the refusal. The arguments
  // are year, month, day, hour, minute and second, and the log pads the last three to two digits.
  PortSetSystemClock(2026, 12, 15, 17, 0, 0);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("time zone stays (Europe/Oslo refused)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("system clock stays (2026-12-15 17:00:00 refused)"), std::string::npos) << lines;
}

}  // namespace
