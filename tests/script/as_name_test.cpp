/*
 * Exercises the table of interned names, where equal texts share one counted record and can be
 * compared by pointer. Texts that spell an integer are also filed in a second table by value, and
 * a name can link to a lower-case twin. Each reference gained by interning must be dropped again,
 * and the fixture checks after every test that no record, name or integer entry is left.
 * Allocation failures are injected through the player's pools and heap. The last test uses name
 * records as the keys of a hash table that can ignore case.
 */
#include "player/script/as_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_hash_permutation.h"
#include "tests/support/test_script_player.h"

namespace {

class AsNameTest : public testing::Test {
 protected:
  void TearDown() override {
    // Every test gives back what it interned.
    EXPECT_EQ(player.name_records, 0);
    EXPECT_EQ(player.names.count(), 0u);
    EXPECT_EQ(player.integers().count(), 0u);
  }
  // The caller owns one reference to the result and must drop it.
  AsName* Intern(const char* text) { return AsNameTable::Intern(text, &player); }

  TestScriptPlayer player;
};

TEST_F(AsNameTest, HashOfTexts) {
  // 24930 is 97 * 256 + 98: 'a' in the high byte and 'a' + 1 in the low one.
  EXPECT_EQ(AsNameHash("a"), 24930u);
  EXPECT_EQ(AsNameHash(""), 0u);
  EXPECT_EQ(AsNameHash(nullptr), 0u);
  // The constant must stay equal to what the function computes, or code using it would miss the
  // name.
  EXPECT_EQ(AsNameHash("length"), kNameHashOfLength);
  // Two bytes: both halves pass the permutation once.
  EXPECT_EQ(AsNameHash("ab"), uint32_t{kNameHashPermutation[97 ^ 98]} << 8 |
                                  kNameHashPermutation[98 ^ 98]);
}

TEST_F(AsNameTest, InterningTwiceGivesOneRecord) {
  AsName* a = Intern("length");
  AsName* b = Intern("length");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->count(), 2);
  // The flags share the word with the count. Two references read as 16, so each adds 8.
  EXPECT_EQ(a->count_word() & ~AsName::kFlagMask, 16u);
  EXPECT_STREQ(a->text(), "length");
  EXPECT_EQ(player.name_records, 1);
  a->DropRef();
  EXPECT_EQ(player.name_records, 1);
  b->DropRef();
  EXPECT_EQ(player.name_records, 0);
  EXPECT_EQ(player.pool.live, 0);  // the text went back too
}

TEST_F(AsNameTest, IntegerNames) {
  struct Case {
    const char* text;
    bool integer;
    int32_t value;
  };
  // Only the exact decimal spelling of a 32-bit value counts as an integer. "007" must stay a
  // text, because turning 7 back into text would give a different name.
  const Case cases[] = {
      {"0", true, 0},           {"7", true, 7},
      {"-12", true, -12},       {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"007", false, 0},        {"-0", false, 0},
      {"+5", false, 0},         {"1e3", false, 0},
      {"2147483648", false, 0}, {"", false, 0},
      {"-", false, 0},          {" 5", false, 0},
      {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AsName* n = Intern(c.text);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->IsInteger(), c.integer);
    if (c.integer) {
      EXPECT_EQ(n->IntValue(), c.value);
      uintptr_t found = 0;
      // The key is the value sign-extended to pointer width. Widening -12 without its sign would
      // look up another key.
      EXPECT_TRUE(player.integers().Find(static_cast<uintptr_t>(intptr_t{c.value}), &found));
      EXPECT_EQ(found, reinterpret_cast<uintptr_t>(n));
    }
    n->DropRef();
  }
}

TEST_F(AsNameTest, InternIntUsesTheIntegerTable) {
  AsName* n = AsNameTable::InternInt(-12, &player);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->text(), "-12");
  EXPECT_TRUE(n->IsInteger());
  // The second InternInt must find the record by value alone, so the pool's allocation count may
  // not move.
  int allocs = player.pool.allocs;
  AsName* again = AsNameTable::InternInt(-12, &player);
  EXPECT_EQ(again, n);
  EXPECT_EQ(player.pool.allocs, allocs);  // no text was made
  EXPECT_EQ(n->count(), 2);
  AsName* by_text = Intern("-12");
  EXPECT_EQ(by_text, n);
  // The magnitude of INT32_MIN does not fit in an int32_t, so formatting it cannot simply negate
  // the value.
  AsName* min = AsNameTable::InternInt(INT32_MIN, &player);
  EXPECT_STREQ(min->text(), "-2147483648");
  min->DropRef();
  for (int32_t i : {0, 7, 10, 131072, INT32_MAX}) {
    AsName* m = AsNameTable::InternInt(i, &player);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text(), std::to_string(i));
    m->DropRef();
  }
  // Three references to the same record: n, again and by_text.
  for (int i = 0; i < 3; ++i) n->DropRef();
}

