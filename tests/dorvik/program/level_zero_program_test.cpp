// The player program replaces its level-0 movie: a movie A loads movie B
// into level 0 by each route a movie has, from a file and over HTTP from a
// server on 127.0.0.1 that the test starts. B starts, A's variables and
// intervals are gone, the screen shows B and B plays at its own rate, also
// when B's file is longer than the first bytes that decide the load. A
// level-0 load of a missing movie leaves A playing and tells it once.
//
// Loads into a clip inside a level ("_level1.holder") land in that clip,
// and the level's other content stays; "_level1" itself names the level.
//
// Each case is a player of its own on a device root of its own; the cases
// of a table play side by side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/rgb565_colours.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace levelzero {

using Strings = std::vector<std::string>;

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error;
}

// How many times the text stands in the output.
int Count(const std::string& out, const std::string& text) {
  int n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
  return n;
}

// How many lines hold the text, without the error lines the program
// repeats at exit ("err[<n>]: ...").
int LinesWith(const std::string& out, const std::string& text) {
  int n = 0;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.find(text) != std::string::npos && line.find(" err[") == std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

// The ways A asks for the level-0 load of a URL.
enum class Route {
  kGetURL,      // the GetURL action, target "_level0" (getURL and loadMovieNum of constants)
  kClipGetURL,  // _root.getURL(url, "_level0"): the clip's method
  kGetURL2,     // GetURL2 with flags 0, target "_level0" (loadMovieNum of values)
  kLoadClip,    // MovieClipLoader.loadClip(url, 0)
  kLoadClipRoot,  // MovieClipLoader.loadClip(url, _level0): the root clip names its level
  kLoadMovieNum,  // loadMovieNum(u, 0) of a variable u, as the authoring tool writes it (GetURL2)
};

void AskForLoad(swftest::Actions* a, Route route, const std::string& url) {
  switch (route) {
    case Route::kGetURL:
      a->GetURL(url, "_level0");
      break;
    case Route::kClipGetURL:
      Script(a, "_root.getURL(\"" + url + "\", \"_level0\");\n");
      break;
    case Route::kGetURL2:
      a->Push(url, "_level0").GetURL2(0);
      break;
    case Route::kLoadClip:
      Script(a, "loader.loadClip(\"" + url + "\", 0);\n");
      break;
    case Route::kLoadClipRoot:
      Script(a, "loader.loadClip(\"" + url + "\", _level0);\n");
      break;
    case Route::kLoadMovieNum:
      Script(a, "u = \"" + url + "\";\nloadMovieNum(u, 0);\n");
      break;
  }
}

// Movie A: 12 fps on green; a variable, an interval that traces, a
// MovieClipLoader (SWF 7 on) whose error event traces, and a frame counter.
// Its 6th frame asks for the level-0 load of the URL by the route; then it
// counts on.
std::string MovieA(int version, Route route, const std::string& url) {
  swftest::Movie movie(version);
  movie.SetFrameRate(12);
  movie.Background({0, 255, 0});
  Script(&movie.DoAction(),
         "aVar = \"a\";\n"
         "ticks = 0;\n"
         "iv = setInterval(function () { trace(\"A interval\"); }, 50);\n"
         "var h = {};\n"
         "h.onLoadError = function (t, e, s) { trace(\"A told \" + e + \" \" + s + \" on \" + (t == _level0)); };\n"
         "loader = new MovieClipLoader();\n"
         "loader.addListener(h);\n"
         "_root.onEnterFrame = function () {\n"
         "  ticks = ticks + 1;\n"
         "  if (ticks == 36) trace(\"A ticks 36\");\n"
         "  if (ticks == 48) trace(\"A ticks 48\");\n"
         "};\n");
  for (int i = 0; i < 5; ++i) movie.ShowFrame();
  swftest::Actions& a = movie.DoAction();
  Script(&a, "trace(\"A loads\");\n");
  AskForLoad(&a, route, url);
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

constexpr int kRateB = 24;

// Movie B: 24 fps on red; says what it sees of A, traces each frame's
// clock ("B f <getTimer()>") and says when 48 frames have come.
std::string MovieB(int version, bool compressed = false) {
  swftest::Movie movie(version);
  movie.Compressed(compressed);
  movie.SetFrameRate(kRateB);
  movie.Background({255, 0, 0});
  swftest::Actions& a = movie.DoAction();
  Script(&a,
         "trace(\"B started \" + typeof(aVar) + \" \" + typeof(iv) + \" \" + typeof(loader) + \" \" + "
         "typeof(ticks));\n"
         "n = 0;\n");
  a.DefineFunction("tick", {}, [](swftest::Actions& f) {
    f.Push("B f ").GetTime().Add2().Trace();
    Script(&f,
           "n = n + 1;\n"
           "if (n == 48) trace(\"B 48 frames end\");\n");
  });
  Script(&a, "_root.onEnterFrame = tick;\n");
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// A player on a device root of its own inside the test's root.
class Instance {
 public:
  Instance(const TempDeviceRoot& root, const std::string& name) : base_(root.Path("/cases/" + name)) {}

  bool Prepare() {
    return MakeDirs(base_ + "/var/run") && MakeDirs(base_ + "/tmp") && MakeDirs(base_ + "/dev") &&
           MakeDirs(base_ + "/proc") && MakeDirs(base_ + "/usr/widgets") &&
           WriteWholeFile(base_ + "/dev/fb0", std::string(153600, '\0')) &&
           mkfifo((base_ + "/dev/ts").c_str(), 0600) == 0 &&
           WriteWholeFile(base_ + "/proc/meminfo",
                          "MemTotal:       62000 kB\nMemFree:        30000 kB\nBuffers:         2000 kB\n"
                          "Cached:         10000 kB\n");
  }
  bool Write(const std::string& device_path, const std::string& bytes) const {
    return WriteWholeFile(base_ + device_path, bytes);
  }
  // The words go before the movie (e.g. "-H", "8": the socket transport).
  bool Start(const std::string& movie, const std::vector<std::string>& words = {}) {
    std::vector<std::string> argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023"};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.push_back("-i");
    argv.push_back(movie);
    return child_.Start(argv, {"DORVIK_ROOT=" + base_});
  }
  // The frame buffer as the screen shows it, through fb2png.
  bool Screen(std::vector<uint16_t>* pixels) const {
    const std::string png = base_ + "/screen.png";
    if (RunProgram({dv::Fb2pngTool(), base_ + "/dev/fb0", "320", "240", png}) != 0) return false;
    int32_t width = 0, height = 0;
    return ReadPngAsRgb565(png, pixels, &width, &height) && width == 320 && height == 240;
  }
  ChildProgram& child() { return child_; }

 private:
  std::string base_;
  ChildProgram child_;
};

// A player whose new movie traces each frame's clock ("<head><getTimer()>
// ..."), and the window of those frames that a test judges its rate by.
struct RateWindow {
  Instance* player = nullptr;
  std::unique_ptr<dv::SpanWait> wait;
  // The log's bytes that the window covers: written after its processor
  // wait began to be counted and before it was last read.
  size_t from = 0, to = 0;
  double waited_ms = 0;
  bool done = false;
};

// Times the windows of players that play side by side. Each begins once
// its movie plays (two calls came: its start is no part of it) and ends
// with the first call at or past window_ms of the player's clock; it
// counts what the machine kept the player from a processor meanwhile. A
// window not ended within deadline_s stays not done.
void TimeWindows(std::vector<RateWindow>* runs, const std::string& head, long window_ms, int deadline_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_s);
  for (size_t left = runs->size(); left > 0 && std::chrono::steady_clock::now() < deadline;) {
    for (RateWindow& run : *runs) {
      if (run.done) continue;
      ChildProgram& child = run.player->child();
      if (!run.wait->begun()) {
        if (dv::FrameCalls(child.Err(), head, 0).size() < 2) continue;
        // The wait first, then the log: a frame written before the wait
        // was read is no part of the window.
        run.wait->Begin();
        run.from = child.Err().size();
        continue;
      }
      const std::string log = child.Err();
      const std::vector<dv::FrameCall> c = dv::FrameCalls(log, head, run.from, log.size());
      if (c.size() < 2 || c.back().at - c.front().at < window_ms) continue;
      run.to = log.size();
      run.waited_ms = run.wait->Ms();
      run.done = true;
      --left;
    }
    usleep(20000);
  }
}

// The gaps between the calls, shortest first.
std::vector<long> SortedGaps(const std::vector<dv::FrameCall>& c) {
  std::vector<long> gaps;
  for (size_t k = 1; k < c.size(); ++k) gaps.push_back(c[k].at - c[k - 1].at);
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

class LevelZeroProgram : public ProgramTest {};

// A replaces itself with B by each route, SWF 6 and 8, from a file and
// over HTTP: B starts without anything of A, A's interval stops, the
// screen turns B's red and B plays at its own 24 frames a second (the
// player is told B's interval, and B's clock counts it).
TEST_F(LevelZeroProgram, AMovieReplacesItselfWithAnotherByEachRoute) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  struct Case {
    std::string name;
    int version;
    Route route;
    bool http;
  };
  std::vector<Case> cases;
  for (int version : {6, 8}) {
    const std::string v = " SWF " + std::to_string(version);
    cases.push_back({"GetURL" + v, version, Route::kGetURL, false});
    cases.push_back({"getURL method" + v, version, Route::kClipGetURL, false});
    cases.push_back({"GetURL2 flags 0" + v, version, Route::kGetURL2, false});
    cases.push_back({"http" + v, version, Route::kGetURL2, true});
  }
  // MovieClipLoader is a class of SWF 7 on.
  cases.push_back({"loadClip SWF 8", 8, Route::kLoadClip, false});
  cases.push_back({"loadClip of the root SWF 8", 8, Route::kLoadClipRoot, false});

  std::vector<std::unique_ptr<Instance>> players;
  std::vector<RateWindow> windows(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    if (c.http) {
      const std::string dir = "/v" + std::to_string(c.version);
      server.SetResponse(dir + "/b.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                                 MovieB(c.version)));
      server.SetResponse(dir + "/a.swf",
                         httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                MovieA(c.version, c.route, server.Url(dir + "/b.swf"))));
      ASSERT_TRUE(p.Start(server.Url(dir + "/a.swf"))) << c.name;
    } else {
      ASSERT_TRUE(p.Write("/usr/widgets/b.swf", MovieB(c.version)));
      ASSERT_TRUE(p.Write("/usr/widgets/a.swf", MovieA(c.version, c.route, "b.swf")));
      ASSERT_TRUE(p.Start("/usr/widgets/a.swf")) << c.name;
    }
    windows[i].player = &p;
    windows[i].wait = std::make_unique<dv::SpanWait>(p.child().pid());
  }
  // B's rate is judged over 47 frame steps by its own clock once it plays,
  // on top of what the machine kept the player from a processor meanwhile.
  constexpr long kWindowMs = 47 * 1000 / kRateB;
  TimeWindows(&windows, "TRACE: B f ", kWindowMs, 60);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Instance& p = *players[i];
    const RateWindow& run = windows[i];
    EXPECT_TRUE(p.child().WaitForOutput(" end\n", 60000, true)) << p.child().Err();
    std::vector<uint16_t> pixels;
    ASSERT_TRUE(p.Screen(&pixels));
    EXPECT_TRUE(p.child().Signal(SIGTERM));
    EXPECT_TRUE(p.child().Wait(20000));
    const std::string err = p.child().Err();
    const size_t started = err.find("TRACE: B started undefined undefined undefined undefined\n");
    EXPECT_NE(started, std::string::npos) << "B started with nothing of A\n" << err;
    EXPECT_NE(err.find("TRACE: A loads\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: A interval\n", started), std::string::npos) << "A's interval ran on\n" << err;
    EXPECT_EQ(err.find("TRACE: A ticks"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: A told"), std::string::npos) << err;
    // The screen shows B.
    EXPECT_EQ(pixels[120 * 320 + 160], rgb565::kRed);
    EXPECT_EQ(pixels[5 * 320 + 5], rgb565::kRed);
    // B plays at its own rate: the player takes B's frame interval, and B's
    // frame steps take its time, well apart from A's 12 a second.
    EXPECT_NE(err.find("SetCurrentFrameInterval(41) changing from 83ms"), std::string::npos) << err;
    EXPECT_EQ(p.child().status(), 0);
    if (!run.done) {
      ADD_FAILURE() << "B stopped after " << dv::FrameCalls(err, "TRACE: B f ", 0).size() << " frames\n"
                    << err.substr(err.size() > 6000 ? err.size() - 6000 : 0);
      continue;
    }
    const std::vector<dv::FrameCall> c = dv::FrameCalls(err, "TRACE: B f ", run.from, run.to);
    const double periods = static_cast<double>(c.size() - 1);
    const double span = static_cast<double>(c.back().at - c.front().at);
    const double interval = 1000.0 / kRateB;
    const std::vector<long> gaps = SortedGaps(c);
    std::printf("%s: B plays at %.1f frames a second (%zu frames in %.0f ms of its clock, gaps %ld..%ld, median "
                "%ld); %.0f ms waiting for a processor\n",
                cases[i].name.c_str(), 1000 * periods / span, c.size(), span, gaps.front(), gaps.back(),
                gaps[gaps.size() / 2], run.waited_ms);
    // Within 30% of 24 a second, after what the player waited.
    EXPECT_LE(span, periods * interval / 0.7 + run.waited_ms) << "the player waited " << run.waited_ms << " ms";
    EXPECT_GE(span, periods * interval / 1.3);
  }
  server.Stop();
}

// A level-0 load of a movie file that is not there, by each route: A plays
// on with its interval and its counter and keeps the screen, a loader
// hears of the failure once, and nothing of B's appears.
TEST_F(LevelZeroProgram, ALevelZeroLoadOfAMissingMovieLeavesTheOldOnePlaying) {
  struct Case {
    const char* name;
    Route route;
    bool told;  // a MovieClipLoader asked
  };
  const Case cases[] = {
      {"GetURL", Route::kGetURL, false},
      {"GetURL2 flags 0", Route::kGetURL2, false},
      {"loadClip", Route::kLoadClip, true},
      {"loadClip of the root", Route::kLoadClipRoot, true},
  };
  std::vector<std::unique_ptr<Instance>> players;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    ASSERT_TRUE(p.Write("/usr/widgets/a.swf", MovieA(8, c.route, "gone.swf")));
    ASSERT_TRUE(p.Start("/usr/widgets/a.swf")) << c.name;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Instance& p = *players[i];
    EXPECT_TRUE(p.child().WaitForOutput("TRACE: A ticks 48\n", 60000, true)) << p.child().Err();
    std::vector<uint16_t> pixels;
    ASSERT_TRUE(p.Screen(&pixels));
    EXPECT_TRUE(p.child().Signal(SIGTERM));
    EXPECT_TRUE(p.child().Wait(20000));
    const std::string err = p.child().Err();
    ASSERT_NE(err.find("TRACE: A loads\n"), std::string::npos) << err;
    EXPECT_NE(err.find("FileStreamRequest::Open(): Opening file '/usr/widgets/gone.swf'"), std::string::npos) << err;
    const size_t ticks = err.find("TRACE: A ticks 36\n");
    ASSERT_NE(ticks, std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: A interval\n", ticks), std::string::npos) << "A's interval stopped\n" << err;
    EXPECT_EQ(Count(err, "TRACE: A told "), c.told ? 1 : 0) << err;
    if (c.told) EXPECT_NE(err.find("TRACE: A told URLNotFound 0 on true\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("EI_RootMovieUnloadedError"), std::string::npos) << err;
    // The screen still shows A.
    EXPECT_EQ(pixels[120 * 320 + 160], rgb565::kGreen);
    EXPECT_EQ(p.child().status(), 0);
  }
}

// A level-0 load answered with an HTTP error that has a body (the server's
// page, or even a movie) fails as a missing movie does, by each route and
// over each transport: A plays on with its interval and its counter and
// keeps the screen, a loader hears of the failure once with the status,
// nothing of the body plays, and nothing is logged about a lost root
// movie. The control: the same routes and transports answered 200 replace
// A with B.
TEST_F(LevelZeroProgram, ALevelZeroLoadAnsweredWithAnHttpErrorLeavesTheOldOnePlaying) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  struct Transport {
    const char* name;
    Strings words;
  };
  const Transport transports[] = {{"libcurl", {}}, {"socket transport", {"-H", "8"}}};
  enum class Answer { kErrorPage, kErrorMovie, kMovie };
  struct Case {
    std::string name;
    Route route;
    Answer answer;
    const Transport* transport;
    bool told;  // a MovieClipLoader asked
  };
  std::vector<Case> cases;
  for (const Transport& t : transports) {
    const std::string on = std::string(" over ") + t.name;
    cases.push_back({"GetURL, 404 page" + on, Route::kGetURL, Answer::kErrorPage, &t, false});
    cases.push_back({"GetURL2 flags 0, 404 page" + on, Route::kGetURL2, Answer::kErrorPage, &t, false});
    cases.push_back({"loadClip, 404 page" + on, Route::kLoadClip, Answer::kErrorPage, &t, true});
    cases.push_back({"loadClip, 500 with a movie" + on, Route::kLoadClip, Answer::kErrorMovie, &t, true});
    cases.push_back({"GetURL, 200" + on, Route::kGetURL, Answer::kMovie, &t, false});
    cases.push_back({"loadClip, 200" + on, Route::kLoadClip, Answer::kMovie, &t, false});
  }
  const std::string page = "<html><body><h1>Not Found</h1><p>There is no such movie here.</p></body></html>\n";
  std::vector<std::unique_ptr<Instance>> players;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    const std::string dir = "/c" + std::to_string(i);
    httptest::Response b;
    switch (c.answer) {
      case Answer::kErrorPage:
        b = httptest::MakeResponse("404 Not Found", {"Content-Type: text/html"}, page);
        break;
      case Answer::kErrorMovie:
        b = httptest::MakeResponse("500 Internal Server Error", {"Content-Type: application/x-shockwave-flash"},
                                   MovieB(8));
        break;
      case Answer::kMovie:
        b = httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, MovieB(8));
        break;
    }
    server.SetResponse(dir + "/b.swf", b);
    server.SetResponse(dir + "/a.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                              MovieA(8, c.route, server.Url(dir + "/b.swf"))));
    ASSERT_TRUE(p.Start(server.Url(dir + "/a.swf"), c.transport->words)) << c.name;
  }
  // One minute for all: a player that lost its movie waits no longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Instance& p = *players[i];
    const bool replaced = c.answer == Answer::kMovie;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(p.child().WaitForOutput(replaced ? " end\n" : "TRACE: A ticks 48\n",
                                        std::max(1000, static_cast<int>(left.count())), true))
        << p.child().Err();
    std::vector<uint16_t> pixels;
    ASSERT_TRUE(p.Screen(&pixels));
    EXPECT_TRUE(p.child().Signal(SIGTERM));
    EXPECT_TRUE(p.child().Wait(20000));
    const std::string err = p.child().Err();
    ASSERT_NE(err.find("TRACE: A loads\n"), std::string::npos) << err;
    // The transport asked for.
    const bool socket = !c.transport->words.empty();
    EXPECT_EQ(err.find("HTTPSocketObject::") != std::string::npos, socket) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("EI_RootMovieUnloadedError"), std::string::npos) << err;
    if (replaced) {
      EXPECT_NE(err.find("TRACE: B started undefined undefined undefined undefined\n"), std::string::npos) << err;
      EXPECT_EQ(err.find("TRACE: A ticks"), std::string::npos) << err;
      EXPECT_EQ(err.find("TRACE: A told"), std::string::npos) << err;
      EXPECT_EQ(pixels[120 * 320 + 160], rgb565::kRed);
    } else {
      EXPECT_EQ(err.find("TRACE: B started"), std::string::npos) << "the error's body played\n" << err;
      const size_t ticks = err.find("TRACE: A ticks 36\n");
      EXPECT_NE(ticks, std::string::npos) << err;
      if (ticks != std::string::npos)
        EXPECT_NE(err.find("TRACE: A interval\n", ticks), std::string::npos) << "A's interval stopped\n" << err;
      EXPECT_EQ(Count(err, "TRACE: A told "), c.told ? 1 : 0) << err;
      const std::string status = c.answer == Answer::kErrorMovie ? "500" : "404";
      if (c.told) EXPECT_NE(err.find("TRACE: A told URLNotFound " + status + " on true\n"), std::string::npos) << err;
      // The screen still shows A.
      EXPECT_EQ(pixels[120 * 320 + 160], rgb565::kGreen);
      EXPECT_EQ(pixels[5 * 320 + 5], rgb565::kGreen);
    }
    EXPECT_EQ(p.child().status(), 0);
  }
  // Each B was asked for once.
  const auto requests = server.Requests();
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "/c" + std::to_string(i) + "/b.swf";
    size_t n = 0;
    for (const auto& r : requests) n += r.path == path ? 1 : 0;
    EXPECT_EQ(n, 1u) << cases[i].name;
  }
  server.Stop();
}

