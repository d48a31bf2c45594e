#include "player/core/text_line_pool.h"

#include "player/runtime/buddy_heap.h"
#include "player/text/edit_text.h"

namespace {
// The pool's blocks are the heap's largest: a size the heap has no level
// for would be handed out smaller than the pool fills it.
constexpr size_t kLineBlockSize = BuddyHeap::kLargestBlock;
}  // namespace

void TextLinePool::Init(BuddyHeap* heap) {
  pool_.Init(heap, sizeof(TextLine), kLineBlockSize, true);
  ready_ = heap != nullptr;
}

void* TextLinePool::Alloc() {
  void* line = ready_ ? pool_.Alloc() : nullptr;
  if (line) ++live_;
  return line;
}

void TextLinePool::Free(void* line) {
  if (!line) return;
  pool_.Free(line);
  --live_;
}
