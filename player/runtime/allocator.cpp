/*
 * Puts the count word in front of engine blocks: with 8-byte words, a 24-byte request takes 32 and
 * returns the address 8 bytes in.
 */
#include "player/runtime/allocator.h"

#include <cstring>

void* AllocatorNew(size_t size, Allocator* allocator, size_t count) {
  // Keeps the sum below from wrapping.
  if (!allocator || size > SIZE_MAX - kAllocWord) return nullptr;
  void* block = allocator->Alloc(size + kAllocWord);
  if (!block) return nullptr;
  intptr_t stored = static_cast<intptr_t>(count);
  memcpy(block, &stored, sizeof(stored));
  return static_cast<char*>(block) + kAllocWord;
}

void* AllocatorNewArray(size_t size, Allocator* allocator, size_t count) {
  return AllocatorNew(size, allocator, count);
}
