// The data-path scripts of tests/engine/data_paths_bench.cpp, each a
// player's runs over n elements: the script builds the data, uses it
// (decode, parse, write, split, join, store, send, splice, ...) and traces
// a line. Shared with the test that plays them with their strings from a
// constant pool and inline.
#ifndef TESTS_SUPPORT_DATA_PATH_MOVIES_H_
#define TESTS_SUPPORT_DATA_PATH_MOVIES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bench_movies.h"

namespace swftest {

// One player's run: the scripts of its frames (the last stops), the steps
// it plays, and the last trace line it must print.
struct DataPathRun {
  std::vector<std::string> frames;
  int steps = 1;
  std::string trace;
};

struct DataPathCase {
  const char* name;
  int64_t base;  // elements at the smallest size
  // The runs, in order, over one store, for n elements.
  std::function<std::vector<DataPathRun>(int64_t n)> runs;
};

const std::vector<DataPathCase>& DataPathCases();

// The movie of a run; empty (with the reason in *error) when a script does
// not parse.
Bytes DataPathMovie(const DataPathRun& run, StringForm strings, std::string* error);

// Whether the traces end with the run's line (or, where the case leaves its
// line empty, with a length other than 0).
bool DataPathTraceMatches(const std::string& expected, const std::vector<std::string>& traces);

}  // namespace swftest

#endif  // TESTS_SUPPORT_DATA_PATH_MOVIES_H_
