// Conversions of script values that do not need the player: numbers, texts
// and truth values of primitives under the version rules of the running
// code, and the primitive part of equality. The player's conversions
// (CorePlayer::ValueToNumber and the rest) add objects and clips, which need
// method calls and target paths, and gather the rules from the running
// script frame.
#ifndef PLAYER_SCRIPT_VALUE_CONVERSION_H_
#define PLAYER_SCRIPT_VALUE_CONVERSION_H_

#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/fixed_number.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_value.h"

class AsName;
class ScriptPlayer;

// What the conversions must know of the running code.
struct ConversionRules {
  // Code of SWF 4 or older (the top script frame's flag): booleans print as
  // 1 and 0, and failed number texts give 0 instead of NaN.
  bool old_code = false;
  // The running movie follows SWF 7 rules: undefined and null are NaN and
  // print "undefined", and a string is true when not empty.
  bool swf7 = false;
  // A script frame runs code below SWF 6: number texts are decimal only.
  bool decimal_only = false;
};

// The number of a text (a string value's contents). out is always written.
void StringToNumber(const char* text, const ConversionRules& rules, bool strict, FixedNumber* out);

// The number of any value but a clip or an object (false for those, with out
// untouched).
bool PrimitiveToNumber(const AsValue& value, const ConversionRules& rules,
                       bool strict, FixedNumber* out);

// The truth of a value; clips and objects are true.
bool PrimitiveToBoolean(const AsValue& value, const ConversionRules& rules);

// Appends the text of any value but a clip or an object to out (false for
// those, nothing appended).
bool AppendPrimitiveText(StringBuffer* out, const AsValue& value, const ConversionRules& rules);

// Room for the text of any number.
constexpr size_t kPrimitiveTextSize = 40;
// The text of a number, boolean, undefined or null: plain ASCII, written
// into scratch or a constant. Null for strings, clips and objects.
const char* PrimitiveText(const AsValue& value, const ConversionRules& rules,
                          char (&scratch)[kPrimitiveTextSize]);

// The interned name of any value but a clip or an object, with one
// reference for the caller: integers, and numbers without a fraction in the
// 32-bit range, through the integer names; strings by their text; others by
// their text. Null for clips and objects, and when the name cannot be made.
AsName* PrimitiveToName(ScriptPlayer* player, const AsValue& value, const ConversionRules& rules);

// 0 for NaN and both infinities, else the low 32 bits of the integer part.
int32_t NumberToInt(const FixedNumber& number);

// The integer of a value that is an integer or a number: inline integers
// directly, numbers by their integer conversion.
int32_t NumericValueToInt(const AsValue& value);

// The type name of typeof for primitives: "number", "string", "boolean",
// "null", "undefined"; null for clips and objects, which need the player.
const char* PrimitiveTypeName(const AsValue& value);

// Equality of two values of which neither is an object or a clip:
// same types by value (numbers by their three words, strings by text),
// undefined with null, numbers against strings as numbers, booleans as 0
// or 1. Objects and clips are the caller's: for them the result is -1.
int PrimitivesEqual(const AsValue& a, const AsValue& b,
                    const ConversionRules& rules);

// Equality without conversion: false when the types differ, else the
// same-type rule. Clips compare by reference identity here; -1 when both
// are clips that are not the same reference (the caller compares paths).
int StrictEqual(const AsValue& a, const AsValue& b);

// a < b for two integers or numbers: 1 true, 0 false, -1 when either is NaN.
int NumbersLess(const AsValue& a, const AsValue& b);

#endif  // PLAYER_SCRIPT_VALUE_CONVERSION_H_
