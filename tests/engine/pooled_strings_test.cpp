// Code whose strings the writer pools (Actions::PoolStrings), read back
// through the engine's own reader: every action block starts with one
// ConstantPool holding each string it pushes, and every push of a string is
// a constant index into it. Played, it traces what the same code with its
// strings inline traces. The benchmark movies (tests/support/bench_movies,
// data_path_movies, string_bench_movies) play the same in both forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/script/action_records.h"
#include "player/script/swf_reader.h"
#include "tests/support/bench_movies.h"
#include "tests/support/data_path_movies.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/persistent_store.h"
#include "tests/support/script_text.h"
#include "tests/support/scripted_url_request.h"
#include "tests/support/string_bench_movies.h"
#include "tests/support/swf_builder.h"

namespace pooled_strings_test {
namespace {

using swftest::Actions;
using swftest::Bytes;
using swftest::StringForm;
using Lines = std::vector<std::string>;

constexpr int kTagEnd = 0;
constexpr int kTagDoAction = 12;
constexpr uint8_t kConstantPool = 0x88;
constexpr uint8_t kPush = 0x96;

// What a DoAction block pushes, as the engine reads it.
struct Block {
  bool starts_with_pool = false;
  int pools = 0;
  std::vector<std::string> pool;
  std::set<int> used;           // pool entries pushed
  int inline_strings = 0;       // type-0 pushes
  int wide_constants = 0;       // type-9 pushes
  int outside_pool = 0;         // constant indexes past the pool
  int corrupt = 0;              // records or entries the reader refused
  uint32_t largest_record = 0;  // of the ConstantPool
};

// The blocks of the movie's DoAction tags, walked record by record (the
// bodies of functions are records of their block too).
std::vector<Block> ReadBlocks(const Bytes& movie) {
  std::vector<Block> blocks;
  SwfReader r;
  r.AttachBuffer(nullptr, movie.data(), static_cast<int32_t>(movie.size()));
  r.Seek(8);
  IntRect frame;
  r.ReadRect(&frame);
  r.ByteAlign();
  r.ReadU16();  // rate
  r.ReadU16();  // frame count
  const auto size = static_cast<int32_t>(movie.size());
  for (int code = r.NextTag(size); code > kTagEnd; code = r.NextTag(size)) {
    const int32_t tag_end = r.tag_end();
    if (code == kTagDoAction) {
      Block b;
      bool first = true;
      while (r.Position() < tag_end && r.Ok()) {
        const uint8_t op = r.ReadU8();
        if (op == 0) break;
        int32_t end = r.Position();
        if (op >= 0x80) {
          const uint16_t length = r.ReadU16();
          end = r.Position() + length;
          if (end > tag_end) {
            ++b.corrupt;
            break;
          }
        }
        if (op == kConstantPool) {
          b.starts_with_pool = b.starts_with_pool || first;
          ++b.pools;
          b.largest_record = std::max<uint32_t>(b.largest_record, end - r.Position());
          const uint16_t count = r.ReadU16();
          b.pool.clear();
          for (int i = 0; i < count; ++i) b.pool.push_back(r.ReadStringInPlace());
        } else if (op == kPush) {
          int32_t p = r.Position();
          while (p < end) {
            PushEntry e;
            if (!ReadPushEntry(r.data(), &p, end, &e)) {
              ++b.corrupt;
              break;
            }
            if (e.type == kPushString) ++b.inline_strings;
            if (e.type == kPushConstant8 || e.type == kPushConstant16) {
              if (e.type == kPushConstant16) ++b.wide_constants;
              if (e.integer >= static_cast<int32_t>(b.pool.size())) ++b.outside_pool;
              b.used.insert(e.integer);
            }
          }
        }
        first = false;
        r.Seek(end);
      }
      blocks.push_back(b);
    }
    r.Seek(tag_end);
  }
  return blocks;
}

// The movie of the scripts, one DoAction frame each (the last stops), in
// the form asked for.
Bytes ScriptMovie(const std::vector<std::string>& frames, StringForm strings) {
  swftest::Movie movie(8);
  for (size_t i = 0; i < frames.size(); ++i) {
    Actions& a = swftest::UseStrings(movie.DoAction(), strings);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, frames[i], &error)) << error;
    if (i + 1 == frames.size()) a.Stop();
    movie.ShowFrame();
  }
  return movie.Finish();
}

