// In a sanitizer build the engine's pools poison what they hold free and the
// slack behind every block they hand out: a one-byte overrun of a pool block,
// or a read of a freed one, is reported by AddressSanitizer as it would be
// for a malloc block. Each case plants the fault in a child (a death test)
// and expects the sanitizer's report; the same block used within its bounds
// must live.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "player/runtime/arena_allocator.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/block_heap.h"
#include "player/runtime/buddy_heap.h"
#include "player/runtime/pool_allocator.h"
#include "player/runtime/pool_poison.h"

namespace {

// The engine's layers as a player stacks them: the pool over a block, its
// allocator, the buddy heap and the small-record pools over that, and the
// large-block heap over host units from malloc.
struct EngineMemory : BlockHeapOwner {
  static constexpr size_t kBytes = 1 << 20;
  EngineMemory() : block(static_cast<char*>(aligned_alloc(64, kBytes))) {
    pool = ArenaHeap::Create(block, kBytes);
    // Requests of 256 KB and more become blocks of their own from malloc.
    pool->SetLargeBlockHandlers(
        [](void*, size_t wanted, size_t* granted, int) -> void* {
          *granted = wanted;
          return malloc(wanted);
        },
        [](void*, void* b) { free(b); }, nullptr);
    arena.emplace(pool);
    buddy.Init(&*arena, nullptr);
    small.Init(&*arena, &buddy);
    large.emplace(this, &*arena);
  }
  ~EngineMemory() {
    small.FreeSizeTable();
    buddy.Destroy();
    pool->ReleaseMarks();
    free(block);
  }
  bool LargeBlocksEnabled() override { return true; }
  void* AllocHostUnits(uint16_t count) override { return aligned_alloc(64, size_t{count} * BlockHeap::kUnit); }
  void FreeHostUnits(void* units) override { free(units); }
  void PurgeBitmapCache(size_t) override {}
  void ReportError(EngineError) override {}

