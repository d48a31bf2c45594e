/*
 * Tests the shared, reference-counted mapping of a screen device, using ordinary files under the
 * fixture's root as devices. Each test makes the device file, gets an instance for 320 by 240
 * pixels of 16 bits, draws through it, then checks the mapped pixels, the file's bytes or the log
 * text. Instances sit in a process-wide list, so a test has to release what it took or the next
 * one would join the old mapping. Reading the log also empties it, which is why some tests read it
 * once just to discard earlier messages.
 */
#include "dorvik/device/frame_buffer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"

namespace {

// 153600 bytes, or 76800 pixels of two bytes. Limits on pixel counts use the second number, limits
// on byte counts the first.
constexpr unsigned long kScreenBytes = 320 * 240 * 2;

// mincore fails when the page is not mapped, so its success alone answers the question and the
// residency byte is ignored. The address must be page-aligned, as the start of a mapping is.
bool Mapped(const void* p) {
  unsigned char v;
  return mincore(const_cast<void*>(p), 4096, &v) == 0;
}

// How many descriptors of the process name this file.
int OpenCount(const std::string& path) {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  // -1 rather than 0, so that a failed listing cannot pass for "no descriptor open".
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    char link[PATH_MAX];
    std::string fd = std::string("/proc/self/fd/") + e->d_name;
    // readlink adds no terminating zero; the string below is built from the returned length
    // instead. Entries that are not links, such as "." and "..", give -1 and are skipped.
    ssize_t len = readlink(fd.c_str(), link, sizeof link - 1);
    if (len > 0 && std::string(link, static_cast<size_t>(len)) == path) ++n;
  }
  closedir(dir);
  return n;
}

// Low byte first: index 100 reads bytes 200 and 201. The casts to uint8_t keep a byte of 0x80 or
// more from being sign-extended into the other half.
uint16_t PixelAt(const std::string& bytes, size_t index) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[index * 2]) |
                               static_cast<uint8_t>(bytes[index * 2 + 1]) << 8);
}

using FrameBufferTest = DeviceTest;

TEST_F(FrameBufferTest, InstancesAreSharedByIndexAndCounted) {
  ASSERT_TRUE(MakeFrameBufferFile(0));
  FrameBuffer* first = FrameBuffer::GetFrameBuffer(0, 320, 240);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->references(), 1);
  EXPECT_EQ(first->size(), kScreenBytes);
  EXPECT_EQ(first->bytesPerLine(), 640);
  const std::string log = Log();
  EXPECT_NE(
      log.find("FrameBuffer::<constructor>(0,320X240) 640 bytes per line, 153600 == buffer size\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("creating new FrameBuffer instance"), std::string::npos);

  // Another size: still the same instance, the size not compared.
  FrameBuffer* second = FrameBuffer::GetFrameBuffer(0, 160, 120);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->references(), 2);
  EXPECT_EQ(first->size(), kScreenBytes);
  char want[160];
  snprintf(want, sizeof want,
           "FrameBuffer::GetFrameBuffer(0, 160X120) - adding ref to existing FrameBuffer instance "
           "%lx with ref count 1\n",
           reinterpret_cast<unsigned long>(first));
  // The message carries the count before the new reference is added, hence 1 here although
  // references() already gives 2.
  EXPECT_NE(Log().find(want), std::string::npos);

  // Saved now because the instance is gone after the last release; later only the address is
  // tested, never read through.
  uint16_t* pixels = first->pixels();
  const std::string path = root_.Path("/dev/fb0");
  EXPECT_EQ(OpenCount(path), 1);
  first->ReleaseFrameBuffer();
  EXPECT_EQ(FrameBuffer::Instances(), first) << "the first release keeps it";
  EXPECT_EQ(first->references(), 1);
  EXPECT_TRUE(Mapped(pixels));
  EXPECT_EQ(Log().find("final instance freed"), std::string::npos);

  // Both names hold the same pointer, so after this call neither may be dereferenced.
  second->ReleaseFrameBuffer();
  EXPECT_EQ(FrameBuffer::Instances(), nullptr);
  EXPECT_FALSE(Mapped(pixels)) << "the second release unmaps";
  EXPECT_EQ(OpenCount(path), 0) << "and closes";
  EXPECT_NE(Log().find("FrameBuffer::ReleaseFrameBuffer() final instance freed, deleting"),
            std::string::npos);
}

