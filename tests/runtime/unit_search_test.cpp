// UnitSearch against a direct search: fixed cases at the edges of the text
// and seeded random texts over a two-letter alphabet (where partial matches
// are everywhere), short and long needles, both directions, every start.
#include "player/runtime/unit_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_allocator.h"

namespace {

using Units = std::vector<uint16_t>;

// Widens each byte to one unit, which is enough for the ASCII texts used here.
Units U(const std::string& s) { return Units(s.begin(), s.end()); }

// The direct search the table must agree with.
int64_t Direct(const Units& text, const Units& needle, int64_t from, bool backward) {
  // The sizes are made signed because positions may be negative: compared with a size_t, a
  // negative p would turn into a huge value.
  const int64_t n = static_cast<int64_t>(text.size());
  const int64_t d = static_cast<int64_t>(needle.size());
  auto at = [&](int64_t p) {
    // An empty needle passes for p from 0 to n, so it matches at the end of the text but not
    // beyond it.
    if (p < 0 || p + d > n) return false;
    for (int64_t i = 0; i < d; ++i) {
      if (text[p + i] != needle[i]) return false;
    }
    return true;
  };
  if (backward) {
    // A start past the end is pulled back to n. A start below 0 skips the loop and gives -1.
    for (int64_t p = from < n ? from : n; p >= 0; --p) {
      if (at(p)) return p;
    }
    return -1;
  }
  // Here a negative start reads as 0, and one beyond n finds nothing.
  for (int64_t p = from < 0 ? 0 : from; p <= n; ++p) {
    if (at(p)) return p;
  }
  return -1;
}

int64_t Search(const Units& text, const Units& needle, int64_t from, bool backward,
               Allocator* allocator) {
  UnitSearch search;
  // EXPECT and not ASSERT, because a fatal check needs a function that returns void.
  EXPECT_TRUE(search.Init(needle.data(), needle.size(), backward, allocator));
  return search.Find(text.data(), text.size(), from);
}

struct Case {
  const char* name;
  const char* text;
  const char* needle;
  int64_t from;
  bool backward;
  int64_t want;
};

TEST(UnitSearch, FindsAtTheEdgesOfTheText) {
  TestAllocator allocator;
  // Backward, from is the highest position at which a match may begin: from 20 the long needle is
  // found at 11, where its 11 units just reach the end of the 22-unit text.
  const Case cases[] = {
      {"first position", "hello", "he", 0, false, 0},
      {"last position", "hello", "lo", 0, false, 3},
      {"from past the last fit", "hello", "lo", 4, false, -1},
      {"from below 0 reads 0", "hello", "he", -5, false, 0},
      {"backward from beyond the end", "hello", "l", 99, true, 3},
      {"backward from below 0", "hello", "h", -1, true, -1},
      {"backward exact start", "hello", "l", 2, true, 2},
      {"needle longer than the text", "ab", "abc", 0, false, -1},
      {"empty needle forward", "abc", "", 2, false, 2},
      {"empty needle at the end", "abc", "", 3, false, 3},
      {"empty needle beyond", "abc", "", 4, false, -1},
      {"empty needle backward", "abc", "", 3, true, 3},
      {"long needle at the end", "xxxxxxxxxxabcdefghijk", "abcdefghijk", 0, false, 10},
      {"long needle backward", "abcdefghijkabcdefghijk", "abcdefghijk", 20, true, 11},
      {"long needle overlapping", "aaaaaaaaaaaaaaaaaaaab", "aaaaaaaaaab", 0, false, 10},
      {"long needle absent", "aaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaab", 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Search(U(c.text), U(c.needle), c.from, c.backward, &allocator), c.want);
  }
}

// Seeded: any failing case replays alone from its seed.
TEST(UnitSearch, AgreesWithTheDirectSearch) {
  TestAllocator allocator;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    // Texts have 0 to 59 units; needles have 1 to 6 for odd seeds and 1 to 24 for even ones, so
    // some needles are longer than their text.
    const size_t n = rng() % 60;
    const size_t d = 1 + rng() % (seed % 2 ? 6 : 24);
    Units text(n), needle(d);
    for (uint16_t& u : text) u = static_cast<uint16_t>('a' + rng() % 2);
    for (uint16_t& u : needle) u = static_cast<uint16_t>('a' + rng() % 2);
    // The starts go two positions beyond each end, to cover how both directions treat values out
    // of range.
    for (int64_t from = -2; from <= static_cast<int64_t>(n) + 2; ++from) {
      for (bool backward : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " from " << from
                                        << (backward ? " backward" : " forward"));
        ASSERT_EQ(Search(text, needle, from, backward, &allocator),
                  Direct(text, needle, from, backward));
      }
    }
  }
}

TEST(UnitSearch, ALongNeedleWithoutMemoryForItsTableIsRefused) {
  TestAllocator allocator;
  allocator.fail_next = true;
  const Units needle = U("abcdefghijklmnop");
  UnitSearch search;
  EXPECT_FALSE(search.Init(needle.data(), needle.size(), false, &allocator));
  // A short needle needs no table.
  allocator.fail_next = true;
  // The failure is armed again before this needle, so a successful Init shows that no memory was
  // asked for. It also shows that an object can be set up again after a refused Init.
  const Units small = U("abc");
  EXPECT_TRUE(search.Init(small.data(), small.size(), false, &allocator));
  // The temporary text lives until the end of the statement, long enough for Find to read it.
  EXPECT_EQ(search.Find(U("xxabc").data(), 5, 0), 2);
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
