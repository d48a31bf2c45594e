/*
 * Checks the lookup that turns a script's name such as "_x" into a clip property number, and the
 * plain list that gives the name for a number. The two must agree: each listed name, with an
 * underscore put before it, has to find its own number again. Most lookups use a table built over
 * a real engine context. The last test builds over a counting owner whose allocations can be made
 * to fail, and a build that is cut short must return null and leave nothing allocated.
 */
#include "player/script/clip_property_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/core_test_env.h"
#include "tests/support/test_hash_owner.h"

namespace {

// The table as the player makes it: over a real engine context.
class ClipPropertyNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = NewClipPropertyNameTable(env_.context());
    ASSERT_NE(table_, nullptr);
  }
  // This runs even when the assertion in SetUp fails, which is fine because deleting a null table
  // is allowed. The table goes while env_, which it was built over, still exists.
  void TearDown() override { DeleteClipPropertyNameTable(table_); }

  EngineEnv env_;
  HashTable* table_ = nullptr;
};

TEST_F(ClipPropertyNamesTest, EveryNameWithItsUnderscore) {
  EXPECT_EQ(table_->count(), 23u);
  EXPECT_EQ(table_->bucket_count(), 23u);
  for (int n = 0; n < kClipPropertyCount; ++n) {
    std::string name = std::string("_") + ClipPropertyName(n);
    SCOPED_TRACE(name);
    EXPECT_EQ(PropertyIndexForName(table_, name.c_str()), n);
  }
}

TEST_F(ClipPropertyNamesTest, Names) {
  struct Case {
    const char* name;
    int want;
  };
  const Case cases[] = {
      {"_x", kClipPropertyX},
      {"_alpha", 6},
      {"_xscale", kClipPropertyXScale},
      {"_currentframe", kClipPropertyCurrentFrame},
      {"_droptarget", kClipPropertyDropTarget},
      {"_soundbuftime", kClipPropertySoundBufTime},
      {"_forceframerate", 22},
      // ASCII case is ignored.
      {"_ALPHA", 6},
      {"_Visible", kClipPropertyVisible},
      // Only "_" and a name.
      {"alpha", -1},
      {"x", -1},
      {"_", -1},
      {"", -1},
      {"__alpha", -1},
      {"_alphas", -1},
      {"_alph", -1},
      {"_level0", -1},
      {"_root", -1},
      {"_global", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertyIndexForName(table_, c.name), c.want);
  }
  // A null name or a null table gives the same -1 as an unknown name, so a caller has one result
  // to test for.
  EXPECT_EQ(PropertyIndexForName(table_, nullptr), -1);
  EXPECT_EQ(PropertyIndexForName(nullptr, "_alpha"), -1);
}

TEST(ClipPropertyNames, NumbersAndReadableRange) {
  EXPECT_STREQ(ClipPropertyName(0), "x");
  EXPECT_STREQ(ClipPropertyName(6), "alpha");
  EXPECT_STREQ(ClipPropertyName(22), "forceframerate");
  EXPECT_EQ(ClipPropertyName(23), nullptr);
  EXPECT_EQ(ClipPropertyName(-1), nullptr);
  // forceframerate has a name and can be written, but reads stop before it.
  EXPECT_EQ(kReadableClipPropertyCount, 22);
  EXPECT_LT(kClipPropertyYMouse, kReadableClipPropertyCount);
  EXPECT_GE(kClipPropertyForceFrameRate, kReadableClipPropertyCount);
}

TEST(ClipPropertyNames, MakerGivesBackEverythingWhenMemoryRunsOut) {
  struct Case {
    const char* name;
    // Heap allocations that succeed before one fails. The table block comes first and the bucket
    // array second, so 0 fails the block and 1 the array.
    int heap_successes;   // -1: never fails
    // The same count for entries: 9 lets nine be made and fails the tenth, and 22 fails the last
    // of the 23. The later the failure, the more the maker has to give back.
    int entry_successes;  // -1: never fails
  };
  const Case cases[] = {
      {"no table block", 0, -1},
      {"no bucket array", 1, -1},
      {"first entry", -1, 0},
      {"tenth entry", -1, 9},
      {"last entry", -1, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHashOwner owner;
    owner.heap.fail_after = c.heap_successes;
    owner.entries.fail_after = c.entry_successes;
    EXPECT_EQ(NewClipPropertyNameTable(&owner), nullptr);
    EXPECT_EQ(owner.heap.live, 0);
    EXPECT_EQ(owner.entries_live, 0);
  }
  TestHashOwner owner;
  HashTable* table = NewClipPropertyNameTable(&owner);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(owner.entries_live, 23);
  // The keys are the static names: the table allocates none.
  EXPECT_EQ(owner.small.allocs, 0);
  DeleteClipPropertyNameTable(table);
  EXPECT_EQ(owner.heap.live, 0);
  EXPECT_EQ(owner.entries_live, 0);
  DeleteClipPropertyNameTable(nullptr);
  EXPECT_EQ(NewClipPropertyNameTable(nullptr), nullptr);
}

}  // namespace
