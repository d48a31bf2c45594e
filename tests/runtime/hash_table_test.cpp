/*
 * Checks a hash table of integer-sized keys and values, and the variants that change how keys are
 * hashed, compared or freed. The owner supplies bucket arrays, entries and key text from separate
 * counters, so a test can refuse one kind and see what was given back. In the base table, an
 * insertion that brings the count up to the bucket count asks for twice the buckets plus one.
 * Replacing and clearing report each dropped pair through OnRemove. Owners are declared ahead of
 * their tables because destruction hands memory back to them.
 */
#include "player/runtime/hash_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tests/support/test_hash_owner.h"

namespace {

// Records every pair the table drops.
class RecordingTable : public HashTable {
 public:
  RecordingTable(HashTableOwner* owner, uint32_t buckets) : HashTable(owner, buckets) {}
  // Clear has to run here: once the base destructor is reached, a virtual call no longer gets to
  // this class's OnRemove.
  ~RecordingTable() override { Clear(); }
  void OnRemove(uintptr_t key, uintptr_t value) override {
    removed.push_back({key, value});
  }
  std::vector<std::pair<uintptr_t, uintptr_t>> removed;
};

TEST(HashTable, SetOfAPresentKeyReplacesThePair) {
  TestHashOwner owner;
  RecordingTable t(&owner, 7);
  ASSERT_TRUE(t.Set(5, 50));
  ASSERT_TRUE(t.Set(5, 51));
  EXPECT_EQ(t.count(), 1u);
  // The old pair is reported with its old value, 50, while count and live entries stay at one.
  ASSERT_EQ(t.removed.size(), 1u);
  EXPECT_EQ(t.removed[0], std::make_pair(uintptr_t{5}, uintptr_t{50}));
  uintptr_t v = 0;
  ASSERT_TRUE(t.Find(5, &v));
  EXPECT_EQ(v, 51u);
  EXPECT_EQ(owner.entries_live, 1);
}

TEST(HashTable, BaseTableGrowsAtTheSeventhEntry) {
  TestHashOwner owner;
  HashTable t(&owner, 7);
  for (uintptr_t k = 1; k <= 6; ++k) ASSERT_TRUE(t.Set(k * 3, k));
  EXPECT_EQ(t.bucket_count(), 7u);
  ASSERT_TRUE(t.Set(100, 7));
  // 7 * 2 + 1 = 15. The base table takes the key modulo the bucket count, so growth must move the
  // entries: key 18 goes from bucket 4 to bucket 3.
  EXPECT_EQ(t.bucket_count(), 15u);
  for (uintptr_t k = 1; k <= 6; ++k) {
    uintptr_t v = 0;
    uint32_t bucket = 99;
    ASSERT_TRUE(t.Find(k * 3, &v, &bucket));
    EXPECT_EQ(v, k);
    EXPECT_EQ(bucket, (k * 3) % 15);
  }
  EXPECT_EQ(owner.heap.live, 1);  // the old bucket array went back
}

TEST(HashTable, FailedGrowthKeepsThePair) {
  TestHashOwner owner;
  HashTable t(&owner, 2);
  ASSERT_TRUE(t.Set(1, 1));
  // This refuses the larger bucket array, not the entry for key 2, which comes from the owner's
  // other source. Growth is optional once the pair is stored, so Set still succeeds.
  owner.heap.fail_next = true;
  EXPECT_TRUE(t.Set(2, 2));  // no memory: stored, table unchanged
  EXPECT_EQ(t.bucket_count(), 2u);
  EXPECT_EQ(t.count(), 2u);
  uintptr_t v;
  EXPECT_TRUE(t.Find(2, &v));
  ASSERT_TRUE(t.Set(3, 3));  // the next insertion grows it
  EXPECT_EQ(t.bucket_count(), 5u);
}

TEST(HashTable, NoBucketArray) {
  TestHashOwner owner;
  owner.heap.fail_next = true;
  HashTable t(&owner, 7);
  // A refused bucket array shows as a count of zero, and the operations below must then fail
  // without looking for a bucket.
  EXPECT_EQ(t.bucket_count(), 0u);
  EXPECT_FALSE(t.Set(1, 1));
  EXPECT_FALSE(t.Find(1, nullptr));
  EXPECT_FALSE(t.Remove(1));
  EXPECT_EQ(t.Rehash(), HashTable::kRehashFailed);
  HashTable none(nullptr, 7);
  EXPECT_FALSE(none.Set(1, 1));
}

TEST(HashTable, FailedEntryAllocation) {
  TestHashOwner owner;
  HashTable t(&owner, 7);
  // Unlike a refused growth, a refused entry leaves nowhere to keep the pair, so Set fails and the
  // count stays put.
  owner.entries.fail_next = true;
  EXPECT_FALSE(t.Set(1, 1));
  EXPECT_EQ(t.count(), 0u);
}

TEST(HashTable, RemoveClearAndIteration) {
  TestHashOwner owner;
  RecordingTable t(&owner, 31);
  for (uintptr_t k = 0; k < 10; ++k) t.Set(k, k * 10);
  EXPECT_TRUE(t.Remove(4));
  EXPECT_FALSE(t.Remove(4));
  EXPECT_EQ(t.count(), 9u);
  uintptr_t sum = 0;
  t.ForEach([](uintptr_t v, void* arg) { *static_cast<uintptr_t*>(arg) += v; }, &sum);
  EXPECT_EQ(sum, 450u - 40u);
  int calls = 0;
  // A nonzero return continues the walk and zero stops it, so the third call is the last although
  // nine entries are present.
  t.ForEachUntil([](uintptr_t, void* arg) { return ++*static_cast<int*>(arg) < 3 ? 1 : 0; },
                 &calls);
  EXPECT_EQ(calls, 3);
  t.RemoveIf([](uintptr_t k, uintptr_t) { return static_cast<int>(k & 1); });
  EXPECT_EQ(t.count(), 4u);  // 0, 2, 6, 8
  // Forget the pairs dropped so far, so that the four counted below come from Clear alone.
  t.removed.clear();
  t.Clear();
  EXPECT_EQ(t.count(), 0u);
  EXPECT_EQ(t.removed.size(), 4u);
  EXPECT_EQ(owner.entries_live, 0);
}

TEST(HashTable, FlagsAndDestructionReturnEverything) {
  TestHashOwner owner;
  {
    HashTable t(&owner, 7);
    t.SetFlags(3, true);
    EXPECT_EQ(t.flags(), 3u);
    // The first argument is a mask: clearing bit 1 out of 3 leaves 2.
    t.SetFlags(1, false);
    EXPECT_EQ(t.flags(), 2u);
    for (uintptr_t k = 0; k < 40; ++k) t.Set(k, k);
  }
  EXPECT_EQ(owner.entries_live, 0);
  EXPECT_EQ(owner.heap.live, 0);
}

TEST(IntHashTable, SpreadsByMultiplier) {
  TestHashOwner owner;
  IntHashTable t(&owner, 99);
  uint32_t bucket = 0;
  ASSERT_TRUE(t.Hash(7, 99, &bucket));
  // 7 * 19991 = 139937, which leaves 50 modulo 99.
  EXPECT_EQ(bucket, (7u * 19991u) % 99u);
  // Negative integers hash by their 32-bit pattern.
  ASSERT_TRUE(t.Hash(static_cast<uintptr_t>(intptr_t{-12}), 99, &bucket));
  // The product wraps at 32 bits to 4294727404, which gives bucket 88. Hashing the full width of a
  // 64-bit key would give a different bucket.
  EXPECT_EQ(bucket, (static_cast<uint32_t>(-12) * 19991u) % 99u);
  ASSERT_TRUE(t.Set(static_cast<uintptr_t>(intptr_t{-12}), 1));
  uintptr_t v;
  EXPECT_TRUE(t.Find(static_cast<uintptr_t>(intptr_t{-12}), &v));
}

// Hash takes its key as an integer, so a string is passed by address and must stay alive during
// the call.
uintptr_t K(const char* s) { return reinterpret_cast<uintptr_t>(s); }

TEST(CStringHashTable, CaseFolding) {
  TestHashOwner owner;
  CStringHashTable t(&owner, 17);
  ASSERT_TRUE(t.Set("FOO", 1));
  uintptr_t v = 0;
  EXPECT_TRUE(t.Find("Foo", &v));
  EXPECT_EQ(v, 1u);
  // The flag changes the comparison but not the hash, which goes on folding case. Entries stored
  // before the switch therefore remain in the right buckets.
  t.SetFlags(HashTable::kCaseSensitive, true);
  uint32_t b1, b2;
  t.Hash(K("Foo"), 17, &b1);
  t.Hash(K("FOO"), 17, &b2);
  EXPECT_EQ(b1, b2);
  EXPECT_FALSE(t.Find("Foo", &v));
  EXPECT_TRUE(t.Find("FOO", &v));
  EXPECT_FALSE(t.Set(nullptr, 1));
  EXPECT_FALSE(t.Find(nullptr, &v));
}

TEST(CStringHashTable, RunningHash) {
  TestHashOwner owner;
  CStringHashTable t(&owner, 1000003);
  uint32_t b;
  ASSERT_TRUE(t.Hash(K("ab"), 1000003, &b));
  // Letters are folded to upper case first: 0x410 ^ 0x42 = 0x452, or 1106, below the bucket count.
  EXPECT_EQ(b, ((uint32_t{'A'} << 4) ^ 'B') % 1000003u);
  // The rotation carries the top nibble round.
  std::string nine(9, 'z');
  // By the ninth character the first has moved 32 bits, so a plain shift would have lost it.
  uint32_t h = 0;
  for (char c : nine) h = ((h << 4) | (h >> 28)) ^ static_cast<uint8_t>(c - 0x20);
  ASSERT_TRUE(t.Hash(K(nine.c_str()), 1000003, &b));
  EXPECT_EQ(b, h % 1000003u);
}

TEST(CStringHashTable, OwnedKeysAreFreed) {
  TestHashOwner owner;
  {
    CStringHashTable t(&owner, 7);
    t.SetFlags(HashTable::kOwnsKeys, true);
    for (int i = 0; i < 3; ++i) {
      // The key must come from the owner's small allocator, since the table gives it back there.
      char* key = static_cast<char*>(owner.small.Alloc(3));
      key[0] = 'k';
      key[1] = static_cast<char>('0' + i);
      key[2] = 0;
      ASSERT_TRUE(t.Set(key, i));
    }
    char* again = static_cast<char*>(owner.small.Alloc(8));
    strcpy(again, "K1");
    ASSERT_TRUE(t.Set(again, 9));  // replaces k1: the old key is freed
    EXPECT_EQ(owner.small.live, 3);
    // The literal is used for the lookup; what gets freed is the stored key.
    EXPECT_TRUE(t.Remove("k0"));
    EXPECT_EQ(owner.small.live, 2);
  }
  EXPECT_EQ(owner.small.live, 0);
}

TEST(CStringPrefixHashTable, KeepsItsBuckets) {
  TestHashOwner owner;
  CStringPrefixHashTable t(&owner, 23);
  const char* names[] = {"x", "y", "xscale", "yscale", "currentframe", "totalframes", "alpha",
                         "visible", "width", "height", "rotation", "target", "framesloaded",
                         "name", "droptarget", "url", "highquality", "focusrect",
                         "soundbuftime", "quality", "xmouse", "ymouse", "forceframerate"};
  for (uintptr_t i = 0; i < 23; ++i) ASSERT_TRUE(t.Set(names[i], i));
  // The base table would have grown at the 23rd entry; this one stays at its initial size.
  EXPECT_EQ(t.bucket_count(), 23u);
  EXPECT_EQ(t.count(), 23u);
  for (uintptr_t i = 0; i < 23; ++i) {
    uintptr_t v = 99;
    ASSERT_TRUE(t.Find(names[i], &v)) << names[i];
    EXPECT_EQ(v, i);
  }
  uint32_t a, b;
  t.Hash(K("alpha"), 23, &a);
  t.Hash(K("ALPHA"), 23, &b);
  EXPECT_EQ(a, b);
  // The first three letters, in lower case, decide the bucket: 118432 ^ 28130 = 107330, which
  // leaves 12 modulo 23.
  EXPECT_EQ(a, ((380u * 'l' + 691u * 'p') ^ (290u * 'a')) % 23u);
  uintptr_t v;
  EXPECT_TRUE(t.Find("ALPHA", &v));
  EXPECT_EQ(v, 6u);
  t.Hash(K("x"), 23, &a);
  // Absent letters add nothing: 290 * 120 = 34800, which leaves 1.
  EXPECT_EQ(a, (290u * 'x') % 23u);
}

// Zero gives 1 and an exact power stays as it is; the last two rows straddle 2^16.
TEST(NextPowerOfTwo, Values) {
  const uint32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {13, 16}, {16, 16},
                               {100, 128}, {65535, 65536}, {65537, 131072}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]);
  }
}

TEST(PersistentStringTable, RemovalDeletesRecordAndText) {
  TestHashOwner owner;
  PersistentStringTable table(&owner);
  PersistentStringMap* map = table.map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->bucket_count(), 7u);
  EXPECT_EQ(map->flags(), 1u);
  for (uintptr_t k = 1; k <= 3; ++k) {
    // The map takes over both the record and its text, so the test frees neither. Text comes from
    // plain operator new, with room for three letters and the terminator.
    auto* rec = new PersistentStringValue{nullptr, static_cast<char*>(operator new(4)), nullptr};
    strcpy(rec->text, "abc");
    ASSERT_TRUE(map->Set(k, reinterpret_cast<uintptr_t>(rec)));
  }
  ASSERT_TRUE(map->Set(4, 0));  // a null value is allowed and dropped quietly
  EXPECT_TRUE(map->Remove(2));
  EXPECT_TRUE(map->Remove(4));
  // The rest goes with the table (checked by the leak sanitizer).
}

}  // namespace
