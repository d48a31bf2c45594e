// Strings, names, values and tables over the engine's real memory layers:
// an engine pool in a test-owned block, the arena adapter, the buddy heap,
// the pool allocator, a name pool and a pool of hash entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "player/runtime/arena_allocator.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/buddy_heap.h"
#include "player/runtime/growable_array.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/pool_allocator.h"
#include "player/script/as_name.h"
#include "player/script/as_value.h"
#include "player/script/shared_string.h"

namespace {

// Plays both the script player and the owner of the hash tables, on one block of 1 MiB. The arena
// manages the block, the buddy heap draws on the arena, and the small-object pool draws on both.
// Name records and hash entries have pools of their own on the buddy heap. The constructor builds
// from the bottom up, because each layer is handed a pointer to the one beneath it.
class PooledPlayer : public ScriptPlayer, public HashTableOwner {
 public:
  PooledPlayer() {
    // The size has to be a multiple of the alignment: 1 << 20 is 16384 * 64.
    block_ = static_cast<char*>(aligned_alloc(64, kBytes));
    arena_ = ArenaHeap::Create(block_, kBytes);
    heap_allocator_.emplace(arena_);
    buddy_.Init(&*heap_allocator_, nullptr);
    pool_.Init(&*heap_allocator_, &buddy_);
    name_pool_.Init(&buddy_, sizeof(AsName), 2048, true);
    entry_pool_.Init(&buddy_, sizeof(HashTable::Entry), 1024, true);
    // The tables come last: they get this player as their owner and reach the pools through it.
    names_.Init(this);
    integers_.emplace(this, 99);
  }
  ~PooledPlayer() {
    // The teardown is spelled out because members are destroyed only after this body, when the
    // block is already freed. The tables go first, while the pools that serve them still stand,
    // and the arena's adapter goes after the layers built on it.
    integers_.reset();
    names_.Destroy();
    pool_.FreeSizeTable();
    buddy_.Destroy();
    heap_allocator_.reset();
    free(block_);
  }

  Allocator* ScriptAllocator() override { return &pool_; }
  Allocator* HeapAllocator() override { return &*heap_allocator_; }
  void* AllocNameRecord() override { return name_pool_.Alloc(); }
  void FreeNameRecord(void* record) override { name_pool_.Free(record); }
  AsNameTable* NameTable() override { return &names_; }
  HashTable* IntegerNames() override { return &*integers_; }
  bool IsRunningSwf4Code() override { return false; }
  int PlatformCodePage() override { return 1; }
  int CurrentMovieVersion() override { return 9; }
  AsObject* FindClipByTargetPath(const char*) override { return nullptr; }
  bool CheckObjectAccess(AsObject*, int) override { return true; }
  char* ConvertCodePageToUTF8(Allocator*, const char*) override { return nullptr; }
  char* ConvertUTF8ToCodePage(Allocator*, const char*) override { return nullptr; }

  Allocator* SmallObjectAllocator() override { return &pool_; }
  void* AllocHashEntry() override { return entry_pool_.Alloc(); }
  void FreeHashEntry(void* entry) override { entry_pool_.Free(entry); }

  bool Valid() const { return arena_->Validate(); }
  size_t ArenaFree() { return arena_->FreeBytes(); }
  PoolAllocator& pool() { return pool_; }
  AsNameTable& names() { return names_; }
  HashTable& integers() { return *integers_; }

