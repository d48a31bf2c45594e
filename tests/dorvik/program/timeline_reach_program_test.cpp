// The player program on private device roots, with a trusted master of
// http://127.0.0.1:P/ and a child of another site, http://localhost:P/
// (the same server the test starts), loaded into _level1. The child acts
// on the master's timeline by every route that takes a target path or a
// clip: variables loaded into it, its properties, tellTarget, the clip
// methods called through call, drawing, text fields, Color; and loads and
// unloads of level 0. Each does nothing to the master, with a log line,
// and after a refused level-0 load the master's frame counter runs on. The
// same child from the master's own site does all of it (the control), and
// the master's own level-0 load works.
//
// Each run is a player of its own on a device root of its own; the runs
// play side by side.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace timelinereach {

using Strings = std::vector<std::string>;

std::string Bytes(const swftest::Movie& movie) {
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

void Write(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error;
}

httptest::Response Swf(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// The master: three frames, stopped on the first; a variable, a clip, a
// frame counter that traces every 12th frame; it loads the child into
// _level1 (or, with own_load, loads the URL into level 0 itself). Once the
// child says it is done it runs after_child, and 24 frames later (and once
// the variables of the child's loads arrived, with wait_for_vars) it
// reports what it is.
std::string Master(const std::string& child_url, const std::string& own_load = "",
                   const std::string& after_child = "", bool wait_for_vars = false) {
  swftest::Movie movie(8);
  movie.SetFrameRate(12);
  swftest::Actions& a = movie.DoAction();
  Write(&a,
        "mode = \"master\";\n"
        "ticks = 0;\n"
        "createEmptyMovieClip(\"box\", 1);\n"
        "box._x = 10;\n"
        "report = function () {\n"
        "  trace(\"report mode=\" + mode + \" lv1=\" + lv1 + \" lv2=\" + lv2 + \" lv3=\" + lv3);\n"
        "  trace(\"report visible=\" + _visible + \" alpha=\" + _alpha + \" x=\" + _x + \" y=\" + _y + "
        "\" yscale=\" + _yscale);\n"
        "  trace(\"report frame=\" + _currentframe + \" width=\" + _width + \" evil=\" + typeof(evil) + "
        "\" tf=\" + typeof(tf));\n"
        "  trace(\"report box=\" + typeof(box) + \" \" + box._x + \" color=\" + (new Color(_root)).getRGB());\n"
        "  trace(\"report end\");\n"
        "};\n"
        "afterChild = function () {\n" + after_child + "};\n"
        "ready = function () { return " + (wait_for_vars ? "lv1 != undefined && lv2 != undefined" : "true") +
        "; };\n"
        "_root.onEnterFrame = function () {\n"
        "  ticks = ticks + 1;\n"
        "  if (ticks % 12 == 0) trace(\"master ticks \" + ticks);\n"
        "  if (seen == undefined && _level1.done == 1) { seen = ticks; afterChild(); }\n"
        "  if (seen != undefined && reported == undefined && ticks >= seen + 24 && ready()) {\n"
        "    reported = true;\n"
        "    report();\n"
        "  }\n"
        "};\n");
  if (!own_load.empty()) {
    Write(&a, "trace(\"master loads level 0\");\n");
    a.GetURL(own_load, "_level0");
  } else {
    a.GetURL(child_url, "_level1");
  }
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  movie.ShowFrame();
  return Bytes(movie);
}

// A movie that says it ran: what a load into level 0 would bring.
std::string Evil() {
  swftest::Movie movie(8);
  Write(&movie.DoAction(), "trace(\"evil ran\");\n");
  movie.ShowFrame();
  return Bytes(movie);
}

// The child: lets the master read it, runs the attack, then says it is
// done (done = 1 and a trace).
template <typename F>
std::string Child(F attack) {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  Write(&a, "System.security.allowDomain(\"127.0.0.1\");\n");
  attack(a);
  Write(&a, "done = 1;\ntrace(\"child done\");\n");
  a.Stop();
  movie.ShowFrame();
  return Bytes(movie);
}

// Every route of the child at the master's timeline other than level 0
// itself; site is the child's own (http://host:port).
void TimelineRoutes(swftest::Actions& a, const std::string& site) {
  // loadVariables(url, "_level0") and loadVariablesNum(url, 0).
  a.Push(site + "/vars1.txt", "_level0").GetURL2(0xC0);
  a.Push(site + "/vars2.txt", "_level0").GetURL2(0x80);
  // setProperty of _visible, _alpha and _x.
  a.Push("_level0", 7, 0).SetProperty();
  a.Push("_level0", 6, 25).SetProperty();
  a.Push("_level0", 0, 77).SetProperty();
  // tellTarget("_level0") { gotoAndStop(2); } by SetTarget, and by
  // SetTarget2 a setProperty of _y on the target.
  a.SetTarget("_level0").GotoFrame(1).SetTarget("");
  a.Push("_level0").SetTarget2().Push("", 1, 33).SetProperty().SetTarget("");
  // The clip's own actions on its root: nothing they may do, refused or not.
  a.Push("_level0").RemoveSprite();
  a.Push("_level0", "dup", 16390).CloneSprite();
  a.Push(0, 0, "_level0").StartDrag().EndDrag();
  Write(&a,
        // The methods of clips called through call, on the master's root.
        "MovieClip.prototype.gotoAndStop.call(_level0, 3);\n"
        "MovieClip.prototype.createEmptyMovieClip.call(_level0, \"evil\", 7);\n"
        "MovieClip.prototype.beginFill.call(_level0, 16711680, 100);\n"
        "MovieClip.prototype.moveTo.call(_level0, 0, 0);\n"
        "MovieClip.prototype.lineTo.call(_level0, 100, 0);\n"
        "MovieClip.prototype.lineTo.call(_level0, 100, 100);\n"
        "MovieClip.prototype.lineTo.call(_level0, 0, 100);\n"
        "MovieClip.prototype.endFill.call(_level0);\n"
        // (The class library's method loads into the path of its this,
        // "/" for a level's root, read from the calling code: its own root.)
        "MovieClip.prototype.loadVariables.call(_level0, \"" + site + "/vars3.txt\");\n"
        "MovieClip.prototype.createTextField.call(_level0, \"tf\", 8, 0, 0, 10, 10);\n"
        // A Color and a member store on the master's root.
        "(new Color(_level0)).setRGB(255);\n"
        "_level0._yscale = 50;\n");
}

using Player = RootedPlayer;

class TimelineReachProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(server_.Start());
    master_site_ = "http://127.0.0.1:" + std::to_string(server_.port());
    other_site_ = "http://localhost:" + std::to_string(server_.port());
    // The child's site lets the master read its data: only the access
    // between the movies stands in the way.
    server_.SetResponse("/crossdomain.xml",
                        httptest::MakeResponse("200 OK", {"Content-Type: text/x-cross-domain-policy"},
                                               "<?xml version=\"1.0\"?><cross-domain-policy>"
                                               "<allow-access-from domain=\"*\"/></cross-domain-policy>"));
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      server_.SetResponse("/vars" + n + ".txt",
                          httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "lv" + n + "=child"));
    }
    server_.SetResponse("/evil.swf", Swf(Evil()));
  }
  void TearDown() override { server_.Stop(); }

  httptest::LocalHttpServer server_;
  std::string master_site_;
  std::string other_site_;
};

