// Script time is one ledger per site across every way a movie's code runs,
// end to end in the engine driver on its test clock: the host's own movie
// (the master, http://a.example/, 12 frames a second unless a case says
// otherwise) counts its frames and loads children of other sites.
// - Every run the player starts for a child (its frame, a timeout, an
//   interval, an onEnterFrame, a LocalConnection method, LoadVars.onData, a
//   MovieClipLoader listener, a registered class's constructor) waits
//   aside past the share, and an endless loop there is stopped at the
//   site's allowance: the master runs in every frame meanwhile.
// - 30 clips that busy-wait in their onEnterFrame, and 8 copies of a loop
//   under URLs that differ by a query, are one site's account.
// - A stack overflow or a loop that cannot wait aside in a grandchild of
//   the child's site (a sort's comparator, toString in a conversion, a
//   join) stops the grandchild alone, with one line naming it.
// - The stop is the movie's: the URL loaded again runs.
// - Finite work of siblings of other sites finishes, whatever their
//   number.
// - While a child's run waits aside its callbacks wait behind it, in their
//   order; a call the master makes into it runs at once.
// - The share is what the master's interval leaves after its own work, a
//   quarter of the interval at least.
// The clock moves one frame interval a step, and 1 ms inside each Date the
// scripts make (the host's GetCurrentTime), so the loops spend test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/player_controls.h"
#include "player/script/script_time_ledger.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scripttime {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;
using Bodies = std::map<std::string, std::vector<uint8_t>>;

constexpr char kMasterUrl[] = "http://a.example/master.swf";
constexpr char kChildUrl[] = "http://b.example/child.swf";
constexpr char kSpin[] = "while (true) { d = new Date(); }\n";

