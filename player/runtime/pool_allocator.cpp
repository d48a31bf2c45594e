#include "player/runtime/pool_allocator.h"

#include "player/runtime/pool_poison.h"

void PoolAllocator::Init(Allocator* parent, BuddyHeap* heap, size_t object_size,
                         size_t function_size) {
  parent_ = parent;
  heap_ = heap;
  pool4_.Init(heap, 4, kSmallBlock, false);
  pool8_.Init(heap, 8, kSmallBlock, true);
  pool16_.Init(heap, 16, kSmallBlock, true);
  pool32_.Init(heap, 32, kSmallBlock, true);
  shortcut16_ = &pool16_;
  shortcut8_ = &pool8_;
  object_pool_.Init(heap, object_size, kRecordBlock, true);
  function_pool_.Init(heap, function_size, kRecordBlock, true);
  const size_t entries = kMaxSmall + 1;
  size_table_ = static_cast<BlockPool**>(
      AllocatorNewArray(entries * sizeof(BlockPool*), parent, entries));
  if (!size_table_) return;
  for (size_t n = 0; n < entries; ++n) {
    size_table_[n] = n <= 4 ? &pool4_ : n <= 8 ? &pool8_ : n <= 16 ? &pool16_ : &pool32_;
  }
}

void* PoolAllocator::Alloc(size_t n) {
  if (n <= kMaxSmall && size_table_) {
    BlockPool* pool = size_table_[n];
    void* p = pool->Alloc();
    // The rest of the element is a red zone.
    if (p) PoolMarkInUse(p, n, pool->element_size());
    return p;
  }
  return parent_ ? parent_->Alloc(n) : nullptr;
}

BlockPool* PoolAllocator::SmallPoolForTag(unsigned tag) {
  if (tag > kMaxSmall) return nullptr;
  BlockPool* pool = nullptr;
  if (size_table_) {
    pool = size_table_[tag];
  } else {
    BlockPool* pools[] = {&pool4_, &pool8_, &pool16_, &pool32_};
    for (BlockPool* p : pools) {
      if (p->size_class() == tag) pool = p;
    }
  }
  // The tag must name the pool exactly: a block of another pool over the
  // same heap (or a stray pointer) would otherwise be threaded into the wrong
  // free lists.
  if (pool && pool->size_class() == tag && pool->block_size() == kSmallBlock) return pool;
  return nullptr;
}

void PoolAllocator::Free(void* p) {
  if (!p) return;
  uintptr_t address = reinterpret_cast<uintptr_t>(p);
  if (address >= kSmallBlock && heap_ && heap_->Owns(p)) {
    auto* block = reinterpret_cast<BlockPool::Header*>(address & ~uintptr_t{kSmallBlock - 1});
    if (BlockPool* pool = SmallPoolForTag(block->size_class)) pool->Free(p);
    // Anything else inside the heap is not ours to free: dropping it keeps
    // the pools and the parent intact.
    return;
  }
  if (parent_) parent_->Free(p);
}

void PoolAllocator::FreeSizeTable() {
  if (!size_table_) return;
  parent_->Free(reinterpret_cast<char*>(size_table_) - kAllocWord);
  size_table_ = nullptr;
}
