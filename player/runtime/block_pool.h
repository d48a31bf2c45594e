// A pool of fixed-size elements living in blocks of one buddy-heap level:
// bump allocation in the newest block, then per-block free lists.
//
// Each pool block starts with a header whose first two words are the buddy
// block's (chunk, level bits); the link word doubles as the next block of the
// pool's list of all blocks and, once the block has received a freed
// element, as its next in the partly free list. A block whose elements are
// all free again goes straight back to the heap. Elements carry no owner
// word: they are freed only through their pool.
#ifndef PLAYER_RUNTIME_BLOCK_POOL_H_
#define PLAYER_RUNTIME_BLOCK_POOL_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/buddy_heap.h"

class BlockPool {
 public:
  struct Header {
    BuddyHeap::BlockHeader buddy;  // chunk, level bits, link, previous
    void* free_head;               // each free element's first word links on
    uint16_t free_count;
    uint8_t on_list;               // on the partly free list
    uint8_t size_class;            // element size as the block's tag
  };
  static constexpr size_t kHeaderSize = sizeof(Header);

  BlockPool() {}
  BlockPool(BuddyHeap* heap, size_t element_size, size_t block_size, bool align8) {
    Init(heap, element_size, block_size, align8);
  }
  // Blocks go back through Free, ReleaseAll or the heap's Destroy.
  ~BlockPool() {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // The size class is element_size rounded up to 4 (to 8 when align8); the
  // elements are spaced at the class rounded up to a pointer, so that a free
  // element can hold its link.
  void Init(BuddyHeap* heap, size_t element_size, size_t block_size, bool align8);
  void* Alloc();
  bool Refill();
  void Free(void* element);
  // Frees every block at once; only for pools whose elements are never freed
  // one by one.
  void ReleaseAll();

  size_t element_size() const { return element_size_; }
  size_t size_class() const { return size_class_; }
  size_t per_block() const { return per_block_; }
  int level() const { return level_; }
  size_t block_size() const { return ~block_mask_ + 1; }

 private:
  void UnlinkPartlyFree(Header* h);

  BuddyHeap* heap_ = nullptr;
  size_t element_size_ = 0;
  size_t per_block_ = 0;
  int level_ = 0;
  uintptr_t block_mask_ = 0;
  size_t header_size_ = kHeaderSize;
  Header* partly_free_ = nullptr;
  char* bump_ = nullptr;
  size_t bump_count_ = 0;
  Header* bump_block_ = nullptr;
  uint16_t* count_ = &spare_count_;
  uint16_t spare_count_ = 0;
  Header* current_ = nullptr;
  Header* all_blocks_ = nullptr;
  size_t size_class_ = 0;
};

#endif  // PLAYER_RUNTIME_BLOCK_POOL_H_