std::string StuckLine(const std::string& url) {
  return "PlatformPlayer::ReportError() - the script of " + url +
         " is stuck: it ran past its share of the frames for 5000 ms, it stops for good, the player plays on";
}
std::string UnyieldingLine(const std::string& url) {
  return "PlatformPlayer::ReportError() - the script of " + url +
         " is stuck: it ran 1000 ms where it could not wait aside, it stops for good, the player plays on";
}
std::string OverflowLine(const std::string& url) {
  return "PlatformPlayer::ReportError() - stack overflow in the script of " + url +
         ": the script stops for good, the player plays on";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool Has(const Strings& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

int CountPrefix(const Strings& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

std::vector<uint8_t> Script(const std::string& text, double fps = 12) {
  return swftest::ScriptMovie(text).Rate(fps).Finish();
}

// A driver whose host's movie is the master (error and warning lines in
// its log); each Date the scripts make moves the clock on by 1 ms.
std::unique_ptr<EngineDriver> MakeDriver() {
  DriverOptions options;
  options.movie_url = kMasterUrl;
  options.log_mask = 1 | 2;
  auto driver = std::make_unique<EngineDriver>(options);
  EngineDriver* d = driver.get();
  driver->system_host().on_call = [d](const std::string& name, ZQ_Object*) {
    if (name == "GetCurrentTime") d->AdvanceClock(1);
  };
  return driver;
}

// The master: lets the other sites in, runs its opening and traces
// "master frame <n>" in each frame.
std::vector<uint8_t> Master(const std::string& opening, double fps = 12, const std::string& each_frame = "") {
  return Script("System.security.allowDomain(\"*\");\nn = 0;\n" + opening +
                    "onEnterFrame = function () {\n  n = n + 1;\n  trace(\"master frame \" + n);\n" + each_frame +
                    "};\n",
                fps);
}

std::string LoadInto(const std::string& url, int level) {
  return "loadMovieNum(\"" + url + "\", " + std::to_string(level) + ");\n";
}

struct Step {
  uint16_t status = 0;
  Strings traces;
  std::string log;
  int dates = 0;  // ms of the clock the scripts spent
};

Step StepServing(EngineDriver* driver, const Bodies& bodies) {
  driver->ServeStreams(bodies);
  Step step;
  const int before = driver->system_host().Count("GetCurrentTime");
  step.status = driver->Step();
  step.dates = driver->system_host().Count("GetCurrentTime") - before;
  step.log = driver->TakeLog();
  step.traces = swftest::TraceLines(step.log);
  return step;
}

// ---- Every way a child's code runs waits aside, and an endless loop there stops ----

struct EntryCase {
  const char* name;
  // The child's script (which traces "spin" as the loop starts).
  std::string child;
  // What the master does once _level1.ready is true (once).
  std::string master_once;
  Bodies more;
};

// Sprite 1 exported as "item", its init actions run init; the second
// frame places it, then stops.
std::vector<uint8_t> SymbolChild(const std::string& init) {
  swftest::Movie movie(8);
  movie.DefineSprite(1).ShowFrame();
  movie.ExportAssets({{1, "item"}});
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoInitAction(1), init, &error)) << error;
  movie.ShowFrame();
  movie.PlaceObject2(1, 1).SetName("c");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ScriptTime, EveryWayAChildsCodeRunsWaitsAsideAndAnEndlessLoopThereStops) {
  const std::string spin = std::string("trace(\"spin\");\n") + kSpin;
  const std::string lc_child =
      "System.security.allowDomain(\"a.example\");\nlc = new LocalConnection();\nlc.allowDomain = function () { return true; };\n"
      "lc.go = function () {\n" + spin + "};\nlc.connect(\"_spin\");\nready = true;\n";
  std::vector<EntryCase> cases = {
      {"its frame", spin, "", {}},
      {"a timeout", "setTimeout(function () {\n" + spin + "}, 10);\n", "", {}},
      {"an interval", "setInterval(function () {\n" + spin + "}, 10);\n", "", {}},
      {"an onEnterFrame", "onEnterFrame = function () {\n" + spin + "};\n", "", {}},
      {"a LocalConnection method", lc_child,
       "out = new LocalConnection();\nout.send(\"_spin\", \"go\");\n", {}},
      {"LoadVars.onData",
       "lv = new LoadVars();\nlv.onData = function (s) {\n" + spin + "};\nlv.load(\"http://b.example/data.txt\");\n",
       "",
       {{"http://b.example/data.txt", std::vector<uint8_t>{'a', '=', '1'}}}},
      {"a MovieClipLoader listener",
       "createEmptyMovieClip(\"h\", 1);\nmcl = new MovieClipLoader();\n"
       "mcl.addListener({onLoadInit: function () {\n" + spin + "}});\nmcl.loadClip(\"http://b.example/g.swf\", h);\n",
       "",
       {{"http://b.example/g.swf", Script("trace(\"grand\");\n")}}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1), 12,
                                    c.master_once.empty() ? ""
                                                          : "  if (_level1.ready == true && sent != true) {\n"
                                                            "    sent = true;\n" + c.master_once + "  }\n")));
    Bodies bodies = c.more;
    bodies[kChildUrl] = Script(c.child);
    // The registered class's constructor: in a case of its own (below).
    Step step;
    int steps = 0;
    for (; steps < 40 && !Has(step.traces, "spin"); ++steps) step = StepServing(driver.get(), bodies);
    ASSERT_TRUE(Has(step.traces, "spin")) << "the loop never started";
    const std::string stopped = StuckLine(kChildUrl);
    std::string log = step.log;
    int frames = 1;
    int own = step.dates;
    int longest = step.dates;
    while (frames < 120 && Count(log, stopped) == 0) {
      EXPECT_EQ(CountPrefix(step.traces, "master frame"), 1) << "frame " << frames << "\n" << step.log;
      step = StepServing(driver.get(), bodies);
      log += step.log;
      own += step.dates;
      if (step.dates > longest) longest = step.dates;
      ++frames;
    }
    std::printf("%s: stopped in the %dth frame of its loop, after %d ms of its own; at most %d ms a frame\n", c.name,
                frames, own, longest);
    ASSERT_EQ(Count(log, stopped), 1u) << log;
    // Its share of each frame (83 ms; a check's 250 actions, 28 rounds of
    // the loop, more at most), for 5 s of its own.
    EXPECT_GE(own, 5000);
    EXPECT_LE(own, 5000 + 110);
    EXPECT_LE(longest, 83 + 30);
    EXPECT_GE(frames, 5000 / (83 + 30));
    EXPECT_LE(frames, 5000 / 83 + 2);
    // The master plays on, the child's code runs no more.
    for (int i = 0; i < 5; ++i) {
      step = StepServing(driver.get(), bodies);
      log += step.log;
      EXPECT_EQ(CountPrefix(step.traces, "master frame"), 1);
      EXPECT_FALSE(Has(step.traces, "spin"));
    }
    EXPECT_EQ(Count(log, stopped), 1u);
    EXPECT_TRUE(driver->host().errors.empty());
  }
}

