// Text drawn from decoded glyph outlines is the text read from the font's
// bits: a screen of text played with the cache and with it off gives the
// same pixels, frame by frame, at every quality, for DefineFont2 and
// DefineFont3 outlines and a scaled field; and the cache stays within its
// bound and refills after a purge. The edges an outline keeps give the
// frames built cold (cache purged and lists freed before every frame), and
// count against the bound and go with a purge.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/display/display_list.h"
#include "player/display/glyph_outline_cache.h"
#include "tests/engine/text_screen_movie.h"
#include "tests/support/engine/engine_driver.h"

namespace {

struct Played {
  std::vector<std::vector<uint16_t>> frames;
  uint32_t entries = 0;
  size_t bytes = 0;
  bool errors = false;
};

// Plays three frames; limit is the cache's bound (0: off); purge empties
// the cache after the first frame.
Played Play(int quality, bool font3, int scale, size_t limit, bool purge = false) {
  enginetest::DriverOptions options;
  options.antialias_level = quality;
  enginetest::EngineDriver driver(options);
  Played out;
  if (!driver.ok()) return out;
  GlyphOutlineCache* cache = driver.display_list()->glyph_outlines();
  cache->set_limit(limit);
  if (!driver.Load(textscreen::TextScreenMovie(font3, scale))) return out;
  for (int i = 0; i < 3; ++i) {
    driver.Step();
    out.frames.push_back(driver.pixels());
    if (purge && i == 0) {
      cache->Purge();
      EXPECT_EQ(cache->entries(), 0u);
      EXPECT_EQ(cache->bytes(), 0u);
    }
  }
  out.entries = cache->entries();
  out.bytes = cache->bytes();
  out.errors = !driver.host().errors.empty();
  return out;
}

TEST(GlyphOutlineCache, TextFromTheCacheIsPixelForPixelTheTextReadFromTheFont) {
  struct Case {
    int quality;
    bool font3;
    int scale;
  };
  const Case cases[] = {{0, false, 100}, {1, false, 100}, {2, false, 100}, {0, true, 100},
                        {2, true, 100},  {1, false, 137}, {2, true, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << (c.font3 ? " font3" : " font2")
                                    << " scale " << c.scale);
    const Played off = Play(c.quality, c.font3, c.scale, 0);
    const Played on = Play(c.quality, c.font3, c.scale, GlyphOutlineCache::kDefaultLimit);
    ASSERT_EQ(off.frames.size(), 3u);
    ASSERT_EQ(on.frames.size(), 3u);
    EXPECT_FALSE(off.errors);
    EXPECT_FALSE(on.errors);
    EXPECT_EQ(off.entries, 0u) << "the cache was off";
    EXPECT_EQ(on.entries, 26u) << "one outline per glyph of the font";
    for (size_t f = 0; f < 3; ++f) {
      EXPECT_GT(textscreen::Inked(on.frames[f]), 320 * 240 / 10) << "frame " << f << " shows text";
      EXPECT_TRUE(on.frames[f] == off.frames[f]) << "frame " << f << " differs";
    }
  }
}

TEST(GlyphOutlineCache, ABoundedOrPurgedCacheDrawsTheSameAndStaysWithinItsBound) {
  const Played off = Play(1, false, 100, 0);
  ASSERT_EQ(off.frames.size(), 3u);
  // Room for a few outlines only: the least used go as others come.
  const size_t small = 1500;
  const Played bounded = Play(1, false, 100, small);
  ASSERT_EQ(bounded.frames.size(), 3u);
  EXPECT_GT(bounded.entries, 0u);
  EXPECT_LT(bounded.entries, 26u);
  EXPECT_LE(bounded.bytes, small);
  const Played purged = Play(1, false, 100, GlyphOutlineCache::kDefaultLimit, true);
  ASSERT_EQ(purged.frames.size(), 3u);
  EXPECT_EQ(purged.entries, 26u) << "refilled after the purge";
  for (size_t f = 0; f < 3; ++f) {
    EXPECT_TRUE(bounded.frames[f] == off.frames[f]) << "frame " << f;
    EXPECT_TRUE(purged.frames[f] == off.frames[f]) << "frame " << f;
  }
}

}  // namespace

