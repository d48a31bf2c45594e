#include "player/display/raster_pool.h"

namespace {
// The largest block the heap hands out.
constexpr size_t kRasterPoolBlock = 2048;
}  // namespace

void RasterPool::Init(BuddyHeap* heap, size_t element_size) {
  heap_ = heap;
  free_ = nullptr;
  if (heap) pool_.Init(heap, element_size, kRasterPoolBlock, true);
}