// A registered class's constructor, run for a clip the child's timeline
// places. (One that attachMovie runs is a native's callback: it cannot wait
// aside, and is stopped after 1 s of it, as a sort's comparator.)
TEST(ScriptTime, ARegisteredClassesEndlessConstructorWaitsAsideAndStops) {
  std::unique_ptr<EngineDriver> driver = MakeDriver();
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1))));
  const Bodies bodies = {
      {kChildUrl, SymbolChild("Spin = function () {\n  trace(\"spin\");\n  " + std::string(kSpin) +
                              "};\nSpin.prototype.__proto__ = MovieClip.prototype;\n"
                              "Object.registerClass(\"item\", Spin);\n")}};
  std::string log;
  int frames = 0;
  int with_master = 0;
  bool started = false;
  for (; frames < 120 && Count(log, StuckLine(kChildUrl)) == 0; ++frames) {
    const Step step = StepServing(driver.get(), bodies);
    log += step.log;
    started = started || Has(step.traces, "spin");
    if (started) with_master += CountPrefix(step.traces, "master frame");
    if (started) EXPECT_LE(step.dates, 83 + 30);
  }
  ASSERT_TRUE(started) << log;
  EXPECT_EQ(Count(log, StuckLine(kChildUrl)), 1u) << log;
  EXPECT_EQ(Count(log, "spin"), 1u);
  // From the frame the constructor started in, the master in every one.
  EXPECT_GE(with_master, 5000 / (83 + 25));
  EXPECT_TRUE(driver->host().errors.empty());
}

// ---- What one site spreads over clips or copies is one account ----

TEST(ScriptTime, ThirtyBusyClipsOfAChildAreOneAccountAndStop) {
  std::unique_ptr<EngineDriver> driver = MakeDriver();
  ASSERT_TRUE(driver->ok());
  ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1))));
  const Bodies bodies = {
      {kChildUrl, Script("busy = function () {\n  var t = getTimer();\n"
                         "  while (getTimer() - t < 80) { d = new Date(); }\n  runs = runs + 1;\n};\n"
                         "runs = 0;\ni = 0;\nwhile (i < 30) {\n  c = createEmptyMovieClip(\"c\" + i, i + 1);\n"
                         "  c.onEnterFrame = busy;\n  i = i + 1;\n}\ntrace(\"child ready\");\n")}};
  std::string log;
  int frames = 0;
  int missing = 0;
  bool ready = false;
  for (; frames < 150 && Count(log, StuckLine(kChildUrl)) == 0; ++frames) {
    const Step step = StepServing(driver.get(), bodies);
    log += step.log;
    if (ready) missing += CountPrefix(step.traces, "master frame") != 1;
    ready = ready || Has(step.traces, "child ready");
  }
  std::printf("30 busy clips stopped after %d frames\n", frames);
  ASSERT_EQ(Count(log, StuckLine(kChildUrl)), 1u) << log;
  EXPECT_EQ(missing, 0);
  // 5 s of the site's own time in shares of 83 ms (and a check's actions).
  EXPECT_LE(frames, 5000 / 83 + 10);
}

TEST(ScriptTime, EightCopiesUnderQueryUrlsAreOneAccount) {
  std::unique_ptr<EngineDriver> driver = MakeDriver();
  ASSERT_TRUE(driver->ok());
  std::string opening;
  Bodies bodies;
  for (int i = 1; i <= 8; ++i) {
    const std::string url = std::string(kChildUrl) + "?" + std::to_string(i);
    opening += LoadInto(url, i);
    bodies[url] = Script(std::string("trace(\"copy start\");\n") + kSpin);
  }
  ASSERT_TRUE(driver->Load(Master(opening)));
  std::string log;
  int frames = 0;
  int missing = 0;
  for (; frames < 200 && Count(log, " is stuck: ") < 8; ++frames) {
    const Step step = StepServing(driver.get(), bodies);
    log += step.log;
    if (Count(log, "copy start") > 0) missing += CountPrefix(step.traces, "master frame") != 1;
    EXPECT_LE(step.dates, 83 + 25 * 8) << "frame " << frames;
  }
  std::printf("8 copies stopped after %d frames\n", frames);
  EXPECT_EQ(Count(log, "copy start"), 8u);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(Count(log, StuckLine(std::string(kChildUrl) + "?" + std::to_string(i))), 1u) << i << "\n" << log;
  }
  EXPECT_EQ(missing, 0);
  // One account of 5 s in shares of 83 ms: not eight.
  EXPECT_LE(frames, 5000 / 83 + 20);
  EXPECT_TRUE(driver->host().errors.empty());
}

