// The file-watch service's one inotify descriptor.
#include "dorvik/files/inotify_object.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "tests/dorvik/log_capture.h"

namespace {

class InotifyObjectTest : public LogCapture {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it resets DorvikDebug, and a display mask chosen before
    // that reset could be lost.
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    InotifyObject::ResetForTest();
  }
  void TearDown() override {
    InotifyObject::ResetForTest();
    LogCapture::TearDown();
  }
};

TEST_F(InotifyObjectTest, OneCloseOnExecDescriptorLeftOpenAtCleanup) {
  EXPECT_FALSE(InotifyObject::Initialized());
  InotifyObject::GlobalCleanup();
  EXPECT_EQ(Log(), "") << "nothing to report before GlobalInit";

  InotifyObject::GlobalInit();
  ASSERT_TRUE(InotifyObject::Initialized());
  const int fd = InotifyObject::Descriptor();
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a forced restart must not inherit it";
  // A second GlobalInit must keep the instance and its descriptor instead of opening another one.
  InotifyObject::GlobalInit();
  EXPECT_EQ(InotifyObject::Descriptor(), fd) << "one instance";

  InotifyObject::GlobalCleanup();
  EXPECT_EQ(Log(), "InotifyObject::GlobalCleanup() - leaking file handle " + std::to_string(fd) +
                       " (returned by inotify_init())\n");
  // fcntl gives -1 for a closed descriptor, so any other value shows that GlobalCleanup reported
  // the handle without closing it.
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "still open";
}

}  // namespace
