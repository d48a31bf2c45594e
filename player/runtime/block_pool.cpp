/*
 * Hands out fixed-size elements carved from blocks of a buddy heap. Alloc first bumps through the
 * newest block, then pops the free list of the current block, and calls Refill when both run dry.
 * Refill prefers a block that already has freed elements and asks the heap for a new one only when
 * there is none. Free finds the block by masking the element's address and returns a block to the
 * heap once none of its elements is out.
 */
#include "player/runtime/block_pool.h"

#include <cstring>

#include "player/runtime/alloc_fault.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/pool_poison.h"

namespace {

inline size_t RoundUpSize(size_t v, size_t to) { return (v + to - 1) & ~(to - 1); }

inline BlockPool::Header* AsPoolBlock(BuddyHeap::BlockHeader* b) {
  return reinterpret_cast<BlockPool::Header*>(b);
}

}  // namespace

void BlockPool::Init(BuddyHeap* heap, size_t element_size, size_t block_size, bool align8) {
  heap_ = heap;
  size_class_ = RoundUpSize(element_size, align8 ? 8 : 4);
  // A freed element stores the free-list link in its first word, so the stride is at least one
  // pointer and a multiple of it. With 8-byte pointers, a size class of 12 gives a stride of 16.
  element_size_ = RoundUpSize(size_class_ < sizeof(void*) ? sizeof(void*) : size_class_, sizeof(void*));
  header_size_ = kHeaderSize;
  level_ = heap ? heap->LevelOfSize(block_size) : 0;
  // A size the heap has no level for gets its largest blocks: the elements
  // must fit in what the heap really hands out.
  if (heap && heap->BlockSize(level_) < block_size) block_size = heap->BlockSize(level_);
  per_block_ = block_size > header_size_ ? (block_size - header_size_) / element_size_ : 0;
  if (per_block_ > UINT16_MAX) per_block_ = UINT16_MAX;
  // Free relies on this mask, so block_size must be a power of two and blocks aligned to it: 4096
  // clears the low 12 bits.
  block_mask_ = ~(static_cast<uintptr_t>(block_size) - 1);
  partly_free_ = nullptr;
  bump_ = nullptr;
  bump_count_ = 0;
  bump_block_ = nullptr;
  spare_count_ = 0;
  count_ = &spare_count_;
  current_ = nullptr;
  all_blocks_ = nullptr;
}

void* BlockPool::Alloc() {
  if (AllocFault::Hit()) {
    // What a refill that found no memory reports.
    if (!AllocFault::refusing()) AllocFault::ReportExhausted();
    return nullptr;
  }
  for (;;) {
    if (bump_count_) {
      void* p = bump_;
      bump_ += element_size_;
      --bump_count_;
      PoolUnpoison(p, element_size_);
      return p;
    }
    if (*count_) {
      void* p = current_->free_head;
      // The link is read while the element is still poisoned, hence PoolLoad.
      current_->free_head = reinterpret_cast<void*>(PoolLoad(p));
      --current_->free_count;
      PoolUnpoison(p, element_size_);
      return p;
    }
    if (!Refill()) return nullptr;
  }
}

void BlockPool::UnlinkPartlyFree(Header* h) {
  Header* next = AsPoolBlock(h->buddy.next);
  Header* prev = AsPoolBlock(h->buddy.prev);
  if (prev) {
    prev->buddy.next = h->buddy.next;
  } else {
    partly_free_ = next;
  }
  if (next) next->buddy.prev = h->buddy.prev;
  h->buddy.next = h->buddy.prev = nullptr;
  h->on_list = 0;
}

bool BlockPool::Refill() {
  // The current block has no free elements left here. It leaves the list so that the head always
  // has something to give; the next Free into it links it again.
  if (current_ && current_->on_list) UnlinkPartlyFree(current_);
  current_ = partly_free_;
  if (current_) {
    count_ = &current_->free_count;
    return true;
  }
  count_ = &spare_count_;
  if (!heap_ || per_block_ == 0) return false;
  Header* h = static_cast<Header*>(heap_->AllocBlock(level_));
  if (!h) return false;
  h->buddy.next = nullptr;
  h->buddy.prev = nullptr;
  h->free_head = nullptr;
  h->free_count = 0;
  h->on_list = 0;
  h->size_class = static_cast<uint8_t>(size_class_ > 255 ? 255 : size_class_);
  h->buddy.next = all_blocks_ ? &all_blocks_->buddy : nullptr;
  all_blocks_ = h;
  bump_ = reinterpret_cast<char*>(h) + header_size_;
  bump_count_ = per_block_;
  // Elements not yet handed out, and the block's unused end.
  PoolPoison(bump_, block_size() - header_size_);
  bump_block_ = h;
  return true;
}

void BlockPool::Free(void* element) {
  if (!element) return;
  Header* h = reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(element) & block_mask_);
  // An element goes back to the pool of its block, which has room for it.
  DV_ASSERT(h->size_class == size_class());
  DV_ASSERT(h->free_count + (h == bump_block_ ? bump_count_ : 0) < per_block_);
  PoolPoison(element, element_size_);
  PoolStore(element, reinterpret_cast<uintptr_t>(h->free_head));
  h->free_head = element;
  ++h->free_count;
  if (!h->on_list) {
    h->buddy.prev = nullptr;
    h->buddy.next = partly_free_ ? &partly_free_->buddy : nullptr;
    if (partly_free_) partly_free_->buddy.prev = &h->buddy;
    partly_free_ = h;
    h->on_list = 1;
  }
  size_t bumped = h == bump_block_ ? bump_count_ : 0;
  // Elements never carved count as free: with 10 per block, 7 still to bump and 3 freed, the block
  // is empty.
  if (h->free_count + bumped == per_block_) {
    UnlinkPartlyFree(h);
    // Bump and current state must let go of the block first, or a later Alloc would carve from
    // memory the heap owns again.
    if (h == bump_block_) {
      bump_count_ = 0;
      bump_block_ = nullptr;
      bump_ = nullptr;
    }
    if (h == current_) {
      current_ = nullptr;
      count_ = &spare_count_;
    }
    heap_->FreeBlock(h, level_);
  }
}

void BlockPool::ReleaseAll() {
  Header* h = all_blocks_;
  while (h) {
    Header* next = AsPoolBlock(h->buddy.next);
    heap_->FreeBlock(h, level_);
    h = next;
  }
  // Both counts end at zero, so the next Alloc goes through Refill.
  all_blocks_ = nullptr;
  partly_free_ = nullptr;
  current_ = nullptr;
  count_ = &spare_count_;
  bump_ = nullptr;
  bump_count_ = 0;
  bump_block_ = nullptr;
}
