/*
 * Grows the operand stack's slot array and moves values in and out of it. The typed pushes first
 * call Grow, which raises count_ over a slot already holding undefined, and then write that top
 * slot; when Grow fails they drop the push silently. Bulk moves transfer the words and blank the
 * source, so each reference keeps one owner.
 */
#include "player/script/operand_stack.h"

#include <climits>

void OperandStack::Init(Allocator* value_allocator, Allocator* array_allocator,
                        const int* abort_flag) {
  values_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  value_allocator_ = value_allocator;
  array_allocator_ = array_allocator;
  abort_flag_ = abort_flag;
}

void OperandStack::Destroy() {
  DropTo(0);
  if (values_) array_allocator_->Free(values_);
  values_ = nullptr;
  capacity_ = 0;
}

bool OperandStack::GrowArray() {
  DV_ASSERT(count_ <= capacity_);
  // Doubling past this would overflow int32_t: 2^29 slots may still become 2^30, but 2^30 may not
  // double.
  if (capacity_ > INT32_MAX / 2) return false;
  int32_t capacity = capacity_ ? capacity_ * 2 : kFirstCapacity;
  AsValue* values =
      static_cast<AsValue*>(array_allocator_->Alloc(sizeof(AsValue) * static_cast<size_t>(capacity)));
  if (!values) return false;
  // The words move as they are: the references go with them.
  for (int32_t i = 0; i < count_; ++i) values[i] = values_[i];
  // Grow exposes a new slot without writing it, so PushUndefined relies on this fill.
  for (int32_t i = count_; i < capacity; ++i) values[i] = AsValue::Undefined();
  if (values_) array_allocator_->Free(values_);
  values_ = values;
  capacity_ = capacity;
  return true;
}

void OperandStack::PushCopy(const AsValue* value) {
  if (!Grow()) return;
  values_[count_ - 1].Copy(value_allocator_, value);
}

void OperandStack::PushNumber(const FixedNumber& number) {
  if (!Grow()) return;
  values_[count_ - 1].SetNumber(value_allocator_, number);
}

void OperandStack::PushInt(int32_t n) {
  if (!Grow()) return;
  values_[count_ - 1].SetInt(value_allocator_, n);
}

void OperandStack::PushBoolean(bool flag) {
  if (!Grow()) return;
  values_[count_ - 1].word = flag ? AsValue::kTrue : AsValue::kFalse;
}

void OperandStack::PushUndefined() { Grow(); }

bool OperandStack::Peek(AsValue* out) const {
  if (count_ <= 0) {
    out->Release(value_allocator_);
    return false;
  }
  out->Copy(value_allocator_, &values_[count_ - 1]);
  return true;
}

void OperandStack::DropTo(int32_t depth) {
  if (depth < 0) depth = 0;
  while (count_ > depth) values_[--count_].Release(value_allocator_);
  DV_ASSERT(count_ >= 0 && count_ <= capacity_);
}

void OperandStack::MoveAllTo(AsValue* out) {
  // The words move as they are: the references go with them.
  for (int32_t i = 0; i < count_; ++i) {
    out[i] = values_[i];
    values_[i] = AsValue::Undefined();
  }
  count_ = 0;
}

bool OperandStack::MoveOnto(AsValue* values, int32_t n) {
  if (n <= 0) return true;
  // Subtracting keeps the check itself from overflowing.
  if (n > INT32_MAX - count_) return false;
  // With 30 of 32 slots used and n = 40, this doubles to 64 (34 free), then 128 (98 free). If a
  // later doubling fails, the larger array stays but no value has moved.
  while (capacity_ - count_ < n) {
    if (!GrowArray()) return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    values_[count_ + i] = values[i];
    values[i] = AsValue::Undefined();
  }
  count_ += n;
  return true;
}
