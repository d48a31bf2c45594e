// Movies of input fields that fscommand2("SetInputTextType") gives each its
// own type: three fields on the root, or fields in clips nested deeper than
// a walk with a small stack reaches. The engine's tests and the program's
// play them.
#ifndef TESTS_SUPPORT_INPUT_TYPE_MOVIE_H_
#define TESTS_SUPPORT_INPUT_TYPE_MOVIE_H_

#include <cstdint>
#include <string>

#include "tests/support/swf_bytes.h"

namespace swftest {

// nesting 0: three input fields bound to a, b and c at depths 1 to 3 of the
// root. nesting n: n clips named "c", each inside the one before (the
// first on the root), clip k (1 to n) holding beside the next one a field
// bound to _root.f<k>. The second frame gives field k (a, b, c counted 1 to
// 3) the type InputTypeWord(k) and traces "types" and each call's result,
// then every frame traces "playing <n>" up to "playing 5", and stops.
Bytes InputTypeMovie(int nesting);

// The variable field k is bound to, as the field and the script name it.
std::string InputTypeVariable(int nesting, int k);
// The type word field k gets and its bits in the field's flags word.
const char* InputTypeWord(int k);
uint32_t InputTypeBits(int k);

}  // namespace swftest

#endif  // TESTS_SUPPORT_INPUT_TYPE_MOVIE_H_
