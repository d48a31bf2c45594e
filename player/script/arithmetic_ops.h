// The computing cores of the arithmetic, bit and comparison actions: the
// fast paths that work on the top operand slots in place, and the number
// rules that the slow paths share with them. Conversions of values that are
// not numbers belong to the player and happen before these are reached.
//
// In every two-operand rule a is the value pushed first (the second slot)
// and b the top.
#ifndef PLAYER_SCRIPT_ARITHMETIC_OPS_H_
#define PLAYER_SCRIPT_ARITHMETIC_OPS_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"
#include "player/script/action_codes.h"
#include "player/script/operand_stack.h"
#include "player/script/value_conversion.h"

enum class ArithOp : uint8_t { kAdd, kSubtract, kMultiply, kDivide, kModulo };
enum class BitOp : uint8_t { kAnd, kOr, kXor, kShiftLeft, kShiftRight, kShiftRightUnsigned };

// Products of two inline integers below this stay integers.
constexpr int32_t kSmallFactorLimit = 32768;

// a = a op b in number arithmetic.
void ApplyArith(ArithOp op, FixedNumber* a, const FixedNumber& b);

// The operation on the top two slots when both are integers or numbers
// (for kDivide also only with a divisor that is not zero): the result
// replaces a and b is dropped. False, with nothing changed, otherwise.
bool ArithInPlace(OperandStack* stack, ArithOp op);

// The top value + delta in place when it is an integer or a number; false
// otherwise.
bool StepInPlace(OperandStack* stack, int32_t delta);

// The 32-bit result of a bit operation as a number: signed, except the
// unsigned right shift (0 to 4294967295). Shift counts use b AND 31.
void ApplyBitOp(BitOp op, int32_t a, int32_t b, FixedNumber* out);

// The bit operation on the top two slots when both are integers or numbers;
// false with nothing changed otherwise.
bool BitOpInPlace(OperandStack* stack, BitOp op);

// Equals of numbers: the three words alike (two NaNs of one pattern are
// equal). Less of numbers: the pattern order, NaN not looked at.
bool NumbersSame(const FixedNumber& a, const FixedNumber& b);

// Equals (less false) or Less (less true) of the top two slots when both are
// integers or numbers: the two are dropped and the result returned through
// out. False, with nothing changed, otherwise.
bool CompareNumericTop(OperandStack* stack, bool less, bool* out);

// Where a comparison's result goes: a following Not is folded into it
// (two Nots cancel), and a following If takes it directly.
struct FusedCondition {
  int32_t position;  // where the reader stands after the folded actions
  int32_t next;      // the action to run next
  bool push;         // no If followed: push value as a boolean
  bool value;
};

// Looks at the actions after a comparison whose result is r; data and
// position as in the reader, readable_end the first position that may not be
// read. An If is taken as 5 bytes (opcode, length, 16-bit offset) without
// reading its length, and only when those 5 bytes may be read. Inline: it
// follows every comparison of a loop condition.
inline FusedCondition FuseCondition(const uint8_t* data, int32_t position, int64_t readable_end,
                                    bool r) {
  constexpr int32_t kFusedIfLength = 5;
  int64_t p = position;
  if (p < readable_end && data[p] == kActionNot) {
    if (p + 1 < readable_end && data[p + 1] == kActionNot) {
      p += 2;
    } else {
      p += 1;
      r = !r;
    }
  }
  FusedCondition result;
  result.value = r;
  if (p + kFusedIfLength <= readable_end && data[p] == kActionIf) {
    int16_t offset = static_cast<int16_t>(data[p + 3] | data[p + 4] << 8);
    p += kFusedIfLength;
    result.position = static_cast<int32_t>(p);
    result.next = static_cast<int32_t>(r ? p + offset : p);
    result.push = false;
    return result;
  }
  result.position = static_cast<int32_t>(p);
  result.next = static_cast<int32_t>(p);
  result.push = true;
  return result;
}

#endif  // PLAYER_SCRIPT_ARITHMETIC_OPS_H_