// What a level-0 load may be answered with that is no movie or picture of
// the player's: a page, bytes of another kind, a movie header the player
// refuses at once. None of it may take level 0 from the movie there.
enum class Body {
  kPortalPage,    // a Wi-Fi login portal's HTML page
  kOtherBytes,    // a file of another kind (a ZIP archive's start), sent as a movie
  kXml,           // an XML text
  kLaterVersion,  // a movie of SWF 10
  kBadFrame,      // a plain movie header whose frame count is 0
  kBadDeflate,    // a compressed movie header whose data does not inflate
  kShort,         // "FWS" and a version: the answer ends before a header
  kScript3,       // a movie of ActionScript 3, which the player stops at once
  kScript3Compressed,  // the same, compressed
  kMovie,         // control: B
  kCompressedMovie,  // control: B, compressed
  kPng,           // control: a blue PNG picture
  kJpeg,          // control: a blue JPEG picture
  kGif,           // control: a blue GIF picture
};

bool IsMovie(Body body) { return body == Body::kMovie || body == Body::kCompressedMovie; }
bool IsShown(Body body) { return IsMovie(body) || body == Body::kPng || body == Body::kJpeg || body == Body::kGif; }
bool IsScript3(Body body) { return body == Body::kScript3 || body == Body::kScript3Compressed; }