TEST_F(FrameBufferTest, IndicesHaveTheirOwnDevices) {
  ASSERT_TRUE(MakeFrameBufferFile(0));
  ASSERT_TRUE(MakeFrameBufferFile(1));
  FrameBuffer* a = FrameBuffer::GetFrameBuffer(0, 320, 240);
  FrameBuffer* b = FrameBuffer::GetFrameBuffer(1, 320, 240);
  ASSERT_NE(a, b);
  EXPECT_EQ(FrameBuffer::Instances(), b) << "newest first";
  EXPECT_EQ(b->next(), a);
  // Opposite colours, both written before either release: if the two indices shared a mapping, the
  // second fill would show in both files.
  a->fillARGB8888(0xFFFFFF, a->GetPixelCount());
  b->fillARGB8888(0x000000, b->GetPixelCount());
  a->ReleaseFrameBuffer();
  b->ReleaseFrameBuffer();
  EXPECT_EQ(PixelAt(root_.ReadFile("/dev/fb0"), 100), 0xFFFF);
  EXPECT_EQ(PixelAt(root_.ReadFile("/dev/fb1"), 100), 0x0000);
}

// A file standing in for the device is made as long as the mapping; one that
// is already longer keeps its length (and the bytes past the mapping).
TEST_F(FrameBufferTest, ARegularFileForTheDeviceIsSizedToTheMapping) {
  struct Case {
    const char* name;
    size_t before;
    size_t after;
  } cases[] = {
      {"empty", 0, kScreenBytes},
      {"short", 1000, kScreenBytes},
      {"longer", 200000, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeFrameBufferFile(0, c.before, 0x55));
    FrameBuffer* fb = FrameBuffer::GetFrameBuffer(0, 320, 240);
    // The last pixel of the mapping can be touched.
    fb->pixels()[fb->GetPixelCount() - 1] = 0x1234;
    // Releasing inside the loop matters: otherwise the next case would only add a reference and
    // never size its new file.
    fb->ReleaseFrameBuffer();
    const std::string bytes = root_.ReadFile("/dev/fb0");
    ASSERT_EQ(bytes.size(), c.after);
    // Pixel 76799, bytes 153598 and 153599. In the "longer" case this lies well before the end of
    // the file.
    EXPECT_EQ(PixelAt(bytes, kScreenBytes / 2 - 1), 0x1234);
  }
}

TEST_F(FrameBufferTest, MissingDeviceEndsTheProcess) {
  // The statement runs in a child process, so its exit leaves this one running. The pattern is
  // matched against the child's stderr, and as a regular expression it needs the parentheses
  // escaped.
  EXPECT_EXIT(
      {
        DorvikDebug::SetLogFile(nullptr);
        FrameBuffer::GetFrameBuffer(7, 320, 240);
      },
      ::testing::ExitedWithCode(255),
      "FATAL ERROR in FrameBuffer::AssureFrameBuffer\\(\\): can't open /dev/fb7\n");
}

TEST_F(FrameBufferTest, NothingToMapEndsTheProcess) {
  // The device must exist so that opening succeeds and the zero width is what fails: 0 * 240 * 2
  // gives a length of 0, which mmap rejects with EINVAL (22).
  ASSERT_TRUE(MakeFrameBufferFile(0));
  EXPECT_EXIT(
      {
        DorvikDebug::SetLogFile(nullptr);
        FrameBuffer::GetFrameBuffer(0, 0, 240);
      },
      ::testing::ExitedWithCode(255),
      "FATAL ERROR: mmap of frame buffer for 0 bytes failed, errno=22");
}

TEST_F(FrameBufferTest, FillARGB8888TakesTheLowBitsOfEachByte) {
  // Red and blue keep their low 5 bits, green its low 6. So 0x808080 becomes 0, 0x1F3F1F becomes
  // full white, and the top byte of 0xFF000000 has no effect.
  struct Case {
    unsigned long colour;
    uint16_t want;
  } cases[] = {
      {0xFFFFFF, 0xFFFF},   {0x808080, 0x0000},
      {0x1F3F1F, 0xFFFF},   {0x010203, (1 << 11) | (2 << 5) | 3},
      {0xFF000000, 0x0000},
  };
  ASSERT_TRUE(MakeFrameBufferFile(0));
  FrameBuffer* fb = FrameBuffer::GetFrameBuffer(0, 320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    // Resets every pixel to 0x5A5A, a value no case produces, so the pixel just after the count
    // reveals an overrun.
    fb->fill(0x5A, fb->size());
    fb->fillARGB8888(c.colour, 100);
    EXPECT_EQ(fb->pixels()[0], c.want);
    EXPECT_EQ(fb->pixels()[99], c.want);
    EXPECT_EQ(fb->pixels()[100], 0x5A5A) << "exactly the count";
  }
  fb->ReleaseFrameBuffer();
  EXPECT_EQ(Log().find("illegal size"), std::string::npos);
}

