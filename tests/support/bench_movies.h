// The script movies of the engine benchmarks (tests/engine/*_bench.cpp),
// shared with the test that plays them in both forms of their strings:
// from one ConstantPool at the start of each action block, as compilers
// write code (the form every benchmark times first), or inline.
#ifndef TESTS_SUPPORT_BENCH_MOVIES_H_
#define TESTS_SUPPORT_BENCH_MOVIES_H_

#include <string>

#include "tests/support/swf_actions.h"

namespace swftest {

enum class StringForm { kPool, kInline };

// "pool" or "inline", for the names of benchmarks and test cases.
inline const char* StringsName(StringForm s) { return s == StringForm::kPool ? "pool" : "inline"; }

// Asks the new actions for the form (before any code is written).
inline Actions& UseStrings(Actions& a, StringForm s) {
  return s == StringForm::kPool ? a.PoolStrings() : a;
}

// Two frames, each defining add(a, b) (DefineFunction2, register
// parameters) and calling it `calls` times from a register loop, then
// tracing the last sum (= calls).
Bytes CallingMovie(int calls, StringForm strings);
// The same, whose first frame also loads the URL into _level1; then
// frame 2 calls as frame 1 does, again and again (frame 3 goes back to it).
Bytes CallingMovieBeside(int calls, StringForm strings, const std::string& child_url);

// A sprite placed as "a"; two frames, each reading a._x by path and
// writing it back one pixel further `pairs` times (GetProperty and
// SetProperty, with the counter a timeline variable). The movie loops.
Bytes MovingClipMovie(int pairs, StringForm strings);

// One frame that calls attachMovie (of the exported sprite "item") or
// duplicateMovieClip (of the placed clip "a") n times, naming each clip
// "c" + i at depth 16 + i, and stops.
Bytes ClipCallsMovie(int n, bool attach, StringForm strings);

// One frame making lv = new LoadVars() whose onLoad traces
// "loaded " + lv.v.length, and a second frame.
Bytes LoadVarsMovie(StringForm strings);

}  // namespace swftest

#endif  // TESTS_SUPPORT_BENCH_MOVIES_H_