// A movie of SWF 9 whose code is ActionScript 3: its FileAttributes say so
// and a DoABC tag holds the code. It would show red.
std::string Script3Movie(bool compressed) {
  swftest::Movie movie(9);
  movie.Compressed(compressed);
  movie.FileAttributes(swftest::kAttrActionScript3);
  movie.Background({255, 0, 0});
  movie.Tag(82, swftest::Bytes{1, 0, 0, 0, 'x', 0, 0x10, 0, 0x2e, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  movie.ShowFrame();
  return movie.FinishText();
}
bool IsPicture(Body body) { return body == Body::kPng || body == Body::kJpeg || body == Body::kGif; }

// ImageMagick's convert, by the name Debian installs it under.
std::string ConvertProgram() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert";
}

// A blue picture of the screen's size made by ImageMagick; empty when it
// could not be made.
std::string BluePicture(const TempDeviceRoot& root, const std::string& file) {
  const std::string path = root.Path("/pictures/" + file);
  if (!MakeDirs(root.Path("/pictures")) ||
      RunProgram({ConvertProgram(), "-size", "320x240", "xc:blue", "-quality", "100", path}) != 0)
    return std::string();
  return ReadWholeFile(path);
}

std::string BodyOf(Body body, const std::map<Body, std::string>& pictures) {
  switch (body) {
    case Body::kPortalPage:
      return "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head><body>\n"
             "<h1>Welcome</h1><form method=\"post\" action=\"/login\"><input name=\"room\">"
             "<input type=\"submit\" value=\"Connect\"></form>\n</body></html>\n";
    case Body::kOtherBytes:
      return std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(200, '\x5a');
    case Body::kXml:
      return "<?xml version=\"1.0\"?>\n<catalog><item id=\"1\">one</item></catalog>\n";
    case Body::kLaterVersion:
      return MovieB(10);
    case Body::kBadFrame: {
      std::string bytes = MovieB(8);
      // The frame count after the rectangle (a 5-bit size n, then four
      // n-bit fields) and the rate.
      const size_t n = static_cast<uint8_t>(bytes[8]) >> 3;
      const size_t count = 8 + (5 + 4 * n + 7) / 8 + 2;
      bytes[count] = 0;
      bytes[count + 1] = 0;
      return bytes;
    }
    case Body::kBadDeflate: {
      std::string bytes = MovieB(8);
      bytes[0] = 'C';
      for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xFF - i % 7);
      return bytes;
    }
    case Body::kShort:
      return std::string("FWS\x08", 4);
    case Body::kScript3:
    case Body::kScript3Compressed:
      return Script3Movie(body == Body::kScript3Compressed);
    case Body::kMovie:
    case Body::kCompressedMovie:
      return MovieB(8, body == Body::kCompressedMovie);
    case Body::kPng:
    case Body::kJpeg:
    case Body::kGif:
      return pictures.at(body);
  }
  return std::string();
}

