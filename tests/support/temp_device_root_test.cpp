/*
 * Checks the temporary device root from both sides: how it takes over and gives back DORVIK_ROOT,
 * and what its helpers leave on disk. The first test works on the process's real environment and
 * ends with the variable unset.
 */
#include "tests/support/temp_device_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "dorvik/files/device_root.h"

namespace {

TEST(TempDeviceRoot, SetsAndRestoresTheRoot) {
  setenv("DORVIK_ROOT", "/previous", 1);
  std::string made;
  {
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    made = root.root();
    EXPECT_STREQ(getenv("DORVIK_ROOT"), made.c_str());
    DevicePathBuffer buf;
    // The port's own resolver must agree with Path, or the code under test would look elsewhere
    // than where the helpers write.
    EXPECT_EQ(std::string(buf.Resolve("/dev/fb0")), root.Path("/dev/fb0"));
    {
      // The inner root saves the outer one's value, so its end must bring back made, not
      // "/previous".
      TempDeviceRoot inner;
      EXPECT_NE(inner.root(), made);
    }
    EXPECT_STREQ(getenv("DORVIK_ROOT"), made.c_str());
  }
  EXPECT_STREQ(getenv("DORVIK_ROOT"), "/previous");
  struct stat st;
  EXPECT_NE(stat(made.c_str(), &st), 0);  // removed with everything in it
  unsetenv("DORVIK_ROOT");
  { TempDeviceRoot root; }
  EXPECT_EQ(getenv("DORVIK_ROOT"), nullptr);
}

TEST(TempDeviceRoot, LaysOutFilesFoldersAndFifos) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.WriteFile("/proc/dorvik/mute", "1\n"));
  ASSERT_TRUE(root.AppendFile("/proc/dorvik/mute", "2\n"));
  EXPECT_EQ(root.ReadFile("/proc/dorvik/mute"), "1\n2\n");
  const unsigned char bytes[3] = {0, 0xFF, 7};
  ASSERT_TRUE(root.WriteFile("/dev/fb0", bytes, sizeof bytes));
  // The explicit length 3 is needed because the content starts with a NUL, which would otherwise
  // end the string at once.
  EXPECT_EQ(root.ReadFile("/dev/fb0"), std::string("\0\xFF\x07", 3));
  ASSERT_TRUE(root.MakeDir("/var/run"));
  ASSERT_TRUE(root.MakeFifo("/dev/input/event0"));
  struct stat st;
  ASSERT_EQ(stat(root.Path("/dev/input/event0").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(stat(root.Path("/var/run").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(root.Exists("/var/run"));
  EXPECT_FALSE(root.Exists("/psp/volume"));
  EXPECT_EQ(root.ReadFile("/psp/volume"), "");
  EXPECT_FALSE(root.MakeFifo("/dev/input/event0"));  // already there
}

}  // namespace
