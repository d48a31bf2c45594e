// The big-endian record stream: reads that run past the end, the 12-byte
// numbers, record headers in both forms, strings with their counts checked
// before allocating, and the writer's growth and dropped appends.
#include "player/runtime/byte_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/runtime/dv_assert.h"
#include "tests/support/test_allocator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops at position(), since size() is the buffer's capacity and is already 256 after a single
// byte.
Bytes Written(const ByteStream& s) { return Bytes(s.data(), s.data() + s.position()); }

TEST(ByteStream, ReadsPastTheEndGiveZeroSetTheFlagAndStillAdvance) {
  TestAllocator heap;
  const Bytes three = {0x12, 0x34, 0x56};
  ByteStream s(&heap, three.data(), 3);
  EXPECT_EQ(s.ReadU16(), 0x1234);
  EXPECT_FALSE(s.error());
  // One byte is left for a two-byte read. The result is 0 rather than a value built from 0x56, and
  // the position still moves by two.
  EXPECT_EQ(s.ReadU16(), 0);
  EXPECT_TRUE(s.error());
  EXPECT_EQ(s.position(), 4);
  EXPECT_EQ(s.ReadU32(), 0u);
  EXPECT_EQ(s.position(), 8);
  uint32_t length = 99;
  EXPECT_EQ(s.ReadRecordHeader(&length), -1) << "no header once the flag is set";
  EXPECT_EQ(heap.live, 0);
}

