#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <climits>
#include <cstring>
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

// The calibration k as a writer below sets it: its fields tell each other
// apart, so that a file of two writes, cut short or empty shows.
TouchscreenCalibration NumberedCalibration(int k) {
  return TouchscreenCalibration{k, 1000 + k, 2000 + k, 3000 + k, k % 2};
}

// The k of a whole calibration line, -1 for anything else.
int CalibrationNumber(const std::string& line) {
  int f[5];
  int used = 0;
  if (sscanf(line.c_str(), "%d,%d,%d,%d,%d\n%n", &f[0], &f[1], &f[2], &f[3], &f[4], &used) != 5 ||
      static_cast<size_t>(used) != line.size() || line.back() != '\n')
    return -1;
  const TouchscreenCalibration want = NumberedCalibration(f[0]);
  return f[1] == want.scaleX && f[2] == want.offsetY && f[3] == want.scaleY &&
                 f[4] == want.xySwapped
             ? f[0]
             : -1;
}

// A child that writes calibrations 1, 2, 3, ... as fast as it can until it
// is killed; it tells the pipe once its first is written.
pid_t StartCalibrationWriter(int first) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    for (int k = first;; ++k) {
      const TouchscreenCalibration c = NumberedCalibration(k);
      TouchscreenObject::SetSettings(c.offsetX, c.scaleX, c.offsetY, c.scaleY, c.xySwapped);
      TouchscreenObject::WriteSettings();
      if (k == first && (write(ready[1], "w", 1) != 1 || close(ready[1]) != 0)) _exit(1);
    }
  }
  close(ready[1]);
  char byte = 0;
  const bool started = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return started ? pid : -1;
}

// Read while it is written, and after its writer was killed anywhere in a
// write: the file always holds one whole calibration, earlier or new, and
// the player reads it whole; what killed writers leave beside it goes with
// the next write.
TEST_F(Calibration, AFileWrittenWhileReadOrKilledMidWriteIsAlwaysWhole) {
  ASSERT_TRUE(root_.MakeDir("/psp"));
  const TouchscreenCalibration zero = NumberedCalibration(0);
  TouchscreenObject::SetSettings(zero.offsetX, zero.scaleX, zero.offsetY, zero.scaleY,
                                 zero.xySwapped);
  TouchscreenObject::WriteSettings();
  const std::string file = root_.Path("/psp/ts_settings");
  int faults = 0;
  auto check_whole = [&](const char* when) {
    const std::string line = ReadWholeFile(file);
    if (CalibrationNumber(line) < 0 && ++faults <= 5) ADD_FAILURE() << when << ": \"" << line << "\"";
    TouchscreenObject::ReadSettings();
    const TouchscreenCalibration read = TouchscreenObject::Settings();
    const TouchscreenCalibration want = NumberedCalibration(read.offsetX);
    if ((read.scaleX != want.scaleX || read.offsetY != want.offsetY ||
         read.scaleY != want.scaleY || read.xySwapped != want.xySwapped) &&
        ++faults <= 5)
      ADD_FAILURE() << when << ": read " << read.offsetX << "," << read.scaleX << ","
                    << read.offsetY << "," << read.scaleY << "," << read.xySwapped;
    Log();
  };

  // Read while a writer writes.
  pid_t writer = StartCalibrationWriter(1);
  ASSERT_GT(writer, 0);
  for (int i = 0; i < 300; ++i) check_whole("while written");
  kill(writer, SIGKILL);
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);

  // Writers killed wherever they are: after a varying number of reads.
  for (int round = 0; round < 20; ++round) {
    writer = StartCalibrationWriter(1000 * (round + 1));
    ASSERT_GT(writer, 0);
    for (int i = 0; i < round % 7; ++i) check_whole("while written");
    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    check_whole("after a kill");
  }
  EXPECT_EQ(faults, 0);

  // The next write clears what the killed writers left.
  TouchscreenObject::WriteSettings();
  std::vector<std::string> names;
  if (DIR* dir = opendir(root_.Path("/psp").c_str())) {
    while (struct dirent* e = readdir(dir))
      if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0))
        names.push_back(e->d_name);
    closedir(dir);
  }
  EXPECT_EQ(names, std::vector<std::string>{"ts_settings"});
}

}  // namespace
