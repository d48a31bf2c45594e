// The player program with the device's own movie, a file under
// /usr/widgets that counts its frames, and movies of two web sites served
// by one server on 127.0.0.1 (http://127.0.0.1:P and http://localhost:P are
// two sites).
//
// A level the master is loading is the master's until its movie is there:
// the master asks for a panel in _level3, whose answer waits at a gate the
// test opens (the whole answer, or all but its headers), and hands a
// secret to _level3.init once that is a function; a web child it loads
// meanwhile asks for its own movie in _level3 and in the free _level4. The
// child's load into _level3 is refused with its line, the one into _level4
// plays, and the panel gets the secret. The master's second load into a
// level it is loading takes it, and the first ends unheard; so does the
// master's load into _level6 when the child's earlier one answers first.
//
// The device's own file loaded into a level or clip that holds a web
// movie replaces it and plays: its script runs and its frames advance,
// whether the master's code asks by the load actions or by the methods of
// the web movie's clips and objects. A web child that may reach the
// master's clips and objects gets none of the master's rights through
// their methods.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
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
namespace levelclaim {

using Strings = std::vector<std::string>;

// A SWF 8 movie of one frame per script, stopped on the last.
std::string Frames(const Strings& scripts, double fps = 0) {
  swftest::Movie movie(8);
  if (fps > 0) movie.SetFrameRate(fps);
  for (size_t i = 0; i < scripts.size(); ++i) {
    swftest::Actions& a = movie.DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, scripts[i], &error)) << error << "\n" << scripts[i];
    if (i + 1 == scripts.size()) a.Stop();
    movie.ShowFrame();
  }
  return movie.FinishText();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

const char kSwfType[] = "Content-Type: application/x-shockwave-flash";

httptest::Response Swf(const std::string& movie) { return httptest::MakeResponse("200 OK", {kSwfType}, movie); }

// The answer waits at the gate: whole, or after its headers.
httptest::Response GatedSwf(const std::string& movie, const std::string& gate, bool headers_first) {
  const std::string head = "HTTP/1.1 200 OK\r\n" + std::string(kSwfType) + "\r\nContent-Length: " +
                           std::to_string(movie.size()) + "\r\n\r\n";
  httptest::Response response;
  if (headers_first) {
    response.AddGated(head, gate).Add(movie);
  } else {
    response.AddGated("", gate).Add(head + movie);
  }
  return response;
}

// A movie that says where it plays and keeps an init function that says
// what it was given.
std::string Announcer(const std::string& name) {
  return Frames({"trace(\"" + name + " up in \" + this._target);\n"
                 "init = function (s) { trace(\"" + name + " init got \" + s); };\n"});
}

// The master's frame counter, traced every tenth frame, with `each` run
// every frame after it; stopped on its first frame, with a second frame of
// the actions `second` writes when given.
std::string CountingMaster(const std::string& each,
                           const std::function<void(swftest::Actions&)>& second = nullptr) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  swftest::Actions& a = movie.DoAction();
  const std::string script = "frames = 0;\n"
                             "this.onEnterFrame = function () {\n"
                             "  frames = frames + 1;\n"
                             "  if (frames % 10 == 0) trace(\"master frame \" + frames);\n" +
                             each + "};\n";
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error << "\n" << script;
  a.Stop();
  movie.ShowFrame();
  if (second) {
    second(movie.DoAction());
    movie.ShowFrame();
  }
  return movie.FinishText();
}

// Waits until the player's standard error holds one of the texts (60 s at
// most); the one found, empty when none came.
std::string WaitForOne(ChildProgram& child, const Strings& texts) {
  for (int waited = 0; waited < 60000; waited += 10) {
    const std::string err = child.Err();
    for (const std::string& text : texts)
      if (err.find(text) != std::string::npos) return text;
    usleep(10 * 1000);
  }
  return std::string();
}

// Waits until the master counted two more tens of frames after `from`.
bool MasterCountsOn(ChildProgram& child, size_t from) {
  for (int waited = 0; waited < 60000; waited += 10) {
    const std::string err = child.Err();
    size_t n = 0;
    for (size_t at = err.find("TRACE: master frame ", from); at != std::string::npos;
         at = err.find("TRACE: master frame ", at + 1))
      ++n;
    if (n >= 2) return true;
    usleep(10 * 1000);
  }
  return false;
}

