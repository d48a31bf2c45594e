// The device's part of System.capabilities through the engine driver's
// host: the host's platform, language and screen answers, the orientation
// cut-off, and the environment's DPI and pixel aspect ratio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// The second line starts with the orientation, so a list that ends there shows as a whole line of
// undefined values.
const char kScript[] = R"(
  c = System.capabilities;
  trace(c.os + "|" + c.language + "|" + c.screenResolutionX + "x" + c.screenResolutionY);
  trace(c.screenOrientation + "|" + c.screenDPI + "|" + c.screenColor + "|" + c.pixelAspectRatio + "|" +
        c.manufacturer);
)";

Strings Play(const std::function<void(RecordingHost&)>& host) {
  EngineDriver driver;
  // The host's answers are set before the movie is loaded, so they are in place when the script
  // reads them.
  host(driver.system_host());
  // From version 7 on, undefined joins to a string as "undefined"; an older movie would show
  // missing entries as empty text.
  swftest::Movie movie(7);
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), kScript, &error)) << error;
  movie.ShowFrame();
  EXPECT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  return driver.TakeTraces();
}

// The environment belongs to the whole process, so both variables are cleared before each test,
// against inherited values, and after it, so that one test's settings don't reach the next.
class PlatformCapabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SCREEN_DPI");
    unsetenv("PIXEL_AR");
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PlatformCapabilities, HostAnswersAndTheEnvironment) {
  // With neither variable set, the DPI is 114 and the aspect ratio 1.
  EXPECT_EQ(Play([](RecordingHost& h) {
              h.platform_info = true;
              h.screen_info = true;
              h.screen_orientation = 90;
            }),
            (Strings{"Dorvik|en|320x240", "rotated90|114|color|1|Dorvik Industries, Inc."}));
  // The fraction is dropped, not rounded: 150.9 reads as 150. Text that is no number gives an
  // aspect ratio of 0, not the 1 of an unset variable.
  setenv("SCREEN_DPI", "150.9", 1);
  setenv("PIXEL_AR", "abc", 1);
  EXPECT_EQ(Play([](RecordingHost& h) { h.screen_info = true; }),
            (Strings{"undefined|undefined|320x240", "normal|150|color|0|Dorvik Industries, Inc."}));
}

TEST_F(PlatformCapabilities, AnOddOrientationEndsTheList) {
  // At 45 the orientation and the entries traced after it are undefined, even the DPI, which needs
  // no answer from the host; the resolution is still there.
  EXPECT_EQ(Play([](RecordingHost& h) {
              h.screen_info = true;
              h.screen_orientation = 45;
            }),
            (Strings{"undefined|undefined|320x240", "undefined|undefined|undefined|undefined|undefined"}));
  // Without the screen's answer the rest still comes.
  EXPECT_EQ(Play([](RecordingHost&) {}),
            (Strings{"undefined|undefined|undefinedxundefined", "undefined|114|color|1|Dorvik Industries, Inc."}));
}

}  // namespace
