// The Allocator over an engine pool. Every block it hands out carries the
// owner word (this allocator) that the global delete reads.
#ifndef PLAYER_RUNTIME_ARENA_ALLOCATOR_H_
#define PLAYER_RUNTIME_ARENA_ALLOCATOR_H_

#include "player/runtime/allocator.h"
#include "player/runtime/arena_heap.h"

class ArenaAllocator : public Allocator {
 public:
  explicit ArenaAllocator(ArenaHeap* heap) : heap_(heap) {}
  ~ArenaAllocator() override {}

  // n bytes plus the owner word from the pool (its failure handler runs on
  // failure); null on failure.
  void* Alloc(size_t n) override;
  // The pool's allocation without its failure handler.
  void* TryAlloc(size_t n) override;
  // Null is ignored.
  void Free(void* p) override;
  // Both report the bytes of the pool's block never carved.
  size_t FreeBytes() override;
  size_t LargestFreeBlock() override;
  // Null p gives null (nothing is allocated); on failure null and the old
  // block is kept.
  void* Realloc(void* p, size_t n) override;

  ArenaHeap* heap() const { return heap_; }

  // The allocator lives inside a larger block (an engine context or a scratch
  // buffer): deleting it frees nothing.
  static void operator delete(void*) {}

 private:
  ArenaHeap* heap_;
};

#endif  // PLAYER_RUNTIME_ARENA_ALLOCATOR_H_
