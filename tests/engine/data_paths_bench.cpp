// The data paths of scripts at four doubling sizes, each over the whole
// life of its data: the player is made, the script builds the data, uses
// it (decode, parse, write, split, join, store, send, splice, ...), and the
// player is destroyed with the data in it; all of it is timed. Each size
// should take about twice the time of the one before: a path that grows
// faster walks its data once per element somewhere. The scripts
// (tests/support/data_path_movies) push their strings from a constant pool,
// as compilers write them (.../pool/n), and inline (.../inline/n).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/data_path_movies.h"
#include "tests/support/persistent_store.h"

namespace data_paths_bench {
namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::DataPathCase;
using swftest::DataPathRun;
using swftest::StringForm;

void BM_DataPath(benchmark::State& state, const DataPathCase& c, StringForm strings) {
  const int64_t n = state.range(0);
  const std::vector<DataPathRun> runs = c.runs(n);
  std::vector<std::vector<uint8_t>> movies;
  for (const DataPathRun& run : runs) {
    std::string error;
    movies.push_back(swftest::DataPathMovie(run, strings, &error));
    if (movies.back().empty()) {
      state.SkipWithError(("the script does not parse: " + error).c_str());
      return;
    }
  }
  for (auto _ : state) {
    PersistentStore store;
    store.limit = -2;  // no limit: the sizes are the case's to choose
    for (size_t r = 0; r < runs.size(); ++r) {
      DriverOptions options;
      options.movie_url = "http://www.example.com/movie.swf";
      options.persistent_store = &store;
      std::unique_ptr<EngineDriver> driver(new EngineDriver(options));
      if (!driver->ok() || !driver->Load(movies[r])) {
        state.SkipWithError("the movie did not load");
        return;
      }
      driver->Run(runs[r].steps);
      const std::vector<std::string> traces = driver->TakeTraces();
      if (!swftest::DataPathTraceMatches(runs[r].trace, traces) || !driver->host().errors.empty()) {
        state.SkipWithError((std::string(c.name) + " printed " +
                             (traces.empty() ? std::string("nothing") : traces.back()))
                                .c_str());
        return;
      }
      driver.reset();  // the teardown is part of the data's life
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

const bool kRegistered = [] {
  for (const DataPathCase& c : swftest::DataPathCases()) {
    for (StringForm strings : {StringForm::kPool, StringForm::kInline}) {
      const std::string name =
          std::string("BM_DataPath/") + c.name + "/" + swftest::StringsName(strings);
      benchmark::RegisterBenchmark(name.c_str(), BM_DataPath, c, strings)
          ->Arg(c.base)
          ->Arg(c.base * 2)
          ->Arg(c.base * 4)
          ->Arg(c.base * 8)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime();
    }
  }
  return true;
}();

}  // namespace
}  // namespace data_paths_bench
