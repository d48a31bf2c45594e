// The string workloads of the script benchmarks as movies of the SWF
// writer, one loop each in the first frame (its strings pushed from a
// constant pool, as compilers write them, or inline), with the line each
// traces when it ran to its end. "empty" runs no loop: what every other case costs
// beyond it is the loop's own. Lua 5.4 and duktape scripts of the same
// loops are in tests/tools/string_bench.
#ifndef TESTS_SUPPORT_STRING_BENCH_MOVIES_H_
#define TESTS_SUPPORT_STRING_BENCH_MOVIES_H_

#include <string>
#include <vector>

#include "tests/support/bench_movies.h"

namespace swftest {

struct StringBenchCase {
  std::string name;
  // What the movie traces at the end of its first frame.
  std::string trace;
  Bytes movie;
};

// Rounds of each loop (the scripts of the anchors use the same).
constexpr int kConcatRounds = 20000;      // s += "ab"
constexpr int kNumberTextRounds = 1000000; // t = "p" + i
constexpr int kSplitPieces = 1000;         // pieces of the text split and joined
constexpr int kSplitRounds = 1000;         // split(",") of that text
constexpr int kJoinRounds = 1000;          // join(",") of its pieces

// "empty", "concat", "number_text", "split", "join", "text_mb", "split_mb"
// and "join_mb", for SWF version 7 (or another).
std::vector<StringBenchCase> StringBenchCases(int version = 7, StringForm strings = StringForm::kPool);

}  // namespace swftest

#endif  // TESTS_SUPPORT_STRING_BENCH_MOVIES_H_
