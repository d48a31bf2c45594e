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

// With the destination stand-in: objects made as the host makes them are
// sent in one step.
class ImageSendTest : public ImageTest {
 protected:
  // Sends a new object of the type and expects its state after the step.
  ImageObject* Send(const std::vector<uint8_t>& bytes, int type, int format, int state,
                    DorvikMem* heap = nullptr, Allocator* allocator = nullptr) {
    engine_.format = format;
    engine_.calls.clear();
    engine_.completions.clear();
    ImageObject* o = imagetest::CreateLikeTheHost(bytes, kId, allocator, heap);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    EXPECT_EQ(o->GetType(), type);
    o->SendVorlaData(engine_.handle());
    EXPECT_EQ(o->GetState(), state);
    return o;
  }
  // The chosen pixel, opaque where the picture has no alpha.
  static void Colour(const imagetest::Pixels& p, int x, int y, uint32_t* c) {
    const uint8_t* s = p.at(x, y);
    if (p.channels <= 2) {
      c[0] = c[1] = c[2] = s[0];
      c[3] = p.channels == 2 ? s[1] : 255;
    } else {
      for (int k = 0; k < 3; ++k) c[k] = s[k];
      c[3] = p.channels == 4 ? s[3] : 255;
    }
  }
  static constexpr uint32_t kId = 31;
  imagetest::DestinationDouble engine_;
};

#endif  // TESTS_DORVIK_DEVICE_IMAGE_TEST_H_