// ---- A grandchild's limit stops the grandchild ----

TEST(ScriptTime, AGrandchildsRecursionOrStuckCallbackStopsTheGrandchildAlone) {
  constexpr char kGrandUrl[] = "http://b.example/grand.swf";
  const struct {
    const char* name;
    const char* script;
    bool overflow;
  } cases[] = {
      {"a sort's comparator that sorts again",
       "a = [3, 1, 2];\nf = function (x, y) { a.sort(f); return 0; };\na.sort(f);\n", true},
      {"toString that converts itself", "o = {};\no.toString = function () { return String(this); };\ns = String(o);\n",
       true},
      {"a join of an array that holds itself", "a = [1, 2];\na.push(a);\ns = a.join();\n", true},
      {"a sort's comparator that never ends",
       "a = [3, 1, 2];\na.sort(function (x, y) { while (true) { d = new Date(); } return 0; });\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1))));
    const Bodies bodies = {
        {kChildUrl, swftest::ScriptMovie::Looping({"createEmptyMovieClip(\"h\", 1);\nh.loadMovie(\"" +
                                                       std::string(kGrandUrl) + "\");\nk = 0;\n",
                                                   "k = k + 1;\ntrace(\"child frame \" + k);\n"})
                        .Finish()},
        {kGrandUrl, swftest::ScriptMovie::Looping({"", std::string("trace(\"grand runs\");\n") + c.script}).Finish()}};
    std::string log;
    Strings traces;
    int steps = 0;
    for (; steps < 40; ++steps) {
      const Step step = StepServing(driver.get(), bodies);
      log += step.log;
      traces.insert(traces.end(), step.traces.begin(), step.traces.end());
      EXPECT_LE(step.dates, 1000 + 83 + 25) << "step " << steps;
    }
    const std::string line = c.overflow ? OverflowLine(kGrandUrl) : UnyieldingLine(kGrandUrl);
    EXPECT_EQ(Count(log, line), 1u) << log;
    EXPECT_EQ(Count(log, kChildUrl + std::string(":")), 0u) << log;
    EXPECT_EQ(Count(log, "script of " + std::string(kChildUrl)), 0u) << log;
    EXPECT_EQ(Count(log, "grand runs"), 1u) << log;
    // The master and the child play on to the end.
    size_t after = log.find(line);
    ASSERT_NE(after, std::string::npos);
    EXPECT_GE(Count(log.substr(after), "master frame"), 30u);
    EXPECT_GE(Count(log.substr(after), "child frame"), 30u);
    EXPECT_TRUE(driver->host().errors.empty());
  }
}

// ---- The stop is the movie's ----

TEST(ScriptTime, TheStoppedChildsUrlLoadedAgainRuns) {
  std::unique_ptr<EngineDriver> driver = MakeDriver();
  ASSERT_TRUE(driver->ok());
  // In its 90th frame (the child was stopped about 60 frames into its
  // loop) the master loads the child's URL again, into its level and
  // another.
  ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1), 12,
                                  "  if (n == 90) {\n    loaded = true;\n" + LoadInto(kChildUrl, 1) +
                                      LoadInto(kChildUrl, 2) + "  }\n")));
  const Bodies bodies = {{kChildUrl, Script("trace(\"child start \" + _level0.loaded);\n"
                                            "if (_level0.loaded != true) { " + std::string(kSpin) + " }\n")}};
  std::string log;
  for (int steps = 0; steps < 89 && Count(log, "master frame 89") == 0; ++steps) {
    log += StepServing(driver.get(), bodies).log;
  }
  ASSERT_EQ(Count(log, StuckLine(kChildUrl)), 1u) << log;
  ASSERT_EQ(Count(log, "child start undefined"), 1u) << log;
  std::string later;
  for (int steps = 0; steps < 10; ++steps) later += StepServing(driver.get(), bodies).log;
  // The same level and another: both new movies run.
  EXPECT_EQ(Count(later, "child start true"), 2u) << later;
  EXPECT_EQ(Count(later, " is stuck"), 0u) << later;
}

