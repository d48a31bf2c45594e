// The Math table (also isNaN and isFinite). Both operands are converted
// before the method is chosen, so a missing argument is NaN for every
// method: Math.max(5) is NaN, Math.max() alone answers -infinity. All of it
// is the engine's fixed-point arithmetic.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/runtime/random.h"
#include "player/script/engine_context.h"

namespace {

enum MathMethod : int32_t {
  kAbs = 0,
  kMin = 1,
  kMax = 2,
  kSin = 3,
  kCos = 4,
  kAtan2 = 5,
  kTan = 6,
  kExp = 7,
  kLog = 8,
  kSqrt = 9,
  kRound = 10,
  kRandom = 11,
  kFloor = 12,
  kCeil = 13,
  kAtan = 14,
  kAsin = 15,
  kAcos = 16,
  kPow = 17,
  kIsNaN = 18,
  kIsFinite = 19,
};

using Unary = void (*)(FixedNumber& dst, const FixedNumber& x);

// The one-operand methods by index; null where the method is something else.
constexpr Unary kUnary[] = {
    &FixedNumber::Abs,   nullptr,           nullptr,           &FixedNumber::Sin,
    &FixedNumber::Cos,   nullptr,           &FixedNumber::Tan, &FixedNumber::Exp,
    &FixedNumber::Log,   &FixedNumber::Sqrt, &FixedNumber::Round, nullptr,
    &FixedNumber::Floor, &FixedNumber::Ceil, &FixedNumber::Atan, &FixedNumber::Asin,
    &FixedNumber::Acos,
};
static_assert(sizeof(kUnary) / sizeof(kUnary[0]) == kAcos + 1, "one entry per method to acos");

FixedNumber Operand(CorePlayer* player, const AsNativeCall* call, int i) {
  FixedNumber n;
  if (i < call->argc) return player->ValueToNumber(&call->args[i]);
  n.SetNaN();
  return n;
}

// min and max: without arguments the identity of the comparison, with a NaN
// operand NaN, else the operand the comparison picks.
FixedNumber Extreme(const AsNativeCall* call, const FixedNumber& x, const FixedNumber& y,
                    bool max) {
  FixedNumber out;
  if (call->argc == 0) {
    out.SetInfinity(max ? 1 : 0);
  } else if (x.IsNaN() || y.IsNaN()) {
    out.SetNaN();
  } else if (max) {
    out = FixedNumber::GreaterThan(x, y) ? x : y;
  } else {
    out = FixedNumber::LessThan(x, y) ? x : y;
  }
  return out;
}

// r / 2^31 for the next 31-bit value of the engine's generator: [0, 1).
FixedNumber RandomFraction(CorePlayer* player) {
  EngineContext* context = player->GetEngineContext();
  FixedNumber out;
  if (!context) return out;
  out.AssignInt(context->random().Next());
  out.ShiftRight(31);
  return out;
}

}  // namespace

void MathProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  const int32_t index = call->index;
  const FixedNumber x = Operand(player, call, 0);
  const FixedNumber y = Operand(player, call, 1);
  FixedNumber out;
  switch (index) {
    case kMin:
    case kMax:
      out = Extreme(call, x, y, index == kMax);
      break;
    case kAtan2:
      // The first argument is the y coordinate.
      FixedNumber::Atan2(out, x, y);
      break;
    case kRandom:
      out = RandomFraction(player);
      break;
    case kPow:
      FixedNumber::Pow(out, x, y);
      break;
    case kIsNaN:
      call->result.SetBoolean(cells, x.IsNaN());
      return;
    case kIsFinite:
      call->result.SetBoolean(cells, !x.IsNaN() && x.IsInfinite() == 0);
      return;
    default:
      if (index >= 0 && index <= kAcos && kUnary[index]) {
        kUnary[index](out, x);
      } else {
        out.SetNaN();
      }
      break;
  }
  call->result.SetNumber(cells, out);
}
