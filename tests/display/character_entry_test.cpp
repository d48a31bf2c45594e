/*
 * Checks a dictionary that maps 16-bit ids to character entries through hashed chains, and two
 * free functions, one for entries outside the dictionary and one for font keys. Entries come from
 * a test allocator and belong to the dictionary until Unlink or TakeAll gives them up, after which
 * the test deletes them. The allocator's live count must then be back at zero.
 */
#include "player/display/character_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_allocator.h"

namespace {

class CharacterDictionaryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The callback takes over each entry and frees it. This has to come before the live check,
    // because entries a test created are still linked here.
    dict.TakeAll([](CharacterEntry* e, void*) { delete e; }, nullptr);
    EXPECT_EQ(alloc.live, 0);
  }
  TestAllocator alloc;
  CharacterDictionary dict;
  Movie* const movie = reinterpret_cast<Movie*>(0x1000);
};

TEST_F(CharacterDictionaryTest, NewEntryIsClearedWithEmptyBounds) {
  CharacterEntry* e = dict.Create(&alloc, movie, 7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->owner, movie);
  EXPECT_EQ(e->id, 7);
  EXPECT_EQ(e->type, kCharacterShape);
  EXPECT_EQ(e->tag_code, 0);
  EXPECT_EQ(e->data, nullptr);
  EXPECT_EQ(e->data_length, 0);
  EXPECT_EQ(e->export_name, nullptr);
  EXPECT_EQ(e->use_count, 0);
  EXPECT_EQ(e->standalone, 0);
  EXPECT_EQ(e->imported, 0);
  EXPECT_TRUE(e->bounds.IsEmpty());
  EXPECT_EQ(e->bounds.xmax, kRectEmpty);
  EXPECT_EQ(e->bounds.ymin, kRectEmpty);
  EXPECT_EQ(e->bounds.ymax, kRectEmpty);
  EXPECT_EQ(e->u.sprite.frame_count, 0);
  EXPECT_EQ(e->u.font.file, nullptr);
}

TEST_F(CharacterDictionaryTest, FirstDefinitionWins) {
  CharacterEntry* first = dict.Create(&alloc, movie, 1);
  ASSERT_NE(first, nullptr);
  first->tag_code = 2;
  // A duplicate id yields null, not the existing entry, so a caller who wants that one has to ask
  // Find.
  EXPECT_EQ(dict.Create(&alloc, movie, 1), nullptr);
  EXPECT_EQ(dict.Find(1), first);
  EXPECT_EQ(dict.Count(), 1u);
}

TEST_F(CharacterDictionaryTest, BucketsByLowSixBitsNewestFirst) {
  // 5, 69 and 133 share bucket 5.
  CharacterEntry* a = dict.Create(&alloc, movie, 5);
  CharacterEntry* b = dict.Create(&alloc, movie, 69);
  CharacterEntry* c = dict.Create(&alloc, movie, 133);
  EXPECT_EQ(CharacterDictionary::BucketOf(133), 5);
  EXPECT_EQ(dict.buckets[5], c);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(dict.Find(69), b);
  EXPECT_EQ(dict.Find(6), nullptr);
  EXPECT_EQ(dict.Find(0xFFFF), nullptr);
  // Unlink takes the entry out of the chain without freeing it, so the second call has to come
  // before the delete and finds nothing.
  EXPECT_TRUE(dict.Unlink(b));
  EXPECT_EQ(c->next, a);
  EXPECT_FALSE(dict.Unlink(b));
  delete b;
}

TEST_F(CharacterDictionaryTest, AllocationFailureLeavesNoEntry) {
  alloc.fail_next = true;
  EXPECT_EQ(dict.Create(&alloc, movie, 3), nullptr);
  EXPECT_EQ(dict.Count(), 0u);
  // The failure applies to one allocation, and the failed attempt did not claim id 3.
  EXPECT_NE(dict.Create(&alloc, movie, 3), nullptr);
}

