// The player program replaces its level-0 movie: a movie A loads movie B
// into level 0 by each route a movie has, from a file and over HTTP from a
// server on 127.0.0.1 that the test starts. B starts, A's variables and
// intervals are gone, the screen shows B and B plays at its own rate. A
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
  return Text(movie);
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
  return Text(movie);
}

// Movie D: a red square at its origin; says where it landed.
std::string MovieD() {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  swftest::Actions& a = movie.DoAction();
  Script(&a, "dVar = \"d\";\n" + Square("this", kRgbRed, 0, 0) + "trace(\"D in \" + this);\n");
  a.Stop();
  movie.ShowFrame();
  return Text(movie);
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
