// The overlay driver's control values: small text files under
// /proc/driver/imxfb/, read and written whole at each access.
#include <gtest/gtest.h>

#include <string>

#include "dorvik/device/frame_buffer.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

const char kDriver[] = "/proc/driver/imxfb/";

class DriverValues : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    for (const char* name : {"enable", "alpha", "key", "key_en"}) ASSERT_TRUE(Write(name, "0\n"));
    Log();
  }
  bool Write(const std::string& name, const std::string& text) {
    return root_.WriteFile(kDriver + name, text);
  }
  std::string Read(const std::string& name) { return root_.ReadFile(kDriver + name); }
  // The driver writes logged since the last call, in order ("key_en 1", ...).
  std::string Writes() {
    std::string out, log = Log();
    const std::string mark = "FrameBuffer::SetDriverValue(";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
      size_t close = log.find(") ", at);
      size_t eol = log.find('\n', at);
      if (!out.empty()) out += ", ";
      out += log.substr(at + mark.size(), close - at - mark.size()) + " " +
             log.substr(close + 2, eol - close - 2);
    }
    return out;
  }
};

TEST_F(DriverValues, LinesReadAsDecimalOrHexadecimal) {
  struct Case {
    const char* line;
    unsigned long want;
    const char* logged;
  } cases[] = {
      {"255\n", 255, ""},
      {"0xff\n", 255, ""},
      {"0x1f2008\n", 0x1f2008, ""},
      {"0xzz\n", 0, "FrameBuffer::GetDriverValue(key) - unable to get hex value from 0xzz\n"},
      {"", 0, ""},
      {"abc\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Write("key", c.line));
    EXPECT_EQ(FrameBuffer::GetDriverValue("key"), c.want);
    EXPECT_EQ(Log(), c.logged);
  }
  ASSERT_TRUE(Write("alpha", "511\n"));
  EXPECT_EQ(FrameBuffer::GetAlpha(), 255u) << "the low 8 bits";
  EXPECT_EQ(FrameBuffer::GetDriverValue("nothing"), 0u);
  EXPECT_EQ(
      Log(),
      "FrameBuffer::GetDriverValue(nothing) - unable to open /proc/driver/imxfb/nothing r/o\n");
}

TEST_F(DriverValues, ChromaKeyKeepsTheHighBitsAndWidensBack) {
  ASSERT_TRUE(Write("key", "0x000123\n"));
  EXPECT_EQ(FrameBuffer::SetChromaKey(0xFF8040), 0x123u) << "the old value, whole";
  EXPECT_EQ(Read("key"), "0x1f2008\n");
  EXPECT_EQ(FrameBuffer::SetChromaKeyRGB(0x08, 0x04, 0xF8), 0x1f2008u);
  EXPECT_EQ(Read("key"), "0x01011f\n");

  struct Case {
    const char* line;
    unsigned long want;
  } cases[] = {
      {"0x1f2008\n", 0xFF8040},  // blue 8 widens to 0x40: its lowest bit is 0
      {"0x010101\n", 0x0F070F},
      {"0x000000\n", 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Write("key", c.line));
    EXPECT_EQ(FrameBuffer::GetChromaKey(), c.want);
  }
}

TEST_F(DriverValues, SettersReturnTheOldValue) {
  ASSERT_TRUE(Write("enable", "1\n"));
  EXPECT_EQ(FrameBuffer::SetEnable(0), 1u);
  EXPECT_EQ(Read("enable"), "0\n");
  ASSERT_TRUE(Write("key_en", "257\n"));
  EXPECT_EQ(FrameBuffer::SetChromaKeyEnable(1), 1u);
  EXPECT_EQ(Read("key_en"), "1\n");
  ASSERT_TRUE(Write("alpha", "40\n"));
  EXPECT_EQ(FrameBuffer::SetVisibility(0, 200), 215u) << "255 - the old alpha";
  EXPECT_EQ(Read("alpha"), "55\n");
  EXPECT_EQ(FrameBuffer::GetVisibility(0), 200u);
  EXPECT_EQ(FrameBuffer::GetVisibility(1), 55u);
  EXPECT_EQ(FrameBuffer::SetVisibility(1, 90), 55u);
  EXPECT_EQ(Read("alpha"), "90\n");
}

TEST_F(DriverValues, AMissingFolderIsLoggedAndGivesZero) {
  ASSERT_TRUE(RemoveTree(root_.Path("/proc")));
  Log();
  EXPECT_EQ(FrameBuffer::SetEnable(1), 0u);
  EXPECT_EQ(Log(),
            "FrameBuffer::GetDriverValue(enable) - unable to open /proc/driver/imxfb/enable r/o\n"
            "FrameBuffer::SetDriverValue(enable) - failed to open /proc/driver/imxfb/enable w/o\n");
  EXPECT_EQ(FrameBuffer::SetChromaKey(0xFFFFFF), 0u);
  Log();
  // Start-up goes on without the driver.
  FrameBuffer::GlobalInit();
  EXPECT_EQ(Count(Log(), "failed to open"), 2);
}

TEST_F(DriverValues, GlobalInitEnablesTheOverlayUnlessTheOptionsSayNot) {
  FrameBuffer::GlobalInit();
  EXPECT_EQ(Writes(), "enable 1, alpha 0");
  FrameBuffer::SetOptions(3);
  FrameBuffer::SetDisplayShiftInterval(500);
  FrameBuffer::GlobalInit();
  const std::string log = Log(false);
  EXPECT_EQ(Writes(), "enable 0, alpha 0");
  EXPECT_NE(log.find("DisplayShiftInterval 500: Ending chroma state assertion\n"),
            std::string::npos);
}

TEST_F(DriverValues, SetAlphaPulsesTheChromaKeyWithADisplayShiftInterval) {
  EXPECT_EQ(FrameBuffer::SetAlpha(255), 0u);
  EXPECT_EQ(Writes(), "alpha 255") << "no pulse without an interval";
  FrameBuffer::SetDisplayShiftInterval(500);
  ASSERT_TRUE(Write("alpha", "7\n"));
  EXPECT_EQ(FrameBuffer::SetAlpha(255), 7u);
  const std::string log = Log(false);
  EXPECT_EQ(Writes(), "alpha 255, key_en 1, key_en 0");
  EXPECT_NE(log.find("DisplayShiftInterval 500: Asserting chroma state back to off, vis = 255\n"),
            std::string::npos);
  FrameBuffer::SetAlpha(0);
  EXPECT_NE(Log(false).find("DisplayShiftInterval 500: Ending chroma state assertion\n"),
            std::string::npos);
  EXPECT_EQ(Writes(), "alpha 0");
}

TEST_F(DriverValues, DisplayShiftPumpPulsesOncePerInterval) {
  FrameBuffer::SetDisplayShiftInterval(500);
  EXPECT_EQ(FrameBuffer::DisplayShiftPump(10000), 0) << "alpha is not 255";
  FrameBuffer::SetAlpha(255);
  Writes();
  // The last pulse time starts at 0: early in the clock's life nothing pulses.
  EXPECT_EQ(FrameBuffer::DisplayShiftPump(100), 0);
  struct Step {
    uint32_t now;
    int pulses;
  } steps[] = {
      {10000, 1}, {10200, 0}, {10499, 0}, {10600, 1},
      {11099, 0}, {11100, 1}, {5000, 1},  // the clock went backwards
      {5001, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(FrameBuffer::DisplayShiftPump(s.now), s.pulses);
    EXPECT_EQ(Writes(), s.pulses ? "key_en 1, key_en 0" : "");
  }
  FrameBuffer::SetDisplayShiftInterval(0);
  EXPECT_EQ(FrameBuffer::DisplayShiftPump(100000), 0) << "off";
}

}  // namespace