// The master's report lines.
Strings Report(const std::string& err) {
  Strings lines;
  for (const std::string& line : ProgramTraces(err))
    if (line.compare(0, 7, "report ") == 0) lines.push_back(line);
  return lines;
}

// The child of another site changes nothing of the master by any route,
// and its refusals are logged; the same child from the master's own site
// changes what each route changes.
TEST_F(TimelineReachProgram, AChildOfAnotherSiteCannotChangeTheMastersTimeline) {
  struct Run {
    const char* name;
    std::string site;
    std::unique_ptr<Player> player;
  };
  Run runs[] = {{"another site", other_site_, nullptr}, {"the master's site", master_site_, nullptr}};
  for (Run& run : runs) {
    const std::string child = std::string("/child_") + (&run == &runs[0] ? "other" : "same") + ".swf";
    const std::string site = run.site;
    server_.SetResponse(child, Swf(Child([&site](swftest::Actions& a) { TimelineRoutes(a, site); })));
    // The control waits for the variables, whatever the machine's speed.
    server_.SetResponse(child + ".master.swf", Swf(Master(site + child, "", "", site == master_site_)));
    run.player = std::make_unique<Player>(root_, run.name[0] == 'a' ? "other" : "same");
    ASSERT_TRUE(run.player->Start(master_site_ + child + ".master.swf")) << run.name;
  }
  const std::string other = runs[0].player->EndAfter("TRACE: report end\n");
  const std::string same = runs[1].player->EndAfter("TRACE: report end\n");

  EXPECT_NE(other.find("TRACE: child done\n"), std::string::npos) << other;
  EXPECT_EQ(Report(other), (Strings{"report mode=master lv1=undefined lv2=undefined lv3=undefined",
                                    "report visible=true alpha=100 x=0 y=0 yscale=100",
                                    "report frame=1 width=0 evil=undefined tf=undefined",
                                    "report box=movieclip 10 color=0", "report end"}))
      << "the master changed\n" << other;
  EXPECT_EQ(other.find("FATAL"), std::string::npos) << other;
  const std::string child = other_site_ + "/child_other.swf";
  const std::string master = master_site_ + "/child_other.swf.master.swf";
  EXPECT_NE(other.find("Security sandbox: " + child + " may not access " + master + "\n"), std::string::npos)
      << other;
  for (int i : {1, 2})
    EXPECT_NE(other.find("Security sandbox: " + child + " may not load '" + other_site_ + "/vars" +
                         std::to_string(i) + ".txt' into _level0 of " + master + "\n"),
              std::string::npos)
        << other;

  // The control: each route did its work (the class library's
  // loadVariables named the caller's own root, as above).
  EXPECT_EQ(Report(same), (Strings{"report mode=master lv1=child lv2=child lv3=undefined",
                                   "report visible=false alpha=25 x=77 y=33 yscale=50",
                                   "report frame=3 width=100 evil=movieclip tf=object",
                                   "report box=movieclip 10 color=255", "report end"}))
      << same;
  EXPECT_EQ(same.find("Security sandbox"), std::string::npos) << same;
}

