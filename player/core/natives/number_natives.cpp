// The Number and Boolean classes and the conversion table (3).
//
// A Number wrapper is an object of kind 4 whose native data points to its
// FixedNumber, a small block of the script allocator that the wrapper's
// finalizer gives back; a Boolean wrapper is of kind 5 with the truth value
// as its native data word. Methods called on anything else answer
// undefined, never a script error.
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/runtime/number_text.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/number_cell.h"

namespace {

// Method indexes shared by the Number and Boolean tables.
constexpr int32_t kNumberValueOf = 0;
constexpr int32_t kNumberToString = 1;
constexpr int32_t kNumberConstructor = 2;

// Table 3.
constexpr int32_t kConvertToString = 0;
constexpr int32_t kConvertToNumber = 1;
constexpr int32_t kConvertToBoolean = 2;
constexpr int32_t kConvertToObject = 3;
constexpr int32_t kConvertNumberText = 4;

// Digits of a 48-bit integer part in any base down to 2, a sign and the NUL.
constexpr size_t kRadixTextSize = 52;

AsObject* SelfObject(const AsNativeCall* call) {
  return call->player->ObjectOfValue(&call->self);
}

const FixedNumber* WrappedNumber(const AsObject* object) {
  return NumberCellOf(object, AsObject::kKindNumber);
}

// Whether a constructor may make the object a wrapper of its kind: plain
// objects, and wrappers of that kind; never a clip or an object of another
// native class.
bool MayWrap(AsObject* object, uint8_t kind) {
  return object && !object->GetTimeline() &&
         (object->kind() == AsObject::kKindPlain || object->kind() == kind);
}

void WrapBoolean(AsObject* object, bool value) {
  if (!MayWrap(object, AsObject::kKindBoolean) || object->extra()->native_finalizer) return;
  if (object->SetNativeData(value ? 1 : 0)) object->set_kind(AsObject::kKindBoolean);
}

// A text result in the running code's form (code-page text below SWF 6).
void SetText(AsNativeCall* call, const char* text) {
  CorePlayer* player = call->player;
  call->result.SetCString(player->ScriptAllocator(), text ? text : "",
                          player->GetActiveSwfVersion(), player->PlatformCodePage());
}

// The integer part (the floor) of a finite number written in base 2..36,
// lower-case, with a leading '-' when negative.
void WriteRadixText(const FixedNumber& number, int base, char (&out)[kRadixTextSize]) {
  // The integer part is the top 48 bits of the pattern.
  uint64_t bits = static_cast<uint64_t>(number.h[3]) | static_cast<uint64_t>(number.h[4]) << 16 |
                  static_cast<uint64_t>(number.h[5]) << 32;
  const bool negative = number.IsNegative();
  if (negative) bits = (~bits + 1) & ((uint64_t{1} << 48) - 1);
  char* p = out + kRadixTextSize - 1;
  *p = 0;
  do {
    const unsigned d = static_cast<unsigned>(bits % static_cast<uint64_t>(base));
    *--p = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    bits /= static_cast<uint64_t>(base);
  } while (bits);
  if (negative) *--p = '-';
  memmove(out, p, static_cast<size_t>(out + kRadixTextSize - p));
}

// Number text as toString(radix) writes it: a radix of 2..36 other than 10
// gives the integer part in that base; anything else, and a number that has
// no integer part (NaN, the infinities), the decimal text.
void SetNumberText(AsNativeCall* call, const FixedNumber& number) {
  CorePlayer* player = call->player;
  int32_t base = 10;
  if (call->argc > 0) base = player->ValueToInt(&call->args[0]);
  if (base >= 2 && base <= 36 && base != 10 && !number.IsNaN() && number.IsInfinite() == 0) {
    char text[kRadixTextSize];
    WriteRadixText(number, base, text);
    SetText(call, text);
    return;
  }
  char text[kNumberTextSize];
  NumberToText(number, text);
  SetText(call, text);
}

}  // namespace

void NumberProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  switch (call->index) {
    case kNumberConstructor: {
      FixedNumber value;
      if (call->argc > 0) value = player->ValueToNumber(&call->args[0]);
      if (call->constructing) {
        SetNumberCell(SelfObject(call), AsObject::kKindNumber, value);
      } else {
        call->result.SetNumber(cells, value);
      }
      return;
    }
    case kNumberValueOf:
      if (const FixedNumber* number = WrappedNumber(SelfObject(call))) {
        call->result.SetNumber(cells, *number);
      }
      return;
    case kNumberToString:
      if (const FixedNumber* number = WrappedNumber(SelfObject(call))) {
        SetNumberText(call, *number);
      }
      return;
    default:
      return;
  }
}

void BooleanProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  AsObject* self = SelfObject(call);
  const bool wrapper = self && self->kind() == AsObject::kKindBoolean;
  switch (call->index) {
    case kNumberConstructor: {
      const bool value = call->argc > 0 && player->ValueToBoolean(&call->args[0]);
      if (call->constructing) {
        WrapBoolean(self, value);
      } else if (call->argc > 0) {
        call->result.SetBoolean(cells, value);
      }
      return;
    }
    case kNumberValueOf:
      if (wrapper) call->result.SetBoolean(cells, self->extra()->native_data != 0);
      return;
    case kNumberToString:
      if (wrapper) SetText(call, self->extra()->native_data ? "true" : "false");
      return;
    default:
      return;
  }
}

void ConvertProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  if (call->index == kConvertNumberText) {
    SetNumberText(call, player->ValueToNumber(&call->self));
    return;
  }
  if (call->argc != 1) return;
  const AsValue* arg = &call->args[0];
  switch (call->index) {
    case kConvertToString: {
      char* text = player->ValueToString(arg);
      if (text) {
        SetText(call, text);
        cells->Free(text);
      }
      return;
    }
    case kConvertToNumber:
      call->result.SetNumber(cells, player->ValueToNumber(arg));
      return;
    case kConvertToBoolean:
      call->result.SetBoolean(cells, player->ValueToBoolean(arg));
      return;
    case kConvertToObject:
      player->WrapPrimitive(arg, &call->result);
      return;
    default:
      return;
  }
}