// A pixel of the blue pictures, also after JPEG's rounding.
bool IsBlue(uint16_t pixel) {
  const int r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31;
  return r <= 2 && g <= 4 && b >= 28;
}

// A level-0 load answered 200 with what is no movie or picture of the
// player's, by each route and over each transport (and from a file): A
// plays on with its interval and counter and keeps the screen, a loader
// hears of the failure once with the status, the log says once why the
// load failed, and nothing is reported fatal or as a lost root movie. The
// controls: the same routes and transports answered with B, or with a
// picture, replace A.
TEST_F(LevelZeroProgram, ALevelZeroLoadOfWhatIsNoMovieLeavesTheOldOnePlaying) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  std::map<Body, std::string> pictures;
  pictures[Body::kPng] = BluePicture(root_, "blue.png");
  pictures[Body::kJpeg] = BluePicture(root_, "blue.jpg");
  pictures[Body::kGif] = BluePicture(root_, "blue.gif");
  for (const auto& picture : pictures) ASSERT_FALSE(picture.second.empty());
  struct Transport {
    const char* name;
    Strings words;
  };
  const Transport libcurl = {"libcurl", {}};
  const Transport socket = {"the socket transport", {"-H", "8"}};
  struct Case {
    std::string name;
    Route route;
    Body body;
    const Transport* transport;  // null: a file next to A
  };
  struct RouteName {
    Route route;
    const char* name;
  };
  const RouteName routes[] = {
      {Route::kGetURL, "getURL"}, {Route::kLoadMovieNum, "loadMovieNum"}, {Route::kLoadClip, "loadClip"}};
  std::vector<Case> cases;
  for (const Transport* t : {&libcurl, &socket}) {
    for (const RouteName& r : routes) {
      const std::string on = std::string(" over ") + t->name;
      cases.push_back({std::string(r.name) + ", a portal's page" + on, r.route, Body::kPortalPage, t});
      cases.push_back({std::string(r.name) + ", bytes of another kind" + on, r.route, Body::kOtherBytes, t});
      cases.push_back({std::string(r.name) + ", B" + on, r.route, Body::kMovie, t});
    }
  }
  for (const RouteName& r : routes)
    cases.push_back({std::string(r.name) + ", a file that is no movie", r.route, Body::kOtherBytes, nullptr});
  cases.push_back({"loadMovieNum, an XML text over libcurl", Route::kLoadMovieNum, Body::kXml, &libcurl});
  cases.push_back({"loadClip, a movie of SWF 10 over libcurl", Route::kLoadClip, Body::kLaterVersion, &libcurl});
  cases.push_back({"getURL, a frame count of 0 over the socket transport", Route::kGetURL, Body::kBadFrame, &socket});
  cases.push_back({"loadClip, a compressed header that does not inflate over libcurl", Route::kLoadClip,
                   Body::kBadDeflate, &libcurl});
  cases.push_back({"getURL, an answer that ends after 4 bytes over libcurl", Route::kGetURL, Body::kShort, &libcurl});
  cases.push_back({"loadMovieNum, a movie of ActionScript 3 over the socket transport", Route::kLoadMovieNum,
                   Body::kScript3, &socket});
  cases.push_back({"loadClip, a compressed movie of ActionScript 3 over libcurl", Route::kLoadClip,
                   Body::kScript3Compressed, &libcurl});
  cases.push_back({"getURL, B compressed over libcurl", Route::kGetURL, Body::kCompressedMovie, &libcurl});
  cases.push_back({"loadClip, B compressed over the socket transport", Route::kLoadClip, Body::kCompressedMovie,
                   &socket});
  cases.push_back({"getURL, a PNG picture over libcurl", Route::kGetURL, Body::kPng, &libcurl});
  cases.push_back({"loadMovieNum, a JPEG picture over the socket transport", Route::kLoadMovieNum, Body::kJpeg,
                   &socket});
  cases.push_back({"loadClip, a GIF picture from a file", Route::kLoadClip, Body::kGif, nullptr});

  std::vector<std::unique_ptr<Instance>> players;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    const std::string body = BodyOf(c.body, pictures);
    if (!c.transport) {
      ASSERT_TRUE(p.Write("/usr/widgets/b.swf", body));
      ASSERT_TRUE(p.Write("/usr/widgets/a.swf", MovieA(8, c.route, "b.swf")));
      ASSERT_TRUE(p.Start("/usr/widgets/a.swf")) << c.name;
      continue;
    }
    const std::string dir = "/c" + std::to_string(i);
    const char* type =
        c.body == Body::kPortalPage ? "Content-Type: text/html" : "Content-Type: application/x-shockwave-flash";
    server.SetResponse(dir + "/b.swf", httptest::MakeResponse("200 OK", {type}, body));
    server.SetResponse(dir + "/a.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                              MovieA(8, c.route, server.Url(dir + "/b.swf"))));
    ASSERT_TRUE(p.Start(server.Url(dir + "/a.swf"), c.transport->words)) << c.name;
  }
  // One minute for all: a player that lost its movie waits no longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto left_ms = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(1000, static_cast<int>(left.count()));
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Instance& p = *players[i];
    std::vector<uint16_t> pixels;
    if (IsPicture(c.body)) {
      // The picture is shown once it has arrived whole and been decoded.
      // Looked at once at least, and for as long as a case's wait below:
      // the cases before it may have used up the minute on a busy machine.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(left_ms());
      bool blue = false;
      for (;;) {
        blue = p.Screen(&pixels) && IsBlue(pixels[120 * 320 + 160]) && IsBlue(pixels[5 * 320 + 5]);
        if (blue || std::chrono::steady_clock::now() >= until) break;
        usleep(100000);
      }
      EXPECT_TRUE(blue) << p.child().Err();
    } else {
      EXPECT_TRUE(p.child().WaitForOutput(IsMovie(c.body) ? " end\n" : "TRACE: A ticks 48\n", left_ms(), true))
          << p.child().Err();
      ASSERT_TRUE(p.Screen(&pixels));
    }
    EXPECT_TRUE(p.child().Signal(SIGTERM));
    EXPECT_TRUE(p.child().Wait(20000));
    const std::string err = p.child().Err();
    ASSERT_NE(err.find("TRACE: A loads\n"), std::string::npos) << err;
    if (c.transport) EXPECT_EQ(err.find("HTTPSocketObject::") != std::string::npos, !c.transport->words.empty()) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("EI_RootMovieUnloadedError"), std::string::npos) << err;
    EXPECT_EQ(err.find("EI_BadImageDataError"), std::string::npos) << err;
    EXPECT_EQ(err.find("EI_CorruptSWFDataError"), std::string::npos) << err;
    if (IsShown(c.body)) {
      EXPECT_EQ(err.find("TRACE: A ticks 36"), std::string::npos) << "A played on\n" << err;
      EXPECT_EQ(err.find("TRACE: A told"), std::string::npos) << err;
      EXPECT_EQ(err.find(": the load fails, level 0 plays on"), std::string::npos) << err;
      if (IsMovie(c.body)) {
        EXPECT_NE(err.find("TRACE: B started undefined undefined undefined undefined\n"), std::string::npos) << err;
        EXPECT_EQ(pixels[120 * 320 + 160], rgb565::kRed);
      }
    } else {
      EXPECT_EQ(err.find("TRACE: B started"), std::string::npos) << err;
      const size_t ticks = err.find("TRACE: A ticks 36\n");
      EXPECT_NE(ticks, std::string::npos) << err;
      if (ticks != std::string::npos)
        EXPECT_NE(err.find("TRACE: A interval\n", ticks), std::string::npos) << "A's interval stopped\n" << err;
      // The load never opened. Its status is the answer's (200) when the
      // host's end of it reached the player before the failure was heard
      // (a file's stream ends in the same step), else none yet (0).
      const bool told = c.route == Route::kLoadClip;
      EXPECT_EQ(Count(err, "TRACE: A told "), told ? 1 : 0) << err;
      if (told)
        EXPECT_EQ(Count(err, "TRACE: A told URLNotFound 0 on true\n") +
                      Count(err, "TRACE: A told URLNotFound 200 on true\n"),
                  1)
            << err;
      // Why, once (the program repeats its error lines at exit); the host
      // hears of ActionScript 3 content as wherever it is refused.
      const std::string why = std::string(IsScript3(c.body) ? " is a movie of ActionScript 3"
                                                            : " shows neither a movie nor a picture") +
                              ": the load fails, level 0 plays on";
      EXPECT_EQ(LinesWith(err, why), 1) << err;
      EXPECT_EQ(LinesWith(err, "(EI_ActionScript3Error)"), IsScript3(c.body) ? 1 : 0) << err;
      EXPECT_EQ(pixels[120 * 320 + 160], rgb565::kGreen);
      EXPECT_EQ(pixels[5 * 320 + 5], rgb565::kGreen);
    }
    EXPECT_EQ(p.child().status(), 0);
  }
  server.Stop();
}