TEST_F(AsNameTest, DroppingTheLastReferenceOfAnIntegerName) {
  AsName* n = Intern("42");
  ASSERT_EQ(player.integers().count(), 1u);
  n->DropRef();
  // If the entry outlived the record, a later lookup of 42 would return freed memory.
  EXPECT_EQ(player.integers().count(), 0u);
  uintptr_t found;
  EXPECT_FALSE(player.integers().Find(42, &found));
}

TEST_F(AsNameTest, TableGrowsBeforeThe414thName) {
  std::vector<AsName*> names;
  for (int i = 0; i < 413; ++i) {
    names.push_back(Intern(("n" + std::to_string(i)).c_str()));
    ASSERT_NE(names.back(), nullptr);
    // The first name already brings the array to its starting size of 413 buckets.
    if (i == 0) {
      EXPECT_EQ(player.names.bucket_count(), 413u);
    }
  }
  EXPECT_EQ(player.names.bucket_count(), 413u);
  // With 413 names the array is full at one name per bucket. The next one grows it to 2 * 413 + 1
  // = 827.
  names.push_back(Intern("one more"));
  EXPECT_EQ(player.names.bucket_count(), 827u);
  EXPECT_EQ(player.names.count(), 414u);
  // Every name is still found after the rehash.
  for (int i = 0; i < 413; ++i) {
    AsName* again = Intern(("n" + std::to_string(i)).c_str());
    ASSERT_EQ(again, names[i]);
    // Finding the name again added a reference, which has to go before the final loop drops the
    // original one.
    again->DropRef();
  }
  for (AsName* n : names) n->DropRef();
}

TEST_F(AsNameTest, FailedGrowthKeepsTheOldArray) {
  std::vector<AsName*> names;
  for (int i = 0; i < 413; ++i) names.push_back(Intern(("n" + std::to_string(i)).c_str()));
  // The larger bucket array comes from the heap, so this makes the growth fail, not the name. The
  // table then holds 414 names in 413 buckets, so at least one bucket has to hold two.
  player.heap.fail_next = true;
  AsName* extra = Intern("extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(player.names.bucket_count(), 413u);
  names.push_back(extra);
  for (AsName* n : names) n->DropRef();
}

TEST_F(AsNameTest, FoldedTwins) {
  AsName* mixed = Intern("myVar");
  AsName* folded = mixed->GetFolded();
  ASSERT_NE(folded, nullptr);
  EXPECT_STREQ(folded->text(), "myvar");
  EXPECT_EQ(folded->count(), 1);  // the twin link's reference
  AsName* lower = Intern("myvar");
  EXPECT_EQ(lower, folded);
  EXPECT_EQ(lower->GetFolded(), lower);
  // One reference comes from the link in mixed and one from interning "myvar".
  EXPECT_EQ(lower->count(), 2);  // being its own twin adds nothing
  AsName* twelve = Intern("12");
  EXPECT_EQ(twelve->GetFolded(), twelve);
  // High bytes are left alone; only ASCII letters fold.
  AsName* high = Intern("\xC3\x89T\xC3\xA9");
  EXPECT_STREQ(high->GetFolded()->text(), "\xC3\x89t\xC3\xA9");
  high->DropRef();
  twelve->DropRef();
  lower->DropRef();
  // What remains is mixed and its twin, which only the link keeps alive.
  EXPECT_EQ(player.name_records, 2);
  mixed->DropRef();  // the twin goes with it
  EXPECT_EQ(player.name_records, 0);
}

TEST_F(AsNameTest, FailedTwinCopy) {
  AsName* mixed = Intern("ABC");
  player.pool.fail_next = true;
  // The failure is not remembered as the answer, so the next call makes the twin.
  EXPECT_EQ(mixed->GetFolded(), nullptr);
  AsName* folded = mixed->GetFolded();  // tried again later
  ASSERT_NE(folded, nullptr);
  EXPECT_STREQ(folded->text(), "abc");
  mixed->DropRef();
}

TEST_F(AsNameTest, PathFlags) {
  struct Case {
    const char* text;
    bool swf4;
    int movie;
    uint32_t flags;
  };
  // Outside SWF 4 code a dot or colon makes a target path, even next to a slash, and a slash alone
  // makes a slash path. In SWF 4 code a dot counts only before a final "scroll" or "maxscroll",
  // while a colon still counts. The case of that suffix is ignored for movie version 5 but not for
  // 7.
  const Case cases[] = {
      {"a/b", false, 9, AsName::kSlashPath},
      {"a/b.c", false, 9, AsName::kTargetPath},
      {"a.b", false, 9, AsName::kTargetPath},
      {"_root:x", false, 9, AsName::kTargetPath},
      {"plain", false, 9, 0},
      {"a.b", true, 9, 0},
      {"field.scroll", true, 9, AsName::kTargetPath},
      {"f.x.maxscroll", true, 9, AsName::kTargetPath},
      {"f.SCROLL", true, 5, AsName::kTargetPath},
      {"f.SCROLL", true, 7, 0},
      {"f.scrollx", true, 9, 0},
      {"a.b:c", true, 9, AsName::kTargetPath},
      {"/a/b", true, 9, AsName::kSlashPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " swf4=" << c.swf4 << " v" << c.movie);
    // Flags are worked out from the player's state while the record is made, so both settings must
    // come before Intern.
    player.swf4_code = c.swf4;
    player.movie_version = c.movie;
    AsName* n = Intern(c.text);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->flags(), c.flags);
    // The record must go before the next case: "a.b" appears twice, and a surviving record would
    // bring its old flags along.
    n->DropRef();
  }
}