// Loads and unloads of level 0 by the child of another site, by each
// route: each is refused with a log line, nothing of the loaded movie
// runs, and the master's frame counter runs on (two more traces after the
// child is done). The master's own level-0 load brings the movie.
TEST_F(TimelineReachProgram, ARefusedLevelZeroLoadLeavesTheMasterPlaying) {
  const std::string evil = other_site_ + "/evil.swf";
  struct Route {
    const char* name;
    std::function<void(swftest::Actions&)> attack;
  };
  const std::vector<Route> routes = {
      {"getURL(url, \"_level0\")", [&](swftest::Actions& a) { a.GetURL(evil, "_level0"); }},
      {"getURL(url, \"_level0.box\")", [&](swftest::Actions& a) { a.GetURL(evil, "_level0.box"); }},
      {"getURL(\"\", \"_level0\")", [&](swftest::Actions& a) { a.GetURL("", "_level0"); }},
      {"loadMovieNum(url, 0)", [&](swftest::Actions& a) { a.Push(evil, "_level0").GetURL2(0); }},
      {"loadMovie(url, \"_level0\")", [&](swftest::Actions& a) { a.Push(evil, "_level0").GetURL2(0x40); }},
      {"unloadMovieNum(0)", [&](swftest::Actions& a) { a.Push("", "_level0").GetURL2(0); }},
      {"loadMovie by call", [&](swftest::Actions& a) {
         Write(&a, "MovieClip.prototype.loadMovie.call(_level0, \"" + evil + "\");\n");
       }},
      {"unloadMovie by call", [&](swftest::Actions& a) {
         Write(&a, "MovieClip.prototype.unloadMovie.call(_level0);\n");
       }},
      {"loadClip(url, 0)", [&](swftest::Actions& a) {
         Write(&a,
               "var h = {};\n"
               "h.onLoadError = function (t, e) { trace(\"child told \" + e); };\n"
               "var l = new MovieClipLoader();\n"
               "l.addListener(h);\n"
               "l.loadClip(\"" + evil + "\", 0);\n");
       }},
      {"loadClip(url, _level0)", [&](swftest::Actions& a) {
         Write(&a, "(new MovieClipLoader()).loadClip(\"" + evil + "\", _level0);\n");
       }},
      {"unloadClip(0)", [&](swftest::Actions& a) { Write(&a, "(new MovieClipLoader()).unloadClip(0);\n"); }},
  };
  std::vector<std::unique_ptr<Player>> players;
  for (size_t i = 0; i < routes.size(); ++i) {
    const std::string child = "/level0_" + std::to_string(i) + ".swf";
    server_.SetResponse(child, Swf(Child(routes[i].attack)));
    server_.SetResponse(child + ".master.swf", Swf(Master(other_site_ + child)));
    players.push_back(std::make_unique<Player>(root_, "level0_" + std::to_string(i)));
    ASSERT_TRUE(players.back()->Start(master_site_ + child + ".master.swf")) << routes[i].name;
  }
  // The control: the master's own level-0 load.
  server_.SetResponse("/own.master.swf", Swf(Master("", evil)));
  Player own(root_, "own");
  ASSERT_TRUE(own.Start(master_site_ + "/own.master.swf"));

  for (size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(routes[i].name);
    Player& p = *players[i];
    ASSERT_TRUE(p.child().WaitForOutput("TRACE: child done\n", 60000, true)) << p.child().Err();
    // The counter's second trace after the child's attack.
    const std::string before = p.child().Err();
    const size_t last = before.rfind("TRACE: master ticks ", before.find("TRACE: child done\n"));
    const int ticks = last == std::string::npos ? 0 : std::atoi(before.c_str() + last + 20);
    const std::string err = p.EndAfter("TRACE: master ticks " + std::to_string(ticks + 24) + "\n");
    EXPECT_EQ(err.find("TRACE: evil ran\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("EI_RootMovieUnloadedError"), std::string::npos) << err;
    // A loader that asked hears of the refusal once.
    const size_t told = err.find("TRACE: child told ");
    if (told != std::string::npos) {
      EXPECT_EQ(err.substr(told, err.find('\n', told) - told), "TRACE: child told IllegalRequest");
      EXPECT_EQ(err.find("TRACE: child told ", told + 1), std::string::npos) << err;
    }
    EXPECT_EQ(told != std::string::npos, std::string(routes[i].name) == "loadClip(url, 0)") << err;
    const std::string mark = "Security sandbox: " + other_site_ + "/level0_" + std::to_string(i) + ".swf may not ";
    ASSERT_NE(err.find(mark), std::string::npos) << err;
    for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1))
      std::printf("%s: %s\n", routes[i].name, err.substr(at, err.find('\n', at) - at).c_str());
  }
  const std::string own_err = own.EndAfter("TRACE: evil ran\n");
  EXPECT_NE(own_err.find("TRACE: master loads level 0\n"), std::string::npos) << own_err;
  EXPECT_EQ(own_err.find("Security sandbox"), std::string::npos) << own_err;
}

