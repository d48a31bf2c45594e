// A ScriptLimits tag sets the player's limits only in level 0's own movie; a
// loaded movie's bounds its own code, and lowers the player's for it at
// most, end to end in the engine driver on its test clock: the host's own
// movie (the master, http://a.example/) loads a child into _level1, of
// another site (http://b.example/) or of its own (trusted as the master).
// - A child's depth 1: its own call stops its script alone with one line,
//   whatever its trust; the master's 5-deep calls run whole, before and
//   after, and no error reaches the host.
// - A child's time-out of 1 s: a run of its code stops after 1 s of its own
//   time (its waits aside left out), where the same child without the tag
//   finishes its 2.5 s; the master's 1.5-s frame script runs whole.
// - At most: a child's depth 200 under the master's 8 stops at 8, and its
//   time-out of 10 s under the master's 1 s stops at 1 s.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/platform_player.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/trace_lines.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scriptlimits {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

constexpr char kMasterUrl[] = "http://a.example/master.swf";
constexpr char kWebChildUrl[] = "http://b.example/child.swf";
constexpr char kOwnChildUrl[] = "http://a.example/child.swf";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string DepthLine(const std::string& url) {
  return "PlatformPlayer::ReportError() - the script of " + url +
         " called deeper than its movie's ScriptLimits tag allows: the script stops for good, the player plays on";
}

std::string TimeOutLine(const std::string& url) {
  return "PlatformPlayer::ReportError() - the script of " + url +
         " ran longer than its movie's ScriptLimits tag allows: the script stops for good, the player plays on";
}

// A driver whose host's movie is the master, with error lines in its log;
// each Date the scripts make moves the clock on by 1 ms.
std::unique_ptr<EngineDriver> MakeDriver() {
  DriverOptions options;
  options.movie_url = kMasterUrl;
  options.log_mask = 1;
  auto driver = std::make_unique<EngineDriver>(options);
  EngineDriver* d = driver.get();
  driver->system_host().on_call = [d](const std::string& name, ZQ_Object*) {
    if (name == "GetCurrentTime") d->AdvanceClock(1);
  };
  return driver;
}

// The master: lets the child's site in and loads the child; once the child
// said it is up, each frame it makes a 5-deep call and traces its depth,
// and the frame after, it runs a 1.5-s script. Each frame traces "master
// frame".
std::vector<uint8_t> Master(const std::string& child_url, int depth = -1, int seconds = -1) {
  swftest::ScriptMovie movie = swftest::ScriptMovie::Frames(
      {"System.security.allowDomain(\"b.example\");\n"
       "down = function (d) { if (d < 5) { return down(d + 1); } return d; };\n"
       "phase = 0;\n"
       "onEnterFrame = function () {\n"
       "  trace(\"master frame\");\n"
       "  if (childUp) { trace(\"master depth \" + down(1)); phase = phase + 1; }\n"
       "  if (phase == 2) {\n"
       "    t0 = getTimer();\n"
       "    while (getTimer() - t0 < 1500) { d = new Date(); }\n"
       "    trace(\"master long script done\");\n"
       "  }\n"
       "};\n"
       "loadMovieNum(\"" +
       child_url + "\", 1);\n"});
  movie.End(swftest::ScriptMovie::Ending::kNone);
  if (depth >= 0) movie.Limits(static_cast<uint16_t>(depth), static_cast<uint16_t>(seconds));
  return movie.Finish();
}

// Steps with the child served; the log of them all.
std::string StepAll(EngineDriver* driver, const std::string& child_url, const std::vector<uint8_t>& child, int steps) {
  std::string log;
  for (int step = 0; step < steps; ++step) {
    driver->ServeStreams({{child_url, child}});
    driver->Step();
    log += driver->TakeLog();
  }
  return log;
}

TEST(ScriptLimits, AChildsDepthStopsItsOwnCallAloneAndTheMastersDeepCallsRunWhole) {
  for (const char* child_url : {kWebChildUrl, kOwnChildUrl}) {
    SCOPED_TRACE(child_url);
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(child_url)));
    // Its tag: depth 1, 1 s; its first call goes past the depth.
    const std::vector<uint8_t> child =
        swftest::ScriptMovie::Frames({"_level0.childUp = true;\ntrace(\"child start\");\n"
                                      "f = function (x) { return x; };\n"
                                      "trace(\"child after \" + f(1));\n",
                                      "trace(\"child frame 2\");\n"})
            .Limits(1, 1)
            .Finish();
    const std::string log = StepAll(driver.get(), child_url, child, 12);
    const Strings traces = swftest::TraceLines(log);
    EXPECT_EQ(Count(log, "child start"), 1u) << log;
    EXPECT_EQ(Count(log, DepthLine(child_url)), 1u) << log;
    EXPECT_EQ(Count(log, "child after"), 0u) << log;
    EXPECT_EQ(Count(log, "child frame 2"), 0u) << log;
    // The master's calls, and its long script, whole in every frame after.
    EXPECT_GE(Count(log, "master depth 5"), 5u) << log;
    EXPECT_EQ(Count(log, "master long script done"), 1u) << log;
    EXPECT_GE(Count(log.substr(log.find(DepthLine(child_url))), "master frame"), 8u) << log;
    EXPECT_EQ(Count(log, "stack overflow"), 0u) << log;
    EXPECT_TRUE(driver->host().errors.empty());
    EXPECT_FALSE(driver->player()->IsHalted());
    // The player's limit is level 0's.
    EXPECT_EQ(driver->player()->maxRecursion, ScriptMachine::kDefaultMaxRecursion);
  }
}