// Movie B2, for a level-0 load that arrives slowly: frame 1 on red traces
// "B frame 1"; frame 2 carries 64 KB that do not compress (a tag the player
// skips) and traces "B frame 2".
std::string SlowMovieB(bool compressed) {
  swftest::Movie movie(8);
  movie.Compressed(compressed);
  movie.SetFrameRate(12);
  movie.Background({255, 0, 0});
  Script(&movie.DoAction(), "trace(\"B frame 1\");\n");
  movie.ShowFrame();
  std::mt19937 random(92);
  swftest::Bytes noise(64 * 1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  movie.Tag(1000, noise);
  swftest::Actions& a = movie.DoAction();
  Script(&a, "trace(\"B frame 2\");\n");
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// A 200 answer whose body stops at `split` for the pause (or, with no
// rest, ends there though its length promises the whole).
httptest::Response SplitAnswer(const std::string& body, size_t split, int pause_ms, bool rest) {
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, split),
        pause_ms);
  if (rest) r.Add(body.substr(split));
  return r;
}

// A level-0 load still plays as it arrives: while the server holds back
// B2's second frame, B2's first frame runs and shows (its first bytes
// decided the load at once, over each transport, plain and compressed).
// A transfer that breaks after B2's first frame came is past that point:
// the player was reset for B2, so the failed load leaves no movie, which
// the player reports as the root movie unloaded; it plays nothing more
// and ends cleanly.
TEST_F(LevelZeroProgram, ALevelZeroMovieShowsItsFirstFrameWhileTheRestArrives) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  struct Case {
    std::string name;
    bool compressed;
    bool breaks;  // the rest never comes
    Strings words;
  };
  std::vector<Case> cases;
  for (const bool socket : {false, true}) {
    const std::string on = socket ? " over the socket transport" : " over libcurl";
    const Strings words = socket ? Strings{"-H", "8"} : Strings{};
    cases.push_back({"plain" + on, false, false, words});
    cases.push_back({"compressed" + on, true, false, words});
    cases.push_back({"plain, the transfer breaks" + on, false, true, words});
  }
  std::vector<std::unique_ptr<Instance>> players;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    const std::string dir = "/s" + std::to_string(i);
    const std::string b = SlowMovieB(c.compressed);
    // The last 32 KB, inside the noise (which deflate cannot shorten),
    // are held back: frame 1 lies well before, plain or compressed.
    const size_t split = b.size() - 32 * 1024;
    server.SetResponse(dir + "/b.swf", SplitAnswer(b, split, c.breaks ? 0 : 30000, !c.breaks));
    const std::string a = MovieA(8, Route::kLoadMovieNum, server.Url(dir + "/b.swf"));
    server.SetResponse(dir + "/a.swf",
                       httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, a));
    ASSERT_TRUE(p.Start(server.Url(dir + "/a.swf"), c.words)) << c.name;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Instance& p = *players[i];
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int wait_ms = std::max(1000, static_cast<int>(left.count()));
    EXPECT_TRUE(p.child().WaitForOutput("TRACE: B frame 1\n", wait_ms, true)) << p.child().Err();
    if (c.breaks) EXPECT_TRUE(p.child().WaitForOutput("(EI_RootMovieUnloadedError)", wait_ms, true)) << p.child().Err();
    // B2's first frame shows.
    std::vector<uint16_t> pixels;
    bool red = false;
    while (!red && std::chrono::steady_clock::now() < deadline) {
      red = p.Screen(&pixels) && pixels[120 * 320 + 160] == rgb565::kRed && pixels[5 * 320 + 5] == rgb565::kRed;
      if (!red) usleep(100000);
    }
    EXPECT_TRUE(red) << p.child().Err();
    EXPECT_TRUE(p.child().Signal(SIGTERM));
    EXPECT_TRUE(p.child().Wait(20000));
    const std::string err = p.child().Err();
    // The second frame was still held back (or never came).
    EXPECT_EQ(err.find("TRACE: B frame 2"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: A ticks"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(err.find(": the load fails, level 0 plays on"), std::string::npos) << err;
    EXPECT_EQ(LinesWith(err, "(EI_RootMovieUnloadedError)"), c.breaks ? 1 : 0) << err;
    EXPECT_EQ(p.child().status(), 0);
  }
  server.Stop();
}

