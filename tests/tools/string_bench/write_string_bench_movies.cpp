// write_string_bench_movies <folder>: writes the string benchmark movies
// (tests/support/string_bench_movies) as <name>.swf, and the line each
// traces as <name>.trace, for run-string-bench to play.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/string_bench_movies.h"
#include "tests/support/swf_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_string_bench_movies <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const swftest::StringBenchCase& c : swftest::StringBenchCases()) {
    std::ofstream trace(dir + "/" + c.name + ".trace");
    trace << c.trace << "\n";
    if (!trace || !swftest::WriteFile(dir + "/" + c.name + ".swf", c.movie)) {
      std::fprintf(stderr, "write_string_bench_movies: cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
