#include "player/runtime/arena_allocator.h"

#include <cstring>

namespace {

void* StampOwner(void* block, Allocator* owner) {
  memcpy(block, &owner, sizeof(owner));
  return static_cast<char*>(block) + kAllocWord;
}

// A request whose header would overflow asks for the impossible, so that the
// pool fails it (and reports the failure) instead of wrapping to a tiny block.
size_t WithHeader(size_t n) { return n > SIZE_MAX - kAllocWord ? SIZE_MAX : n + kAllocWord; }

}  // namespace

void* ArenaAllocator::Alloc(size_t n) {
  if (!heap_) return nullptr;
  void* block = heap_->Alloc(WithHeader(n));
  return block ? StampOwner(block, this) : nullptr;
}

void* ArenaAllocator::TryAlloc(size_t n) {
  if (!heap_) return nullptr;
  void* block = heap_->AllocCore(WithHeader(n));
  return block ? StampOwner(block, this) : nullptr;
}

void ArenaAllocator::Free(void* p) {
  if (!p || !heap_) return;
  heap_->Free(static_cast<char*>(p) - kAllocWord);
}

size_t ArenaAllocator::FreeBytes() { return ArenaHeap::RemainingBytes(heap_); }

size_t ArenaAllocator::LargestFreeBlock() { return ArenaHeap::RemainingBytes(heap_); }

void* ArenaAllocator::Realloc(void* p, size_t n) {
  if (!p || !heap_) return nullptr;
  void* block = heap_->Realloc(static_cast<char*>(p) - kAllocWord, WithHeader(n));
  return block ? StampOwner(block, this) : nullptr;
}
