// A bounded fuzz loop: valid files with random bytes changed, cut, or
// repeated decode without a crash, a hang, a read outside the input or a
// leaked block. Seeded, so every case replays by its number.
#include <gtest/gtest.h>

#include <random>

#include "tests/media/jpeg_samples.h"

namespace {

using namespace jpegtest;

std::vector<uint8_t> MutateBytes(const std::vector<uint8_t>& in, std::mt19937* rng) {
  std::vector<uint8_t> b = in;
  auto pick = [&](size_t n) { return n ? static_cast<size_t>((*rng)() % n) : 0; };
  // Headers are small and matter most: aim there half of the time.
  size_t header = std::min<size_t>(b.size(), 700);
  int kind = static_cast<int>((*rng)() % 6);
  switch (kind) {
    case 0:
    case 1: {
      int n = 1 + static_cast<int>((*rng)() % 8);
      for (int i = 0; i < n; ++i) {
        size_t at = (*rng)() % 2 ? pick(header) : pick(b.size());
        b[at] = static_cast<uint8_t>((*rng)());
      }
      break;
    }
    case 2:
      b.resize(pick(b.size()));
      break;
    case 3: {
      size_t at = pick(b.size());
      size_t len = std::min(b.size() - at, pick(64));
      std::vector<uint8_t> chunk(b.begin() + static_cast<long>(at),
                                 b.begin() + static_cast<long>(at + len));
      b.insert(b.begin() + static_cast<long>(pick(b.size())), chunk.begin(), chunk.end());
      break;
    }
    case 4: {
      // Marker-like bytes.
      size_t at = pick(b.size());
      uint8_t m = static_cast<uint8_t>(0xC0 + (*rng)() % 64);
      b.insert(b.begin() + static_cast<long>(at), {0xFF, m});
      break;
    }
    default: {
      // Bit flips in the entropy data.
      for (int i = 0; i < 4; ++i) b[pick(b.size())] ^= static_cast<uint8_t>(1u << ((*rng)() % 8));
      break;
    }
  }
  return b;
}

// Decodes as a careful caller would: refuses absurd sizes before starting.
void DecodeCorrupt(const std::vector<uint8_t>& bytes, bool buffered, bool grey) {
  Harness h;
  h.alloc.refuse_above = 600000;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(bytes);
  int r = JpegReadHeader(&h.d, 1);
  if (r == 1 && static_cast<uint64_t>(h.d.image_width) * h.d.image_height <= 1u << 20) {
    if (grey) h.d.out_color_space = kJpegColorGray;
    h.d.buffered_image = buffered ? 1 : 0;
    r = JpegStartDecompress(&h.d);
    if (r == 1 && buffered) {
      for (int pass = 0; pass < 64 && r >= 0 && !JpegInputComplete(&h.d); ++pass) {
        r = JpegStartOutput(&h.d, h.d.input_scan_number);
        std::vector<uint8_t> pixels;
        if (r == 1) r = ReadAllRows(&h.d, &pixels, 16);
        EXPECT_NE(r, -1000) << "no progress";
        if (r >= 0) r = JpegFinishOutput(&h.d);
      }
    } else if (r == 1) {
      std::vector<uint8_t> pixels;
      r = ReadAllRows(&h.d, &pixels, 9);
      EXPECT_NE(r, -1000) << "no progress";
      if (r == 0) JpegFinishDecompress(&h.d);
    }
  }
  JpegDestroyDecompress(&h.d);
  EXPECT_EQ(h.alloc.live_blocks, 0);
}

TEST(JpegFuzz, CorruptedFilesDecodeSafely) {
  const Sample samples[] = {Sample::kBaseline420, Sample::kProgressive420, Sample::kRestart,
                            Sample::kGreyProgressive, Sample::kMultiScan, Sample::kCmyk};
  // A longer campaign: JPEG_FUZZ_ITERATIONS=<count per file>.
  const char* env = getenv("JPEG_FUZZ_ITERATIONS");
  const int kIterations = env ? atoi(env) : 150;
  for (size_t si = 0; si < sizeof(samples) / sizeof(samples[0]); ++si) {
    const std::vector<uint8_t>& original = SampleBytes(samples[si]);
    ASSERT_FALSE(original.empty());
    for (int i = 0; i < kIterations; ++i) {
      uint32_t seed = static_cast<uint32_t>(si * 100003 + static_cast<size_t>(i));
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed);
      std::vector<uint8_t> bytes = MutateBytes(original, &rng);
      DecodeCorrupt(bytes, i % 5 == 0, i % 7 == 0);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