// Movie W, a 30 fps counter: each frame's onEnterFrame traces "W f
// <getTimer()> <wall clock> <frame>"; three frames that loop, and a tag the
// player skips in the last frame that pads the file to `size` bytes (none
// when the counter alone is as long), so the first frame comes in the first
// bytes and the rest of the file later.
constexpr int kRateW = 30;

std::string CounterMovie(size_t size) {
  auto build = [](size_t pad) {
    swftest::Movie movie(8);
    movie.SetFrameRate(kRateW);
    movie.Background({255, 0, 0});
    Script(&movie.DoAction(),
           "if (started == undefined) {\n"
           "  started = 1;\n"
           "  trace(\"W started\");\n"
           "  onEnterFrame = function () { trace(\"W f \" + getTimer() + \" \" + new Date().getTime() + \" \" + "
           "_currentframe); };\n"
           "}\n");
    movie.ShowFrame();
    movie.ShowFrame();
    if (pad > 0) movie.Tag(1000, swftest::Bytes(pad, 0x5a), true);
    movie.ShowFrame();
    return movie.FinishText();
  };
  const std::string bare = build(0);
  constexpr size_t kLongHeader = 6;
  if (size <= bare.size() + kLongHeader) return bare;
  return build(size - bare.size() - kLongHeader);
}

class LevelZeroFileProgram : public ProgramTest {};

// A widget under /usr/widgets hands level 0 to another from its folder by
// each route, and the new movie plays on at its own rate: a short file read
// whole at its open, and files of 2 KB and 20 KB whose rest comes after the
// player was reset for them. Each counts its frames by its own clock over
// 4 s once it plays: the frames come within 10% of its 30 a second, after
// what the machine kept the player from a processor over that window.
TEST_F(LevelZeroFileProgram, AWidgetReplacedInLevelZeroFromAFilePlaysOnAtItsRate) {
  // Long enough that a stall of a few hundred milliseconds that a busy
  // machine gives a process now and then (not all of it as a wait for a
  // processor: page faults, writes held back) stays within the 10%.
  constexpr long kWindowMs = 4000;
  const Route routes[] = {Route::kGetURL, Route::kGetURL2, Route::kLoadClip};
  const char* route_names[] = {"getURL", "GetURL2", "loadClip"};
  const size_t sizes[] = {0, 2048, 20 * 1024};
  struct Case {
    std::string name;
    std::string movie;
    Route route;
  };
  std::vector<Case> cases;
  for (size_t s : sizes) {
    const std::string w = CounterMovie(s);
    for (size_t r = 0; r < std::size(routes); ++r)
      cases.push_back({std::string(route_names[r]) + ", " + std::to_string(w.size()) + " bytes", w, routes[r]});
  }
  std::vector<std::unique_ptr<Instance>> players;
  std::vector<RateWindow> runs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    ASSERT_TRUE(p.Write("/usr/widgets/b.swf", c.movie));
    ASSERT_TRUE(p.Write("/usr/widgets/a.swf", MovieA(8, c.route, "b.swf")));
    ASSERT_TRUE(p.Start("/usr/widgets/a.swf")) << c.name;
    runs[i].player = &p;
    runs[i].wait = std::make_unique<dv::SpanWait>(p.child().pid());
  }
  auto calls = [](const std::string& log, size_t from, size_t to) {
    return dv::FrameCalls(log, "TRACE: W f ", from, to);
  };
  const auto start = std::chrono::steady_clock::now();
  TimeWindows(&runs, "TRACE: W f ", kWindowMs, 30);
  printf("level-0 replacements played side by side in %.1f s of wall time\n",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    RateWindow& run = runs[i];
    ChildProgram& child = run.player->child();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    const std::string err = child.Err();
    EXPECT_NE(err.find("TRACE: A loads\n"), std::string::npos) << err;
    EXPECT_EQ(Count(err, "TRACE: W started\n"), 1) << err;
    EXPECT_EQ(err.find("TRACE: A ticks"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(child.status(), 0);
    if (!run.done) {
      ADD_FAILURE() << "W stopped after " << calls(err, 0, std::string::npos).size() << " frames\n"
                    << err.substr(err.size() > 6000 ? err.size() - 6000 : 0);
      continue;
    }
    const std::vector<dv::FrameCall> c = calls(err, run.from, run.to);
    const double periods = static_cast<double>(c.size() - 1);
    const double span = static_cast<double>(c.back().at - c.front().at);
    const double interval = 1000.0 / kRateW;
    const std::vector<long> gaps = SortedGaps(c);
    printf("%s: %zu frames in %.0f ms of its clock, %.1f a second (gaps %ld..%ld, median %ld); %.0f ms waiting for a "
           "processor\n",
           cases[i].name.c_str(), c.size(), span, 1000 * periods / span, gaps.front(), gaps.back(),
           gaps[gaps.size() / 2], run.waited_ms);
    EXPECT_LE(span, periods * interval * 1.1 + run.waited_ms) << "the player waited " << run.waited_ms << " ms";
    EXPECT_GE(span, periods * interval / 1.1);
    // The timeline moves too: each of its three frames came in the window.
    bool seen[4] = {false, false, false, false};
    for (size_t at = err.find("TRACE: W f ", run.from); at != std::string::npos && at < run.to;
         at = err.find("TRACE: W f ", at + 1)) {
      const size_t end = err.find('\n', at);
      const size_t blank = err.rfind(' ', end);
      const int frame = std::atoi(err.c_str() + blank + 1);
      if (frame >= 1 && frame <= 3) seen[frame] = true;
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]) << err.substr(run.from, run.to - run.from);
  }
}

