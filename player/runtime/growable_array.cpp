/*
 * Implements a word array with reusable holes and an append-only record array, both keeping their
 * elements in one contiguous block. An insertion into a full array obtains a larger block, copies
 * the used part and only then frees the old one, so failure leaves the contents intact. In the
 * word array, insertion and removal also maintain the hint, which equals the used length when no
 * hole is known. Growth moves the storage, so pointers to records last only until the next growth.
 */
#include "player/runtime/growable_array.h"

#include <cstring>

namespace {

// Capacities run 0, 16, 36, 76.
size_t GrownCapacity(size_t capacity) { return capacity == 0 ? 16 : capacity * 2 + 4; }

// Blocks come from AllocatorNewArray; this is what the global delete does
// with their owner word.
void FreeArray(Allocator* allocator, void* block) {
  if (block && allocator) allocator->Free(static_cast<char*>(block) - kAllocWord);
}

}  // namespace

bool PointerArray::Grow() {
  size_t capacity = GrownCapacity(capacity_);
  if (capacity > SIZE_MAX / sizeof(uintptr_t)) return false;
  auto* slots = static_cast<uintptr_t*>(
      AllocatorNewArray(capacity * sizeof(uintptr_t), allocator_, capacity));
  if (!slots) return false;
  if (slots_) memcpy(slots, slots_, length_ * sizeof(uintptr_t));
  // Keeps every slot beyond the used length at 0.
  memset(slots + length_, 0, (capacity - length_) * sizeof(uintptr_t));
  FreeArray(allocator_, slots_);
  slots_ = slots;
  capacity_ = capacity;
  return true;
}

bool PointerArray::Append(uintptr_t value) {
  if (value == 0) return false;
  if (length_ == capacity_ && !Grow()) return false;
  // With no hole below, the hint moves along with the length; otherwise it stays on the hole.
  if (hint_ == length_) ++hint_;
  slots_[length_++] = value;
  return true;
}

bool PointerArray::Add(uintptr_t value) {
  if (value == 0) return false;
  if (!slots_ || hint_ >= length_) return Append(value);
  slots_[hint_] = value;
  // Nothing below the filled slot was empty, so the search can start just after it.
  hint_ = FindFreeSlot(hint_ + 1);
  return true;
}

bool PointerArray::Remove(uintptr_t value) {
  int index = IndexOf(value);
  if (index < 0) return false;
  size_t i = static_cast<size_t>(index);
  slots_[i] = 0;
  if (i < hint_) hint_ = i;
  // Shortens by one slot only: removing c from [a, 0, c] leaves length 2 with the hole at 1 still
  // counted.
  if (i == length_ - 1) --length_;
  return true;
}

int PointerArray::IndexOf(uintptr_t value) const {
  if (!slots_) return -1;
  for (size_t i = 0; i < length_; ++i) {
    if (slots_[i] == value) return static_cast<int>(i);
  }
  return -1;
}

size_t PointerArray::FindFreeSlot(size_t start) const {
  if (start >= length_) return start;
  for (size_t i = start; i < length_; ++i) {
    if (slots_[i] == 0) return i;
  }
  return length_;
}

void PointerArray::SetAt(size_t index, uintptr_t value) {
  if (index >= length_) return;
  slots_[index] = value;
  // Storing a value in the hinted slot moves the hint to the next hole; storing 0 leaves it there.
  if (index == hint_) hint_ = FindFreeSlot(index);
}

void PointerArray::Clear() {
  FreeArray(allocator_, slots_);
  slots_ = nullptr;
  capacity_ = length_ = hint_ = 0;
}

// Record sizes are rounded up to a multiple of 4, so 10 becomes 12. AddCopy copies the rounded
// size, and its source must be readable that far.
RecordArray::RecordArray(Allocator* allocator, size_t record_size, size_t initial_capacity)
    : allocator_(allocator), record_size_((record_size + 3) & ~size_t{3}) {
  if (initial_capacity) Resize(initial_capacity);
}

bool RecordArray::Resize(size_t capacity) {
  if (record_size_ == 0 || capacity > SIZE_MAX / record_size_) return false;
  auto* data = static_cast<uint8_t*>(
      AllocatorNewArray(capacity * record_size_, allocator_, capacity));
  if (!data) return false;
  if (data_) memcpy(data, data_, count_ * record_size_);
  FreeArray(allocator_, data_);
  data_ = data;
  capacity_ = capacity;
  return true;
}

void* RecordArray::AddNew() {
  // Also retries after a failed initial allocation, since capacity is then still 0.
  if (count_ == capacity_ && !Resize(GrownCapacity(capacity_))) return nullptr;
  return data_ + record_size_ * count_++;
}

void* RecordArray::AddCopy(const void* record) {
  void* slot = AddNew();
  if (slot && record) memcpy(slot, record, record_size_);
  return slot;
}

void RecordArray::Clear() {
  FreeArray(allocator_, data_);
  data_ = nullptr;
  capacity_ = count_ = 0;
}
