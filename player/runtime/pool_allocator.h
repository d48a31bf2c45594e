// The engine's Allocator for small records: requests of up to 32 bytes come
// from four size-class pools over the buddy heap, everything larger from the
// parent allocator. A freed pointer finds its pool by address (the page
// table, then the tag byte of its 1 KB block), so small blocks need no owner
// word; they must come back through this allocator, never the global delete.
#ifndef PLAYER_RUNTIME_POOL_ALLOCATOR_H_
#define PLAYER_RUNTIME_POOL_ALLOCATOR_H_

#include <cstddef>

#include "player/runtime/allocator.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/buddy_heap.h"

class PoolAllocator : public Allocator {
 public:
  static constexpr size_t kMaxSmall = 32;
  static constexpr size_t kSmallBlock = 1024;
  static constexpr size_t kRecordBlock = 2048;
  // Sizes of the two record pools in 2 KB blocks: script objects and script
  // function objects.
  static constexpr size_t kObjectRecordSize = 68;
  static constexpr size_t kFunctionRecordSize = 96;

  PoolAllocator() {}
  // Leaves the pools and the size table to their owner's teardown.
  ~PoolAllocator() override {}

  // Sets up the six pools over heap and takes the size-class table from the
  // parent; without the table every request is the parent's. The two record
  // pools hold elements of the native size of their records.
  void Init(Allocator* parent, BuddyHeap* heap, size_t object_size = kObjectRecordSize,
            size_t function_size = kFunctionRecordSize);
  void* Alloc(size_t n) override;
  void Free(void* p) override;
  void FreeSizeTable();

  BlockPool& pool4() { return pool4_; }
  BlockPool& pool8() { return pool8_; }
  BlockPool& pool16() { return pool16_; }
  BlockPool& pool32() { return pool32_; }
  BlockPool& object_pool() { return object_pool_; }
  BlockPool& function_pool() { return function_pool_; }
  // Shortcuts other engine code reads.
  BlockPool* number_pool() const { return shortcut16_; }
  BlockPool* cell_pool() const { return shortcut8_; }
  bool has_size_table() const { return size_table_ != nullptr; }
  Allocator* parent() const { return parent_; }

 private:
  BlockPool* SmallPoolForTag(unsigned tag);

  Allocator* parent_ = nullptr;
  BuddyHeap* heap_ = nullptr;
  BlockPool pool4_;
  BlockPool pool8_;
  BlockPool pool16_;
  BlockPool pool32_;
  BlockPool* shortcut16_ = nullptr;
  BlockPool* shortcut8_ = nullptr;
  BlockPool object_pool_;
  BlockPool function_pool_;
  BlockPool** size_table_ = nullptr;  // kMaxSmall + 1 entries
};

#endif  // PLAYER_RUNTIME_POOL_ALLOCATOR_H_