TEST_F(AsNameTest, FlagsAreSetOnlyWhenCreated) {
  player.swf4_code = true;
  AsName* first = Intern("a.b");
  EXPECT_EQ(first->flags(), 0u);
  player.swf4_code = false;
  // New in this mode, "a.b" would be a target path. The existing record is returned instead, with
  // the flags it was made with.
  AsName* second = Intern("a.b");
  EXPECT_EQ(second->flags(), 0u);
  first->DropRef();
  second->DropRef();
}

TEST_F(AsNameTest, FailuresGiveNull) {
  EXPECT_EQ(Intern(nullptr), nullptr);
  EXPECT_EQ(AsNameTable::Intern("x", nullptr), nullptr);
  // Two separate allocations can fail: first the record itself, then the copy of the text. In the
  // second case the record already obtained must be given back, which the zero count below
  // confirms.
  player.name_pool.fail_next = true;
  EXPECT_EQ(Intern("x"), nullptr);
  player.pool.fail_next = true;  // the text copy
  EXPECT_EQ(Intern("x"), nullptr);
  EXPECT_EQ(player.name_records, 0);
  player.has_tables = false;
  EXPECT_EQ(Intern("x"), nullptr);
  EXPECT_EQ(AsNameTable::InternInt(3, &player), nullptr);
  player.has_tables = true;
  EXPECT_FALSE(player.names.Remove(nullptr));
}

TEST_F(AsNameTest, CommonNamesAreInternedOnceAndHeld) {
  // The lookup does not intern anything itself; it gives null until InternCommonNames has run.
  EXPECT_EQ(FindCommonName(&player, CommonName::kLength), nullptr) << "none before";
  ASSERT_TRUE(player.names.InternCommonNames());
  EXPECT_EQ(player.name_records, kCommonNameCount);
  for (int i = 0; i < kCommonNameCount; ++i) {
    const CommonName id = static_cast<CommonName>(i);
    SCOPED_TRACE(CommonNameText(id));
    AsName* held = player.names.common(id);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(FindCommonName(&player, id), held);
    EXPECT_EQ(held->count(), 1) << "the table's one reference";
    AsName* again = Intern(CommonNameText(id));
    EXPECT_EQ(again, held) << "the text interns to the held record";
    // Only the extra reference is dropped, so the table keeps its own.
    again->DropRef();
  }
  EXPECT_STREQ(player.names.common(CommonName::kLength)->text(), "length");
  EXPECT_STREQ(player.names.common(CommonName::kProto)->text(), "__proto__");
  // A second call keeps what it has.
  EXPECT_TRUE(player.names.InternCommonNames());
  // Still 1: the second call must not add references, because ReleaseCommonNames gives back just
  // one for each name.
  EXPECT_EQ(player.names.common(CommonName::kLength)->count(), 1);
  player.names.ReleaseCommonNames();
  EXPECT_EQ(player.names.common(CommonName::kLength), nullptr);
  EXPECT_EQ(player.name_records, 0);
}

