// The engine's SWF writer: buffer growth, tag headers, bit fields, RECTs and
// edges, read back with the engine's own SWF reader.
#include "player/core/movies/swf_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/runtime/dv_assert.h"
#include "player/script/swf_reader.h"
#include "tests/support/test_allocator.h"

namespace {

// The reader gets buffer and length as they stand at the call. Bits still pending in the writer
// are not in length yet, so bit fields must be flushed before they can be read back here.
SwfReader ReaderOf(const SwfWriter& w) {
  SwfReader r;
  r.AttachBuffer(nullptr, w.buffer, w.length);
  return r;
}

// A first write gives at least 256 bytes, and a bigger one its own size plus 1024: 1000 + 1024 =
// 2024. Later growth doubles a capacity of up to 65536 (256 to 512, 65536 to 131072), while 131072
// grows by 65536 to 196608.
TEST(SwfWriter, GrowthSteps) {
  struct Case {
    const char* name;
    int32_t start_capacity;  // grown to first with one write of that size
    int32_t write;
    int32_t want;
  };
  const Case cases[] = {
      {"first byte", 0, 1, 256},
      {"first 1000 bytes", 0, 1000, 2024},
      {"doubling below 64K", 256, 256 + 1, 512},
      {"65536 doubles", 65536, 65536 + 1, 131072},
      {"131072 adds 64K", 131072, 131072 + 1, 196608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAllocator heap;
    SwfWriter w(&heap);
    if (c.start_capacity) {
      ASSERT_TRUE(w.Reserve(c.start_capacity));
      // The block is at least that large; growth starts from this capacity.
      ASSERT_GE(w.capacity, c.start_capacity);
      w.capacity = c.start_capacity;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(c.write), 0x5A);
    const int32_t before = w.length;
    if (c.start_capacity) {
      // Fill to the capacity, then one more byte.
      ASSERT_TRUE(w.WriteBytes(bytes.data(), c.start_capacity));
      // The block is full to its set capacity here, so this single byte is the write that forces
      // the growth step under test. It makes the total start_capacity + 1, the same as c.write.
      ASSERT_TRUE(w.WriteU8(7));
    } else {
      ASSERT_TRUE(w.WriteBytes(bytes.data(), c.write));
    }
    EXPECT_EQ(w.capacity, c.want);
    EXPECT_EQ(w.length, before + c.write);
    // The first byte must survive the growth, which shows that the old contents are carried over.
    EXPECT_EQ(w.buffer[0], 0x5A);
  }
}

TEST(SwfWriter, ARefusedGrowthDropsOnlyThatWrite) {
  TestAllocator heap;
  SwfWriter w(&heap);
  ASSERT_TRUE(w.WriteU16(0x1234));
  std::vector<uint8_t> big(300, 1);
  // The 2 bytes written above made a block of 256, so 302 bytes do not fit and the next write has
  // to allocate. That allocation is the one refused.
  heap.fail_next = true;
  EXPECT_FALSE(w.WriteBytes(big.data(), 300));
  EXPECT_EQ(w.length, 2);
  EXPECT_EQ(w.capacity, 256) << "the old buffer stays";
  // Four more bytes fit in the 256 already held, so the writer goes on without allocating, right
  // behind the first two bytes.
  EXPECT_TRUE(w.WriteU32(0xA1B2C3D4));
  ASSERT_EQ(w.length, 6);
  SwfReader r = ReaderOf(w);
  EXPECT_EQ(r.ReadU16(), 0x1234);
  EXPECT_EQ(r.ReadU32(), 0xA1B2C3D4u);
  // The writer frees what was not taken; a taken buffer is the caller's.
  uint8_t* taken = w.TakeBuffer();
  EXPECT_EQ(w.buffer, nullptr);
  EXPECT_EQ(w.length, 6);
  // The block is still counted as live after the take, so it has to be deleted by hand below.
  EXPECT_EQ(heap.live, 1);
  ::operator delete(taken);
}

TEST(SwfWriter, TagHeadersArePatchedInBothForms) {
  TestAllocator heap;
  SwfWriter w(&heap);
  std::vector<uint8_t> filler(18, 0);
  // The 18 bytes in front put the tag at a non-zero offset, so EndTag must patch the header at the
  // tag's own start. The length is then 18 + 2 for the short header + 10 of body = 30.
  ASSERT_TRUE(w.WriteBytes(filler.data(), 18));
  ASSERT_TRUE(w.BeginTag(9, false));
  std::vector<uint8_t> body(10, 0xEE);
  w.WriteBytes(body.data(), 10);
  ASSERT_EQ(w.length, 30);
  w.EndTag();
  EXPECT_EQ(w.tag_code, 0);
  EXPECT_EQ(w.buffer[18] | w.buffer[19] << 8, 10 | 9 << 6);

  SwfWriter l(&heap);
  ASSERT_TRUE(l.BeginTag(21, true));
  std::vector<uint8_t> long_body(100, 0x11);
  l.WriteBytes(long_body.data(), 100);
  // A long header takes 6 bytes: 2 for the code with 63 in the length bits, then 4 for the real
  // length. With 100 bytes of body that makes 106, and EndTag fills the header in without moving
  // the body.
  ASSERT_EQ(l.length, 106);
  l.EndTag();
  SwfReader r = ReaderOf(l);
  EXPECT_EQ(r.ReadU16(), 21 * 64 + 63);
  EXPECT_EQ(r.ReadU32(), 100u);
  EXPECT_EQ(l.length, 106);
}

TEST(SwfWriter, BitsAreWrittenOnlyWhenTheNextBitArrives) {
  TestAllocator heap;
  SwfWriter w(&heap);
  w.StartBits();
  // Ten bits in all: the first eight, 101 11111, make 0xBF, and the last two wait at the top of
  // the accumulator as 11000000 = 0xC0 with 6 bits free.
  w.WriteBits(0x5, 3);   // 101
  w.WriteBits(0x7F, 7);  // 1111111
  EXPECT_EQ(w.length, 1);
  EXPECT_EQ(w.buffer[0], 0xBF);  // 101 11111
  EXPECT_EQ(w.bits_left, 6) << "2 bits pending";
  EXPECT_EQ(w.accumulator, 0xC0u);
  ASSERT_TRUE(w.FlushBits());
  EXPECT_EQ(w.length, 2);
  EXPECT_EQ(w.buffer[1], 0xC0);
  // Eight bits fill a byte that is written only by the flush.
  w.StartBits();
  w.WriteBits(0xA5, 8);
  EXPECT_EQ(w.length, 2);
  EXPECT_EQ(w.bits_left, 0);
  w.FlushBits();
  EXPECT_EQ(w.buffer[2], 0xA5);
}

// Four signed fields share one width. 200 would need 9 bits but gets the minimum of 15; 57600
// needs 16 bits and a sign, 17; -70000 lies beyond 65536, so it needs 17 and a sign, 18.
TEST(SwfWriter, RectsHaveFieldsOfFifteenBitsOrMore) {
  struct Case {
    IntRect rect;
    uint32_t width;
  };
  const Case cases[] = {
      {{0, 200, 0, 200}, 15},
      {{0, 57600, 0, 2000}, 17},
      {{-70000, 20, 0, 20}, 18},
  };
  for (const Case& c : cases) {
    TestAllocator heap;
    SwfWriter w(&heap);
    w.WriteRect(c.rect);
    SwfReader r = ReaderOf(w);
    EXPECT_EQ(r.ReadUBits(5), c.width);
    SwfReader back = ReaderOf(w);
    IntRect read;
    back.ReadRect(&read);
    EXPECT_EQ(read.xmin, c.rect.xmin);
    EXPECT_EQ(read.xmax, c.rect.xmax);
    EXPECT_EQ(read.ymin, c.rect.ymin);
    EXPECT_EQ(read.ymax, c.rect.ymax);
    // The 5-bit width and the four fields are rounded up to whole bytes: for 17 bits, 5 + 68 = 73
    // bits take 10 bytes.
    EXPECT_EQ(w.length, static_cast<int32_t>((5 + 4 * c.width + 7) / 8));
  }
}

// The stored count is the field width less 2. -400 needs 10 signed bits, so 8 is stored; 4000
// needs 13, so 11; 0 and 1 fit the 2-bit minimum, so 0.
TEST(SwfWriter, StraightEdgesTakeTheSmallestBitCount) {
  struct Case {
    int32_t delta;
    bool vertical;
    uint32_t num_bits;
  };
  const Case cases[] = {{-400, false, 8}, {0, false, 0}, {4000, true, 11}, {1, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    TestAllocator heap;
    SwfWriter w(&heap);
    w.StartBits();
    w.WriteStraightEdge(c.delta, c.vertical);
    w.FlushBits();
    SwfReader r = ReaderOf(w);
    EXPECT_EQ(r.ReadUBits(1), 1u) << "edge";
    EXPECT_EQ(r.ReadUBits(1), 1u) << "straight";
    EXPECT_EQ(r.ReadUBits(4), c.num_bits);
    EXPECT_EQ(r.ReadUBits(1), 0u) << "not general";
    EXPECT_EQ(r.ReadUBits(1), c.vertical ? 1u : 0u);
    EXPECT_EQ(r.ReadSBits(static_cast<int>(c.num_bits) + 2), c.delta);
  }
}

TEST(SwfWriter, TheScaleMatrixReadsAsTwentyInBothDirections) {
  TestAllocator heap;
  SwfWriter w(&heap);
  ASSERT_TRUE(w.WriteScale20Matrix());
  ASSERT_EQ(w.length, 7);
  SwfReader r = ReaderOf(w);
  FixedMatrix m;
  r.ReadMatrix(&m);
  // 20 in 16.16 fixed point is 20 * 65536 = 0x140000.
  EXPECT_EQ(m.a, 0x140000);
  EXPECT_EQ(m.d, 0x140000);
  EXPECT_EQ(m.b, 0);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(m.tx, 0);
  EXPECT_EQ(m.ty, 0);
}

#if DV_ASSERTIONS
// In a short header the length value 63 marks the long form, so 62 is the largest body it can
// state and 63 is the first that must assert.
TEST(SwfWriterDeathTest, AShortTagAboveSixtyTwoBytesAsserts) {
  TestAllocator heap;
  SwfWriter w(&heap);
  w.BeginTag(2, false);
  std::vector<uint8_t> body(63, 0);
  w.WriteBytes(body.data(), 63);
  EXPECT_DEATH(w.EndTag(), "");
}
#endif

}  // namespace