 private:
  static constexpr size_t kBytes = 1 << 20;
  char* block_;
  ArenaHeap* arena_;
  std::optional<ArenaAllocator> heap_allocator_;
  BuddyHeap buddy_;
  PoolAllocator pool_;
  BlockPool name_pool_;
  BlockPool entry_pool_;
  AsNameTable names_;
  std::optional<HashTable> integers_;
};

// Makes 2400 random changes, four rounds over 600 slots. Each one overwrites a slot that may
// already hold a cell, a string or a name, so a setter that forgets to release the old value
// leaves something behind for the counts at the end.
TEST(ScriptOnPools, ValuesStringsAndNamesComeBack) {
  PooledPlayer player;
  Allocator* a = player.ScriptAllocator();
  std::vector<AsValue> values(600, AsValue::Undefined());
  // A mixed workload, seeded: every slot gets a different kind of value.
  uint32_t seed = 7;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low eight bits, which repeat soonest in a generator of this kind, and leaves 24
    // bits. The fixed seed makes each run draw the same sequence.
    return seed >> 8;
  };
  for (int round = 0; round < 4; ++round) {
    for (size_t i = 0; i < values.size(); ++i) {
      AsValue& v = values[i];
      switch (next() % 8) {
        case 0:
          // The range is -4194304 to 12582911, so both negative and positive integers occur.
          v.SetInt(a, static_cast<int32_t>(next()) - 0x400000);
          break;
        case 1:
          v.SetNumber(a, FixedNumber(static_cast<int64_t>(next() % 1000), next()));
          break;
        case 2:
          v.SetCString(a, ("text " + std::to_string(next() % 50)).c_str(), 7, 0);
          break;
        case 3:
          v.SetCString(a, ("Legacy\xE9" + std::to_string(next() % 50)).c_str(), 5, 0);
          break;
        case 4:
          // The source is picked from the same 600 slots and can be the slot itself, so copying a
          // value onto itself has to work. The same goes for MoveValue below.
          v.Copy(a, &values[next() % values.size()]);
          break;
        case 5:
          // With just 40 names for 600 slots, many slots share one name record and its reference
          // count is put to use.
          v.SetName(("_level0:v" + std::to_string(next() % 40)).c_str(), &player);
          break;
        case 6: {
          SharedString* s = v.GetStringRecord();
          // A slot that holds no string is left as it is.
          if (s) {
            // This handle holds the old text while the slot is overwritten with the joined one;
            // `s` alone would not keep it.
            StringHandle h(a, s);
            StringHandle lower(h);
            lower.MakeLower();
            StringHandle joined(a, h, lower);
            v.SetString(a, joined);
            // The record is read again because the slot now holds the joined string. The name it
            // gets must go when that record goes.
            AsName** slot = v.GetStringRecord()->Intern(&player);
            ASSERT_NE(*slot, nullptr);
          }
          break;
        }
        default:
          v.MoveValue(a, &values[next() % values.size()]);
          break;
      }
    }
    ASSERT_TRUE(player.Valid());
  }
  for (AsValue& v : values) v.Release(a);
  // The names were held just by the values and their string records, so one reference too many
  // anywhere shows up here.
  EXPECT_EQ(player.names().count(), 0u);
  EXPECT_EQ(player.integers().count(), 0u);
  EXPECT_TRUE(player.Valid());
}

TEST(ScriptOnPools, CellsUseTheSmallPools) {
  PooledPlayer player;
  Allocator* a = player.ScriptAllocator();
  // The first cell brings the pool a block; it also keeps that block in use,
  // since a block whose last element is freed goes back to the buddy heap.
  AsValue keep = AsValue::Undefined();
  keep.SetInt(a, -3);
  const size_t before = player.ArenaFree();
  // Number cells are small elements of that block: the arena never sees them.
  AsValue v = AsValue::Undefined();
  v.SetInt(a, -1);
  // A negative integer needs a cell. Without this check the unchanged free size would prove
  // nothing, since an inline value takes no memory either.
  EXPECT_EQ(v.tag(), AsValue::kTagNumber);
  EXPECT_EQ(player.ArenaFree(), before);
  v.Release(a);
  AsValue w = AsValue::Undefined();
  w.SetInt(a, -2);
  EXPECT_EQ(player.ArenaFree(), before);
  EXPECT_EQ(w.GetInt(), -2);
  w.Release(a);
  keep.Release(a);
  EXPECT_TRUE(player.Valid());
}

TEST(ScriptOnPools, TablesAndArraysOverTheArena) {
  PooledPlayer player;
  std::vector<AsName*> names;
  {
    NameHashTable table(&player, 100);
    for (int i = 0; i < 300; ++i) {
      names.push_back(AsNameTable::Intern(("Key" + std::to_string(i)).c_str(), &player));
      ASSERT_TRUE(table.Set(reinterpret_cast<uintptr_t>(names.back()), i));
    }
    // The table was asked for 100 and has grown on the way; 512 is the first power of two that
    // holds 300.
    EXPECT_EQ(table.bucket_count(), 512u);
    // The switch comes after the table is filled, so entries already stored must be found under
    // the new rule: "key123" leads to the value kept for "Key123".
    table.SetFlags(HashTable::kCaseSensitive, false);
    AsName* lower = AsNameTable::Intern("key123", &player);
    uintptr_t v = 0;
    EXPECT_TRUE(table.Find(reinterpret_cast<uintptr_t>(lower), &v));
    EXPECT_EQ(v, 123u);
    lower->DropRef();
  }
  PointerArray arr(player.HeapAllocator());
  for (AsName* n : names) ASSERT_TRUE(arr.Add(n));
  // Takes out the 150 names at even positions, which leaves gaps all through the array, then adds
  // them back to reach 300 again.
  for (size_t i = 0; i < names.size(); i += 2) ASSERT_TRUE(arr.Remove(names[i]));
  for (size_t i = 0; i < names.size(); i += 2) ASSERT_TRUE(arr.Add(names[i]));
  EXPECT_EQ(arr.length(), names.size());
  arr.Clear();
  // Each Intern above gave the test one reference, and neither the table nor the array gives it
  // back.
  for (AsName* n : names) n->DropRef();
  EXPECT_EQ(player.names().count(), 0u);
  EXPECT_TRUE(player.Valid());
}

}  // namespace
