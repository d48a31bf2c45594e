// MemoryObject: memory in runs of 32 KB blocks from 4 MB chunks mapped
// anonymously from the system, at most 16 chunks and `limit` blocks per
// object. Every player instance has two: the AS heap, from which the engine's
// pool grows, and the local heap, from which the instance's private DorvikMem
// heap takes its memory at start-up.
//
// Chunks are asked for at addresses stepping upward from a hint; chunks that
// land back to back let a run continue from one into the next. Chunks stay
// mapped until the object goes. The block bitmap and the run table are fixed
// arrays, so serving a request allocates nothing but chunks.
#ifndef DORVIK_MEMORY_OBJECT_H_
#define DORVIK_MEMORY_OBJECT_H_

#include <cstddef>
#include <cstdint>

struct ZQ_Object;
class ClientSettings;

class MemoryObject {
 public:
  enum {
    kBlockSize = 32768,
    kBlocksPerChunk = 128,
    kChunkSize = kBlockSize * kBlocksPerChunk,  // 4 MB
    kMaxChunks = 16,
    kDefaultLimit = 256,
  };
  static constexpr uintptr_t kFirstHint = 0x70000000u;
  static constexpr uintptr_t kHintCeiling = 0xAC000000u;

  // The AS heap of a player: limit from the settings' memory blocks, or 256.
  MemoryObject(ZQ_Object* player, const ClientSettings* settings);
  // The local heap of a player.
  MemoryObject(ZQ_Object* player, int limit);
  ~MemoryObject();

  // A run of `blocks` contiguous blocks, or null.
  void* Alloc(int blocks);
  // Returns the run that starts at address.
  void Free(void* address);
  size_t FreeBytes() const;
  size_t TotalBytes() const { return static_cast<size_t>(limit_) * kBlockSize; }

  // The newest AS heap of the player, made (limit 256) when it has none.
  static MemoryObject* ForPlayer(ZQ_Object* player);
  // HTML tables of both lists through the logger.
  static void DumpHTML();
  // The report switches from HTTPMallocOpts: 4 or 128 allocation lines,
  // 4 or 256 free lines.
  static void SetReportFlags(uint32_t bits);
  static MemoryObject* ASHeaps();
  static MemoryObject* LocalHeaps();
  // The address at which the next object's chunks will be asked for.
  static uintptr_t AddressHint();
  static void SetAddressHint(uintptr_t hint);

  MemoryObject* next() const { return next_; }
  ZQ_Object* player() const { return player_; }
  int used() const { return used_; }
  int limit() const { return limit_; }
  int chunkCount() const { return count_; }
  void* ChunkBase(int chunk) const;
  // True when the chunk after this one was mapped right behind it.
  bool ContinuesIntoNext(int chunk) const;
  bool BlockInUse(int chunk, int block) const;
  uint32_t BitmapWord(int index) const;
  int RunLength(int chunk, int block) const;
  uintptr_t hint() const { return hint_; }
  size_t largest() const { return largest_; }

 private:
  MemoryObject(const MemoryObject&) = delete;
  MemoryObject& operator=(const MemoryObject&) = delete;

  void Init(ZQ_Object* player, int limit);
  void* FindRun(int blocks);
  bool MapChunk(int blocks);
  bool InUse(int index) const { return (bitmap_[index >> 5] & (0x80000000u >> (index & 31))) != 0; }
  void SetUsed(int index, bool used);
  void DumpRows() const;

  MemoryObject* next_;
  ZQ_Object* player_;
  bool in_as_list_;
  bool in_local_list_;
  int used_;
  int limit_;
  char* base_[kMaxChunks];
  uint8_t ends_[kMaxChunks];
  int count_;
  uint32_t bitmap_[kMaxChunks * kBlocksPerChunk / 32];
  uint16_t runs_[kMaxChunks * kBlocksPerChunk];
  uintptr_t hint_;
  size_t largest_;
  // Refusals so far: a player that asks again and again is told of the
  // first few and then of every thousandth, each line through the log's
  // door like any other.
  uint64_t refusals_ = 0;
  bool SaysRefusal();
};

#endif  // DORVIK_MEMORY_OBJECT_H_
