// The player program replaces its level-0 movie: a movie A loads movie B
// into level 0 by each route a movie has, from a file and over HTTP from a
// server on 127.0.0.1 that the test starts. B starts, A's variables and
// intervals are gone, the screen shows B and B plays at its own rate. A
// level-0 load of a missing movie leaves A playing and tells it once.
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
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/rgb565_colours.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace levelzero {

using Strings = std::vector<std::string>;

std::string Text(const swftest::Movie& movie) {
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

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

// The ways A asks for the level-0 load of a URL.
enum class Route {
  kGetURL,      // the GetURL action, target "_level0" (getURL and loadMovieNum of constants)
  kClipGetURL,  // _root.getURL(url, "_level0"): the clip's method
  kGetURL2,     // GetURL2 with flags 0, target "_level0" (loadMovieNum of values)
  kLoadClip,    // MovieClipLoader.loadClip(url, 0)
  kLoadClipRoot,  // MovieClipLoader.loadClip(url, _level0): the root clip names its level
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
  return Text(movie);
}

constexpr int kRateB = 24;

// Movie B: 24 fps on red; says what it sees of A, and after 48 frames its
// frame rate by its own clock.
std::string MovieB(int version) {
  swftest::Movie movie(version);
  movie.SetFrameRate(kRateB);
  movie.Background({255, 0, 0});
  swftest::Actions& a = movie.DoAction();
  Script(&a,
         "trace(\"B started \" + typeof(aVar) + \" \" + typeof(iv) + \" \" + typeof(loader) + \" \" + "
         "typeof(ticks));\n"
         "n = 0;\n");
  a.Push("t0").GetTime().SetVariable();
  a.DefineFunction("tick", {}, [](swftest::Actions& f) {
    f.Push("now").GetTime().SetVariable();
    Script(&f,
           "n = n + 1;\n"
           "if (n == 48) trace(\"B rate \" + (47000 / (now - t0)) + \" end\");\n");
  });
  Script(&a, "_root.onEnterFrame = tick;\n");
  a.Stop();
  movie.ShowFrame();
  return Text(movie);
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

// The rate in B's "B rate <r> end" line, 0 when none.
double RateOf(const std::string& err) {
  const std::string mark = "TRACE: B rate ";
  const size_t at = err.find(mark);
  return at == std::string::npos ? 0 : std::strtod(err.c_str() + at + mark.size(), nullptr);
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
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Instance& p = *players[i];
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
    // 47 frame steps take its time, well apart from A's 12 a second.
    EXPECT_NE(err.find("SetCurrentFrameInterval(41) changing from 83ms"), std::string::npos) << err;
    const double rate = RateOf(err);
    std::printf("%s: B plays at %.1f frames a second\n", cases[i].name.c_str(), rate);
    EXPECT_GT(rate, kRateB * 0.7);
    EXPECT_LT(rate, kRateB * 1.3);
    EXPECT_EQ(p.child().status(), 0);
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

}  // namespace levelzero
