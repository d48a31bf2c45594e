/*
 * Keeps heap blocks in a lazily made ring of slots, with a hash index from key to slot. Add clears
 * the key's old slot and the slot it will use, then fills it and evicts ahead. Evict keeps the
 * block, the index and the count in step.
 */
#include "player/script/ring_cache.h"

#include "player/script/engine_context.h"

RingCache::RingCache(EngineContext* context, uint32_t capacity)
    : capacity_(capacity), index_(context, capacity ? capacity : 1), context_(context) {}

RingCache::~RingCache() {
  Allocator* heap = context_ ? &context_->heap_allocator() : nullptr;
  if (entries_) {
    for (uint32_t i = 0; i < capacity_; ++i) {
      if (entries_[i].block && heap) heap->Free(entries_[i].block);
    }
    if (heap) heap->Free(entries_);
  }
  entries_ = nullptr;
}

// A hit lends the block, which stays the cache's until evicted, and does not renew its age.
bool RingCache::Find(int32_t key, void** block, size_t* size) {
  uintptr_t slot = 0;
  if (!entries_ || !index_.Find(static_cast<uintptr_t>(static_cast<uint32_t>(key)), &slot)) {
    return false;
  }
  if (slot >= capacity_) return false;
  if (block) *block = entries_[slot].block;
  if (size) *size = entries_[slot].size;
  return true;
}

void RingCache::Evict(uint32_t slot) {
  Entry& e = entries_[slot];
  if (!e.block) return;
  if (context_) context_->heap_allocator().Free(e.block);
  // Widening through uint32_t makes key -1 index as 0xFFFFFFFF rather than sign-extended; each
  // index access must do the same.
  uintptr_t key = static_cast<uintptr_t>(static_cast<uint32_t>(e.key));
  uintptr_t mapped = 0;
  if (index_.Find(key, &mapped) && mapped == slot) index_.Remove(key);
  e.block = nullptr;
  e.size = 0;
  --count_;
}

bool RingCache::Add(EngineContext* context, int32_t key, void* block, size_t size) {
  if (capacity_ == 0 || !context) return false;
  if (!entries_) {
    Allocator* heap = &context->heap_allocator();
    entries_ = static_cast<Entry*>(heap->Alloc(capacity_ * sizeof(Entry)));
    if (!entries_) return false;
    for (uint32_t i = 0; i < capacity_; ++i) entries_[i] = Entry{0, nullptr, 0};
  }
  // A key added again replaces its entry; the slot about to be used is
  // empty unless a replacement left it so.
  uintptr_t previous = 0;
  if (index_.Find(static_cast<uintptr_t>(static_cast<uint32_t>(key)), &previous) &&
      previous < capacity_) {
    Evict(static_cast<uint32_t>(previous));
  }
  // With capacity 4, slots 0 to 2 full and slot 1 replaced into slot 3, the count stays 3 and slot
  // 0 is still occupied when its turn comes.
  Evict(next_);
  if (!index_.Set(static_cast<uintptr_t>(static_cast<uint32_t>(key)), next_)) return false;
  entries_[next_] = Entry{key, block, size};
  ++count_;
  uint32_t oldest = (next_ + 1) % capacity_;
  // With capacity 4, filling slot 3 makes the count 4, so slot 0 is emptied and 3 entries stay.
  if (count_ >= capacity_) Evict(oldest);
  next_ = oldest;
  return true;
}