// The child's frame script loops 2.5 s of its own time (2,500 Dates of 1
// ms), waiting aside between frames: with its time-out of 1 s it stops after 1 s, without a
// tag it finishes; the master's 1.5-s script runs whole beside it. A child
// of the master's site, trusted as the master and so never set aside, is
// held to its tag as well.
TEST(ScriptLimits, AChildsTimeOutStopsARunOfItsOwnCodeAlone) {
  struct Case {
    const char* name;
    const char* url;
    bool tag;
    bool stopped;
  };
  const Case cases[] = {{"time-out of 1 s", kWebChildUrl, true, true},
                        {"time-out of 1 s, of the master's site", kOwnChildUrl, true, true},
                        {"no tag", kWebChildUrl, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(c.url)));
    swftest::ScriptMovie movie = swftest::ScriptMovie::Frames(
        {"_level0.childUp = true;\ntrace(\"child start\");\n"
         "n = 0;\n"
         "while (n < 2500) {\n"
         "  d = new Date();\n  n = n + 1;\n  if (n % 100 == 0) { trace(\"child n \" + n); }\n"
         "}\n"
         "trace(\"child loop end\");\n"});
    if (c.tag) movie.Limits(256, 1);
    const std::vector<uint8_t> child = movie.Finish();
    const std::string log = StepAll(driver.get(), c.url, child, 60);
    EXPECT_EQ(Count(log, "child start"), 1u) << log;
    EXPECT_EQ(Count(log, "master long script done"), 1u) << log;
    EXPECT_GE(Count(log, "master depth 5"), 10u) << log;
    EXPECT_TRUE(driver->host().errors.empty());
    if (!c.stopped) {
      EXPECT_EQ(Count(log, "child loop end"), 1u) << log;
      EXPECT_EQ(Count(log, "stops for good"), 0u) << log;
      continue;
    }
    EXPECT_EQ(Count(log, "child loop end"), 0u) << log;
    ASSERT_EQ(Count(log, TimeOutLine(c.url)), 1u) << log;
    // Stopped after its own 1 s: the Dates it made (1 ms each) by then,
    // one check's actions past it at most.
    int made = 0;
    for (const std::string& t : swftest::TraceLines(log)) {
      if (t.compare(0, 8, "child n ") == 0) made = std::atoi(t.c_str() + 8);
    }
    std::printf("the child made %d Dates (in hundreds) before its stop\n", made);
    EXPECT_GE(made, 900);
    EXPECT_LE(made, 1000);
  }
}

// The tag lowers what the player allows at most: a child that asks for
// more than level 0's movie gives is held to level 0's.
TEST(ScriptLimits, AChildsTagNeverRaisesTheMastersLimits) {
  {
    SCOPED_TRACE("depth 200 under the master's 8");
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(kWebChildUrl, 8, 15)));
    const std::vector<uint8_t> child =
        swftest::ScriptMovie::Frames({"_level0.childUp = true;\n"
                                      "r = function (d) { trace(\"child depth \" + d); return r(d + 1); };\n"
                                      "r(1);\n"})
            .Limits(200, 15)
            .Finish();
    const std::string log = StepAll(driver.get(), kWebChildUrl, child, 8);
    EXPECT_EQ(driver->player()->maxRecursion, 8);
    EXPECT_EQ(Count(log, "stack overflow in the script of " + std::string(kWebChildUrl)), 1u) << log;
    EXPECT_EQ(Count(log, "child depth 8"), 0u) << log;
    EXPECT_EQ(Count(log, "child depth 7"), 1u) << log;
    EXPECT_GE(Count(log, "master depth 5"), 3u) << log;
    EXPECT_TRUE(driver->host().errors.empty());
  }
  {
    SCOPED_TRACE("a time-out of 10 s under the master's 1 s");
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(kWebChildUrl, 256, 1)));
    const std::vector<uint8_t> child =
        swftest::ScriptMovie::Frames({"_level0.childUp = true;\n"
                                      "n = 0;\nwhile (n < 2500) { d = new Date(); n = n + 1; }\n"
                                      "trace(\"child loop end\");\n"})
            .Limits(256, 10)
            .Finish();
    const std::string log = StepAll(driver.get(), kWebChildUrl, child, 60);
    EXPECT_EQ(Count(log, TimeOutLine(kWebChildUrl)), 1u) << log;
    EXPECT_EQ(Count(log, "child loop end"), 0u) << log;
    // The master's own code is the device's: its 1.5-s script runs whole.
    EXPECT_EQ(Count(log, "master long script done"), 1u) << log;
    EXPECT_TRUE(driver->host().errors.empty());
  }
}

}  // namespace scriptlimits