TEST_F(AsNameTest, CommonNameThatCannotBeHadStaysNull) {
  // Three records succeed and the fourth fails, so id 2 is the last one filled and id 3 stays
  // null.
  player.name_pool.fail_after = 3;
  EXPECT_FALSE(player.names.InternCommonNames());
  EXPECT_NE(player.names.common(static_cast<CommonName>(2)), nullptr);
  EXPECT_EQ(player.names.common(static_cast<CommonName>(3)), nullptr);
  // -1 turns the failure off again.
  player.name_pool.fail_after = -1;
  // A later call fills the gaps.
  EXPECT_TRUE(player.names.InternCommonNames());
  EXPECT_NE(player.names.common(static_cast<CommonName>(3)), nullptr);
  player.names.ReleaseCommonNames();
  player.has_tables = false;
  EXPECT_EQ(FindCommonName(&player, CommonName::kLength), nullptr);
  EXPECT_EQ(FindCommonName(nullptr, CommonName::kLength), nullptr);
  player.has_tables = true;
}

TEST_F(AsNameTest, HandleHelpers) {
  AsName* slot = nullptr;
  AssignInternedName(&slot, "foo", &player);
  ASSERT_NE(slot, nullptr);
  AsName* other = nullptr;
  // Copies the pointer and adds a reference, so slot and other each own one.
  AssignNameRef(&other, &slot);
  EXPECT_EQ(other, slot);
  EXPECT_EQ(slot->count(), 2);
  AssignNameRef(&other, &other);  // onto itself: survives
  EXPECT_EQ(slot->count(), 2);
  // Replaces what the handle held: the reference to "foo" is dropped, which takes slot back to 1,
  // and the name "5" takes its place.
  AsName::SetIndex(&other, 5, &player);
  EXPECT_STREQ(other->text(), "5");
  EXPECT_EQ(slot->count(), 1);
  EXPECT_EQ(AsName::Release(&other), &other);
  // The record may be gone by now, so the pointer is only compared, not followed.
  EXPECT_NE(other, nullptr);  // the pointer is left as it was
  AsName* none = nullptr;
  // A handle holding null is accepted and ignored.
  AsName::Release(&none);
  AsName::Release(&slot);
}

TEST_F(AsNameTest, NameHashTable) {
  TestHashOwner owner;
  {
    NameHashTable hinted(&owner, 100);
    // The hint of 100 is rounded up to the next power of two.
    EXPECT_EQ(hinted.bucket_count(), 128u);
    EXPECT_EQ(hinted.flags(), 1u);
    std::vector<AsName*> keys;
    for (int i = 0; i < 128; ++i) {
      keys.push_back(Intern(("k" + std::to_string(i)).c_str()));
      ASSERT_TRUE(hinted.Set(reinterpret_cast<uintptr_t>(keys.back()), i));
      // At this point 127 entries are stored and the size still holds. The 128th entry doubles it
      // to 256.
      if (i == 126) {
        EXPECT_EQ(hinted.bucket_count(), 128u);
      }
    }
    EXPECT_EQ(hinted.bucket_count(), 256u);
    uintptr_t v = 0;
    EXPECT_TRUE(hinted.Find(reinterpret_cast<uintptr_t>(keys[77]), &v));
    EXPECT_EQ(v, 77u);
    // The keys are addresses of name records, so the table is emptied before the names are
    // dropped.
    hinted.Clear();
    for (AsName* k : keys) k->DropRef();
  }
  {
    NameHashTable t(&owner);
    EXPECT_EQ(t.bucket_count(), 16u);
    AsName* upper = Intern("MyVar");
    AsName* lower = Intern("myvar");
    ASSERT_TRUE(t.Set(reinterpret_cast<uintptr_t>(upper), 1));
    uintptr_t v = 0;
    EXPECT_FALSE(t.Find(reinterpret_cast<uintptr_t>(lower), &v));  // case matters
    // Clearing the flag also affects entries already stored: "myvar" now finds the value set under
    // "MyVar".
    t.SetFlags(HashTable::kCaseSensitive, false);
    EXPECT_TRUE(t.Find(reinterpret_cast<uintptr_t>(lower), &v));
    EXPECT_EQ(v, 1u);
    // Zero is the null name and is refused as a key.
    EXPECT_FALSE(t.Set(0, 1));
    t.Clear();
    upper->DropRef();
    lower->DropRef();
  }
  // Both tables were destroyed at the end of their inner blocks, so every entry must have gone
  // back to the owner by now.
  EXPECT_EQ(owner.entries_live, 0);
}

}  // namespace