TEST_F(CharacterDictionaryTest, AliasesAreFollowedAndMarkTheirTargets) {
  CharacterDictionary library;
  CharacterEntry* target = library.Create(&alloc, movie, 40);
  CharacterEntry* mid = library.Create(&alloc, movie, 41);
  mid->type = kCharacterImportAlias;
  // An alias keeps the address of the entry it stands for in data, so Find(9) walks alias, mid,
  // target while FindOwn(9) stops at the first.
  mid->data = reinterpret_cast<const uint8_t*>(target);
  CharacterEntry* alias = dict.Create(&alloc, movie, 9);
  alias->type = kCharacterImportAlias;
  alias->data = reinterpret_cast<const uint8_t*>(mid);
  EXPECT_EQ(dict.Find(9), target);
  EXPECT_EQ(target->imported, 1);
  EXPECT_EQ(dict.FindOwn(9), alias);

  CharacterEntry* dangling = dict.Create(&alloc, movie, 10);
  dangling->type = kCharacterImportAlias;
  EXPECT_EQ(dict.Find(10), nullptr);
  // These entries count in the same allocator, so they must go before TearDown checks it.
  library.TakeAll([](CharacterEntry* e, void*) { delete e; }, nullptr);
}

TEST_F(CharacterDictionaryTest, AliasRingEndsWithoutResult) {
  CharacterEntry* a = dict.Create(&alloc, movie, 1);
  CharacterEntry* b = dict.Create(&alloc, movie, 2);
  a->type = b->type = kCharacterImportAlias;
  a->data = reinterpret_cast<const uint8_t*>(b);
  b->data = reinterpret_cast<const uint8_t*>(a);
  // 1 points to 2 and 2 back to 1, so the walk must have a limit.
  EXPECT_EQ(dict.Find(1), nullptr);
}

TEST_F(CharacterDictionaryTest, TakeAllEmptiesEveryBucket) {
  // Ids 0 to 198 in steps of 3 make 67 entries; the first 64 fill each bucket once, and 192, 195
  // and 198 become second links in buckets 0, 3 and 6.
  for (uint16_t id = 0; id < 200; id += 3) ASSERT_NE(dict.Create(&alloc, movie, id), nullptr);
  EXPECT_EQ(dict.Count(), 67u);
  std::vector<uint16_t> ids;
  dict.TakeAll(
      [](CharacterEntry* e, void* arg) {
        static_cast<std::vector<uint16_t>*>(arg)->push_back(e->id);
        delete e;
      },
      &ids);
  EXPECT_EQ(ids.size(), 67u);
  EXPECT_EQ(dict.Count(), 0u);
  for (CharacterEntry* head : dict.buckets) EXPECT_EQ(head, nullptr);
}

TEST(CharacterEntry, StandaloneEntry) {
  TestAllocator alloc;
  CharacterEntry* e = NewStandaloneCharacter(&alloc, nullptr, kCharIdEmptySprite);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->standalone, 1);
  EXPECT_EQ(e->id, 0xFFFC);
  EXPECT_EQ(e->next, nullptr);
  delete e;
  EXPECT_EQ(alloc.live, 0);
}

TEST(CharacterEntry, FontKeys) {
  char key[16];
  ASSERT_TRUE(MakeFontKey("Arial", 0x01, key, sizeof key));
  // The style byte is stored 0x20 higher, so that style 0 does not end the string early: 0x01
  // becomes 0x21.
  EXPECT_EQ(key[0], 0x21);
  EXPECT_STREQ(key + 1, "Arial");
  // Only bold, italic and the ShiftJIS / small-text bit take part.
  ASSERT_TRUE(MakeFontKey("A", 0xFF, key, sizeof key));
  EXPECT_EQ(static_cast<uint8_t>(key[0]), 0x43 + 0x20);
  ASSERT_TRUE(MakeFontKey(nullptr, 0, key, sizeof key));
  EXPECT_STREQ(key, " ");
  // Style byte, 15 characters and the NUL need 17 bytes, one more than the buffer; 14 characters
  // fit exactly.
  EXPECT_FALSE(MakeFontKey("123456789012345", 0, key, sizeof key));
  EXPECT_TRUE(MakeFontKey("12345678901234", 0, key, sizeof key));
}

}  // namespace