// Loads whose target names a clip inside a level: movie M loads movie C into
// level 1, which holds a clip "holder" (a green square, a variable) and a
// clip "other" (a blue square); M then asks a load of movie D (a red
// square) or of variables into "_level1.holder", or the unload of it, by
// each route that takes a target. The load lands in the clip: level 1's
// other content stays and C plays on. The control: the target "_level1"
// (and "_level1/") still names the whole level.
enum class Ask {
  kLoadMovie,         // loadMovie(url, "_level1.holder"): GetURL2 0x40
  kLoadMovieSlash,    // loadMovie(url, "_level1/holder")
  kClipLoadMovie,     // _level1.holder.loadMovie(url)
  kLoadClipText,      // MovieClipLoader.loadClip(url, "_level1.holder")
  kLoadClipClip,      // MovieClipLoader.loadClip(url, _level1.holder)
  kGetURL,            // getURL(url, "_level1.holder"): the GetURL action
  kLoadVariables,     // loadVariables(url, "_level1.holder"): GetURL2 0xC0
  kUnloadMovie,       // unloadMovie("_level1.holder")
  kClipUnloadMovie,   // _level1.holder.unloadMovie()
  kUnloadClip,        // MovieClipLoader.unloadClip("_level1.holder")
  kLoadLevel,         // loadMovie(url, "_level1")
  kLoadLevelSlash,    // loadMovie(url, "_level1/")
  kGetURLLevel,       // getURL(url, "_level1")
  kLoadVariablesLevel,  // loadVariables(url, "_level1")
  kUnloadLevel,       // unloadMovie("_level1")
};

void AskInto(swftest::Actions* f, Ask ask) {
  constexpr uint8_t kIntoClip = swftest::kLoadIntoTarget;
  constexpr uint8_t kVariables = swftest::kLoadIntoTarget | swftest::kLoadVariables;
  switch (ask) {
    case Ask::kLoadMovie:
      f->Push("d.swf", "_level1.holder").GetURL2(kIntoClip);
      break;
    case Ask::kLoadMovieSlash:
      f->Push("d.swf", "_level1/holder").GetURL2(kIntoClip);
      break;
    case Ask::kClipLoadMovie:
      Script(f, "_level1.holder.loadMovie(\"d.swf\");\n");
      break;
    case Ask::kLoadClipText:
      Script(f, "loader.loadClip(\"d.swf\", \"_level1.holder\");\n");
      break;
    case Ask::kLoadClipClip:
      Script(f, "loader.loadClip(\"d.swf\", _level1.holder);\n");
      break;
    case Ask::kGetURL:
      f->GetURL("d.swf", "_level1.holder");
      break;
    case Ask::kLoadVariables:
      f->Push("vars.txt", "_level1.holder").GetURL2(kVariables);
      break;
    case Ask::kUnloadMovie:
      f->Push("", "_level1.holder").GetURL2(kIntoClip);
      break;
    case Ask::kClipUnloadMovie:
      Script(f, "_level1.holder.unloadMovie();\n");
      break;
    case Ask::kUnloadClip:
      Script(f, "loader.unloadClip(\"_level1.holder\");\n");
      break;
    case Ask::kLoadLevel:
      f->Push("d.swf", "_level1").GetURL2(kIntoClip);
      break;
    case Ask::kLoadLevelSlash:
      f->Push("d.swf", "_level1/").GetURL2(kIntoClip);
      break;
    case Ask::kGetURLLevel:
      f->GetURL("d.swf", "_level1");
      break;
    case Ask::kLoadVariablesLevel:
      f->Push("vars.txt", "_level1").GetURL2(kVariables);
      break;
    case Ask::kUnloadLevel:
      f->Push("", "_level1").GetURL2(kIntoClip);
      break;
  }
}

// A filled square of the colour in the clip, from (x, y), 40 pixels wide.
std::string Square(const std::string& clip, int colour, int x, int y) {
  const std::string X = std::to_string(x), Y = std::to_string(y), X2 = std::to_string(x + 40),
                    Y2 = std::to_string(y + 40);
  return clip + ".beginFill(" + std::to_string(colour) + ");\n" + clip + ".moveTo(" + X + ", " + Y + ");\n" + clip +
         ".lineTo(" + X2 + ", " + Y + ");\n" + clip + ".lineTo(" + X2 + ", " + Y2 + ");\n" + clip + ".lineTo(" + X +
         ", " + Y2 + ");\n" + clip + ".lineTo(" + X + ", " + Y + ");\n" + clip + ".endFill();\n";
}

constexpr int kRgbBlue = 0x0000FF;
constexpr int kRgbGreen = 0x00FF00;
constexpr int kRgbRed = 0xFF0000;

