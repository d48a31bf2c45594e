// Elements of one kind that live only while a batch is painted (active edges,
// coverage runs, fill stacks). They come from a BlockPool; elements given back
// wait on a free list of the pool's own for reuse, so the BlockPool never sees
// single frees, and every block goes back to the heap in one step when the
// painting ends.
#ifndef PLAYER_DISPLAY_RASTER_POOL_H_
#define PLAYER_DISPLAY_RASTER_POOL_H_

#include <cstddef>

#include "player/runtime/block_pool.h"

class RasterPool {
 public:
  RasterPool() {}
  // Blocks of the largest size the heap hands out.
  void Init(BuddyHeap* heap, size_t element_size);

  void* Alloc() {
    if (free_) {
      void* p = free_;
      free_ = *static_cast<void**>(p);
      return p;
    }
    return heap_ ? pool_.Alloc() : nullptr;
  }
  void Free(void* p) {
    *static_cast<void**>(p) = free_;
    free_ = p;
  }
  void ReleaseAll() {
    if (heap_) pool_.ReleaseAll();
    free_ = nullptr;
  }

 private:
  RasterPool(const RasterPool&) = delete;
  RasterPool& operator=(const RasterPool&) = delete;

  BlockPool pool_;
  BuddyHeap* heap_ = nullptr;
  void* free_ = nullptr;
};

#endif  // PLAYER_DISPLAY_RASTER_POOL_H_