// ---- Finite work finishes, however many siblings share the frames ----

TEST(ScriptTime, FiniteWorkOfSiblingsOfOtherSitesFinishes) {
  for (int children : {2, 3}) {
    SCOPED_TRACE(children);
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    std::string opening;
    Bodies bodies;
    for (int i = 1; i <= children; ++i) {
      const std::string url = "http://s" + std::to_string(i) + ".example/child.swf";
      opening += LoadInto(url, i);
      // About 2.2 s of its own: a Date each 10 rounds.
      bodies[url] = swftest::ScriptMovie::Frames(
                        {"i = 0;\ns = 0;\nwhile (i < 22000) {\n  s = s + i % 7;\n  i = i + 1;\n"
                         "  if (i % 10 == 0) { d = new Date(); }\n}\ntrace(\"sum " + std::to_string(i) + " \" + s);\n",
                         "trace(\"later " + std::to_string(i) + "\");\n"})
                        .Finish();
    }
    ASSERT_TRUE(driver->Load(Master(opening)));
    std::string log;
    Strings traces;
    int frames = 0;
    for (; frames < 400 && CountPrefix(traces, "later ") < children; ++frames) {
      const Step step = StepServing(driver.get(), bodies);
      log += step.log;
      traces.insert(traces.end(), step.traces.begin(), step.traces.end());
      // From its second frame (its first sets its onEnterFrame).
      if (frames > 0) EXPECT_EQ(CountPrefix(step.traces, "master frame"), 1) << "frame " << frames;
    }
    std::printf("%d children of 2.2 s each done after %d frames\n", children, frames);
    EXPECT_EQ(Count(log, "stops for good"), 0u) << log;
    // 0 + 1 + ... + 6 over and over: 22000 rounds make 65997.
    for (int i = 1; i <= children; ++i) {
      size_t sum = 0;
      size_t later = 0;
      for (size_t k = 0; k < traces.size(); ++k) {
        if (traces[k] == "sum " + std::to_string(i) + " 65997") sum = k + 1;
        if (traces[k] == "later " + std::to_string(i)) later = k + 1;
      }
      EXPECT_GT(sum, 0u) << i;
      EXPECT_GT(later, sum) << i;
    }
  }
}

// ---- Callbacks wait behind their movie's run ----

