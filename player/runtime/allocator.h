// The allocator interface that engine and port share, and the allocation
// header that lets one operator delete free any block of the process.
//
// Every block made by operator new, mnew or an engine allocation is preceded
// by two pointer-sized words: the owner (a negative tag for the port's heaps,
// or the address of the Allocator that owns the block) and a count (0 for port
// blocks, the element count for engine blocks). An Allocator's Alloc stores
// the owner word and returns the address after it; AllocatorNew stores the
// count there and returns the address after that.
#ifndef PLAYER_RUNTIME_ALLOCATOR_H_
#define PLAYER_RUNTIME_ALLOCATOR_H_

#include <cstddef>
#include <cstdint>

// Size of one header word: a word that can hold an address.
constexpr size_t kAllocWord = sizeof(void*);
// Bytes of header before every object: owner word and count word.
constexpr size_t kAllocHeader = 2 * kAllocWord;

// Owner tags of the port's heaps. They are never valid addresses.
constexpr intptr_t kOwnerMalloc = -13;       // the C library heap
constexpr intptr_t kOwnerGlobalHeap = -11;   // the global DorvikMem heap
constexpr intptr_t kOwnerPrivateHeap = -9;   // a private DorvikMem heap (mnew)

inline bool IsPortOwnerTag(intptr_t owner) {
  return owner == kOwnerMalloc || owner == kOwnerGlobalHeap || owner == kOwnerPrivateHeap;
}

class Allocator {
 public:
  virtual ~Allocator() {}
  // A block of at least n bytes whose preceding word names the allocator that
  // must free it, or null.
  virtual void* Alloc(size_t n) = 0;
  // The same, for a caller that has a way on without the block: a failure
  // is only its answer, and says nothing to the host.
  virtual void* TryAlloc(size_t n) { return Alloc(n); }
  // Takes exactly an address that Alloc returned.
  virtual void Free(void* p) = 0;
  virtual size_t FreeBytes() { return 0; }
  virtual size_t LargestFreeBlock() { return 0; }
  // The base keeps the block as it is.
  virtual void* Realloc(void* p, size_t /*n*/) { return p; }

 protected:
  Allocator() {}
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;
};

// The engine's allocation of an object (count 1) or an array of count
// elements (size is then the whole array): null for a null allocator or when
// the allocator fails. Freed with operator delete.
void* AllocatorNew(size_t size, Allocator* allocator, size_t count);
void* AllocatorNewArray(size_t size, Allocator* allocator, size_t count);

// The owner word of a block made by operator new, mnew or AllocatorNew.
inline intptr_t BlockOwnerWord(const void* object) {
  return *reinterpret_cast<const intptr_t*>(static_cast<const char*>(object) - kAllocHeader);
}

#endif  // PLAYER_RUNTIME_ALLOCATOR_H_