// Counts beyond the mapping are logged and cut: in a device file longer than
// the mapping, the bytes behind it stay as they were.
TEST_F(FrameBufferTest, CountsBeyondTheMappingAreCut) {
  ASSERT_TRUE(MakeFrameBufferFile(0, 200000, 0x55));
  FrameBuffer* fb = FrameBuffer::GetFrameBuffer(0, 320, 240);
  // Discards the messages from creation, since the comparisons below are with the whole log text.
  Log();
  fb->fillARGB8888(0xFFFFFF, 1000000);
  EXPECT_EQ(
      Log(),
      "FrameBuffer::fillARGB8888(16777215,1000000) - illegal size specified, max size=76800\n");
  // Read while the instance is still held: writes to the mapping show in the file without a
  // release.
  std::string bytes = root_.ReadFile("/dev/fb0");
  EXPECT_EQ(bytes.find_first_not_of('\xFF'), kScreenBytes) << "76,800 pixels filled";
  EXPECT_EQ(bytes.find_first_not_of('\x55', kScreenBytes), std::string::npos);

  fb->fill(0x11, 300000);
  EXPECT_EQ(Log(), "FrameBuffer::fill(17,300000) - illegal size specified, max size=153600\n");
  std::vector<uint8_t> big(300000, 0x22);
  fb->write(big.data(), big.size());
  EXPECT_EQ(Log(), "FrameBuffer::write(data,300000) - illegal size specified, max size=153600\n");
  // Zeros differ from the 0x22 on the screen, so a read past the limit would show in the tail.
  std::vector<uint8_t> back(300000, 0);
  fb->read(back.data(), back.size());
  EXPECT_EQ(Log(), "FrameBuffer::read(data,300000) - illegal size specified, max size=153600\n");
  EXPECT_EQ(back[kScreenBytes - 1], 0x22);
  EXPECT_EQ(back[kScreenBytes], 0x00) << "read no more than the mapping";
  bytes = root_.ReadFile("/dev/fb0");
  EXPECT_EQ(bytes.find_first_not_of('\x22'), kScreenBytes);
  EXPECT_EQ(bytes.find_first_not_of('\x55', kScreenBytes), std::string::npos);
  fb->ReleaseFrameBuffer();
}

// Rectangles are clipped to the screen and to the source image, so a bad
// rectangle or a source of another size never reads or writes outside them.
TEST_F(FrameBufferTest, CopyRectClipsToTheScreenAndTheSource) {
  // Rectangles are given as xmin, xmax, ymin, ymax with the maxima exclusive: {10, 20, 30, 35} is
  // 10 by 5 pixels, so 5 rows and 100 bytes are counted.
  struct Case {
    const char* name;
    int source_width;
    int source_height;
    ScreenRect r;
    ScreenRect copied;  // what lands, empty for nothing
  } cases[] = {
      {"inside", 320, 240, {10, 20, 30, 35}, {10, 20, 30, 35}},
      {"beyond every side", 320, 240, {-10, 400, -5, 300}, {0, 320, 0, 240}},
      {"smaller source", 160, 120, {0, 320, 0, 240}, {0, 160, 0, 120}},
      {"larger source", 640, 480, {300, 640, 200, 480}, {300, 320, 200, 240}},
      {"outside", 320, 240, {330, 400, 0, 10}, {0, 0, 0, 0}},
      {"inverted", 320, 240, {50, 40, 0, 10}, {0, 0, 0, 0}},
  };
  ASSERT_TRUE(MakeFrameBufferFile(0));
  FrameBuffer* fb = FrameBuffer::GetFrameBuffer(0, 320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> source(static_cast<size_t>(c.source_width) * c.source_height);
    // The factor is odd, so values repeat only after 65536 pixels and a copy shifted by a column
    // or a row is noticed.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>(i * 7 + 1);
    fb->fill(0, fb->size());
    fb->ResetCounts();
    fb->CopyRect(source.data(), c.source_width, c.source_height, c.r);
    int wrong = 0, copied = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside =
            x >= c.copied.xmin && x < c.copied.xmax && y >= c.copied.ymin && y < c.copied.ymax;
        // A pixel keeps its coordinates, but the source has its own row length: in the "larger
        // source" case screen pixel (300, 200) comes from index 200 * 640 + 300 = 128300.
        const uint16_t want = inside ? source[static_cast<size_t>(y) * c.source_width + x] : 0;
        if (fb->pixels()[y * 320 + x] != want) ++wrong;
        copied += inside;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fb->counts().rows,
              static_cast<uint32_t>(c.copied.Empty() ? 0 : c.copied.ymax - c.copied.ymin));
    EXPECT_EQ(fb->counts().bytes, static_cast<uint64_t>(copied) * 2);
  }
  fb->ReleaseFrameBuffer();
}