TEST(ByteStream, NumbersAreTwelveBytesLowestHalfFirst) {
  TestAllocator heap;
  ByteStream w(&heap);
  w.WriteNumber(FixedNumber(1));
  // Halves run from lowest to highest, each with its high byte first. The 1 sits in the fourth
  // half, above three halves of fraction.
  const Bytes one = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(Written(w), one);
  FixedNumber n;
  ByteStream r(&heap, one.data(), 12);
  r.ReadNumber(&n);
  EXPECT_EQ(n.ToInt(), 1);
  EXPECT_FALSE(n.IsNaN());
  // Bit 0 of the first half is NaN whatever follows.
  const Bytes nan = {0x00, 0x01, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  ByteStream r2(&heap, nan.data(), 12);
  r2.ReadNumber(&n);
  EXPECT_TRUE(n.IsNaN());
  // The bytes behind a NaN marker are read but not kept, so the number ends up in one fixed form.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(n.h[i], 0) << i;
  // The NaN bit is present, but one missing byte makes the whole number zero. The position
  // advances by the full 12.
  ByteStream cut(&heap, nan.data(), 11);
  cut.ReadNumber(&n);
  EXPECT_TRUE(n.IsZero());
  EXPECT_TRUE(cut.error());
  EXPECT_EQ(cut.position(), 12);
}

TEST(ByteStream, RecordHeadersInBothForms) {
  TestAllocator heap;
  struct Case {
    // The low six bits of the 16-bit header are the length and the bits above are the code: 0x0085
    // is code 2, length 5. A length of 63, as in 0x00BF, means that a 32-bit length follows.
    Bytes bytes;
    int32_t code;
    uint32_t length;
    bool error;
  } cases[] = {
      {{0x00, 0x85}, 2, 5, false},
      {{0x00, 0xBF, 0x00, 0x00, 0x01, 0x00}, 2, 256, false},
      {{0x00, 0xBF, 0x00, 0x00}, 2, 0, true},  // a cut long length: the code still comes
      {{0x00}, -1, 0, true},
  };
  for (const Case& c : cases) {
    ByteStream r(&heap, c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    // Preset to a value no case expects, so a length of 0 proves that the failing reads store it.
    uint32_t length = 7;
    EXPECT_EQ(r.ReadRecordHeader(&length), c.code);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(r.error(), c.error);
  }
  ByteStream w(&heap);
  w.BeginRecord(3, true);
  for (int i = 0; i < 10; ++i) w.WriteU8(static_cast<uint8_t>(i));
  w.EndRecord();
  // Code 3 shifted up by six, plus the marker 63, gives 0x00FF. The length 10 is known only when
  // the record ends, so EndRecord goes back to fill it in.
  EXPECT_EQ(Bytes(w.data(), w.data() + 6), (Bytes{0x00, 0xFF, 0x00, 0x00, 0x00, 0x0A}));
  EXPECT_EQ(w.position(), 16);
  w.BeginRecord(2, false);
  w.WriteU16(0xBEEF);
  w.EndRecord();
  EXPECT_EQ(Bytes(w.data() + 16, w.data() + 20), (Bytes{0x00, 0x82, 0xBE, 0xEF}));
}

// A short header has six bits for the length: a body of 63 bytes or more
// is the caller's fault, caught by the assert (the error flag where
// asserts are off), never a header whose length spills into the code.
TEST(ByteStream, AShortRecordOf63BytesIsRefused) {
  TestAllocator heap;
  ByteStream fits(&heap);
  fits.BeginRecord(5, false);
  for (int i = 0; i < 62; ++i) fits.WriteU8(1);
  fits.EndRecord();
  // 5 * 64 + 62 is 0x017E. 62 is the longest short body because 63 in the length bits announces
  // the long form.
  EXPECT_EQ(Bytes(fits.data(), fits.data() + 2), (Bytes{0x01, 0x7E}));
  EXPECT_FALSE(fits.error());
  // Kept in a lambda so that the same steps can run in this process or, where asserts are on, in
  // the child process of a death test.
  auto overlong = [&heap]() {
    ByteStream w(&heap);
    w.BeginRecord(5, false);
    for (int i = 0; i < 63; ++i) w.WriteU8(1);
    w.EndRecord();
    // The two header bytes keep their zero placeholder and the body stays in place: 2 + 63 bytes.
    return w.error() && w.data()[0] == 0 && w.data()[1] == 0 && w.position() == 65;
  };
#if !DV_ASSERTIONS
  EXPECT_TRUE(overlong());
#else
  EXPECT_DEATH(overlong(), "short record body");
#endif
}

TEST(ByteStream, StringsCheckTheirCountsBeforeAllocating) {
  TestAllocator heap;
  struct Case {
    Bytes bytes;
    // Width of the count in front of the text, in bytes.
    int width;
    std::string text;
    bool error;
    int64_t position;
  } cases[] = {
      {{0x00, 0x02, 'a', 'b'}, 2, "ab", false, 4},
      {{0x00, 0x03, 'a', 'b'}, 2, "", true, 5},
      {{0x00, 0x00, 0x00, 0x01, 'z'}, 4, "z", false, 5},
      {{0x80, 0x00, 0x00, 0x00, 'z'}, 4, "", true, 4},  // top bit: the position stays
      {{0xFF, 0xFF, 0xFF, 0x7F}, 4, "", true, 4},
      {{0x7F, 0xFF, 0xFF, 0xFF}, 4, "", true, int64_t{4} + 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.position));
    ByteStream r(&heap, c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    const int before = heap.allocs;
    char* text = r.ReadString(c.width);
    // Even a failed read returns an allocated empty string, so callers can use the result without
    // a null check and must free it in every case.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(r.error(), c.error);
    // Compared in 64 bits because 4 + 0x7FFFFFFF does not fit an int32_t; the stream's position
    // stops at INT32_MAX instead of wrapping.
    EXPECT_EQ(static_cast<int64_t>(r.position()), std::min<int64_t>(c.position, INT32_MAX));
    EXPECT_EQ(heap.allocs - before, 1) << "one small block, never the count's size";
    heap.Free(text);
  }
  EXPECT_EQ(heap.live, 0);
}

TEST(ByteStream, TheWriterGrowsAsItsRuleSaysAndDropsWhatCannotFit) {
  TestAllocator heap;
  {
    ByteStream w(&heap);
    w.WriteU8(1);
    EXPECT_EQ(w.size(), 256);
    // Brings the total to 257 bytes, one more than the first buffer holds.
    for (int i = 1; i < 257; ++i) w.WriteU8(static_cast<uint8_t>(i));
    EXPECT_EQ(w.size(), 512);
    while (w.position() < 0x10000) w.WriteU8(0);
    EXPECT_EQ(w.size(), 0x10000);
    w.WriteU8(0);
    EXPECT_EQ(w.size(), 0x20000) << "doubling up to and including 0x10000";
    while (w.position() < 0x20000) w.WriteU8(0);
    // From here the buffer grows by a fixed 0x10000 instead of doubling to 0x40000.
    w.WriteU8(0);
    EXPECT_EQ(w.size(), 0x30000);
  }
  {
    ByteStream w(&heap);
    const std::string big(5000, 'x');
    w.WriteString(big.c_str(), ByteStream::kLongString);
    // One append larger than the usual step gets what it needs, 4 count bytes and 5000 characters,
    // plus 1024 to spare.
    EXPECT_EQ(w.size(), 5004 + 1024);
    EXPECT_EQ(w.position(), 5004);
    w.WriteString("abc", ByteStream::kShortString);
    // A width that is neither 2 nor 4 writes nothing; the position comes from the string before
    // it, 5004 + 2 + 3.
    w.WriteString("never", 7);
    EXPECT_EQ(w.position(), 5009);
    EXPECT_EQ(Bytes(w.data() + 5004, w.data() + 5009), (Bytes{0, 3, 'a', 'b', 'c'}));
    // Too long for a 16-bit count: nothing, rather than a count that would
    // misframe everything after it.
    const std::string huge(70000, 'y');
    w.WriteString(huge.c_str(), ByteStream::kShortString);
    EXPECT_EQ(w.position(), 5009);
    // The 70004 bytes need a larger buffer, and that allocation fails. A count written alone would
    // make a reader take later data for text.
    heap.fail_next = true;
    w.WriteString(huge.c_str(), ByteStream::kLongString);
    EXPECT_EQ(w.position(), 5009) << "count and bytes are dropped together";
    EXPECT_FALSE(w.error());
  }
  {
    ByteStream w(&heap);
    // The header cannot be stored, so EndRecord must not try to patch a length into a buffer that
    // does not exist.
    heap.fail_next = true;
    w.BeginRecord(2, true);
    w.EndRecord();
    EXPECT_EQ(w.position(), 0);
    // A dropped append is not permanent: the next write allocates again and succeeds.
    w.WriteU8(5);
    EXPECT_EQ(w.position(), 1);
  }
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
