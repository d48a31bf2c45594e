#include "player/display/raster_pool.h"

void RasterPool::Init(BuddyHeap* heap, size_t element_size) {
  heap_ = heap;
  free_ = nullptr;
  if (heap) pool_.Init(heap, element_size, BuddyHeap::kLargestBlock, true);
}
