// Native table 5 as movies call it: ASnative(5,n) from a movie's own
// actions, played by master and slave instances over board files under a
// private device root. The dispatcher's unhandled and debug lines, the two
// gates, the conversions, and the board, sensor and touch selectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/device/image_png_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "player/display/bitmap_smoothing.h"
#include "tests/dorvik/device/table5_script_fixture.h"

namespace {

// Runs scripts in player instances and judges them by their traces, the log and static state.
// Display gamma, bitmap smoothing and the sensor reader's state belong to the process rather than
// to an instance, so they outlive each Run and have to be put back around every test.
class DeviceNatives : public Table5ScriptTest {
 protected:
  void SetUp() override {
    Table5ScriptTest::SetUp();
    SensorObject::ResetForTest();
    ImagePNGObject::SetDisplayGamma(2.2);
    // Smoothing has no fixed start value here, so the value found is kept and TearDown restores
    // it; gamma simply goes back to 2.2.
    saved_smoothing_ = GetBitmapSmoothing();
  }
  void TearDown() override {
    ImagePNGObject::SetDisplayGamma(2.2);
    SetBitmapSmoothing(saved_smoothing_);
    SensorObject::ResetForTest();
    Table5ScriptTest::TearDown();
  }

  int32_t saved_smoothing_ = 0;
};

TEST_F(DeviceNatives, UnhandledSelectorsLogAndGiveUndefined) {
  EXPECT_EQ(Run(true, "trace(ASnative(5, 23)()); trace(ASnative(5, 421)());"),
            (Strings{"undefined", "undefined"}));
  EXPECT_NE(log_.find("player/core/callbacks:6657 - ASnative(5,23) unhandled"), std::string::npos)
      << log_;
  EXPECT_NE(log_.find("ASnative(5,421) unhandled"), std::string::npos);
}

TEST_F(DeviceNatives, DebugBitOneLogsEveryCallBeforeItsGate) {
  options_->nativeDebugFlags = 1;
  // A slave makes both calls: 12 is refused to it and 23 has no handler, yet each still gets its
  // argc line. The positions in the log prove that the line comes before the refusal.
  Run(false, "ASnative(5, 12)(1, 2, 3, 4); ASnative(5, 23)();");
  const size_t call = log_.find("ASnative(5,12) argc=4");
  const size_t refused = log_.find("ASnative(5,12) error: privileged operation not allowed!");
  ASSERT_NE(call, std::string::npos) << log_;
  ASSERT_NE(refused, std::string::npos) << log_;
  EXPECT_LT(call, refused);
  EXPECT_NE(log_.find("ASnative(5,23) argc=0"), std::string::npos);
}

TEST_F(DeviceNatives, GammaGateForSlaves) {
  // Selector 302 gives the gamma as a whole number, so the trace alone tells whether the set went
  // through: 3 from 3.7, or 2 from the untouched 2.2.
  const std::string script = "ASnative(5, 303)(3.7); trace(ASnative(5, 302)());";
  struct Case {
    bool master;
    uint32_t exceptions;
    uint32_t own;
    const char* traced;
  };
  // The master needs no exception. A slave passes when bit 0x4 is in either the option's mask or
  // its own; another bit, 0x2, does not open the gate.
  const Case cases[] = {
      {true, 0, 0, "3"}, {false, 0x4, 0, "3"}, {false, 0, 0x4, "3"}, {false, 0, 0x2, "2"},
  };
  for (const Case& c : cases) {
    // Without this the 3.7 of an earlier row would still be there and the refused row would trace
    // 3.
    ImagePNGObject::SetDisplayGamma(2.2);
    options_->privilegedCallExceptions = c.exceptions;
    EXPECT_EQ(Run(c.master, script, c.own), Strings{c.traced}) << c.master << c.exceptions << c.own;
    const bool refused = log_.find("ASnative(5,303) error: privileged operation not allowed!") !=
                         std::string::npos;
    EXPECT_EQ(refused, std::string(c.traced) == "2");
  }
}

TEST_F(DeviceNatives, BoardFilesThroughTheSensorReader) {
  ASSERT_TRUE(root_.MakeDir("/proc/dorvik"));
  ASSERT_TRUE(root_.MakeDir("/proc/sys"));
  ASSERT_TRUE(root_.MakeDir("/proc/sys/gadra1"));
  ASSERT_TRUE(root_.WriteFile("/proc/sys/gadra1/lightlevel", "42\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/dcline-voltage", "119\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/raw9volts", "9000\n"));
  EXPECT_EQ(Run(false, "trace(ASnative(5, 39)()); trace(ASnative(5, 15)()); trace(ASnative(5, 16)());"),
            (Strings{"0", "42", "11"}))
      << "no battery file: 0; 11.9 volts: 11";
  // The value is cut, not rounded: 385 stands for 3.85 and reads as 3.
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/battery-voltage", "385\n"));
  EXPECT_EQ(Run(false, "trace(ASnative(5, 39)());"), Strings{"3"});
  // The bend threshold has no gate; -2.5 is written as its floor.
  Run(false, "ASnative(5, 27)(-2.5);");
  EXPECT_EQ(root_.ReadFile("/proc/sys/gadra1/bendthresh"), "-3");
  // The -3 in the file comes back modulo 2^32: 4294967296 - 3 = 4294967293.
  EXPECT_EQ(Run(false, "trace(ASnative(5, 26)());"), Strings{"4294967293"})
      << "read back as an unsigned number";
  // The dim level is the master's: a slave changes nothing.
  Run(false, "ASnative(5, 20)(7);");
  // The directory exists, so the empty result comes from the gate; the master's same call then
  // does write the file.
  EXPECT_EQ(root_.ReadFile("/proc/sys/gadra1/dimlevel"), "");
  Run(true, "ASnative(5, 20)(7);");
  EXPECT_EQ(root_.ReadFile("/proc/sys/gadra1/dimlevel"), "7");
}

TEST_F(DeviceNatives, GammaKeepsThousandthsAndSmoothingIsTheRasterizers) {
  Run(true, "ASnative(5, 303)(1.23456);");
  // Digits past the third decimal are dropped; rounding 1.23456 would give 1.235.
  EXPECT_DOUBLE_EQ(ImagePNGObject::DisplayGamma(), 1.234);
  Run(true, "ASnative(5, 303)(2.5);");
  EXPECT_DOUBLE_EQ(ImagePNGObject::DisplayGamma(), 2.5);
  Run(true, "ASnative(5, 301)(1);");
  EXPECT_EQ(GetBitmapSmoothing(), 1);
  EXPECT_EQ(Run(true, "ASnative(5, 301)(0); trace(ASnative(5, 300)()); trace(ASnative(5, 301)());"),
            (Strings{"0", "undefined"}));
}

TEST_F(DeviceNatives, CalibrationTakesFourOrFiveValuesAndIsWrittenOnlyOnRequest) {
  // The settings file lives in this directory, so its absence below means that nothing was saved,
  // not that the write failed.
  ASSERT_TRUE(root_.MakeDir("/psp"));
  Run(true, "ASnative(5, 12)(10, 20, 30, 40, 1);");
  EXPECT_EQ(TouchscreenObject::Settings().xySwapped, 1);
  // Four values also clear the swap that the fifth value of the call before had set.
  Run(true, "ASnative(5, 12)(11, 21, 31, 41);");
  const TouchscreenCalibration set = TouchscreenObject::Settings();
  EXPECT_EQ(set.offsetX, 11);
  EXPECT_EQ(set.scaleY, 41);
  EXPECT_EQ(set.xySwapped, 0);
  EXPECT_FALSE(root_.Exists(TouchscreenObject::SettingsFile()));
  Run(true, "ASnative(5, 13)();");
  EXPECT_TRUE(root_.Exists(TouchscreenObject::SettingsFile()));
  // Three values change nothing.
  Run(true, "ASnative(5, 12)(1, 2, 3);");
  EXPECT_EQ(TouchscreenObject::Settings().offsetX, 11);
  // A slave gets real answers here, so these three reads are not gated.
  EXPECT_EQ(Run(false, "trace(ASnative(5, 202)()); trace(ASnative(5, 203)()); trace(ASnative(5, 204)());"),
            (Strings{"talvenmor", "1", "/psp/ts_settings"}));
}

}  // namespace
