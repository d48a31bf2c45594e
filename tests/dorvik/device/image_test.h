// The image objects' tests: the fixture's pictures and stand-in, with the
// port's log captured at every level.
#ifndef TESTS_DORVIK_DEVICE_IMAGE_TEST_H_
#define TESTS_DORVIK_DEVICE_IMAGE_TEST_H_

#include <gtest/gtest.h>

#include "tests/dorvik/device/image_fixture.h"
#include "tests/dorvik/log_capture.h"

class ImageTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
  }
};

#endif  // TESTS_DORVIK_DEVICE_IMAGE_TEST_H_
