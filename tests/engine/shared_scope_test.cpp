// A child movie's variable lookups when its scope holds objects another
// movie's context made: a local file loaded by a local-file master shares
// its site's _global and reaches the master's timeline, every round; a
// movie of another site reaches neither, however often it looks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::Actions;
using swftest::Reg;
using Traces = std::vector<std::string>;

constexpr char kMasterUrl[] = "file:///sd/master.swf";

// The master's site global and timeline variable and the child loaded into
// _level1, then in each frame its variable traced.
std::vector<uint8_t> Master(const std::string& child_url) {
  const std::string opening =
      "_global.g = \"site\";\nsecret = \"m\";\nloadMovieNum(\"" + child_url + "\", 1);\n";
  return swftest::ScriptMovie::Looping({opening, "trace(\"master \" + secret);\n"}, 7).Finish();
}

// The child: a loop over its own variables, then three rounds that read
// the site's global, look up and store a name inside with (_level0), and
// read the master's variable by its path; then a store into the master's
// timeline through tellTarget, and one of its own.
std::vector<uint8_t> Child() {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("s", 0).SetVariable();
  a.CountedLoop(1, 100, [](Actions& b) { b.Push("s", "s").GetVariable().Push(Reg{1}).Add2().SetVariable(); });
  a.Push("s").GetVariable().Trace();
  a.CountedLoop(1, 3, [](Actions& b) {
    b.Push("g").GetVariable().Trace();
    b.Push("_level0").GetVariable().With([](Actions& w) {
      w.Push("secret").GetVariable().Trace();
      w.Push("secret", "child").Push(Reg{1}).Add2().SetVariable();
    });
    b.Push("_level0").GetVariable().Push("secret").GetMember().Trace();
  });
  a.SetTarget("_level0");
  a.Push("secret", "pwned").SetVariable();
  a.SetTarget("");
  a.Push("t", "own").SetVariable();
  a.Push("_global").GetVariable().Push("t").GetMember().Trace();
  a.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

struct ChildRun {
  Traces child;   // the child's trace lines
  Traces master;  // the master's, one a frame from its second on
  std::string log;
};

ChildRun PlayChild(const std::string& child_url, const std::string& master_url = kMasterUrl) {
  DriverOptions options;
  options.movie_url = master_url;
  options.log_mask = 1 | 2;
  EngineDriver driver(options);
  EXPECT_TRUE(driver.ok());
  EXPECT_TRUE(driver.Load(Master(child_url)));
  const std::map<std::string, std::vector<uint8_t>> bodies = {
      {child_url, Child()}};
  ChildRun run;
  for (int step = 0; step < 6; ++step) {
    driver.Step();
    driver.ServeStreams(bodies);
    run.log += driver.TakeLog();
  }
  for (const std::string& line : swftest::TraceLines(run.log)) {
    (line.compare(0, 7, "master ") == 0 ? run.master : run.child).push_back(line);
  }
  EXPECT_TRUE(driver.host().errors.empty());
  return run;
}

// The local child's lookups pass through the master's _global and timeline
// as its own: each round reads and writes them.
TEST(SharedScope, ALocalChildUsesItsSitesGlobalAndTheMastersTimelineEveryRound) {
  const ChildRun run = PlayChild("file:///sd/child.swf");
  EXPECT_EQ(run.child, (Traces{"4950", "site", "m", "child0", "site", "child0", "child1", "site", "child1",
                               "child2", "undefined"}));
  ASSERT_GE(run.master.size(), 2u);
  EXPECT_EQ(run.master.front(), "master m");
  EXPECT_EQ(run.master.back(), "master pwned") << "the child's store through tellTarget";
  EXPECT_EQ(run.log.find("Security sandbox"), std::string::npos) << run.log;
}

// So does a remote child of its remote master's site, whose context shares
// the master's domains rather than being local-trusted.
TEST(SharedScope, ARemoteChildOfItsMastersSiteUsesItsGlobalAndTimelineEveryRound) {
  const ChildRun run = PlayChild("http://a.example/child.swf", "http://a.example/master.swf");
  EXPECT_EQ(run.child, (Traces{"4950", "site", "m", "child0", "site", "child0", "child1", "site", "child1",
                               "child2", "undefined"}));
  ASSERT_GE(run.master.size(), 2u);
  EXPECT_EQ(run.master.front(), "master m");
  EXPECT_EQ(run.master.back(), "master pwned") << "the child's store through tellTarget";
  EXPECT_EQ(run.log.find("Security sandbox"), std::string::npos) << run.log;
}

// A child of another site has its own _global, and its with-scope over the
// master's timeline is refused in every round, with the sandbox line.
TEST(SharedScope, AChildOfAnotherSiteIsRefusedTheMastersScopeEveryRound) {
  const ChildRun run = PlayChild("http://b.example/child.swf");
  // Refused the master's timeline, the store inside with goes to the
  // child's own, where the next round reads it.
  EXPECT_EQ(run.child, (Traces{"4950", "undefined", "undefined", "undefined", "undefined", "child0",
                               "undefined", "undefined", "child1", "undefined", "undefined"}));
  ASSERT_GE(run.master.size(), 2u);
  for (const std::string& line : run.master) {
    EXPECT_EQ(line, "master m") << "the child's store through tellTarget";
  }
  EXPECT_NE(run.log.find("Security sandbox: http://b.example/child.swf may not access file:///sd/master.swf"),
            std::string::npos)
      << run.log;
}

}  // namespace
