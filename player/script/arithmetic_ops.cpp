/*
 * Number work happens directly on the operand slots, steered by the kind the stack reports:
 * negative makes a routine return false with the slots untouched, 0 means inline integers, and
 * other kinds are widened to FixedNumber. Two-operand results overwrite the second slot before the
 * top is dropped, while a comparison drops both and hands its answer out. ApplyArith and
 * ApplyBitOp hold the rules shared with callers that converted their operands first.
 */
#include "player/script/arithmetic_ops.h"

#include <cstring>

namespace {

// The integer sits above the three low bits of the word. Use it only on a slot whose kind is 0.
inline int32_t InlineInt(const AsValue* v) { return static_cast<int32_t>(v->word >> 3); }

// Widens the slot's number (inline or boxed).
inline void NumberOf(const AsValue* v, FixedNumber* out) { FixedNumberFromValue(out, *v); }

// The number result goes into the second slot, reusing its cell; the top
// slot is released.
void StoreNumberResult(OperandStack* stack, const FixedNumber& result) {
  // Both operands must have been read out before this, as one slot is overwritten and the other
  // dropped.
  Allocator* allocator = stack->value_allocator();
  stack->Second()->UpdateNumber(allocator, result);
  stack->Drop();
}

}  // namespace

void ApplyArith(ArithOp op, FixedNumber* a, const FixedNumber& b) {
  switch (op) {
    case ArithOp::kAdd:
      a->Add(b);
      break;
    case ArithOp::kSubtract:
      a->Sub(b);
      break;
    case ArithOp::kMultiply:
      a->Mul(b);
      break;
    case ArithOp::kDivide:
      a->Div(b);
      break;
    case ArithOp::kModulo:
      a->Mod(b);
      break;
  }
}

bool ArithInPlace(OperandStack* stack, ArithOp op) {
  int kind = stack->TopNumericPairKind();
  if (kind < 0) return false;
  AsValue* top = stack->Top();
  AsValue* second = stack->Second();
  // Refused before anything is touched, so that the caller can choose the result of a zero
  // divisor.
  if (op == ArithOp::kDivide && top->IsZeroNumber()) return false;
  Allocator* allocator = stack->value_allocator();
  if (kind == 0) {
    int32_t a = InlineInt(second);
    int32_t b = InlineInt(top);
    // Both are 0 to 0x0FFFFFFF, so sums and differences fit.
    switch (op) {
      case ArithOp::kAdd:
        second->SetInt(allocator, a + b);
        stack->Drop();
        return true;
      case ArithOp::kSubtract:
        second->SetInt(allocator, a - b);
        stack->Drop();
        return true;
      case ArithOp::kMultiply:
        // The largest product here is 32767 * 32767 = 1073676289, which fits in 32 signed bits.
        // With a larger factor, as in 40000 * 2, the work goes to FixedNumber below.
        if (a < kSmallFactorLimit && b < kSmallFactorLimit) {
          second->SetInt(allocator, a * b);
          stack->Drop();
          return true;
        }
        break;
      case ArithOp::kModulo:
        // Integer remainder by zero is undefined in C++, so the NaN is written explicitly.
        if (b == 0) {
          FixedNumber nan;
          nan.SetNaN();
          second->SetNumber(allocator, nan);
        } else {
          second->SetInt(allocator, static_cast<int32_t>(static_cast<uint32_t>(a) %
                                                        static_cast<uint32_t>(b)));
        }
        stack->Drop();
        return true;
      // Even two integers divide as FixedNumber, since 7 / 2 has a fraction.
      case ArithOp::kDivide:
        break;
    }
  }
  FixedNumber a, b;
  NumberOf(second, &a);
  NumberOf(top, &b);
  ApplyArith(op, &a, b);
  StoreNumberResult(stack, a);
  return true;
}

bool StepInPlace(OperandStack* stack, int32_t delta) {
  int kind = stack->TopNumericKind();
  if (kind < 0) return false;
  AsValue* top = stack->Top();
  if (kind == 0) {
    top->SetInt(stack->value_allocator(), InlineInt(top) + delta);
    return true;
  }
  FixedNumber n;
  NumberOf(top, &n);
  n.AddInt(delta);
  top->UpdateNumber(stack->value_allocator(), n);
  return true;
}

void ApplyBitOp(BitOp op, int32_t a, int32_t b, FixedNumber* out) {
  uint32_t ua = static_cast<uint32_t>(a);
  // The mask keeps the count within 0 to 31, the range C++ defines for 32 bits: 33 shifts by 1,
  // and -1 shifts by 31.
  int shift = b & 31;
  int32_t r = 0;
  switch (op) {
    case BitOp::kAnd:
      r = a & b;
      break;
    case BitOp::kOr:
      r = a | b;
      break;
    case BitOp::kXor:
      r = a ^ b;
      break;
    case BitOp::kShiftLeft:
      r = static_cast<int32_t>(ua << shift);
      break;
    // For -8 shifted by 1, ~ua is 7, which shifts to 3 and inverts to -4, so ones come in at the
    // top.
    case BitOp::kShiftRight:
      // Arithmetic shift written without relying on signed shifts.
      r = a < 0 ? static_cast<int32_t>(~(~ua >> shift)) : static_cast<int32_t>(ua >> shift);
      break;
    case BitOp::kShiftRightUnsigned:
      // Widening from the unsigned value keeps the top bit from becoming a sign: -1 shifted by 0
      // gives 4294967295.
      out->AssignInt(static_cast<int64_t>(ua >> shift));
      return;
  }
  out->AssignInt(r);
}

bool BitOpInPlace(OperandStack* stack, BitOp op) {
  if (stack->TopNumericPairKind() < 0) return false;
  FixedNumber a, b;
  NumberOf(stack->Second(), &a);
  NumberOf(stack->Top(), &b);
  FixedNumber result;
  ApplyBitOp(op, NumberToInt(a), NumberToInt(b), &result);
  StoreNumberResult(stack, result);
  return true;
}

bool NumbersSame(const FixedNumber& a, const FixedNumber& b) {
  return memcmp(a.h, b.h, sizeof a.h) == 0;
}

bool CompareNumericTop(OperandStack* stack, bool less, bool* out) {
  int kind = stack->TopNumericPairKind();
  if (kind < 0) return false;
  AsValue* top = stack->Top();
  AsValue* second = stack->Second();
  if (kind == 0) {
    *out = less ? InlineInt(second) < InlineInt(top) : second->word == top->word;
  } else {
    FixedNumber a, b;
    NumberOf(second, &a);
    NumberOf(top, &b);
    *out = less ? FixedNumber::LessThan(a, b) : NumbersSame(a, b);
  }
  // The answer was read straight from the slots, so they may be dropped only now.
  stack->Drop();
  stack->Drop();
  return true;
}
