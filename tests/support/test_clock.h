// Puts the process's millisecond clock in a test's hands: the timer device
// of the device root becomes a file that holds the counter, so time moves
// only when the test says so. Needs a TempDeviceRoot that lives longer.
//
// Inline on purpose: the support library is linked after the player, so its
// own objects could not reach the port; the test's objects can.
#ifndef TESTS_SUPPORT_TEST_CLOCK_H_
#define TESTS_SUPPORT_TEST_CLOCK_H_

#include <cstdint>

#include "dorvik/si_time.h"
#include "tests/support/temp_device_root.h"

class TestClock {
 public:
  explicit TestClock(const TempDeviceRoot& root, uint32_t start = 100000) : root_(root) {
    Set(start);
    ResetRawTimeSource();
  }
  ~TestClock() { ResetRawTimeSource(); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // The counter as the timer device reports it (before any debug offset).
  bool Set(uint32_t ms) {
    now_ = ms;
    return root_.WriteFile("/dev/timerm", &now_, sizeof now_);
  }
  bool Advance(uint32_t ms) { return Set(now_ + ms); }
  uint32_t now() const { return now_; }

 private:
  const TempDeviceRoot& root_;
  uint32_t now_ = 0;
};

#endif  // TESTS_SUPPORT_TEST_CLOCK_H_
