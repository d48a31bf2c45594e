// Decimal text of script numbers, both ways.
//
// Numbers are 48.48 fixed point, so their text is made with integer
// arithmetic only: at most 13 significant digits, an exponent only from
// 10^13 on ("e+13" or "e+14"; nothing larger fits), and a bias of 14 units of
// the last fraction bit before the digits are cut, so that a value that came
// from a short decimal (0.1 is stored a little below 0.1) prints as written.
#ifndef PLAYER_RUNTIME_NUMBER_TEXT_H_
#define PLAYER_RUNTIME_NUMBER_TEXT_H_

#include <cstddef>

#include "player/runtime/allocator.h"
#include "player/runtime/fixed_number.h"

// Room for the longest text NumberToText writes, terminator included.
constexpr size_t kNumberTextSize = 32;

// Writes the text of number into out (kNumberTextSize bytes) and returns its
// length. Never allocates.
size_t NumberToText(const FixedNumber& number, char* out);

// A new text from the allocator, or null when it cannot be had.
char* NumberToString(Allocator* allocator, const FixedNumber& number);

// Reads a decimal number: leading blanks (tab, space, CR, LF), an optional
// sign, digits with an optional '.', an optional exponent. False when no
// digit was seen, or, with strict, when anything follows the number. A value
// of 10^15 or more is an infinity of its sign. out is written only on
// success. A null text fails.
bool ParseNumberText(const char* text, FixedNumber* out, bool strict);

#endif  // PLAYER_RUNTIME_NUMBER_TEXT_H_
