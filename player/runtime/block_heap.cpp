#include "player/runtime/block_heap.h"

#include <cstring>

#include "player/runtime/alloc_fault.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/pool_poison.h"

namespace {

constexpr size_t AlignSize(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

// Requests beyond this cannot be expressed in 16-bit unit counts anyway.
constexpr size_t kLargestRequest =
    static_cast<size_t>(BlockHeap::kMaxUnits) * BlockHeap::kUnit - BlockHeap::kFirstData;

}  // namespace

BlockHeap::BlockHeap(BlockHeapOwner* owner, Allocator* fallback)
    : owner_(owner), fallback_(fallback) {}

void* BlockHeap::Alloc(size_t n) {
  if (AllocFault::Hit()) {
    if (owner_ && !AllocFault::refusing()) owner_->ReportError(kOutOfMemory);
    return nullptr;
  }
  if (n > kLargestRequest) {
    // Too large for the host's unit count; the fallback may still manage.
    return fallback_ ? fallback_->Alloc(n) : nullptr;
  }
  size_t rounded = AlignSize(n, 4);
  if (rounded < kMinBlock || refused_) return fallback_ ? fallback_->Alloc(rounded) : nullptr;
  // Keep every block header that a split may place behind the data aligned.
  size_t need = AlignSize(rounded, alignof(Block)) + kAllocWord;
  Block* b = TakeBestFit(need);
  if (!b) b = NewChunk(need);
  if (!b) {
    if (owner_) owner_->PurgeBitmapCache(need);
    b = TakeBestFit(need);
    if (!b) b = NewChunk(need);
    if (!b) return nullptr;
  }
  PoolUnpoison(b->data, b->size);
  if (!b->whole_chunk && b->size - need >= kBlockHeader + kMinBlock) {
    Block* rest = reinterpret_cast<Block*>(b->data + need);
    rest->size = b->size - need - kBlockHeader;
    rest->chunk = b->chunk;
    rest->prev = b;
    rest->next = b->next;
    if (b->next) b->next->prev = rest;
    b->next = rest;
    rest->data = reinterpret_cast<char*>(rest) + kBlockHeader;
    rest->in_use = 0;
    rest->whole_chunk = 0;
    b->size = need;
    free_bytes_ += rest->size;
    InsertFree(rest);
    PoolPoison(rest->data, rest->size);
  }
  // The owner word and the bytes asked for; the rest is a red zone.
  PoolMarkInUse(b->data, kAllocWord + n, b->size);
  Allocator* self = this;
  memcpy(b->data, &self, sizeof(self));
  return b->data + kAllocWord;
}

void BlockHeap::Free(void* p) {
  if (!p) return;
  // Unchecked: a block freed twice has its owner word in a red zone, and the
  // second free is to be ignored, below.
  Allocator* owner = reinterpret_cast<Allocator*>(PoolLoad(static_cast<char*>(p) - kAllocWord));
  if (owner != this) {
    if (fallback_) fallback_->Free(p);
    return;
  }
  Block* b = reinterpret_cast<Block*>(static_cast<char*>(p) - kAllocWord - kBlockHeader);
  // A second free of the same block would corrupt the lists: ignore it.
  if (!b->in_use || b->data != static_cast<char*>(p) - kAllocWord) return;
  ChunkRecord* chunk = b->chunk;
  if (!b->whole_chunk) {
    Block* prev = b->prev;
    if (prev && !prev->in_use) {
      UnlinkFree(prev);
      free_bytes_ -= prev->size;
      prev->size += b->size + kBlockHeader;
      prev->next = b->next;
      if (b->next) b->next->prev = prev;
      b = prev;
    }
    Block* next = b->next;
    if (next && !next->in_use) {
      UnlinkFree(next);
      free_bytes_ -= next->size;
      b->size += next->size + kBlockHeader;
      b->next = next->next;
      if (next->next) next->next->prev = b;
    }
  }
  b->in_use = 0;
  if (--chunk->in_use > 0) {
    InsertFree(b);
    free_bytes_ += b->size;
    PoolPoison(b->data, b->size);
    return;
  }
  // Every block of the chunk is free and merged into this one; the host
  // gets its units back unmarked.
  PoolUnpoison(chunk, chunk->size);
  total_bytes_ -= chunk->size;
  refused_ = 0;
  if (owner_) owner_->FreeHostUnits(chunk);
}

BlockHeap::Block* BlockHeap::TakeBestFit(size_t n) {
  if (!free_tail_ || free_tail_->size < n) return nullptr;
  Block* b = free_head_;
  while (b->size < n) b = b->next_free;
  DV_ASSERT(!b->in_use);
  UnlinkFree(b);
  free_bytes_ -= b->size;
  b->in_use = 1;
  ++b->chunk->in_use;
  return b;
}

BlockHeap::Block* BlockHeap::NewChunk(size_t n) {
  if (!owner_ || !owner_->LargeBlocksEnabled() || refused_) return nullptr;
  if (n > kLargestRequest) return nullptr;
  size_t size = AlignSize(n + kFirstData, kUnit);
  uint16_t units = static_cast<uint16_t>(size / kUnit);
  uint16_t whole = (n >= kWholeChunkRequest || size - kFirstData - n <= kSplitSlack) ? 1 : 0;
  void* memory = owner_->AllocHostUnits(units);
  if (!memory) {
    const bool host_refused = owner_->HostRefusedUnits();
    owner_->ReportError(kOutOfMemory);
    if (host_refused) refused_ = 1;
    return nullptr;
  }
  ChunkRecord* chunk = static_cast<ChunkRecord*>(memory);
  chunk->size = size;
  chunk->in_use = 1;
  Block* b = reinterpret_cast<Block*>(static_cast<char*>(memory) + kChunkHeader);
  b->next_free = b->prev_free = nullptr;
  b->size = size - kFirstData;
  b->prev = b->next = nullptr;
  b->chunk = chunk;
  b->data = reinterpret_cast<char*>(b) + kBlockHeader;
  b->in_use = 1;
  b->whole_chunk = whole;
  total_bytes_ += size;
  refused_ = 0;
  return b;
}

void BlockHeap::InsertFree(Block* b) {
  Block* at = free_head_;
  while (at && at->size < b->size) at = at->next_free;
  b->next_free = at;
  if (at) {
    b->prev_free = at->prev_free;
    at->prev_free = b;
  } else {
    b->prev_free = free_tail_;
    free_tail_ = b;
  }
  if (b->prev_free) {
    b->prev_free->next_free = b;
  } else {
    free_head_ = b;
  }
  // The free list stays sorted by size; a free block has no free neighbour
  // (they would have merged).
  DV_ASSERT(!b->in_use);
  DV_ASSERT(!b->prev_free || b->prev_free->size <= b->size);
  DV_ASSERT(!b->next_free || b->next_free->size >= b->size);
  DV_ASSERT(!b->next || b->next->in_use);
  DV_ASSERT(!b->prev || b->prev->in_use);
}

void BlockHeap::UnlinkFree(Block* b) {
  if (b->prev_free) {
    b->prev_free->next_free = b->next_free;
  } else {
    free_head_ = b->next_free;
  }
  if (b->next_free) {
    b->next_free->prev_free = b->prev_free;
  } else {
    free_tail_ = b->prev_free;
  }
  b->next_free = b->prev_free = nullptr;
}

bool BlockHeap::Validate() const {
  size_t sum = 0;
  const Block* prev = nullptr;
  for (const Block* b = free_head_; b; b = b->next_free) {
    if (b->prev_free != prev || b->in_use) return false;
    if (prev && prev->size > b->size) return false;
    // Free neighbours would have been merged.
    if (b->next && !b->next->in_use) return false;
    if (b->next && reinterpret_cast<const char*>(b->next) != b->data + b->size) return false;
    sum += b->size;
    prev = b;
  }
  return prev == free_tail_ && sum == free_bytes_;
}
