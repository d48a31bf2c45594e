// Files the player makes in folders others can write: a link planted at
// the name is never written through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dorvik/files/own_file.h"
#include "tests/support/temp_device_root.h"

namespace {

class OwnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.WriteFile("/elsewhere/target", "precious"));
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    ASSERT_EQ(symlink(root_.Path("/elsewhere/target").c_str(), root_.Path("/tmp/planted").c_str()), 0);
  }
  bool IsPlainFile(const std::string& device_path) const {
    struct stat st;
    return lstat(root_.Path(device_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  TempDeviceRoot root_;
};

// A stream in each mode fails on the link and leaves its target alone;
// on a file of its own it writes as fopen would.
TEST_F(OwnFile, StreamsNeverWriteThroughALink) {
  for (const char* mode : {"a", "w", "a+", "w+"}) {
    errno = 0;
    FILE* f = OpenOwnStream(root_.Path("/tmp/planted").c_str(), mode);
    EXPECT_EQ(f, nullptr) << mode;
    EXPECT_EQ(errno, ELOOP) << mode;
    if (f) fclose(f);
  }
  EXPECT_EQ(root_.ReadFile("/elsewhere/target"), "precious");

  FILE* f = OpenOwnStream(root_.Path("/tmp/log").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("one\n", f);
  fclose(f);
  f = OpenOwnStream(root_.Path("/tmp/log").c_str(), "a");
  ASSERT_NE(f, nullptr);
  fputs("two\n", f);
  fclose(f);
  EXPECT_EQ(root_.ReadFile("/tmp/log"), "one\ntwo\n");
  EXPECT_EQ(OpenOwnStream(root_.Path("/tmp/log").c_str(), "r"), nullptr) << "only for writing";
}

// Made afresh: a planted link or a stale file gives way to a new file.
TEST_F(OwnFile, AFreshFileReplacesALinkOrAStaleFile) {
  ASSERT_TRUE(root_.WriteFile("/tmp/stale", "12345\nold text"));
  for (const char* name : {"/tmp/planted", "/tmp/stale", "/tmp/new"}) {
    const int fd = CreateFreshFile(root_.Path(name).c_str(), O_RDWR, 0640);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(write(fd, "42\n", 3), 3);
    close(fd);
    EXPECT_TRUE(IsPlainFile(name)) << name;
    EXPECT_EQ(root_.ReadFile(name), "42\n") << name;
  }
  EXPECT_EQ(root_.ReadFile("/elsewhere/target"), "precious");
  // A folder at the name is not removed.
  ASSERT_TRUE(root_.MakeDir("/tmp/folder"));
  EXPECT_LT(CreateFreshFile(root_.Path("/tmp/folder").c_str(), O_RDWR, 0640), 0);
}

}  // namespace
