// Puts the process's millisecond clock in a test's hands: the timer device
// of the device root becomes a file that holds the counter, so time moves
// only when the test says so. Needs a TempDeviceRoot that lives longer.
//
// Inline on purpose: the support library is linked after the player, so its
// own objects could not reach the port; the test's objects can.
#ifndef TESTS_SUPPORT_TEST_CLOCK_H_
#define TESTS_SUPPORT_TEST_CLOCK_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "dorvik/system_interface/port_services.h"
#include "dorvik/process/si_time.h"
#include "player/runtime/random.h"
#include "tests/support/temp_device_root.h"

class TestClock {
 public:
  explicit TestClock(const TempDeviceRoot& root, uint32_t start = 100000) : root_(root) {
    // The engine reads this clock only through the port.
    DorvikPortInterface::Install();
    now_ = start;
    if (root_.WriteFile("/dev/timerm", &now_, sizeof now_))
      fd_ = open(root_.Path("/dev/timerm").c_str(), O_WRONLY | O_CLOEXEC);
    ResetRawTimeSource();
  }
  ~TestClock() {
    if (fd_ >= 0) close(fd_);
    ResetRawTimeSource();
  }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // The counter as the timer device reports it (before any debug offset).
  // Written over in place: a truncate-and-rewrite each step makes the file
  // system flush the file on close, which costs milliseconds a frame.
  bool Set(uint32_t ms) {
    now_ = ms;
    // A real clock moves the process's monotonic clock with it; this one
    // does not, so the engine's cached reading is dropped by hand.
    ForgetClockReading();
    return fd_ >= 0 && pwrite(fd_, &now_, sizeof now_, 0) == static_cast<ssize_t>(sizeof now_);
  }
  bool Advance(uint32_t ms) { return Set(now_ + ms); }
  uint32_t now() const { return now_; }

 private:
  const TempDeviceRoot& root_;
  uint32_t now_ = 0;
  int fd_ = -1;
};

#endif  // TESTS_SUPPORT_TEST_CLOCK_H_