// Ends the player with SIGTERM; its exit status (-1 when it did not end).
int Terminate(ChildProgram& child) {
  child.Signal(SIGTERM);
  if (!child.Wait(30000)) return -1;
  return child.status();
}

class PendingLevelProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(server_.Start());
    own_site_ = "http://127.0.0.1:" + std::to_string(server_.port());
    web_site_ = "http://localhost:" + std::to_string(server_.port());
    server_.SetResponse("/evil.swf", Swf(Announcer("EVIL")));
    server_.SetResponse("/second.swf", Swf(Announcer("SECOND")));
  }
  void TearDown() override { server_.Stop(); }

  httptest::LocalHttpServer server_;
  std::string own_site_;
  std::string web_site_;
};

// The panel's answer comes late, whole or after its headers: the child's
// load into _level3 is refused and the panel gets the secret; the child's
// load into the free _level4 plays; the master's second load into _level5,
// which it is loading, plays there and the first ends unheard; the
// child's earlier load into _level6 gives way to the master's later one.
TEST_F(PendingLevelProgram, AChildsLoadIntoALevelTheMasterIsLoadingIsRefusedAndThePanelGetsTheSecret) {
  const std::string evil = web_site_ + "/evil.swf";
  struct Run {
    const char* name;
    bool headers_first;
    std::unique_ptr<RootedPlayer> player;
  };
  Run runs[] = {{"late", false, nullptr}, {"early", true, nullptr}};
  for (Run& run : runs) {
    const std::string n = run.name;
    server_.SetResponse("/panel_" + n + ".swf", GatedSwf(Announcer("panel"), "panel_" + n, run.headers_first));
    server_.SetResponse("/first_" + n + ".swf", GatedSwf(Announcer("FIRST"), "first_" + n, run.headers_first));
    const std::string child = "/child_" + n + ".swf";
    server_.SetResponse("/evil6_" + n + ".swf", GatedSwf(Announcer("EVIL6"), "evil6_" + n, run.headers_first));
    server_.SetResponse("/panel6_" + n + ".swf", GatedSwf(Announcer("panel6"), "panel6_" + n, run.headers_first));
    server_.SetResponse(child, Swf(Frames({"trace(\"child up\");\n"
                                           "getURL(" + Quoted(evil) + ", \"_level3\");\n"
                                           "getURL(" + Quoted(evil) + ", \"_level4\");\n"
                                           "getURL(" + Quoted(web_site_ + "/evil6_" + n + ".swf") + ", \"_level6\");\n"
                                           "asked = 1;\n"
                                           "trace(\"child asked\");\n"})));
    const std::string master = CountingMaster(
        "  if (frames == 20) {\n"
        "    trace(\"master loads the panel\");\n"
        "    loadMovieNum(" + Quoted(own_site_ + "/panel_" + n + ".swf") + ", 3);\n"
        "    loadMovieNum(" + Quoted(own_site_ + "/first_" + n + ".swf") + ", 5);\n"
        "    loadMovieNum(" + Quoted(web_site_ + child) + ", 1);\n"
        "  }\n"
        "  if (frames == 21) loadMovieNum(" + Quoted(own_site_ + "/second.swf") + ", 5);\n"
        // After the child's load into _level6, one of the master's.
        "  if (sent6 == undefined && _level1.asked == 1) {\n"
        "    sent6 = true;\n"
        "    loadMovieNum(" + Quoted(own_site_ + "/panel6_" + n + ".swf") + ", 6);\n"
        "    trace(\"master loads level 6\");\n"
        "  }\n"
        "  if (given == undefined && typeof _level3.init == \"function\") {\n"
        "    given = true;\n"
        "    trace(\"master hands the secret to \" + _level3._url);\n"
        "    _level3.init(\"RACE-SECRET-7\");\n"
        "  }\n");
    run.player = std::make_unique<RootedPlayer>(root_, n);
    ASSERT_TRUE(MakeDirs(run.player->Path("/usr/widgets")));
    ASSERT_TRUE(WriteWholeFile(run.player->Path("/usr/widgets/master.swf"), master));
    ASSERT_TRUE(run.player->Start("/usr/widgets/master.swf")) << n;
  }
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string n = run.name;
    ChildProgram& p = run.player->child();
    ASSERT_TRUE(p.WaitForOutput("TRACE: child asked\n", 60000, true)) << p.Err();
    // The child's load into _level3 lands or is refused; the one into
    // _level4 lands.
    const std::string refusal =
        "Security sandbox: " + web_site_ + "/child_" + n + ".swf may not load '" + evil + "' into _level3 of ";
    EXPECT_EQ(WaitForOne(p, {"TRACE: EVIL up in _level3\n", refusal}), refusal) << p.Err();
    EXPECT_EQ(WaitForOne(p, {"TRACE: EVIL up in _level4\n"}), "TRACE: EVIL up in _level4\n") << p.Err();
    EXPECT_EQ(WaitForOne(p, {"TRACE: SECOND up in _level5\n"}), "TRACE: SECOND up in _level5\n") << p.Err();
    // The child's earlier load into _level6 answers while the master's is
    // on its way: it gives way, and the master's lands.
    ASSERT_TRUE(p.WaitForOutput("TRACE: master loads level 6\n", 60000, true)) << p.Err();
    server_.OpenGate("evil6_" + n);
    const std::string gave_way = "/evil6_" + n + ".swf ends: the load ";
    EXPECT_EQ(WaitForOne(p, {gave_way, "TRACE: EVIL6 up"}), gave_way) << p.Err();
    server_.OpenGate("panel6_" + n);
    EXPECT_EQ(WaitForOne(p, {"TRACE: panel6 up in _level6\n"}), "TRACE: panel6 up in _level6\n") << p.Err();
    // Had the first load into _level5 lived on, it would land now.
    server_.OpenGate("first_" + n);
    server_.OpenGate("panel_" + n);
    ASSERT_TRUE(p.WaitForOutput("TRACE: panel init got RACE-SECRET-7\n", 60000, true)) << p.Err();
    ASSERT_TRUE(MasterCountsOn(p, p.Err().size())) << p.Err();
    EXPECT_EQ(Terminate(p), 0) << p.Err();
    const std::string err = p.Err();
    EXPECT_EQ(err.find("TRACE: EVIL up in _level3\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("EVIL init got"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: master hands the secret to " + own_site_ + "/panel_" + n + ".swf\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(refusal + "file:///usr/widgets/master.swf\n"), std::string::npos) << err;
    // One refusal: the master's own loads and the child's into _level4 pass.
    EXPECT_EQ(err.find("may not load"), err.rfind("may not load")) << err;
    EXPECT_EQ(err.find("TRACE: FIRST up"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: EVIL6 up"), std::string::npos) << err;
    EXPECT_NE(err.find("/first_" + n + ".swf ends: the load "), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
  }
}

class DeviceFileOverWebProgram : public ProgramTest {};

// y.swf: three frames that say where they play.
std::string DeviceY() {
  return Frames({"trace(\"Y frame 1 of \" + _totalframes + \" in \" + this._target);\n",
                 "trace(\"Y frame 2 in \" + this._target);\n",
                 "trace(\"Y frame 3 in \" + this._target + \" from \" + this._url);\n"});
}

// The master loads a web movie into _level2 and into its clips, then once
// they play, its own file y.swf over each: by loadMovieNum, by the
// loadMovie action, by the clips' loadMovie method, by its own
// MovieClipLoader and by the web movie's, and by the web clip's getURL
// into _level3; and its file vars.txt into the web clip by its
// loadVariables. Each method is the class library's of the web movie's
// site: it loads with the rights of the master, whose code calls it. y.swf's
// script runs and its three frames play in each place.
TEST_F(DeviceFileOverWebProgram, TheDevicesOwnFileLoadedOverAWebMoviePlays) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/b.swf", Swf(Frames({"trace(\"B up in \" + this._target);\n"
                                           "mcl = new MovieClipLoader();\n"
                                           "bup = 1;\n"})));
  const std::string b = server.Url("/b.swf");
  const std::string master = CountingMaster(
      "  if (frames == 1) {\n"
      "    loadMovieNum(" + Quoted(b) + ", 2);\n"
      "    createEmptyMovieClip(\"holder\", 1);\n"
      "    createEmptyMovieClip(\"byMethod\", 2);\n"
      "    createEmptyMovieClip(\"byLoader\", 3);\n"
      "    createEmptyMovieClip(\"byWebLoader\", 4);\n"
      "    createEmptyMovieClip(\"keep\", 5);\n"
      "    holder.loadMovie(" + Quoted(b) + ");\n"
      "    byMethod.loadMovie(" + Quoted(b) + ");\n"
      "    byLoader.loadMovie(" + Quoted(b) + ");\n"
      "    byWebLoader.loadMovie(" + Quoted(b) + ");\n"
      "    keep.loadMovie(" + Quoted(b) + ");\n"
      "  }\n"
      "  if (switched == undefined && _level2.bup == 1 && holder.bup == 1 && byMethod.bup == 1 &&\n"
      "      byLoader.bup == 1 && byWebLoader.bup == 1 && keep.bup == 1) {\n"
      "    switched = true;\n"
      "    trace(\"master loads y.swf\");\n"
      "    loadMovieNum(\"y.swf\", 2);\n"
      "    byMethod.loadMovie(\"y.swf\");\n"
      "    trace(\"own loader \" + new MovieClipLoader().loadClip(\"y.swf\", byLoader));\n"
      "    trace(\"web loader \" + keep.mcl.loadClip(\"y.swf\", byWebLoader));\n"
      "    keep.getURL(\"y.swf\", \"_level3\");\n"
      "    keep.loadVariables(\"vars.txt\");\n"
      "    gotoAndStop(2);\n"
      "  }\n"
      "  if (told == undefined && keep.v != undefined) {\n"
      "    told = true;\n"
      "    trace(\"keep got \" + keep.v);\n"
      "  }\n",
      // Frame 2: loadMovie("y.swf", "holder").
      [](swftest::Actions& a) { a.Push("y.swf", "holder").GetURL2(0x40).Stop(); });
  RootedPlayer player(root_, "device_over_web");
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"), master));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/y.swf"), DeviceY()));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/vars.txt"), "v=DEVICE-VARS-1"));
  ASSERT_TRUE(player.Start("/usr/widgets/master.swf"));
  ChildProgram& p = player.child();
  ASSERT_TRUE(p.WaitForOutput("TRACE: master loads y.swf\n", 60000, true)) << p.Err();
  EXPECT_EQ(WaitForOne(p, {"TRACE: keep got DEVICE-VARS-1\n"}), "TRACE: keep got DEVICE-VARS-1\n") << p.Err();
  const Strings places = {"_level2", "/holder", "/byMethod", "/byLoader", "/byWebLoader", "_level3"};
  for (const std::string& where : places) {
    const std::string line = "TRACE: Y frame 3 in " + where + " from file:///usr/widgets/y.swf\n";
    EXPECT_EQ(WaitForOne(p, {line}), line) << p.Err();
  }
  ASSERT_TRUE(MasterCountsOn(p, p.Err().size())) << p.Err();
  EXPECT_EQ(Terminate(p), 0) << p.Err();
  const std::string err = p.Err();
  EXPECT_NE(err.find("TRACE: own loader true\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: web loader true\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("may not load"), std::string::npos) << err;
  Strings traces;
  for (const std::string& t : ProgramTraces(err))
    if (t.compare(0, 2, "Y ") == 0 || t.compare(0, 2, "B ") == 0) traces.push_back(t);
  // The order between the places is the player's; each plays its frames
  // in order, after the web movie it replaced.
  for (const std::string& where : places) {
    Strings own;
    for (const std::string& t : traces)
      if (t.find(" in " + where) != std::string::npos) own.push_back(t);
    Strings expected = {"Y frame 1 of 3 in " + where, "Y frame 2 in " + where,
                        "Y frame 3 in " + where + " from file:///usr/widgets/y.swf"};
    if (where != "_level3") expected.insert(expected.begin(), "B up in " + where);
    EXPECT_EQ(own, expected) << err;
  }
}

// A web child that the master allowed to reach its clips and objects calls
// their request methods (the master's class library's) with the device's
// files and with another site's data: each asks with the child's rights,
// so no file is read, y.swf plays nowhere, the other site (which has no
// policy file) gives nothing, and the log says why. The master's own load
// of y.swf into the same clip afterwards plays.
TEST_F(DeviceFileOverWebProgram, AWebChildCallingTheMastersMethodsGetsNoneOfItsRights) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  // Another site: the same server named by another host.
  const std::string other = "http://localhost:" + std::to_string(server.port()) + "/other.txt";
  const std::string child = Frames({
      "var pad = _level0.pad;\n"
      "trace(\"child reaches \" + typeof pad.loadMovie);\n"
      "pad.loadMovie(\"y.swf\");\n"
      "pad.loadMovie(\"file:///usr/widgets/y.swf\");\n"
      "pad.getURL(\"file:///usr/widgets/y.swf\", \"_level5\");\n"
      "pad.loadVariables(\"file:///usr/widgets/secret.txt\");\n"
      "_level0.loader.loadClip(\"file:///usr/widgets/y.swf\", pad);\n"
      "_level0.xml.load(\"file:///usr/widgets/secret.txt\");\n"
      "_level0.lv.load(\"secret.txt\");\n"
      "_level0.probe.load(" + Quoted(other) + ");\n"
      "done = 1;\n"
      "trace(\"child asked\");\n"});
  server.SetResponse("/child.swf", Swf(child));
  server.SetResponse("/other.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                          "other=OTHER-SITE-9"));
  const std::string master = CountingMaster(
      "  if (frames == 1) {\n"
      "    System.security.allowDomain(\"127.0.0.1\");\n"
      "    createEmptyMovieClip(\"pad\", 1);\n"
      "    loader = new MovieClipLoader();\n"
      "    xml = new XML();\n"
      "    xml.onData = function (s) { trace(\"xml got \" + s); };\n"
      "    lv = new LoadVars();\n"
      "    lv.onData = function (s) { trace(\"lv got \" + s); };\n"
      "    probe = new LoadVars();\n"
      "    probe.onData = function (s) { trace(\"probe got \" + s); };\n"
      "    loadMovieNum(" + Quoted(server.Url("/child.swf")) + ", 1);\n"
      "  }\n"
      // Once the child asked and its requests had a second to go.
      "  if (asked == undefined && _level1.done == 1) asked = frames;\n"
      "  if (asked != undefined && frames == asked + 30) {\n"
      "    trace(\"pad holds \" + pad._url + \" \" + pad.secret + \" \" + typeof _level5);\n"
      "    pad.loadMovie(\"y.swf\");\n"
      "  }\n");
  RootedPlayer player(root_, "child_calls_master");
  ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"), master));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/y.swf"), DeviceY()));
  ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/secret.txt"), "secret=DEVICE-SECRET-3"));
  ASSERT_TRUE(player.Start("/usr/widgets/master.swf"));
  ChildProgram& p = player.child();
  ASSERT_TRUE(p.WaitForOutput("TRACE: child asked\n", 60000, true)) << p.Err();
  const std::string line = "TRACE: Y frame 3 in /pad from file:///usr/widgets/y.swf\n";
  EXPECT_EQ(WaitForOne(p, {line}), line) << p.Err();
  // Each of the master's data objects hears its one answer: refused.
  for (const std::string object : {"xml", "lv", "probe"}) {
    const std::string heard = "TRACE: " + object + " got ";
    EXPECT_EQ(WaitForOne(p, {heard}), heard) << p.Err();
  }
  ASSERT_TRUE(MasterCountsOn(p, p.Err().size())) << p.Err();
  EXPECT_EQ(Terminate(p), 0) << p.Err();
  const std::string err = p.Err();
  EXPECT_NE(err.find("TRACE: child reaches function\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("DEVICE-SECRET"), std::string::npos) << err;
  EXPECT_EQ(err.find("OTHER-SITE-9"), std::string::npos) << err;
  for (const std::string object : {"xml", "lv", "probe"})
    EXPECT_NE(err.find("TRACE: " + object + " got undefined\n"), std::string::npos) << err;
  const std::string child_url = server.Url("/child.swf");
  for (const char* file : {"y.swf", "secret.txt"}) {
    EXPECT_NE(err.find("Security sandbox: " + child_url + " may not reach the device's 'file:///usr/widgets/" +
                       file + "'\n"),
              std::string::npos)
        << file << "\n"
        << err;
  }
  EXPECT_EQ(err.find("in _level5"), std::string::npos) << err;
  // y.swf played once in the pad: the master's load.
  EXPECT_EQ(err.find("TRACE: Y frame 1 of 3 in /pad\n"), err.rfind("TRACE: Y frame 1 of 3 in /pad\n")) << err;
  EXPECT_LT(err.find("TRACE: pad holds "), err.find("TRACE: Y frame 1 of 3 in /pad\n")) << err;
}

}  // namespace levelclaim
