// Large engine buffers straight from the host, in whole 32 KB units.
//
// Requests of 4096 bytes and more are carved from chunks of one or more host
// units; a chunk goes back to the host as soon as its last block is freed.
// Smaller requests, and every request while the host is refusing units, go to
// the fallback allocator. Free blocks sit on one list sorted by size, smallest
// first, and are taken best-fit.
//
// Chunk layout: a chunk record, then the first block header, then its data.
// A block's size counts the bytes after its header (owner word included).
// The first data word of a block in use names its owner: this heap for
// chunk blocks, the fallback allocator for fallback blocks, which is how Free
// tells them apart. A block that owns its whole chunk is never split or
// merged; it goes back to the host whole.
#ifndef PLAYER_RUNTIME_BLOCK_HEAP_H_
#define PLAYER_RUNTIME_BLOCK_HEAP_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"

// What the heap needs of the engine context that owns it.
class BlockHeapOwner {
 public:
  // The context's large-block option (creation flag 0x100).
  virtual bool LargeBlocksEnabled() = 0;
  // count 32 KB units from the host, or null.
  virtual void* AllocHostUnits(uint16_t count) = 0;
  // Whether the last null AllocHostUnits gave was the host's own refusal,
  // not a bound of the work that asked (which leaves others free to ask).
  virtual bool HostRefusedUnits() { return true; }
  virtual void FreeHostUnits(void* block) = 0;
  // Frees cached bitmaps until about target bytes are released.
  virtual void PurgeBitmapCache(size_t target) = 0;
  // Tells the player (and the host) of an engine error.
  virtual void ReportError(EngineError code) = 0;

 protected:
  ~BlockHeapOwner() {}
};

class BlockHeap : public Allocator {
 public:
  static constexpr size_t kUnit = 32768;
  // Requests below this go to the fallback allocator; also the smallest
  // remainder worth splitting off.
  static constexpr size_t kMinBlock = 4096;
  // Requests (owner word included) of at least this many bytes get a chunk
  // of their own.
  static constexpr size_t kWholeChunkRequest = 49152;
  static constexpr uint16_t kMaxUnits = 0xFFFF;
  static constexpr EngineError kOutOfMemory = EI_OutOfMemoryError;

  struct ChunkRecord {
    size_t size;     // bytes of the whole chunk
    size_t in_use;   // blocks in use
  };
  struct Block {
    Block* next_free;
    Block* prev_free;
    size_t size;          // bytes after the header, owner word included
    Block* prev;          // neighbours inside the chunk
    Block* next;
    ChunkRecord* chunk;
    char* data;           // header + sizeof(Block)
    uint16_t in_use;
    uint16_t whole_chunk;
  };
  static constexpr size_t kChunkHeader = sizeof(ChunkRecord);
  static constexpr size_t kBlockHeader = sizeof(Block);
  static constexpr size_t kFirstData = kChunkHeader + kBlockHeader;
  // The headers live inside the host units: two words, and seven words with
  // two 16-bit flags padded to a word.
  static_assert(kChunkHeader == 2 * sizeof(void*), "chunk header");
  static_assert(kBlockHeader == (7 * sizeof(void*) + 4 + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*),
                "block header");
  // A remainder of size - n' at or below this cannot hold a header and a
  // minimum block.
  static constexpr size_t kSplitSlack = kMinBlock + kBlockHeader - 1;

  BlockHeap(BlockHeapOwner* owner, Allocator* fallback);
  // Chunks are not walked: every block is expected back by now.
  ~BlockHeap() override {}

  void* Alloc(size_t n) override;
  void Free(void* p) override;
  size_t FreeBytes() override { return free_bytes_; }
  size_t LargestFreeBlock() override { return free_tail_ ? free_tail_->size : 0; }

  size_t ChunkBytes() const { return total_bytes_; }
  void EnableLargeBlocks() { refused_ = 0; }
  // The smallest free block of at least n bytes, taken off the list and
  // marked in use; null when none fits.
  Block* TakeBestFit(size_t n);
  // A new chunk whose first block holds at least n bytes; null when the
  // option is off, the host has refused, or refuses now.
  Block* NewChunk(size_t n);

  bool refused() const { return refused_ != 0; }
  Allocator* fallback() const { return fallback_; }
  const Block* free_head() const { return free_head_; }
  // Walks the free list and the chunks' neighbour links (tests).
  bool Validate() const;

 private:
  void InsertFree(Block* b);
  void UnlinkFree(Block* b);

  BlockHeapOwner* owner_;
  Allocator* fallback_;
  Block* free_head_ = nullptr;
  Block* free_tail_ = nullptr;
  size_t total_bytes_ = 0;
  size_t free_bytes_ = 0;
  uint8_t refused_ = 0;
};

#endif  // PLAYER_RUNTIME_BLOCK_HEAP_H_