  char* block;
  ArenaHeap* pool = nullptr;
  struct ArenaSlot {
    void emplace(ArenaHeap* h) { a = new (storage) ArenaAllocator(h); }
    ArenaAllocator& operator*() { return *a; }
    alignas(ArenaAllocator) char storage[sizeof(ArenaAllocator)];
    ArenaAllocator* a = nullptr;
  } arena;
  BuddyHeap buddy;
  PoolAllocator small;
  struct LargeSlot {
    void emplace(BlockHeapOwner* o, Allocator* f) { h = new (storage) BlockHeap(o, f); }
    BlockHeap& operator*() { return *h; }
    alignas(BlockHeap) char storage[sizeof(BlockHeap)];
    BlockHeap* h = nullptr;
  } large;
};

// An allocation of n bytes from one layer, and its release.
struct Layer {
  const char* name;
  size_t n;
  std::function<void*(EngineMemory&, size_t)> alloc;
  std::function<void(EngineMemory&, void*)> release;
};

const Layer kLayers[] = {
    // 13 leaves slack in its chunk; 24 fills its chunk to the next size word.
    {"pool with slack", 13, [](EngineMemory& m, size_t n) { return m.pool->Alloc(n); },
     [](EngineMemory& m, void* p) { m.pool->Free(p); }},
    {"pool exact fit", 24, [](EngineMemory& m, size_t n) { return m.pool->Alloc(n); },
     [](EngineMemory& m, void* p) { m.pool->Free(p); }},
    {"pool large block", 300000, [](EngineMemory& m, size_t n) { return m.pool->Alloc(n); },
     [](EngineMemory& m, void* p) { m.pool->Free(p); }},
    {"engine object", 40, [](EngineMemory& m, size_t n) { return AllocatorNew(n, &*m.arena, 1); },
     [](EngineMemory& m, void* p) { m.arena.a->Free(static_cast<char*>(p) - kAllocWord); }},
    {"small record", 5, [](EngineMemory& m, size_t n) { return m.small.Alloc(n); },
     [](EngineMemory& m, void* p) { m.small.Free(p); }},
    // 5001 leaves slack before the next block's header, which the heap reads
    // in place and so stays addressable.
    {"large-block heap", 5001, [](EngineMemory& m, size_t n) { return (*m.large).Alloc(n); },
     [](EngineMemory& m, void* p) { (*m.large).Free(p); }},
};

// Left out, as the layouts leave no room for a red zone: a small record
// that fills its element exactly (elements lie back to back, the overrun
// lands in the next one, in use), and a large-block heap block whose size
// is a multiple of 8 (the overrun lands in the next block's header).

// The fault, planted in the child; touches nothing when in bounds is set.
void Overrun(const Layer& layer, bool in_bounds) {
  EngineMemory memory;
  // Neighbours in use on both sides, as in a busy pool.
  void* before = layer.alloc(memory, layer.n);
  char* p = static_cast<char*>(layer.alloc(memory, layer.n));
  void* after = layer.alloc(memory, layer.n);
  if (!before || !p || !after) abort();
  memset(p, 0x5A, layer.n);
  volatile char* q = p;
  if (!in_bounds) q[layer.n] = 1;
  layer.release(memory, after);
  layer.release(memory, p);
  layer.release(memory, before);
  _exit(0);
}

void ReadAfterFree(const Layer& layer) {
  EngineMemory memory;
  void* keep = layer.alloc(memory, layer.n);
  char* p = static_cast<char*>(layer.alloc(memory, layer.n));
  if (!keep || !p) abort();
  layer.release(memory, p);
  volatile char* q = p;
  volatile char c = q[layer.n / 2];
  (void)c;
  _exit(0);
}

class PoolPoison : public ::testing::TestWithParam<Layer> {
 protected:
  void SetUp() override {
    if (!kPoolPoisoning) GTEST_SKIP() << "only a build with AddressSanitizer marks pool memory";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_P(PoolPoison, AOneByteOverrunIsReported) {
  const Layer& layer = GetParam();
  EXPECT_EXIT(Overrun(layer, true), ::testing::ExitedWithCode(0), "") << layer.name;
  // The sanitizer names a byte in a partly addressable word an unknown crash
  // when the next word is addressable (a small record's neighbour in use).
  EXPECT_DEATH(Overrun(layer, false), "AddressSanitizer: (use-after-poison|unknown-crash)") << layer.name;
}

TEST_P(PoolPoison, AReadOfAFreedBlockIsReported) {
  const Layer& layer = GetParam();
  // A large block has gone back to malloc by then: the report names that.
  EXPECT_DEATH(ReadAfterFree(layer), "AddressSanitizer: (use-after-poison|heap-use-after-free)")
      << layer.name;
}

void FreeTwice(const Layer& layer) {
  EngineMemory memory;
  void* keep = layer.alloc(memory, layer.n);
  void* p = layer.alloc(memory, layer.n);
  if (!keep || !p) abort();
  layer.release(memory, p);
  layer.release(memory, p);
  _exit(0);
}

// The pool's own blocks (an engine object is one): freed twice, the second
// free is reported where it happens, before the pool's lists are spoilt.
TEST(PoolPoisonFree, ABlockFreedTwiceIsReported) {
  if (!kPoolPoisoning) GTEST_SKIP() << "only a build with AddressSanitizer marks pool memory";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Layer& layer : kLayers) {
    const std::string name = layer.name;
    if (name.rfind("pool", 0) != 0 && name != "engine object") continue;
    EXPECT_DEATH(FreeTwice(layer), "freed twice") << name;
  }
  // An empty block is a block handed out as well: freed once, it lives.
  EXPECT_EXIT(
      {
        EngineMemory memory;
        void* p = memory.pool->Alloc(0);
        if (!p) abort();
        memory.pool->Free(p);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string LayerName(const ::testing::TestParamInfo<Layer>& info) {
  std::string s = info.param.name;
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '_';
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(Layers, PoolPoison, ::testing::ValuesIn(kLayers), LayerName);

}  // namespace
