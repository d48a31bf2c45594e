// The whole-file reader on the files the port reads: regular files in a
// private device root, /proc entries that report no size, FIFOs, and the
// files it must refuse when asked for one of the player's own.
#include "dorvik/files/read_file_data.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

class ReadFileDataTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
  }

  // Reads and gives back the text (and the length in *length).
  std::string Read(const char* path, size_t* length, unsigned flags = kReadAnyFile, bool* got = nullptr) {
    char* block = ReadFileData(path, length, flags);
    if (got) *got = block != nullptr;
    std::string text = block ? std::string(block, *length) : std::string();
    if (block) {
      EXPECT_EQ(block[*length], '\0') << "NUL-terminated";
    }
    FreeFileData(block);
    return text;
  }

  TempDeviceRoot root_;
};

TEST_F(ReadFileDataTest, ARegularFileIsReadWhole) {
  const std::string content(10000, 'x');
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/value", content));
  size_t length = 7;  // the caller's length does not matter when the file has a size
  EXPECT_EQ(Read("/proc/dorvik/value", &length), content);
  EXPECT_EQ(length, content.size());
  EXPECT_EQ(Log(), "") << "nothing to report";

  ASSERT_TRUE(root_.WriteFile("/psp/empty", ""));
  bool got = false;
  length = 0;
  EXPECT_EQ(Read("/psp/empty", &length, kReadAnyFile, &got), "");
  EXPECT_TRUE(got) << "an empty text, not a failure";
  EXPECT_EQ(length, 0u);
  EXPECT_NE(Log().find("ClientObject::ReadFileData(/psp/empty) - no length specified and file is regular with no "
                       "length - defaulting to dynamic read\n"),
            std::string::npos);
}

TEST_F(ReadFileDataTest, AMissingFileIsLoggedAndGivesNothing) {
  size_t length = 99;
  bool got = true;
  EXPECT_EQ(Read("/tmp/none", &length, kReadAnyFile, &got), "");
  EXPECT_FALSE(got);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Log(), "ClientObject::ReadFileData(/tmp/none) failed open errno=2 (No such file or directory)\n");
}

TEST_F(ReadFileDataTest, ASizeZeroProcFileIsReadInPiecesToItsEnd) {
  // The machine's own /proc: no device root for this one.
  unsetenv("DORVIK_ROOT");
  size_t length = 0;
  const std::string smaps = Read("/proc/self/smaps", &length);
  // Its pieces come one mapping at a time, short of 4096 bytes each.
  EXPECT_GT(smaps.size(), static_cast<size_t>(kReadFileDefaultChunk)) << "more than one piece";
  EXPECT_EQ(length, smaps.size());
  // The whole table, to the end of its last mapping.
  ASSERT_GE(smaps.size(), 2u);
  EXPECT_EQ(smaps.back(), '\n');
  EXPECT_EQ(smaps.compare(smaps.rfind('\n', smaps.size() - 2) + 1, 8, "VmFlags:"), 0) << smaps;
  EXPECT_NE(smaps.find("[stack]"), std::string::npos);
  EXPECT_NE(Log().find("file is regular with no length - defaulting to dynamic read\n"), std::string::npos);
}

TEST_F(ReadFileDataTest, ReadingStopsAfterTheHardLimit) {
  // The page map reports no size and never reads short within its first
  // 512 KB: pieces of 4096 bytes until more than 524,287 bytes are in.
  unsetenv("DORVIK_ROOT");
  size_t length = 0;
  bool got = false;
  Read("/proc/self/pagemap", &length, kReadAnyFile, &got);
  ASSERT_TRUE(got);
  EXPECT_EQ(length, 524288u);
  EXPECT_NE(Log().find("ClientObject::ReadFileData(/proc/self/pagemap) reached hard limit of 512k\n"),
            std::string::npos);
}

TEST_F(ReadFileDataTest, AFifoIsReadInPiecesOfTheCallersLengthOr4096) {
  ASSERT_TRUE(root_.MakeFifo("/dev/ts_events"));
  // A writer keeps the FIFO open; what it wrote is there to read.
  const int writer = open(root_.Path("/dev/ts_events").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string content(5000, 'e');
  ASSERT_EQ(write(writer, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  size_t length = 0;
  EXPECT_EQ(Read("/dev/ts_events", &length), content);
  EXPECT_NE(Log().find("file is FIFO with no length - defaulting to dynamic read\n"), std::string::npos);

  // With the caller's length of 1000: four whole pieces and a half.
  ASSERT_EQ(write(writer, content.data(), 4500), 4500);
  length = 1000;
  EXPECT_EQ(Read("/dev/ts_events", &length), content.substr(0, 4500));
  EXPECT_EQ(Log(), "") << "a length was given";

  // Nothing waiting: the read fails and nothing is returned.
  bool got = true;
  length = 0;
  Read("/dev/ts_events", &length, kReadAnyFile, &got);
  EXPECT_FALSE(got);
  EXPECT_NE(Log().find("ClientObject::ReadFileData(/dev/ts_events,4096) failed read errno=11"), std::string::npos);
  close(writer);
}

TEST_F(ReadFileDataTest, OwnedFileOnlyRefusesWhatOthersCouldHavePlaced) {
  const std::string event = "<event/>";
  ASSERT_TRUE(root_.WriteFile("/tmp/target", event));
  ASSERT_EQ(symlink(root_.Path("/tmp/target").c_str(), root_.Path("/tmp/link").c_str()), 0);
  ASSERT_TRUE(root_.WriteFile("/tmp/shared", event));
  ASSERT_EQ(chmod(root_.Path("/tmp/shared").c_str(), 0666), 0);
  ASSERT_TRUE(root_.MakeFifo("/tmp/fifo"));
  struct Case {
    const char* path;
    const char* logged;
  };
  const Case cases[] = {
      {"/tmp/link", "ClientObject::ReadFileData(/tmp/link) failed open errno=40 "},
      {"/tmp/shared", "ClientObject::ReadFileData(/tmp/shared) - refused"},
      {"/tmp/fifo", "ClientObject::ReadFileData(/tmp/fifo) - refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    size_t length = 0;
    bool got = true;
    Read(c.path, &length, kReadOwnedFileOnly, &got);
    EXPECT_FALSE(got);
    EXPECT_EQ(length, 0u);
    EXPECT_NE(Log().find(c.logged), std::string::npos);
    // Without the flag the same paths read.
    if (std::string(c.path) != "/tmp/fifo") {
      EXPECT_EQ(Read(c.path, &length), event);
    }
  }
  size_t length = 0;
  ASSERT_EQ(chmod(root_.Path("/tmp/target").c_str(), 0640), 0);
  EXPECT_EQ(Read("/tmp/target", &length, kReadOwnedFileOnly), event) << "this user's own file";
}

}  // namespace
