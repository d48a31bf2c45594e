#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "dorvik/device/touchscreen_object.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

class Calibration : public DeviceTest {
 protected:
  void ExpectSettings(int ox, int sx, int oy, int sy, int swapped) {
    const TouchscreenCalibration c = TouchscreenObject::Settings();
    EXPECT_EQ(c.offsetX, ox);
    EXPECT_EQ(c.scaleX, sx);
    EXPECT_EQ(c.offsetY, oy);
    EXPECT_EQ(c.scaleY, sy);
    EXPECT_EQ(c.xySwapped, swapped);
  }
};

// The current directory for the life of a scope.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    if (getcwd(saved_, sizeof saved_) && chdir(dir.c_str()) == 0) ok_ = true;
  }
  ~InDirectory() {
    if (ok_ && chdir(saved_) != 0) ADD_FAILURE() << "cannot go back to " << saved_;
  }
  bool ok() const { return ok_; }

 private:
  char saved_[PATH_MAX];
  bool ok_ = false;
};

TEST_F(Calibration, StartsAtTheDefaults) { ExpectSettings(200, 3900, 200, 3900, 0); }

TEST_F(Calibration, FileContentsAndWhatTheyMean) {
  struct Case {
    const char* name;
    const char* line;
    TouchscreenCalibration want;
    const char* logged;
  } cases[] = {
      {"five fields",
       "1,2,3,4,1\n",
       {1, 2, 3, 4, 1},
       "TouchscreenObject::ReadSettings() [5 elements] offsetX:1, scaleX:2, offsetY:3, scaleY:4, "
       "xySwapped:1\n"},
      // The swap flag of the line above stays.
      {"legacy four",
       "100,3800,150,3700\n",
       {100, 3800, 150, 3700, 1},
       "TouchscreenObject::ReadSettings() [legacy] offsetX:100, scaleX:3800, offsetY:150, "
       "scaleY:3700\n"},
      {"bad swap flag",
       "100,3800,150,3700,2\n",
       {100, 3800, 150, 3700, 1},
       "TouchscreenObject::ReadSettings() [5 elements] offsetX:100, scaleX:3800, offsetY:150, "
       "scaleY:3700, xySwapped:2\n"
       "TouchscreenObject::ReadSettings() ERROR - invalid xySwapped value 2 - allowed values are 0 "
       "and 1. Assuming 1\n"},
      // A space before a comma stops the match, as the pattern does.
      {"spaces", " 7, 8 ,9,10,0\n", {7, 8, 150, 3700, 1}, nullptr},
      {"letters",
       "abc\n",
       {7, 8, 150, 3700, 1},
       "TouchscreenObject::ReadSettings() ERROR - expected 4 or 5 elements, got 0 - assuming new "
       "format "
       "xoff,xscale,yoff,yscale,xyswapped\n"
       "TouchscreenObject::ReadSettings() [0 elements] offsetX:7, scaleX:8, offsetY:150, "
       "scaleY:3700, xySwapped:1\n"},
      {"three fields", "1,2,3\n", {1, 2, 3, 3700, 1}, nullptr},
      {"empty", "", {1, 2, 3, 3700, 1}, nullptr},
      {"out of range", "99999999999,-99999999999,0,1,0\n", {INT_MAX, INT_MIN, 0, 1, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", c.line));
    TouchscreenObject::ReadSettings();
    ExpectSettings(c.want.offsetX, c.want.scaleX, c.want.offsetY, c.want.scaleY, c.want.xySwapped);
    const std::string log = Log();
    if (c.logged) {
      EXPECT_EQ(log, c.logged);
    }
  }
}

TEST_F(Calibration, EachDeviceHasItsFile) {
  ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", "1,1,1,1,0\n"));
  ASSERT_TRUE(root_.WriteFile("/psp/ts_hid_settings", "2,2,2,2,0\n"));
  TouchscreenObject::SetUseDeprecatedTS(0);
  TouchscreenObject::ReadSettings();
  ExpectSettings(2, 2, 2, 2, 0);
  TouchscreenObject::SetUseDeprecatedTS(1);
  TouchscreenObject::ReadSettings();
  ExpectSettings(1, 1, 1, 1, 0);
}

TEST_F(Calibration, TheCurrentDirectoryIsTriedWhenPspHasNoFile) {
  ASSERT_TRUE(root_.WriteFile("/cwd/ts_settings", "3,4,5,6,0\n"));
  InDirectory cwd(root_.Path("/cwd"));
  ASSERT_TRUE(cwd.ok());
  TouchscreenObject::ReadSettings();
  ExpectSettings(3, 4, 5, 6, 0);
  ASSERT_TRUE(RemoveTree(root_.Path("/cwd/ts_settings")));
  Log();
  TouchscreenObject::ReadSettings();
  EXPECT_EQ(Log(), "ReadSettings() failed to open either /psp/ts_settings or ts_settings\n");
  ExpectSettings(3, 4, 5, 6, 0);
}

TEST_F(Calibration, WriteSettingsWritesThePspFileOnly) {
  ASSERT_TRUE(root_.MakeDir("/psp"));
  ASSERT_TRUE(root_.MakeDir("/cwd"));
  InDirectory cwd(root_.Path("/cwd"));
  ASSERT_TRUE(cwd.ok());
  TouchscreenObject::SetSettings(-5, 4000, 12, 3000, 1);
  TouchscreenObject::WriteSettings();
  EXPECT_EQ(root_.ReadFile("/psp/ts_settings"), "-5,4000,12,3000,1\n");
  EXPECT_FALSE(root_.Exists("/cwd/ts_settings"));
  TouchscreenObject::SetUseDeprecatedTS(0);
  TouchscreenObject::WriteSettings();
  EXPECT_EQ(root_.ReadFile("/psp/ts_hid_settings"), "-5,4000,12,3000,1\n");
  // Written and read back, the values are the same.
  TouchscreenObject::SetSettings(0, 0, 0, 0, 0);
  TouchscreenObject::ReadSettings();
  ExpectSettings(-5, 4000, 12, 3000, 1);

  ASSERT_TRUE(RemoveTree(root_.Path("/psp")));
  Log();
  TouchscreenObject::WriteSettings();
  EXPECT_EQ(Log(),
            "WriteSettings() - failed to open /psp/ts_hid_settings for writing - errno = 2 (No "
            "such file or directory)\n");
  ExpectSettings(-5, 4000, 12, 3000, 1);
}

}  // namespace