namespace {

struct Kept {
  std::vector<std::vector<uint16_t>> frames;
  uint32_t entries = 0;
  uint32_t edge_lists = 0;
  size_t bytes = 0;
  size_t most_bytes = 0;
  bool errors = true;
};

// Four frames of the screen of text. cold: before each frame the cache is
// purged and every cached list freed, so each frame decodes its outlines
// and builds its edges from the font's bits.
Kept PlayKept(int quality, bool font3, size_t limit, bool cold) {
  enginetest::DriverOptions options;
  options.antialias_level = quality;
  enginetest::EngineDriver driver(options);
  Kept out;
  if (!driver.ok()) return out;
  GlyphOutlineCache* cache = driver.display_list()->glyph_outlines();
  cache->set_limit(limit);
  if (!driver.Load(textscreen::TextScreenMovie(font3))) return out;
  for (int i = 0; i < 4; ++i) {
    if (cold) {
      cache->Purge();
      EXPECT_EQ(cache->bytes(), 0u);
      EXPECT_EQ(cache->edge_lists(), 0u);
      driver.display_list()->FreeAllCachedEdges();
    }
    driver.Step();
    out.frames.push_back(driver.pixels());
    if (cache->bytes() > out.most_bytes) out.most_bytes = cache->bytes();
  }
  out.entries = cache->entries();
  out.edge_lists = cache->edge_lists();
  out.bytes = cache->bytes();
  out.errors = !driver.host().errors.empty();
  return out;
}

TEST(GlyphOutlineCache, FramesFromWarmOutlinesAndKeptEdgesAreTheFramesBuiltCold) {
  for (int quality = 0; quality <= 2; ++quality) {
    for (bool font3 : {false, true}) {
      SCOPED_TRACE(testing::Message() << "quality " << quality << (font3 ? " font3" : " font2"));
      const Kept warm = PlayKept(quality, font3, GlyphOutlineCache::kDefaultLimit, false);
      const Kept cold = PlayKept(quality, font3, GlyphOutlineCache::kDefaultLimit, true);
      ASSERT_EQ(warm.frames.size(), 4u);
      ASSERT_EQ(cold.frames.size(), 4u);
      EXPECT_FALSE(warm.errors);
      EXPECT_FALSE(cold.errors);
      EXPECT_EQ(warm.entries, 26u);
      EXPECT_EQ(warm.edge_lists, 26u) << "every glyph keeps its edges";
      EXPECT_LE(warm.most_bytes, GlyphOutlineCache::kDefaultLimit);
      for (size_t f = 0; f < 4; ++f) {
        EXPECT_TRUE(warm.frames[f] == cold.frames[f]) << "frame " << f << " differs";
      }
    }
  }
}

TEST(GlyphOutlineCache, KeptEdgesCountAgainstTheBoundAndGoWithAPurge) {
  const Kept off = PlayKept(1, false, 0, false);
  ASSERT_EQ(off.frames.size(), 4u);
  EXPECT_EQ(off.edge_lists, 0u) << "the cache was off";
  // Room for a few outlines with their edges: the least used go as others
  // come, and the bytes held never pass the bound.
  const size_t small = 3000;
  const Kept bounded = PlayKept(1, false, small, false);
  ASSERT_EQ(bounded.frames.size(), 4u);
  EXPECT_GT(bounded.edge_lists, 0u);
  EXPECT_LT(bounded.entries, 26u);
  EXPECT_LE(bounded.most_bytes, small);
  EXPECT_LE(bounded.bytes, small);
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_TRUE(bounded.frames[f] == off.frames[f]) << "frame " << f;
  }
}

}  // namespace