// The slots of a movie of another site stay the master's: it replaces the
// child in _level1 with another movie, and the child itself loads into an
// empty level and into its own.
TEST_F(TimelineReachProgram, TheMasterStillReplacesAChildOfAnotherSite) {
  const std::string child = other_site_ + "/slots_child.swf";
  server_.SetResponse("/slots_child.swf", Swf(Child([&](swftest::Actions& a) {
                        Write(&a, "trace(\"child ran\");\n");
                        a.GetURL(other_site_ + "/evil.swf", "_level2");
                      })));
  server_.SetResponse("/slots.master.swf",
                      Swf(Master(child, "", "  trace(\"master replaces\");\n"
                                            "  (new MovieClipLoader()).loadClip(\"" + other_site_ + "/evil.swf\", 1);\n")));
  Player p(root_, "slots");
  ASSERT_TRUE(p.Start(master_site_ + "/slots.master.swf"));
  EXPECT_TRUE(p.WaitAfter("TRACE: master replaces\n", "TRACE: evil ran\n")) << p.child().Err();
  const std::string err = p.EndAfter("TRACE: master replaces\n");
  // Once into level 2 by the child, once into level 1 by the master.
  const size_t first = err.find("TRACE: evil ran\n");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: evil ran\n", err.find("TRACE: master replaces\n")), std::string::npos) << err;
  EXPECT_EQ(err.find("may not load"), std::string::npos) << err;
}

}  // namespace timelinereach
