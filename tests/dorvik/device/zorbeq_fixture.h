// What the media-daemon link's tests share: the test's clock, the fake
// zorbeqd first on PATH under the test's device root, and the link back at
// its start before and after.
#ifndef TESTS_DORVIK_DEVICE_ZORBEQ_FIXTURE_H_
#define TESTS_DORVIK_DEVICE_ZORBEQ_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "dorvik/device/zorbeq_object.h"
#include "tests/support/fake_tools.h"
#include "tests/support/fake_zorbeqd.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

class ZorbeqDaemonSetup {
 public:
  // The root must live longer.
  explicit ZorbeqDaemonSetup(const TempDeviceRoot& root)
      : clock(root), tools(root.root() + "/bin"), daemon(tools, root) {
    ZorbeqObject::ResetForTest();
  }
  ~ZorbeqDaemonSetup() { ZorbeqObject::ResetForTest(); }
  ZorbeqDaemonSetup(const ZorbeqDaemonSetup&) = delete;
  ZorbeqDaemonSetup& operator=(const ZorbeqDaemonSetup&) = delete;

  // A daemon started by the test and the link brought up to it, its two
  // greeting lines read; the daemon's pid.
  pid_t Linked() {
    const pid_t pid = daemon.Launch();
    EXPECT_GT(pid, 0);
    ZorbeqObject::GlobalInit(1);
    EXPECT_TRUE(ZorbeqObject::IsActive());
    EXPECT_TRUE(daemon.WaitForCommands(2));
    return pid;
  }

  TestClock clock;
  FakeTools tools;
  FakeZorbeqd daemon;
};

#endif  // TESTS_DORVIK_DEVICE_ZORBEQ_FIXTURE_H_