TEST(ScriptTime, ACallbackOfAChildWaitingAsideRunsAfterItsRunInItsOrder) {
  for (bool loops : {true, false}) {
    SCOPED_TRACE(loops ? "the child's run waits aside" : "a control without the loop");
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    // Once the child is ready the master sends three messages, and calls
    // the child's function (a call into it runs at once).
    ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1), 12,
                                    "  if (_level1.ready == true && sent != true) {\n    sent = true;\n"
                                    "    out = new LocalConnection();\n"
                                    "    out.send(\"_child\", \"m\", 1);\n    out.send(\"_child\", \"m\", 2);\n"
                                    "    out.send(\"_child\", \"m\", 3);\n    _level1.f();\n  }\n")));
    const std::string child =
        "System.security.allowDomain(\"a.example\");\nbusy = 1;\nf = function () { trace(\"call busy \" + busy); };\n"
        "lc = new LocalConnection();\nlc.allowDomain = function () { return true; };\n"
        "lc.m = function (k) { trace(\"lc \" + k + \" busy \" + busy); };\nlc.connect(\"_child\");\n"
        "x = new XML();\nx.onLoad = function () { trace(\"xml busy \" + busy); };\nx.load(\"http://b.example/x.xml\");\n"
        "createEmptyMovieClip(\"h\", 1);\nmcl = new MovieClipLoader();\n"
        "mcl.addListener({onLoadInit: function () { trace(\"mcl busy \" + busy); }});\n"
        "mcl.loadClip(\"http://b.example/g.swf\", h);\n"
        "id = setInterval(function () { clearInterval(id); trace(\"interval busy \" + busy); }, 10);\n"
        "ready = true;\n" +
        std::string(loops ? "t = getTimer();\nwhile (getTimer() - t < 2500) { d = new Date(); }\n" : "") +
        "busy = 0;\ntrace(\"loop done\");\n";
    const Bodies bodies = {{kChildUrl, Script(child)},
                           {"http://b.example/x.xml", std::vector<uint8_t>{'<', 'a', '/', '>'}},
                           {"http://b.example/g.swf", Script("")}};
    Strings traces;
    for (int steps = 0; steps < 80; ++steps) {
      const Step step = StepServing(driver.get(), bodies);
      for (const std::string& t : step.traces) {
        if (t.compare(0, 7, "master ") != 0) traces.push_back(t);
      }
    }
    std::string all;
    for (const std::string& t : traces) all += t + "\n";
    // Each once; the three messages in their order.
    for (const char* line : {"lc 1 busy 0", "lc 2 busy 0", "lc 3 busy 0", "xml busy 0", "mcl busy 0",
                             "interval busy 0", "loop done"}) {
      EXPECT_EQ(Count(all, std::string(line) + "\n"), 1u) << line << "\n" << all;
    }
    EXPECT_LT(all.find("lc 1 busy"), all.find("lc 2 busy"));
    EXPECT_LT(all.find("lc 2 busy"), all.find("lc 3 busy"));
    // The master's call ran at once, in the middle of the loop when there
    // is one.
    EXPECT_EQ(Count(all, loops ? "call busy 1\n" : "call busy 0\n"), 1u) << all;
    EXPECT_EQ(Count(all, "busy 1"), loops ? 1u : 0u) << all;
  }
}

// ---- The share: what the master's interval leaves ----

TEST(ScriptTime, TheShareIsWhatTheMastersIntervalLeavesAfterItsOwnWork) {
  const struct {
    double fps;
    int interval;
    int master_ms;  // the master's own work in each frame
    int share;
  } cases[] = {
      {20, 50, 0, 50},
      {20, 50, 20, 30},
      {20, 50, 45, 12},  // a quarter of the interval at least
      {30, 33, 10, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, the master's work " << c.master_ms << " ms");
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1), c.fps,
                                    "  var t = getTimer();\n  while (getTimer() - t < " + std::to_string(c.master_ms) +
                                        ") { d = new Date(); }\n")));
    const Bodies bodies = {{kChildUrl, Script(std::string("trace(\"spin\");\n") + kSpin, c.fps)}};
    Step step;
    for (int i = 0; i < 40 && !Has(step.traces, "spin"); ++i) step = StepServing(driver.get(), bodies);
    ASSERT_TRUE(Has(step.traces, "spin"));
    // Ten frames of the loop: the child's part of each is the share, and
    // one check's actions (25 ms) at most past it.
    for (int i = 0; i < 10; ++i) {
      step = StepServing(driver.get(), bodies);
      const int child_ms = step.dates - c.master_ms;
      EXPECT_EQ(CountPrefix(step.traces, "master frame"), 1);
      EXPECT_GE(child_ms, c.share) << "frame " << i;
      EXPECT_LE(child_ms, c.share + 25) << "frame " << i;
    }
  }
}

