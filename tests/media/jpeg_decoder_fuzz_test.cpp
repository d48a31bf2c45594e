// A bounded fuzz loop through the engine JPEG adapter: valid files with bytes
// changed, cut or repeated, read through the SWF reader the way movies and
// loaded files are, with and without a movie's shared tables, shrinking and
// 32-bit output. No crash, no hang, no read outside the data, no block left.
// Seeded: every case replays by its number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "player/media/jpeg_decoder.h"
#include "tests/media/jpeg_decoder_support.h"
#include "tests/media/jpeg_samples.h"

namespace {

using namespace jpegadapt;
using jpegtest::Sample;
using jpegtest::SampleBytes;

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& in, std::mt19937* rng) {
  std::vector<uint8_t> b = in;
  if (b.empty()) return b;
  auto pick = [&](size_t n) { return n ? static_cast<size_t>((*rng)() % n) : 0; };
  const size_t header = std::min<size_t>(b.size(), 600);
  switch ((*rng)() % 5) {
    case 0:
    case 1: {
      const int n = 1 + static_cast<int>((*rng)() % 6);
      for (int i = 0; i < n; ++i) b[(*rng)() % 2 ? pick(header) : pick(b.size())] = static_cast<uint8_t>((*rng)());
      break;
    }
    case 2:
      b.resize(pick(b.size()));
      break;
    case 3: {
      const size_t at = pick(b.size());
      const size_t len = std::min(b.size() - at, pick(48));
      std::vector<uint8_t> chunk(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
      b.insert(b.begin() + static_cast<long>(pick(b.size())), chunk.begin(), chunk.end());
      break;
    }
    default: {
      const uint8_t marker = static_cast<uint8_t>(0xC0 + (*rng)() % 64);
      b.insert(b.begin() + static_cast<long>(pick(b.size())), {0xFF, marker});
      break;
    }
  }
  return b;
}

// Pictures larger than this are left alone: decoding them is slow, not wrong.
constexpr uint64_t kMaxPixels = 1u << 20;

void DecodeCorrupt(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>* tables, int variant) {
  CountingAllocator memory;
  memory.refuse_above = 4u << 20;
  {
    Target t;
    t.player.pixels.budget = 4u << 20;
    Display display(40, 30);
    if (variant & 1) {
      t.player.low_memory = true;
      t.player.surface = &display.surface;
    }
    const bool wide = (variant & 2) != 0;
    SwfReader image = ReaderOver(bytes);
    JPEGDecoder decoder(&memory);
    int status = 0;
    if (tables) {
      // A movie's DefineBits: the tables first, then the image tag.
      SwfReader table_reader = ReaderOver(*tables);
      if (decoder.ReadHeader(&table_reader) == 1) {
        decoder.SetStream(&image);
        decoder.IsProgressive();
        if (uint64_t{decoder.GetWidth()} * decoder.GetHeight() <= kMaxPixels) {
          status = decoder.Decode(&t.character, wide, true, true);
        }
      }
    } else if (decoder.ReadHeader(&image) == 1 &&
               uint64_t{decoder.GetWidth()} * decoder.GetHeight() <= kMaxPixels) {
      status = decoder.Decode(&t.character, wide, false, (variant & 4) != 0);
      // A caller may try once more on the same record.
      if (status != 0) status = decoder.Decode(&t.character, wide, true, false);
    }
    EXPECT_TRUE(status == 0 || status == -1) << status;
    if (status == 0 && t.bitmap.HasPixels()) {
      EXPECT_GT(t.bitmap.width, 0);
      EXPECT_GT(t.bitmap.height, 0);
      EXPECT_EQ(0, t.bitmap.lock_count);
    }
    t.bitmap.Purge();
    EXPECT_EQ(0, t.player.pixels.live_blocks);
  }
  EXPECT_EQ(0, memory.live_blocks);
}

TEST(JpegDecoderFuzz, CorruptDataThroughTheAdapter) {
  const Sample samples[] = {Sample::kBaseline420, Sample::kProgressive420, Sample::kGrey,
                            Sample::kRestart, Sample::kCmyk};
  // A longer campaign: JPEG_ADAPTER_FUZZ_ITERATIONS=<count per file>.
  const char* env = getenv("JPEG_ADAPTER_FUZZ_ITERATIONS");
  const int iterations = env ? atoi(env) : 200;
  for (size_t si = 0; si < sizeof(samples) / sizeof(samples[0]); ++si) {
    const std::vector<uint8_t>& original = SampleBytes(samples[si]);
    ASSERT_FALSE(original.empty());
    std::vector<uint8_t> tables, image;
    const bool split = SplitTables(original, &tables, &image);
    for (int i = 0; i < iterations; ++i) {
      const uint32_t seed = static_cast<uint32_t>(si * 7919 + static_cast<size_t>(i));
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed);
      const bool with_tables = split && i % 3 == 2;
      const std::vector<uint8_t> bytes = Mutate(with_tables ? image : original, &rng);
      DecodeCorrupt(bytes, with_tables ? &tables : nullptr, i);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(JpegDecoderFuzz, CutTablesAndImagesNeverReadPastTheData) {
  const std::vector<uint8_t>& original = SampleBytes(Sample::kBaseline420);
  std::vector<uint8_t> tables, image;
  ASSERT_TRUE(SplitTables(original, &tables, &image));
  // Every length of the tables, and a spread of image lengths: the copies
  // are exactly as long as the cut, so a read past them is caught.
  for (size_t n = 0; n <= tables.size(); n += 7) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut_tables(tables.begin(), tables.begin() + static_cast<long>(n));
    DecodeCorrupt(image, &cut_tables, static_cast<int>(n));
  }
  for (size_t n = 0; n <= original.size(); n += original.size() / 40 + 1) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(original.begin(), original.begin() + static_cast<long>(n));
    DecodeCorrupt(cut, nullptr, static_cast<int>(n));
  }
}

}  // namespace