// Movie M: 24 fps on white; loads C into level 1, asks for the load once
// C is there, and 24 frames later says what level 1 holds.
std::string MovieM(Ask ask) {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  movie.Background({255, 255, 255});
  swftest::Actions& a = movie.DoAction();
  a.GetURL("c.swf", "_level1");
  Script(&a,
         "loader = new MovieClipLoader();\n"
         "h = {};\n"
         "h.onLoadInit = function (t) { trace(\"M heard init of \" + t); };\n"
         "loader.addListener(h);\n"
         "n = 0;\n"
         "asked = 0;\n");
  a.DefineFunction("ask", {}, [ask](swftest::Actions& f) { AskInto(&f, ask); });
  Script(&a,
         "_root.onEnterFrame = function () {\n"
         "  n = n + 1;\n"
         "  if (asked == 0) { if (_level1.cVar == \"c\") { asked = n; trace(\"M asks\"); ask(); } }\n"
         "  if (asked > 0) { if (n == asked + 6) { t0 = _level1.cticks; } }\n"
         "  if (asked > 0) { if (n == asked + 24) {\n"
         "    trace(\"M after other=\" + typeof(_level1.other) + \" c=\" + _level1.cVar + \" ran=\" + "
         "(_level1.cticks > t0) + \" h=\" + _level1.holder.hVar + \" d=\" + _level1.holder.dVar + \" dlevel=\" + "
         "_level1.dVar + \" end\");\n"
         "  } }\n"
         "};\n");
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// Movie C, for level 1: "other" (blue, at 50,50) and "holder" (green, at
// 150,50, with a variable), and a frame counter.
std::string MovieC() {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  swftest::Actions& a = movie.DoAction();
  Script(&a, "_root.createEmptyMovieClip(\"other\", 1);\n" + Square("_root.other", kRgbBlue, 50, 50) +
                 "_root.createEmptyMovieClip(\"holder\", 2);\n" + Square("_root.holder", kRgbGreen, 0, 0) +
                 "_root.holder._x = 150;\n"
                 "_root.holder._y = 50;\n"
                 "_root.holder.hVar = \"h\";\n"
                 "cticks = 0;\n"
                 "_root.onEnterFrame = function () { cticks = cticks + 1; };\n"
                 "cVar = \"c\";\n");
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// Movie D: a red square at its origin; says where it landed.
std::string MovieD() {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  swftest::Actions& a = movie.DoAction();
  Script(&a, "dVar = \"d\";\n" + Square("this", kRgbRed, 0, 0) + "trace(\"D in \" + this);\n");
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

class LevelTargetProgram : public ProgramTest {};

TEST_F(LevelTargetProgram, ALoadIntoAClipOfALevelLandsInTheClip) {
  struct Case {
    const char* name;
    Ask ask;
    const char* after;   // M's line after "M after "
    const char* landed;  // D's line after "D in ", or null: D never plays
    uint16_t holder;     // the screen at the holder's place (160,60)
    uint16_t other;      // the screen at other's place (70,70)
    uint16_t corner;     // the screen at (20,20), where D shows in place of level 1
  };
  constexpr const char* kInHolder = "other=movieclip c=c ran=true h=undefined d=d dlevel=undefined end";
  constexpr const char* kNone =
      "other=undefined c=undefined ran=undefined h=undefined d=undefined dlevel=undefined end";
  const Case cases[] = {
      {"loadMovie into _level1.holder", Ask::kLoadMovie, kInHolder, "_level1.holder", rgb565::kRed, rgb565::kBlue,
       rgb565::kWhite},
      {"loadMovie into _level1/holder", Ask::kLoadMovieSlash, kInHolder, "_level1.holder", rgb565::kRed,
       rgb565::kBlue, rgb565::kWhite},
      {"_level1.holder.loadMovie", Ask::kClipLoadMovie, kInHolder, "_level1.holder", rgb565::kRed, rgb565::kBlue,
       rgb565::kWhite},
      {"loadClip into \"_level1.holder\"", Ask::kLoadClipText, kInHolder, "_level1.holder", rgb565::kRed,
       rgb565::kBlue, rgb565::kWhite},
      {"loadClip into _level1.holder", Ask::kLoadClipClip, kInHolder, "_level1.holder", rgb565::kRed, rgb565::kBlue,
       rgb565::kWhite},
      {"getURL into _level1.holder", Ask::kGetURL, kInHolder, "_level1.holder", rgb565::kRed, rgb565::kBlue,
       rgb565::kWhite},
      {"loadVariables into _level1.holder", Ask::kLoadVariables,
       "other=movieclip c=c ran=true h=h d=v dlevel=undefined end", nullptr, rgb565::kGreen, rgb565::kBlue,
       rgb565::kWhite},
      {"unloadMovie of _level1.holder", Ask::kUnloadMovie,
       "other=movieclip c=c ran=true h=undefined d=undefined dlevel=undefined end", nullptr, rgb565::kWhite,
       rgb565::kBlue, rgb565::kWhite},
      {"_level1.holder.unloadMovie", Ask::kClipUnloadMovie,
       "other=movieclip c=c ran=true h=undefined d=undefined dlevel=undefined end", nullptr, rgb565::kWhite,
       rgb565::kBlue, rgb565::kWhite},
      {"unloadClip of \"_level1.holder\"", Ask::kUnloadClip,
       "other=movieclip c=c ran=true h=undefined d=undefined dlevel=undefined end", nullptr, rgb565::kWhite,
       rgb565::kBlue, rgb565::kWhite},
      // The controls: the level itself.
      {"loadMovie into _level1", Ask::kLoadLevel,
       "other=undefined c=undefined ran=undefined h=undefined d=undefined dlevel=d end", "_level1", rgb565::kWhite,
       rgb565::kWhite, rgb565::kRed},
      {"loadMovie into _level1/", Ask::kLoadLevelSlash,
       "other=undefined c=undefined ran=undefined h=undefined d=undefined dlevel=d end", "_level1", rgb565::kWhite,
       rgb565::kWhite, rgb565::kRed},
      {"getURL into _level1", Ask::kGetURLLevel,
       "other=undefined c=undefined ran=undefined h=undefined d=undefined dlevel=d end", "_level1", rgb565::kWhite,
       rgb565::kWhite, rgb565::kRed},
      {"loadVariables into _level1", Ask::kLoadVariablesLevel,
       "other=movieclip c=c ran=true h=h d=undefined dlevel=v end", nullptr, rgb565::kGreen, rgb565::kBlue,
       rgb565::kWhite},
      {"unloadMovie of _level1", Ask::kUnloadLevel, kNone, nullptr, rgb565::kWhite, rgb565::kWhite, rgb565::kWhite},
  };
  std::vector<std::unique_ptr<Instance>> players;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    players.push_back(std::make_unique<Instance>(root_, std::to_string(i)));
    Instance& p = *players.back();
    ASSERT_TRUE(p.Prepare()) << c.name;
    ASSERT_TRUE(p.Write("/usr/widgets/m.swf", MovieM(c.ask)));
    ASSERT_TRUE(p.Write("/usr/widgets/c.swf", MovieC()));
    ASSERT_TRUE(p.Write("/usr/widgets/d.swf", MovieD()));
    ASSERT_TRUE(p.Write("/usr/widgets/vars.txt", "dVar=v"));
    ASSERT_TRUE(p.Start("/usr/widgets/m.swf")) << c.name;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Instance& p = *players[i];
    EXPECT_TRUE(p.child().WaitForOutput(" end\n", 60000, true)) << p.child().Err();
    std::vector<uint16_t> pixels;
    ASSERT_TRUE(p.Screen(&pixels));
    EXPECT_TRUE(p.child().Signal(SIGTERM));
    EXPECT_TRUE(p.child().Wait(20000));
    const std::string err = p.child().Err();
    EXPECT_EQ(Count(err, "TRACE: M asks\n"), 1) << err;
    EXPECT_NE(err.find(std::string("TRACE: M after ") + c.after + "\n"), std::string::npos) << err;
    if (c.landed) {
      EXPECT_EQ(Count(err, "TRACE: D in "), 1) << err;
      EXPECT_NE(err.find(std::string("TRACE: D in ") + c.landed + "\n"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("TRACE: D in "), std::string::npos) << err;
    }
    // A MovieClipLoader hears of its clip.
    if (c.ask == Ask::kLoadClipText || c.ask == Ask::kLoadClipClip)
      EXPECT_NE(err.find("TRACE: M heard init of _level1.holder\n"), std::string::npos) << err;
    EXPECT_EQ(pixels[60 * 320 + 160], c.holder);
    EXPECT_EQ(pixels[70 * 320 + 70], c.other);
    EXPECT_EQ(pixels[20 * 320 + 20], c.corner);
    EXPECT_EQ(p.child().status(), 0);
  }
}

}  // namespace levelzero
