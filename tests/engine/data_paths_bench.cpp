// The data paths of scripts at four doubling sizes, each over the whole
// life of its data: the player is made, the script builds the data, uses
// it (decode, parse, write, split, join, store, send, splice, ...), and the
// player is destroyed with the data in it; all of it is timed. Each size
// should take about twice the time of the one before: a path that grows
// faster walks its data once per element somewhere. The scripts
// (tests/support/data_path_movies) push their strings from a constant pool,
// as compilers write them (.../pool/n), and inline (.../inline/n).
//
// "faults" is the minor page faults per timed iteration. A size whose
// iterations run in memory the C library kept from earlier ones shows few;
// one whose first iteration is also the timed one pays for touching fresh
// pages, which on a virtual machine can cost more than the work itself.
// Compare sizes by the fastest of several repetitions, or by instructions.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

// Minor page faults of the process so far: fresh memory touched for the
// first time, which costs far more than instructions on some machines.
double PageFaults() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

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
  const double faults_before = PageFaults();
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
  // Per iteration, as the times are.
  state.counters["faults"] = benchmark::Counter((PageFaults() - faults_before) /
                                                static_cast<double>(state.iterations()));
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
