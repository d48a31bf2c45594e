// A fixed-capacity cache of heap blocks keyed by an integer. Slots are used
// round-robin; when a new entry fills the cache the oldest one is evicted at
// once, so at most capacity - 1 entries stay.
#ifndef PLAYER_SCRIPT_RING_CACHE_H_
#define PLAYER_SCRIPT_RING_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/hash_table.h"

class EngineContext;

class RingCache {
 public:
  struct Entry {
    int32_t key;
    void* block;   // from the engine context's heap allocator; null: empty slot
    size_t size;
  };

  RingCache(EngineContext* context, uint32_t capacity);
  // Frees the block of every occupied slot, the entry array and the index.
  ~RingCache();
  RingCache(const RingCache&) = delete;
  RingCache& operator=(const RingCache&) = delete;

  bool Find(int32_t key, void** block, size_t* size);
  // The cache takes the block. False when the entries or the index entry
  // cannot be had (the block stays the caller's).
  bool Add(EngineContext* context, int32_t key, void* block, size_t size);

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return count_; }
  uint32_t next_slot() const { return next_; }

 private:
  void Evict(uint32_t slot);

  Entry* entries_ = nullptr;
  uint32_t capacity_;
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  IntHashTable index_;
  EngineContext* context_;
};

#endif  // PLAYER_SCRIPT_RING_CACHE_H_
