/*
 * Checks that an inflate record turns a zlib stream into its plain bytes piece by piece. The tests
 * compress known data with zlib itself, pass it to Step whole or in parts, and compare the
 * reported count, the done flag and the output. Records live on a counting allocator, so a live
 * count of 0 at the end shows that Destroy gave everything back.
 */
#include "player/core/movies/inflate_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "tests/support/test_allocator.h"

namespace {

// compressBound gives the worst-case size for the buffer; compress2 then overwrites size with the
// real length, and the resize cuts off the unused tail.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  uLongf size = compressBound(in.size());
  std::vector<uint8_t> out(size);
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, in.data(), in.size(), 6));
  out.resize(size);
  return out;
}

TEST(InflateRecord, CreateAndDestroyThroughTheAllocator) {
  TestAllocator allocator;
  InflateRecord* r = InflateRecord::Create(&allocator);
  ASSERT_NE(nullptr, r);
  EXPECT_FALSE(r->done);
  EXPECT_EQ(1, allocator.live);
  InflateRecord::Destroy(r);
  EXPECT_EQ(0, allocator.live);
  allocator.fail_next = true;
  EXPECT_EQ(nullptr, InflateRecord::Create(&allocator));
  EXPECT_EQ(nullptr, InflateRecord::Create(nullptr));
  InflateRecord::Destroy(nullptr);
}

TEST(InflateRecord, StepsThroughAStreamAndStopsAtItsEnd) {
  std::vector<uint8_t> plain(3000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 % 251);
  const std::vector<uint8_t> packed = Deflate(plain);
  TestAllocator allocator;
  InflateRecord* r = InflateRecord::Create(&allocator);
  ASSERT_NE(nullptr, r);
  std::vector<uint8_t> out(plain.size() + 1);
  // A value Step could not produce here, so the 0 below proves the count is written even when no
  // input is given.
  size_t produced = 99;
  EXPECT_TRUE(r->Step(packed.data(), 0, out.data(), out.size(), &produced));
  EXPECT_EQ(0u, produced);
  const size_t half = packed.size() / 2;
  ASSERT_TRUE(r->Step(packed.data(), half, out.data(), out.size(), &produced));
  size_t total = produced;
  EXPECT_FALSE(r->done);
  ASSERT_TRUE(r->Step(packed.data() + half, packed.size() - half, out.data() + total,
                      out.size() - total, &produced));
  total += produced;
  EXPECT_TRUE(r->done);
  EXPECT_EQ(plain.size(), total);
  EXPECT_EQ(plain, std::vector<uint8_t>(out.begin(), out.begin() + total));
  // After the end nothing more is taken.
  EXPECT_TRUE(r->Step(packed.data(), packed.size(), out.data(), out.size(), &produced));
  EXPECT_EQ(0u, produced);
  InflateRecord::Destroy(r);
}

TEST(InflateRecord, CorruptDataAndFullOutputFail) {
  std::vector<uint8_t> plain(500, 'a');
  std::vector<uint8_t> packed = Deflate(plain);
  TestAllocator allocator;
  std::vector<uint8_t> out(600);
  size_t produced = 7;
  InflateRecord* r = InflateRecord::Create(&allocator);
  std::vector<uint8_t> bad = packed;
  // Bytes 0 and 1 are the zlib header, so byte 2 opens the first deflate block. Its lowest bit is
  // the final flag and the next two are the type, which 0xFF sets to 3.
  bad[2] = 0xFF;  // reserved block type
  EXPECT_FALSE(r->Step(bad.data(), bad.size(), out.data(), out.size(), &produced));
  EXPECT_EQ(0u, produced);
  InflateRecord::Destroy(r);
  // No room left while input remains: no progress is a failure of the data.
  r = InflateRecord::Create(&allocator);
  // Filling the output is no failure in itself: 100 of the 500 bytes come out and the call
  // succeeds.
  ASSERT_TRUE(r->Step(packed.data(), packed.size(), out.data(), 100, &produced));
  EXPECT_EQ(100u, produced);
  const uint8_t more = packed.back();
  EXPECT_FALSE(r->Step(&more, 1, out.data(), 0, &produced));
  InflateRecord::Destroy(r);
  EXPECT_EQ(0, allocator.live);
}

}  // namespace
