// Writes action code from a small script text, so that a test reads as the
// script it runs. The language is a tiny subset of ActionScript 1:
//
//   statements  trace(e); x = e; a.b = e; a[e] = e; var x = e; delete a.b;
//               delete x; return e; if (e) s else s; for (k in e) s;
//               while (e) s; do s while (e); { ... } and any expression as a
//               statement (its value is dropped); the level actions
//               loadMovieNum(url, level [, "GET" | "POST"]),
//               loadVariablesNum(url, level [, method]) and
//               unloadMovieNum(level), each a statement of its own
//   expressions literals (integers, decimals and integers of ten digits or
//               more as doubles, "text", true, false, null, undefined,
//               [e, ...], {name: e, ...}), names, a.b, a[e],
//               calls f(...) and a.b(...),
//               new F(...) and new a.b(...), function (p, q) { ... },
//               typeof e, !e, -e, the binary + - * / % < > <= >= == != ===
//               !== and the short-circuit && and || (|| below &&, below the
//               comparisons, below + and -, below * / and %; each level left
//               to right); >= and <= are written as not-less and
//               not-greater
//
// The level actions are written as the authoring tool writes them: the
// GetURL action with the target "_level<n>" when the URL and level are
// constants and no method is sent, else GetURL2 (0x80 for variables, the
// method in the low bits) with the target pushed ("_level" joined to the
// level's value by StringAdd); there is no function of their name to call.
// Names and members are looked up with GetVariable and GetMember; calls of
// a.b(...) are CallMethod, of f(...) CallFunction, of any other expression
// a CallMethod with the undefined name; fscommand2(command, ...) is the
// FSCommand2 action (its value is the command's result); for-in runs over
// Enumerate2 with register 0. Names and texts are pushed inline, or from
// one ConstantPool at the start of the code (as compilers write it) when
// the actions pool their strings (Actions::PoolStrings). Texts know the
// escapes \n, \t, \r, \" and \\. Anything else is refused with the
// construct named, never written as something else: other keywords (break,
// continue, switch, try, throw, with, instanceof, ...) are no names, and
// operators such as ++, +=, ?: and the bit operators are read whole and
// refused.
#ifndef TESTS_SUPPORT_SCRIPT_TEXT_H_
#define TESTS_SUPPORT_SCRIPT_TEXT_H_

#include <string>

#include "tests/support/swf_actions.h"

namespace swftest {

// Appends the code of the script to the actions. False (with the reason
// in *error when given) when the text does not parse; the actions may then
// hold part of the code.
bool WriteScript(Actions* actions, const std::string& source, std::string* error = nullptr);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SCRIPT_TEXT_H_