TEST_F(FrameBufferTest, CopyHalfSizeStoresWhatFallsInside) {
  // The image halves to 160 by 120, and the x offset counts bytes, two per pixel. For "bottom
  // right", 400 bytes is column 200, leaving 320 - 200 = 120 pixels per row and 240 - 200 = 40
  // rows. At -40 bytes, 20 columns fall off the left and 140 remain.
  struct Case {
    const char* name;
    int x_offset_bytes;
    int y_offset;
    int rows;     // rows stored
    int first_x;  // first pixel stored
    int pixels;   // pixels stored per row
  } cases[] = {
      {"centre", 160, 60, 120, 80, 160},           {"bottom right", 400, 200, 40, 200, 120},
      {"left of the screen", -40, 0, 120, 0, 140}, {"odd byte offset", 161, 60, 120, 80, 160},
      {"below the screen", 0, 240, 0, 0, 0},
  };
  ASSERT_TRUE(MakeFrameBufferFile(0));
  FrameBuffer* fb = FrameBuffer::GetFrameBuffer(0, 320, 240);
  std::vector<uint16_t> source(320 * 240);
  // Setting the low bit keeps source pixels from being zero, so nonzero screen pixels can be
  // counted as stored ones.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>(i | 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fb->fill(0, fb->size());
    fb->ResetCounts();
    fb->CopyHalfSize(source.data(), 320, 240, c.x_offset_bytes, c.y_offset, 2, 2);
    int stored = 0;
    for (int i = 0; i < 320 * 240; ++i) stored += fb->pixels()[i] != 0;
    EXPECT_EQ(stored, c.rows * c.pixels);
    EXPECT_EQ(fb->counts().rows, static_cast<uint32_t>(c.rows));
    // With no rows stored there is no pixel to look at, and y offset 240 would index past the
    // mapping. Otherwise the source column is twice the columns cut off: at -40 bytes, (0 + 20) *
    // 2 = 40.
    if (c.rows) {
      // The first stored pixel of the first stored row.
      const int source_column = (c.first_x - c.x_offset_bytes / 2) * 2;
      const int source_row = c.y_offset < 0 ? -c.y_offset * 2 : 0;
      EXPECT_EQ(fb->pixels()[c.y_offset * 320 + c.first_x],
                source[source_row * 320 + source_column]);
    }
  }
  // Factors of zero and below only have to return without crashing; no result is checked.
  fb->CopyHalfSize(source.data(), 320, 240, 0, 0, 0, 2);
  fb->CopyHalfSize(source.data(), 320, 240, 0, 0, 2, -1);
  fb->ReleaseFrameBuffer();
}

TEST_F(FrameBufferTest, DumpToFileWritesTheWholeMapping) {
  // Index 1 is used so that index 0 has no instance for the failing dump below.
  ASSERT_TRUE(MakeFrameBufferFile(1));
  FrameBuffer* fb = FrameBuffer::GetFrameBuffer(1, 320, 240);
  // A different value per position, wrapping to 0 at pixel 65536, so misplaced data would make the
  // files differ.
  for (unsigned long i = 0; i < fb->GetPixelCount(); ++i)
    fb->pixels()[i] = static_cast<uint16_t>(i);
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  EXPECT_EQ(FrameBuffer::DumpToFile(1, "/tmp/dumpfb1"), static_cast<int>(kScreenBytes));
  EXPECT_EQ(fb->references(), 1) << "no reference taken";
  EXPECT_EQ(root_.ReadFile("/tmp/dumpfb1"), root_.ReadFile("/dev/fb1"));
  EXPECT_EQ(FrameBuffer::DumpToFile(0, "/tmp/dumpfb0"), -1) << "no instance";
  EXPECT_FALSE(root_.Exists("/tmp/dumpfb0"));
  Log();
  EXPECT_EQ(FrameBuffer::DumpToFile(1, "/nowhere/dumpfb1"), -1);
  EXPECT_EQ(Log(),
            "FrameBuffer::DumpToFile(1,/nowhere/dumpfb1) failed to open for write, errno=2 (No "
            "such file or directory)\n");
  fb->ReleaseFrameBuffer();
}

}  // namespace
