#include "player/text/text_line_pool.h"

#include "player/text/edit_text.h"

namespace {
// The heap's largest blocks: a pool block must be one of its sizes.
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
