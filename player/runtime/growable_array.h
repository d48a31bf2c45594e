// Two small containers over an Allocator.
//
// PointerArray holds non-null words; removal leaves a hole (0) that a later
// Add fills, so indices of the other values stay put. The first-free hint
// keeps Add constant-time in the common case: no slot below it is empty.
// RecordArray holds fixed-size records and only grows.
//
// Both grow a full array to capacity * 2 + 4 elements (16 the first time),
// taking the block through AllocatorNewArray on their allocator; a failed
// growth keeps the old storage and fails the insertion.
#ifndef PLAYER_RUNTIME_GROWABLE_ARRAY_H_
#define PLAYER_RUNTIME_GROWABLE_ARRAY_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

class PointerArray {
 public:
  PointerArray() {}
  explicit PointerArray(Allocator* allocator) : allocator_(allocator) {}
  ~PointerArray() { Clear(); }
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  void SetAllocator(Allocator* allocator) { allocator_ = allocator; }

  // Stores at the used length; false when the array is full and cannot grow,
  // or for a null value (0 marks an empty slot).
  bool Append(uintptr_t value);
  // Fills the first hole, else appends.
  bool Add(uintptr_t value);
  // Empties the first slot holding the value.
  bool Remove(uintptr_t value);
  int IndexOf(uintptr_t value) const;
  size_t FindFreeSlot(size_t start) const;
  void SetAt(size_t index, uintptr_t value);
  void Clear();

  bool Append(const void* p) { return Append(reinterpret_cast<uintptr_t>(p)); }
  bool Add(const void* p) { return Add(reinterpret_cast<uintptr_t>(p)); }
  bool Remove(const void* p) { return Remove(reinterpret_cast<uintptr_t>(p)); }
  int IndexOf(const void* p) const { return IndexOf(reinterpret_cast<uintptr_t>(p)); }

  uintptr_t At(size_t index) const { return index < length_ ? slots_[index] : 0; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  size_t hint() const { return hint_; }

 private:
  bool Grow();

  Allocator* allocator_ = nullptr;
  uintptr_t* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
  size_t hint_ = 0;
};

class RecordArray {
 public:
  RecordArray(Allocator* allocator, size_t record_size, size_t initial_capacity);
  ~RecordArray() { Clear(); }
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;

  // The next record (not cleared), or null when the array cannot grow.
  void* AddNew();
  // AddNew, then a copy of record_size bytes.
  void* AddCopy(const void* record);
  void Clear();

  void* At(size_t index) const {
    return index < count_ ? data_ + index * record_size_ : nullptr;
  }
  size_t record_size() const { return record_size_; }
  size_t capacity() const { return capacity_; }
  size_t count() const { return count_; }

 private:
  bool Resize(size_t capacity);

  Allocator* allocator_;
  uint8_t* data_ = nullptr;
  size_t record_size_;
  size_t capacity_ = 0;
  size_t count_ = 0;
};

#endif  // PLAYER_RUNTIME_GROWABLE_ARRAY_H_