// Two players of one process (a master and a slave) sharing the process's
// ledger: the same site's endless child in each draws on one account, so
// the two are stopped once their time together reaches the allowance; with
// a ledger each (the control) each has the whole allowance. The players
// share one device root and clock, and each Date either script makes moves
// it on by 1 ms.
TEST(ScriptTime, TwoPlayersSharingTheLedgerChargeOneAccount) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "one ledger" : "a ledger each");
    TempDeviceRoot root;
    DriverOptions options;
    options.movie_url = kMasterUrl;
    options.log_mask = 1 | 2;
    options.root = &root;
    auto a = std::make_unique<EngineDriver>(options);
    ASSERT_TRUE(a->ok());
    options.movie_url = "http://c.example/slave.swf";
    options.frozen_clock = false;
    auto b = std::make_unique<EngineDriver>(options);
    ASSERT_TRUE(b->ok());
    EngineDriver* clock = a.get();
    for (EngineDriver* d : {a.get(), b.get()}) {
      d->system_host().on_call = [clock](const std::string& name, ZQ_Object*) {
        if (name == "GetCurrentTime") clock->AdvanceClock(1);
      };
    }
    ScriptTimeLedger* ledger = shared ? CreateScriptTimeLedger() : nullptr;
    if (shared) {
      ASSERT_NE(ledger, nullptr);
      ShareScriptTime(a->handle()->player, ledger);
      ShareScriptTime(b->handle()->player, ledger);
    }
    ASSERT_TRUE(a->Load(Master(LoadInto(kChildUrl, 1), 12)));
    ASSERT_TRUE(b->Load(Master(LoadInto(kChildUrl, 1), 12)));
    const Bodies bodies = {{kChildUrl, Script(std::string("trace(\"spin\");\n") + kSpin)}};
    std::string log;
    int own = 0;
    int rounds = 0;
    int most_sites = 0;
    for (; rounds < 300 && Count(log, StuckLine(kChildUrl)) < 2; ++rounds) {
      for (EngineDriver* d : {a.get(), b.get()}) {
        const Step step = StepServing(d, bodies);
        // The players write one log: the master's driver reads it.
        if (d == a.get()) log += step.log;
        // The clock the scripts spent, less the masters' own frames.
        if (Count(log, "spin") > 0) own += step.dates;
      }
      if (ledger) most_sites = std::max(most_sites, ledger->sites());
    }
    std::printf("%s: both stopped after %d rounds, %d ms of their own together\n",
                shared ? "one ledger" : "a ledger each", rounds, own);
    EXPECT_EQ(Count(log, "spin"), 2u) << log;
    ASSERT_EQ(Count(log, StuckLine(kChildUrl)), 2u) << log;
    if (shared) {
      // One site, one account; 5 s of their time together (and a check's
      // actions in each).
      EXPECT_EQ(ledger->seats(), 2);
      EXPECT_EQ(most_sites, 1);
      EXPECT_GE(own, 5000);
      EXPECT_LE(own, 5000 + 2 * 110);
    } else {
      EXPECT_GE(own, 2 * 5000);
    }
    b.reset();
    a.reset();
    if (ledger) {
      // Left by both: no account stays.
      EXPECT_EQ(ledger->seats(), 0);
      EXPECT_EQ(ledger->sites(), 0);
      DestroyScriptTimeLedger(ledger);
    }
  }
}

// A player beside the master (a slave) is told, before each step, the
// master's interval and the time until the master's next step is due: its
// web code's share ends there, a quarter of the shorter interval at least.
TEST(ScriptTime, BesideTheMasterTheShareEndsWhereTheMastersNextStepIsDue) {
  const struct {
    uint32_t master_interval;
    int32_t due_in;
    int share;
  } cases[] = {
      {50, 50, 50},
      {50, 30, 30},
      {50, 200, 50},  // never more than its own interval leaves
      {50, 0, 12},    // the master is due: a quarter of the interval
      {50, -40, 12},  // and late
      {33, 0, 8},     // a quarter of the shorter interval
      {0, 0, 50},     // the master itself, or alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "the master's interval " << c.master_interval << ", due in " << c.due_in);
    std::unique_ptr<EngineDriver> driver = MakeDriver();
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->Load(Master(LoadInto(kChildUrl, 1), 20)));
    const Bodies bodies = {{kChildUrl, Script(std::string("trace(\"spin\");\n") + kSpin, 20)}};
    Step step;
    for (int i = 0; i < 40 && !Has(step.traces, "spin"); ++i) step = StepServing(driver.get(), bodies);
    ASSERT_TRUE(Has(step.traces, "spin"));
    for (int i = 0; i < 10; ++i) {
      driver->player()->SetSharedFrame(c.master_interval, c.due_in);
      step = StepServing(driver.get(), bodies);
      EXPECT_EQ(CountPrefix(step.traces, "master frame"), 1);
      EXPECT_GE(step.dates, c.share) << "frame " << i;
      EXPECT_LE(step.dates, c.share + 25) << "frame " << i;
    }
  }
}

}  // namespace scripttime