// The traces of the movie's steps; no error may be reported.
Lines Play(const Bytes& movie, int steps) {
  enginetest::EngineDriver driver;
  EXPECT_TRUE(driver.Load(movie));
  driver.Run(steps);
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

// Every block of the movie pushes its strings from its one pool (a block
// without strings has none).
void ExpectPooled(const Bytes& movie) {
  int pools = 0;
  for (const Block& b : ReadBlocks(movie)) {
    EXPECT_EQ(b.starts_with_pool, !b.used.empty());
    EXPECT_LE(b.pools, 1);
    EXPECT_EQ(b.inline_strings, 0);
    EXPECT_EQ(b.outside_pool + b.corrupt, 0);
    pools += b.pools;
  }
  EXPECT_GT(pools, 0);
}

std::string Texts(int n, const std::string& prefix) {
  std::string out = "t = \"\";";
  for (int i = 0; i < n; ++i) out += "t = t + \"" + prefix + std::to_string(i) + "\";";
  return out + "trace(t.length);";
}

struct PoolCase {
  const char* label;
  std::vector<std::string> frames;
  int steps;
  // Strings that cannot fit the pool's record are pushed inline.
  bool some_inline;
  bool wide;  // more than 256 entries: type-9 pushes
  Lines traces;
};

TEST(PooledStrings, EveryBlockPushesItsStringsFromOnePoolAndTracesAsInline) {
  std::string long_text(1000, 'x');
  std::string many_long = "n = 0;";
  for (int i = 0; i < 80; ++i) {
    many_long += "n = n + \"" + long_text + std::to_string(i) + "\".length;";
  }
  many_long += "trace(n);";
  const std::vector<PoolCase> cases = {
      {"names, members, calls, functions and for-in",
       {"o = {a: 1, b: \"two\"}; o.c = o.a + 1; trace(o.b + o.c);"
        "f = function (p, q) { var r = p + q; return \"f\" + r; }; trace(f(1, 2));"
        "g = function (x) { return x.a + this.k; }; o.k = 5; o.g = g; trace(o.g(o));"
        "s = 0; for (k in o) { if (typeof o[k] == \"number\") s = s + o[k]; } trace(s);"
        "a = new Array(); a.push(\"z\", \"y\"); a.sort(); trace(a.join(\",\"));",
        "trace(\"frame two \" + o.b); delete o.b; trace(o.b);"},
       2,
       false,
       false,
       {"two2", "f3", "6", "8", "y,z", "frame two two", "undefined"}},
      {"more than 256 strings", {Texts(300, "w")}, 1, false, true, {"1090"}},
      {"a pool record filled up", {many_long}, 1, true, false, {"80150"}},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes pooled = ScriptMovie(c.frames, StringForm::kPool);
    const Bytes plain = ScriptMovie(c.frames, StringForm::kInline);
    const std::vector<Block> blocks = ReadBlocks(pooled);
    ASSERT_EQ(blocks.size(), c.frames.size());
    for (const Block& b : blocks) {
      EXPECT_TRUE(b.starts_with_pool);
      EXPECT_EQ(b.pools, 1);
      EXPECT_EQ(b.corrupt, 0);
      EXPECT_EQ(b.outside_pool, 0);
      EXPECT_LE(b.largest_record, 0xFFFFu);
      // Every entry is pushed, and no entry twice.
      EXPECT_EQ(b.used.size(), b.pool.size());
      EXPECT_EQ(std::set<std::string>(b.pool.begin(), b.pool.end()).size(), b.pool.size());
      EXPECT_EQ(b.inline_strings > 0, c.some_inline);
      EXPECT_EQ(b.wide_constants > 0, c.wide);
    }
    for (const Block& b : ReadBlocks(plain)) {
      EXPECT_EQ(b.pools, 0);
      EXPECT_GT(b.inline_strings, 0);
    }
    EXPECT_EQ(Play(pooled, c.steps), c.traces);
    EXPECT_EQ(Play(plain, c.steps), c.traces);
  }
}

// What a benchmark movie leaves: its traces and the level's clips with
// their path and _x.
Lines Outcome(enginetest::EngineDriver* driver) {
  constexpr int kX = 0;
  constexpr int kTarget = 11;
  Lines out = driver->TakeTraces();
  CorePlayer* player = driver->player();
  const CharacterInstance* level = player->level_zero()->own_instance;
  for (CharacterInstance* c = level ? level->first_child : nullptr; c; c = c->next_sibling) {
    std::string line = "clip";
    for (int property : {kTarget, kX}) {
      char* text = c->timeline ? player->GetClipPropertyText(c->timeline, property) : nullptr;
      line += std::string(" ") + (text ? text : "?");
      if (text) player->ScriptAllocator()->Free(text);
    }
    out.push_back(line);
  }
  if (!driver->host().errors.empty()) out.push_back("error");
  return out;
}

struct BenchCase {
  std::string label;
  Bytes (*movie)(StringForm);
  int steps;
  Lines expected_start;  // the first lines of the pooled form's outcome
};

TEST(PooledStrings, BenchmarkMoviesPlayTheSameInBothForms) {
  const std::vector<BenchCase> cases = {
      {"calls", [](StringForm s) { return swftest::CallingMovie(100, s); }, 2, {"100", "100"}},
      {"clip properties", [](StringForm s) { return swftest::MovingClipMovie(50, s); }, 2,
       {"clip /a 100"}},
      {"attachMovie", [](StringForm s) { return swftest::ClipCallsMovie(20, true, s); }, 1,
       {"clip /a 0", "clip /c0 0", "clip /c1 0"}},
      {"duplicateMovieClip", [](StringForm s) { return swftest::ClipCallsMovie(20, false, s); }, 1,
       {"clip /a 0", "clip /c0 0", "clip /c1 0"}},
  };
  for (const BenchCase& c : cases) {
    SCOPED_TRACE(c.label);
    Lines outcome[2];
    ExpectPooled(c.movie(StringForm::kPool));
    for (StringForm s : {StringForm::kPool, StringForm::kInline}) {
      enginetest::EngineDriver driver;
      ASSERT_TRUE(driver.Load(c.movie(s)));
      driver.Run(c.steps);
      outcome[s == StringForm::kPool ? 0 : 1] = Outcome(&driver);
    }
    ASSERT_GE(outcome[0].size(), c.expected_start.size());
    EXPECT_EQ(Lines(outcome[0].begin(), outcome[0].begin() + c.expected_start.size()),
              c.expected_start);
    EXPECT_EQ(outcome[0], outcome[1]);
  }
  // The clip-making movies made their 20 clips beside "a".
  enginetest::EngineDriver driver;
  ASSERT_TRUE(driver.Load(swftest::ClipCallsMovie(20, true, StringForm::kPool)));
  driver.Run(1);
  EXPECT_EQ(Outcome(&driver).size(), 21u);
}

TEST(PooledStrings, LoadVarsMovieTracesTheLoadInBothForms) {
  for (StringForm s : {StringForm::kPool, StringForm::kInline}) {
    SCOPED_TRACE(swftest::StringsName(s));
    if (s == StringForm::kPool) ExpectPooled(swftest::LoadVarsMovie(s));
    enginetest::EngineDriver driver;
    ASSERT_TRUE(driver.Load(swftest::LoadVarsMovie(s)));
    driver.Step();
    driver.TakeTraces();
    ScriptedURLRequest* request = driver.LoadIntoObject("http://127.0.0.1/data.txt", "lv");
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(request->SendHeaders({{"Content-Type", "text/plain"}}, 0));
    ASSERT_TRUE(request->SendData("v=abcdef"));
    request->SendClose();
    driver.Step();
    EXPECT_EQ(driver.TakeTraces(), Lines{"loaded 6"});
  }
}

TEST(PooledStrings, DataPathScriptsTraceTheSameInBothForms) {
  constexpr int64_t kElements = 64;
  for (const swftest::DataPathCase& c : swftest::DataPathCases()) {
    SCOPED_TRACE(c.name);
    Lines outcome[2];
    for (StringForm s : {StringForm::kPool, StringForm::kInline}) {
      PersistentStore store;
      store.limit = -2;
      for (const swftest::DataPathRun& run : c.runs(kElements)) {
        std::string error;
        const Bytes movie = swftest::DataPathMovie(run, s, &error);
        ASSERT_FALSE(movie.empty()) << error;
        if (s == StringForm::kPool) ExpectPooled(movie);
        enginetest::DriverOptions options;
        options.movie_url = "http://www.example.com/movie.swf";
        options.persistent_store = &store;
        enginetest::EngineDriver driver(options);
        ASSERT_TRUE(driver.ok() && driver.Load(movie));
        driver.Run(run.steps);
        const Lines traces = driver.TakeTraces();
        EXPECT_TRUE(swftest::DataPathTraceMatches(run.trace, traces));
        EXPECT_TRUE(driver.host().errors.empty());
        Lines& out = outcome[s == StringForm::kPool ? 0 : 1];
        out.insert(out.end(), traces.begin(), traces.end());
      }
    }
    EXPECT_EQ(outcome[0], outcome[1]);
  }
}

TEST(PooledStrings, StringLoopsTraceTheSameInBothForms) {
  const std::set<std::string> kQuick = {"empty", "concat", "join", "text_mb"};
  const std::vector<swftest::StringBenchCase> pooled = swftest::StringBenchCases(7, StringForm::kPool);
  const std::vector<swftest::StringBenchCase> plain = swftest::StringBenchCases(7, StringForm::kInline);
  ASSERT_EQ(pooled.size(), plain.size());
  for (size_t i = 0; i < pooled.size(); ++i) {
    // The others' rounds (a million, or a megabyte split) are the
    // benchmark's, not the test's; these run the same actions.
    if (!kQuick.count(pooled[i].name)) continue;
    SCOPED_TRACE(pooled[i].name);
    ExpectPooled(pooled[i].movie);
    EXPECT_EQ(Play(pooled[i].movie, 1), Lines{pooled[i].trace});
    EXPECT_EQ(Play(plain[i].movie, 1), Lines{plain[i].trace});
  }
}

}  // namespace
}  // namespace pooled_strings_test
