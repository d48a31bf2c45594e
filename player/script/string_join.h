// Joining the texts of two script values (Add2 and StringAdd with a string
// side, and what else joins texts) without leaving the string form: a
// string of the running code's form keeps its units or bytes, and the
// text of a number or the like is plain ASCII, which both forms hold as
// it is. The general path, which writes both texts out as 8-bit or UTF-8
// text and reads the result back, gives the same text in those cases (a
// UTF-16 unit survives the UTF-8 round trip; bytes stay bytes); only other
// mixes take it.
#ifndef PLAYER_SCRIPT_STRING_JOIN_H_
#define PLAYER_SCRIPT_STRING_JOIN_H_

#include "player/runtime/allocator.h"
#include "player/script/as_value.h"
#include "player/script/value_conversion.h"

// Sets out (a slot that owns nothing) to the string of a's text then b's
// as code of swf_version (legacy below 6, with code_page) makes it. False,
// with out untouched, when a side is a clip or an object, or a string of
// the other form, or when memory ran out: the caller then takes the general
// path.
bool JoinValueTexts(Allocator* cells, const AsValue& a, const AsValue& b,
                    const ConversionRules& rules, int swf_version, int code_page, AsValue* out);

#endif  // PLAYER_SCRIPT_STRING_JOIN_H_
