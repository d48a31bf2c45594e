// The engine pool: a general-purpose allocator that lives inside a block its
// creator hands it (a player's host block, or a scratch buffer).
//
// Boundary-tagged chunks with fast bins, an unsorted bin, 96 sorted bins and a
// bin map, a top chunk, and consolidation of fast chunks; single-threaded.
// The state sits at the start of the block; chunks are carved from the rest of
// the block (the tail) with a bump pointer; when the tail is used up the pool
// grows through its creator's growth callback, and requests of 256 KB or more
// go to that callback directly as large blocks. Memory is never trimmed.
//
// Layout of a chunk (each word pointer-sized, chunks aligned to two words):
//   [prior size][size | flags][payload ...]
// The payload starts two words in; while a chunk is in use its payload runs on
// into the prior-size word of the next chunk. Flag bit 0: the previous chunk is
// in use; bit 1: a large block from the growth callback (outside the chain).
// A free chunk keeps forward and backward links in its first payload words
// and repeats its size at its end (the next chunk's prior-size word). Fast-bin
// chunks stay marked in use and keep only the forward link. A size word of one
// word with bit 0 set is a fence post: nothing coalesces across it.
#ifndef PLAYER_RUNTIME_ARENA_HEAP_H_
#define PLAYER_RUNTIME_ARENA_HEAP_H_

#include <cstddef>
#include <cstdint>

// mallinfo-ordered figures of a pool.
struct ArenaStatistics {
  size_t bytes_obtained;  // tail carves plus growth regions
  size_t free_chunks;     // chunks in bins, plus one for the top
  size_t fast_chunks;
  size_t large_blocks;    // live large blocks
  size_t large_bytes;     // bytes in live large blocks
  size_t peak_bytes;      // always 0: no peak is recorded
  size_t fast_bytes;
  size_t used_bytes;      // bytes obtained minus free bytes
  size_t free_bytes;      // top, fast chunks and bins
  size_t top_size;
};

class ArenaHeap {
 public:
  // growth(context, bytes wanted, out granted, 0) -> block or null; granted
  // is set to the bytes actually provided.
  using GrowthCallback = void* (*)(void* context, size_t wanted, size_t* granted, int reserved);
  using ReleaseCallback = void (*)(void* context, void* block);
  using FailureHandler = void (*)(void* context);

  static constexpr size_t kWord = sizeof(uintptr_t);
  static constexpr size_t kAlign = 2 * kWord;
  static constexpr size_t kMinChunk = 4 * kWord;
  // Requests of this many bytes or more fail at once.
  static constexpr size_t kMaxRequest = 0xFFFFFFE0u;
  static constexpr size_t kLargeThreshold = 256 * 1024;
  static constexpr size_t kLargeBlockLimit = 65536;
  static constexpr size_t kPageSize = 4096;
  // Chunks up to this request are served from fast bins (the limit is its
  // chunk size).
  static constexpr size_t kFastRequest = 64;
  static constexpr int kFastBinCount = 10;
  static constexpr int kBinCount = 96;
  // Freeing a chunk that coalesces to this size consolidates the fast bins.
  static constexpr size_t kConsolidateThreshold = 128 * 1024;

  // A pool over block (its state at the start): null for a null block or one
  // too small to hold the state and at least one more byte.
  static ArenaHeap* Create(void* block, size_t size);

  // AllocCore; on failure calls the failure handler once and returns null.
  void* Alloc(size_t n);
  // count * size bytes, not cleared; a product above 32 bits fails. Failure
  // handler as in Alloc.
  void* AllocArray(size_t count, size_t size);
  // The allocation itself; never calls the failure handler.
  void* AllocCore(size_t n);
  // In a sanitizer build a block freed twice ends the process with a report.
  void Free(void* mem);
  // Null memory allocates; on failure null and the old block stays valid.
  // Never calls the failure handler.
  void* Realloc(void* mem, size_t n);

  // Free chunks (fast, bins, top) plus the tail never carved.
  size_t FreeBytes();
  // Bytes of the block never carved; 0 for a null pool.
  static size_t RemainingBytes(const ArenaHeap* pool);
  void Statistics(ArenaStatistics* out);

