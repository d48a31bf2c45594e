// Aligned blocks of 2048, 1024 and 512 bytes for the engine's small-object
// pools, carved from chunks of about 31 KB taken from a parent allocator and
// split and merged as buddies.
//
// Every block is aligned to its own size, so the buddy of a block of size S is
// at address XOR S. The first words of every block are its header: the chunk
// it belongs to and the in-use level bits (bit L set while the address is in
// use, allocated or split, at level L; level 0 has no bit); free blocks also
// keep their list links there. A chunk's in-use counter moves by a level's
// block size at every split and merge level, so it is zero exactly when the
// chunk is wholly free.
#ifndef PLAYER_RUNTIME_BUDDY_HEAP_H_
#define PLAYER_RUNTIME_BUDDY_HEAP_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/page_table.h"

class BuddyHeap {
 public:
  static constexpr int kMaxLevels = 3;
  static constexpr size_t kLargestBlock = 2048;
  static constexpr size_t kSmallestBlock = 512;
  // Chunk sizes and the margin kept free in the parent.
  static constexpr size_t kFullChunk = 31744;
  static constexpr size_t kMediumChunk = 16384;
  static constexpr size_t kSmallChunk = 8192;
  static constexpr size_t kParentMargin = 3000;
  static constexpr size_t kPageTableBuckets = 256;

  // The first 5 words of every chunk.
  struct ChunkRecord {
    ChunkRecord* next;
    Allocator* allocator;  // the one that provided the chunk
    size_t in_use;         // bytes; 0 when every block is free and merged
    char* start;           // carved area
    char* end;
  };
  static_assert(sizeof(ChunkRecord) == 5 * sizeof(void*), "the chunk carving keeps five words for it");
  struct BlockHeader {
    ChunkRecord* chunk;
    uintptr_t level_bits;
    BlockHeader* next;  // while on a free list
    BlockHeader* prev;
  };

  BuddyHeap() {}
  BuddyHeap(const BuddyHeap&) = delete;
  BuddyHeap& operator=(const BuddyHeap&) = delete;

  // Levels from largest (2048) halving down to 512; the second allocator (the
  // block heap, when enabled) may be null. Creates the page table on the
  // parent (none when that fails: every new chunk then fails).
  void Init(Allocator* parent, Allocator* second, size_t largest_block = kLargestBlock);
  void SetPlayer(EngineErrorReporter* player) { player_ = player; }
  // The level whose block size equals size; 0 when none does.
  int LevelOfSize(size_t size) const;
  size_t BlockSize(int level) const { return block_size_[level]; }
  int levels() const { return levels_; }

  void* AllocBlock(int level);
  void FreeBlock(void* block, int level);
  // Block's chunk = chunk, level bits 0, at the head of the level's list.
  void PushFreeBlock(void* block, int level, ChunkRecord* chunk);
  bool Owns(const void* address) const;
  // Enters / removes the chunk's carved range in the page table (split at the
  // 32 KB boundary it crosses). False when an entry cannot be made.
  bool RegisterChunk(ChunkRecord* chunk);
  void UnregisterChunk(ChunkRecord* chunk);
  // Gives every wholly free chunk back to its allocator.
  void ReleaseFreeChunks();
  // Gives every chunk back whatever is still allocated, and the page table.
  void Destroy();

  // Introspection.
  ChunkRecord* chunks() const { return chunks_; }
  size_t FreeBlockCount(int level) const;
  // The bytes of every free block, kept in chunks the heap still holds.
  size_t FreeBytes() const;
  const PageTable* page_table() const { return pages_; }

 private:
  BlockHeader* NewChunk();
  void ListPush(BlockHeader* b, int level);
  void ListUnlink(BlockHeader* b, int level);
  static uintptr_t LevelBit(int level) { return level > 0 ? uintptr_t{1} << level : 0; }

  size_t block_size_[kMaxLevels] = {};
  size_t shift_[kMaxLevels] = {};
  BlockHeader* free_[kMaxLevels] = {};
  int levels_ = 0;
  ChunkRecord* chunks_ = nullptr;
  EngineErrorReporter* player_ = nullptr;
  Allocator* parent_ = nullptr;
  Allocator* second_ = nullptr;
  PageTable* pages_ = nullptr;
};

#endif  // PLAYER_RUNTIME_BUDDY_HEAP_H_
