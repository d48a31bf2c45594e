// The data paths of scripts at four doubling sizes, each over the whole
// life of its data: the player is made, the script builds the data, uses
// it (decode, parse, write, split, join, store, send, splice, ...), and the
// player is destroyed with the data in it; all of it is timed. Each size
// should take about twice the time of the one before: a path that grows
// faster walks its data once per element somewhere.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/persistent_store.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace data_paths_bench {
namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;

// One player's run: the scripts of its frames (the last stops), the steps
// it plays, and the last trace line it must print.
struct Run {
  std::vector<std::string> frames;
  int steps = 1;
  std::string trace;
};

struct DataCase {
  const char* name;
  int64_t base;  // elements at the smallest size
  // The runs, in order, over one store, for n elements.
  std::function<std::vector<Run>(int64_t n)> runs;
};

std::vector<uint8_t> MovieOf(const Run& run, std::string* error) {
  swftest::Movie movie(8);
  for (size_t i = 0; i < run.frames.size(); ++i) {
    swftest::Actions& a = movie.DoAction();
    if (!swftest::WriteScript(&a, run.frames[i], error)) return {};
    if (i + 1 == run.frames.size()) a.Stop();
    movie.ShowFrame();
  }
  movie.ShowFrame();
  return movie.Finish();
}

// A loop of the script: body run for i = 0 .. n-1.
std::string Loop(int64_t n, const std::string& body) {
  return "i = 0; while (i < " + std::to_string(n) + ") { " + body + " i = i + 1; }";
}

// s = the n pieces given by the expression (of i) joined by the separator:
// built in an array, as a script builds a long text in steps.
std::string Build(int64_t n, const std::string& piece, const std::string& separator) {
  return "p = [];" + Loop(n, "p[i] = " + piece + ";") + "s = p.join(\"" + separator + "\"); p = null;";
}

const std::vector<DataCase>& Cases() {
  static const std::vector<DataCase> cases = {
      {"LoadVarsDecode", 16384,
       [](int64_t n) {
         return std::vector<Run>{
             {{Build(n, "\"n\" + i + \"=v%20\" + i", "&") +
               "lv = new LoadVars(); lv.decode(s); trace(lv[\"n\" + (i - 1)]);"},
              1,
              "v " + std::to_string(n - 1)}};
       }},
      {"XmlParseWrite", 8192,
       [](int64_t n) {
         return std::vector<Run>{
             {{Build(n, "\"<i a='\" + i + \"'><b>t &amp; \" + i + \"</b></i>\"", "") +
               "x = new XML(\"<r>\" + s + \"</r>\"); w = x.toString();"
               "trace(x.firstChild.childNodes.length + \" \" + w.length);"},
              1,
              ""}};
       }},
      {"Split", 32768,
       [](int64_t n) {
         return std::vector<Run>{
             {{Build(n, "\"p\" + i", ",") + "s = s + \",\";" +
               "a = s.split(\",\"); trace(a.length + \" \" + a[i - 1]);"},
              1,
              std::to_string(n + 1) + " p" + std::to_string(n - 1)}};
       }},
      {"Join", 32768,
       [](int64_t n) {
         return std::vector<Run>{
             {{"a = [];" + Loop(n, "a[i] = \"p\" + i;") +
               "s = a.join(\",\"); trace(s.length);"},
              1,
              ""}};
       }},
      {"SharedObjectSaveLoad", 4096,
       [](int64_t n) {
         return std::vector<Run>{
             {{"so = SharedObject.getLocal(\"big\");", "",
               "a = [];" + Loop(n, "a[i] = {k: i, v: \"text \" + i};") +
                   "so.data.a = a; trace(so.flush() == false);"},
              4,
              "false"},
             {{"so = SharedObject.getLocal(\"big\");", "",
               "a = so.data.a; trace(a.length + \" \" + a[" + std::to_string(n - 1) + "].v);"},
              4,
              std::to_string(n) + " text " + std::to_string(n - 1)}};
       }},
      {"LocalConnectionMessage", 320,
       [](int64_t n) {
         return std::vector<Run>{
             {{"rx = new LocalConnection();"
               "rx.m = function (a) { trace(a.length + \" \" + a[a.length - 1]); };"
               "rx.connect(\"big\"); out = new LocalConnection(); a = [];" +
                   Loop(n, "a[i] = \"p\" + i;") + "out.send(\"big\", \"m\", a);",
               "", ""},
              5,
              std::to_string(n) + " p" + std::to_string(n - 1)}};
       }},
      {"ArraySplice", 32768,
       [](int64_t n) {
         return std::vector<Run>{
             {{"a = [];" + Loop(n, "a[i] = i;") +
               "r = a.splice(i / 4, i / 2, \"x\", \"y\"); trace(a.length + \" \" + r.length);"},
              1,
              std::to_string(n - n / 2 + 2) + " " + std::to_string(n / 2)}};
       }},
      {"ArrayConcat", 32768,
       [](int64_t n) {
         return std::vector<Run>{
             {{"a = [];" + Loop(n, "a[i] = i;") +
               "b = a.concat(a, [1, 2], a); trace(b.length);"},
              1,
              std::to_string(3 * n + 2)}};
       }},
      {"ArraySortOn", 8192,
       [](int64_t n) {
         return std::vector<Run>{
             {{"a = [];" + Loop(n, "a[i] = {k: (i * 7919) % " + std::to_string(n) + ", s: \"t\" + i};") +
               "a.sortOn(\"k\", 16); b = a.sortOn(\"s\"); trace(a[0].k + \" \" + a.length);"},
              1,
              "0 " + std::to_string(n)}};
       }},
      {"HtmlText", 2048,
       [](int64_t n) {
         return std::vector<Run>{
             {{Build(n, "\"<p>line \" + i + \" <b>bold</b> <i>it</i></p>\"", "") +
               "t = _root.createTextField(\"t\", 5, 10, 10, 200, 120); t.html = true;"
               "t.htmlText = s; h = t.htmlText; trace(t.text.length + \" \" + h.length);"},
              1,
              ""}};
       }},
      {"ReplaceText", 2048,
       [](int64_t n) {
         return std::vector<Run>{
             {{Build(n, "\"word \" + i", " ") +
               "t = _root.createTextField(\"t\", 5, 10, 10, 200, 120); t.text = s;"
               "t.replaceText(10, t.text.length - 10, s); trace(t.text.length);"},
              1,
              ""}};
       }},
  };
  return cases;
}

// Only the last line is checked where the case leaves its trace empty but
// for its length being printed.
bool Matches(const std::string& expected, const std::vector<std::string>& traces) {
  if (traces.empty()) return false;
  if (expected.empty()) return traces.back() != "undefined" && traces.back() != "0";
  return traces.back() == expected;
}

void BM_DataPath(benchmark::State& state, const DataCase& c) {
  const int64_t n = state.range(0);
  const std::vector<Run> runs = c.runs(n);
  std::vector<std::vector<uint8_t>> movies;
  for (const Run& run : runs) {
    std::string error;
    movies.push_back(MovieOf(run, &error));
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
      if (!Matches(runs[r].trace, traces) || !driver->host().errors.empty()) {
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
  for (const DataCase& c : Cases()) {
    benchmark::RegisterBenchmark((std::string("BM_DataPath/") + c.name).c_str(), BM_DataPath, c)
        ->Arg(c.base)
        ->Arg(c.base * 2)
        ->Arg(c.base * 4)
        ->Arg(c.base * 8)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
  }
  return true;
}();

}  // namespace
}  // namespace data_paths_bench
