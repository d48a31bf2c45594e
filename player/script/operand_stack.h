// The script operand stack that the interpreter, the natives and the call
// machinery share.
//
// Invariants: slots [0, count) hold live values, slots [count, capacity)
// hold undefined; capacity is 0 until the first push, then 32, doubling.
// Values move between arrays without reference-count traffic. While the
// player's abort-script flag is set nothing is pushed. Popping or peeking an
// empty stack yields undefined, so no action fails on a short stack.
#ifndef PLAYER_SCRIPT_OPERAND_STACK_H_
#define PLAYER_SCRIPT_OPERAND_STACK_H_

#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/fixed_number.h"
#include "player/script/as_value.h"

class OperandStack {
 public:
  static constexpr int32_t kFirstCapacity = 32;

  // value_allocator makes and frees value cells (the player's small-object
  // allocator); array_allocator the slot array. abort_flag, when given, is
  // the player's abort-script word.
  void Init(Allocator* value_allocator, Allocator* array_allocator, const int* abort_flag);
  // Releases every value and frees the array.
  void Destroy();

  // One more slot (undefined) on top; false while aborting or when the
  // array cannot grow (nothing changes then).
  bool Grow() {
    DV_ASSERT(count_ >= 0 && count_ <= capacity_);
    if (Aborting() || (count_ == capacity_ && !GrowArray())) return false;
    ++count_;
    return true;
  }
  // Moves value onto the stack; value ends undefined. When nothing can be
  // pushed the value is released.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((always_inline))
#endif
  void Push(AsValue* value) {
    if (!Grow()) {
      value->Release(value_allocator_);
      return;
    }
    values_[count_ - 1] = *value;
    value->word = AsValue::kUndefined;
  }
  // Pushes a copy with its own reference.
  void PushCopy(const AsValue* value);
  void PushNumber(const FixedNumber& number);
  void PushInt(int32_t n);
  void PushBoolean(bool flag);
  void PushUndefined();
  // Moves the top into out (released first); false and undefined when empty.
  bool Pop(AsValue* out) {
    out->Release(value_allocator_);
    if (count_ <= 0) return false;
    DV_ASSERT(count_ <= capacity_);
    AsValue* top = &values_[--count_];
    *out = *top;
    top->word = AsValue::kUndefined;
    return true;
  }
  // A copy of the top into out; false and undefined when empty.
  bool Peek(AsValue* out) const;
  // Releases the top; false when empty.
  bool Drop() {
    if (count_ <= 0) return false;
    values_[--count_].Release(value_allocator_);
    return true;
  }
  // Drops values until count is at most depth.
  void DropTo(int32_t depth);
  // Moves every value into out (room for count(), the bottom value first);
  // the stack is empty afterwards.
  void MoveAllTo(AsValue* out);
  // Moves n values onto the stack in their order, each left undefined;
  // false, with nothing moved, when the array cannot hold them.
  bool MoveOnto(AsValue* values, int32_t n);

  // Type of the top value when it is an integer (0) or a number (1), else
  // -1 (also when empty). These look at the words themselves: a named value
  // is never numeric here, so the fast paths that use them can store into
  // the slots directly; the slow paths see through the name.
  int TopNumericKind() const {
    if (count_ <= 0) return -1;
    uintptr_t t = values_[count_ - 1].word & AsValue::kTagMask;
    return t <= AsValue::kTagNumber ? static_cast<int>(t) : -1;
  }
  // For the top two: s + 2 * t (s the second value's kind, t the top's)
  // when both are integers or numbers, else -1.
  int TopNumericPairKind() const {
    if (count_ < 2) return -1;
    uintptr_t t = values_[count_ - 1].word & AsValue::kTagMask;
    uintptr_t s = values_[count_ - 2].word & AsValue::kTagMask;
    if (t > AsValue::kTagNumber || s > AsValue::kTagNumber) return -1;
    return static_cast<int>(s + 2 * t);
  }

  // Top and Second: the caller has seen that the slot is live. At reaches
  // any slot of the array (the free ones hold undefined).
  AsValue* Top() {
    DV_ASSERT(count_ >= 1 && count_ <= capacity_);
    return &values_[count_ - 1];
  }
  AsValue* Second() {
    DV_ASSERT(count_ >= 2 && count_ <= capacity_);
    return &values_[count_ - 2];
  }
  AsValue* At(int32_t i) {
    DV_ASSERT(i >= 0 && i < capacity_);
    return &values_[i];
  }
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  Allocator* value_allocator() const { return value_allocator_; }

 private:
  bool Aborting() const { return abort_flag_ && *abort_flag_; }
  bool GrowArray();

  AsValue* values_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  Allocator* value_allocator_ = nullptr;
  Allocator* array_allocator_ = nullptr;
  const int* abort_flag_ = nullptr;
};

// Holds one value for a scope and releases it on leaving.
class ScopedValue {
 public:
  explicit ScopedValue(Allocator* allocator) : allocator_(allocator) {}
  ~ScopedValue() { value.Release(allocator_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

  AsValue value = AsValue::Undefined();

 private:
  Allocator* allocator_;
};

#endif  // PLAYER_SCRIPT_OPERAND_STACK_H_
