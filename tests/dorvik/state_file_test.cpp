// The door to the small files other programs keep (pid files, the media
// daemon's state, board values): a regular file is read whole or to the
// room, a missing one is silent, and anything else at the name (a FIFO
// with or without a writer, a folder, a device, a link) is disregarded
// with a line at once, read and written alike.
#include "dorvik/files/state_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

class StateFile : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.MakeDir("/var/run"));
  }
  TempDeviceRoot root_;
};

TEST_F(StateFile, OnlyARegularFileIsReadAndAnythingElseIsDisregardedAtOnce) {
  ASSERT_TRUE(root_.WriteFile("/var/run/regular", "1234\n"));
  ASSERT_TRUE(root_.MakeFifo("/var/run/fifo"));
  ASSERT_TRUE(root_.MakeDir("/var/run/folder"));
  ASSERT_EQ(symlink(root_.Path("/var/run/regular").c_str(), root_.Path("/var/run/link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", root_.Path("/var/run/device").c_str()), 0);
  ASSERT_TRUE(root_.MakeFifo("/var/run/fifo_with_writer"));
  // A writer that never writes: a blocking read would wait for ever.
  const int reader = open(root_.Path("/var/run/fifo_with_writer").c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = open(root_.Path("/var/run/fifo_with_writer").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  struct Case {
    const char* path;
    StateFileRead result;
    const char* logged;  // null: no line
  };
  const Case cases[] = {
      {"/var/run/regular", kStateFileRead, nullptr},
      {"/var/run/missing", kStateFileMissing, nullptr},
      {"/var/run/fifo", kStateFileNotRegular, "who: disregarding /var/run/fifo: a FIFO, not a regular file\n"},
      {"/var/run/fifo_with_writer", kStateFileNotRegular, "a FIFO, not a regular file\n"},
      {"/var/run/folder", kStateFileNotRegular, "who: disregarding /var/run/folder: a folder, not a regular file\n"},
      {"/var/run/link", kStateFileNotRegular, "who: disregarding /var/run/link: a link, not a regular file\n"},
      {"/var/run/device", kStateFileNotRegular, "a link, not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char text[64];
    size_t length = 99;
    EXPECT_EQ(ReadStateFile(c.path, text, sizeof text, &length, "who"), c.result);
    const std::string log = Log();
    if (c.result == kStateFileRead) {
      EXPECT_EQ(std::string(text, length), "1234\n");
    } else {
      EXPECT_EQ(length, 0u);
      EXPECT_STREQ(text, "");
    }
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  // Written alike: a FIFO with a reader takes nothing, one without none
  // waits for one, and a regular file is replaced whole.
  EXPECT_FALSE(WriteStateFile("/var/run/fifo_with_writer", "1", "who"));
  EXPECT_FALSE(WriteStateFile("/var/run/fifo", "1", "who"));
  EXPECT_FALSE(WriteStateFile("/var/run/link", "1", "who"));
  EXPECT_TRUE(WriteStateFile("/var/run/regular", "77", "who"));
  char text[64];
  ASSERT_EQ(ReadStateFile("/var/run/regular", text, sizeof text, nullptr, "who"), kStateFileRead);
  EXPECT_STREQ(text, "77");
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing went into the FIFO";
  close(writer);
  close(reader);
}

TEST_F(StateFile, TheRoomBoundsTheReadAndADecimalIsItsLeadingDigits) {
  ASSERT_TRUE(root_.WriteFile("/var/run/long", std::string(5000, '7')));
  char text[16];
  size_t length = 0;
  EXPECT_EQ(ReadStateFile("/var/run/long", text, sizeof text, &length, "who"), kStateFileRead);
  EXPECT_EQ(length, 15u);
  struct Case {
    const char* content;
    bool ok;
    unsigned long value;
  };
  const Case cases[] = {
      {"42\n", true, 42},           {"  7 x", true, 7}, {"", false, 0}, {"-3\n", false, 0},
      {"abc", false, 0},            {"99999999999999999999999999", true, ~0UL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_TRUE(root_.WriteFile("/var/run/n", c.content));
    unsigned long value = 12345;
    EXPECT_EQ(ReadStateDecimal("/var/run/n", &value, "who"), c.ok);
    if (c.ok) EXPECT_EQ(value, c.value);
  }
}

}  // namespace