  // Stores both (null clears); nothing for a null pool.
  static void SetFailureHandler(ArenaHeap* pool, FailureHandler handler, void* context);
  // The first registration wins.
  ArenaHeap* SetLargeBlockHandlers(GrowthCallback growth, ReleaseCallback release,
                                   void* context);
  // Hands every growth region back through the release callback, newest
  // first. Large blocks still in use are left alone.
  void FreeLargeBlocks();
  // In a sanitizer build the pool poisons what it holds free and the slack
  // behind every chunk it hands out; this unpoisons its whole block again,
  // for when the block goes back to its owner (nothing elsewhere).
  void ReleaseMarks();

  // Bump pointer over the tail: n > 0 carves n bytes (rounded up to the chunk
  // alignment) and returns their start, or null when the tail is too short;
  // n == 0 returns the current end of new space; n < 0 gives null.
  char* ExtendTop(intptr_t n);
  // Merges every fast chunk with its free neighbours (initialises the state
  // when no allocation has happened yet).
  void Consolidate();

  // Chunk size of a request of n bytes (below kMaxRequest).
  static size_t ChunkSizeFor(size_t n);
  // Bin of a free chunk of the given size.
  static int BinIndex(size_t chunk_size);
  // Size of the chunk behind memory that the pool handed out.
  static size_t ChunkSizeOf(const void* mem);
  static bool IsLargeBlock(const void* mem);

  // Debug walks: number of chunks in bin i (1..95) or fast bin i; whether the
  // bin-map bit of bin i is set; and a full consistency check of bins, links,
  // boundary tags and counters.
  size_t BinChunkCount(int bin) const;
  size_t FastBinChunkCount(int fast_bin) const;
  bool BinMapBit(int bin) const;
  bool Validate() const;
  size_t live_large_blocks() const { return live_large_count_; }
  size_t peak_large_blocks() const { return peak_large_count_; }
  size_t live_large_bytes() const { return live_large_bytes_; }
  size_t bytes_obtained() const { return bytes_obtained_; }
  char* tail_break() const { return tail_break_; }
  size_t top_size() const;

 private:
  ArenaHeap() = default;

  void InitState();
  void* AllocUnmarked(size_t n);
  void MarkHandedOut(void* mem, size_t n);
  // Free without the check for a block freed twice.
  void FreeBlock(void* mem);
  char* RegionEnd(char* link, bool newest) const;
  char* BinAt(int i) const;
  char* AllocFromBins(size_t nb);
  char* TakeOrSplit(char* victim, size_t size, size_t nb, bool set_last_remainder);
  void* AllocLargeBlock(size_t nb);
  char* ExtendAndAlloc(size_t nb);
  size_t FreeChunk(char* p);
  void PlaceInUnsorted(char* p, size_t size);
  bool ValidateSegment(const char* start, const char* limit, size_t* free_in_chain,
                       bool* fenced) const;

  // Field order follows the pool's state record.
  char* self_;
  char* tail_break_;
  size_t block_size_;
  size_t tail_remaining_;
  char* region_break_;
  size_t region_size_;
  uintptr_t fast_limit_;  // low two bits: any chunk freed, fast chunks held
  uintptr_t fast_bins_[kFastBinCount];
  char* top_;
  char* last_remainder_;
  uintptr_t bins_[2 * kBinCount];
  uint32_t bin_map_[3];
  size_t trim_threshold_;
  size_t top_pad_;
  size_t large_threshold_;
  size_t live_large_count_;
  size_t large_block_limit_;
  size_t peak_large_count_;
  size_t page_size_;
  size_t properties_;
  FailureHandler failure_handler_;
  void* failure_context_;
  GrowthCallback growth_;
  ReleaseCallback release_;
  void* callback_context_;
  char* regions_;
  size_t from_region_;
  size_t live_large_bytes_;
  size_t bytes_obtained_;
};

// Releases a pool's marks when it goes out of scope: for a pool over scratch
// memory that its owner takes back at once.
class ArenaMarksRelease {
 public:
  explicit ArenaMarksRelease(ArenaHeap* pool) : pool_(pool) {}
  ~ArenaMarksRelease() {
    if (pool_) pool_->ReleaseMarks();
  }
  ArenaMarksRelease(const ArenaMarksRelease&) = delete;
  ArenaMarksRelease& operator=(const ArenaMarksRelease&) = delete;

 private:
  ArenaHeap* pool_;
};

// Bytes of state at the start of a pool's block.
constexpr size_t kArenaHeapStateBytes = sizeof(ArenaHeap);

#endif  // PLAYER_RUNTIME_ARENA_HEAP_H_
