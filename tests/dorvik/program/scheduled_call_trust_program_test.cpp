// The player program on a private device root: a trusted master served from
// 127.0.0.1 loads a child of another site ("localhost") into _level1. The
// child aims every route by which the player calls script later at the
// master: timers naming the master's timeline, watches, accessors,
// listeners of its MovieClipLoader, its broadcasters and its Key object,
// and clip events set on the master. Each call runs with the child's
// rights, so no master function runs with the child's argument, no file is
// written and no master variable leaves; each refusal is logged. The
// master's own timer on its own timeline still calls its function, whose
// privileged call still works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

httptest::Response MovieResponse(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScheduledCallTrust : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/psp"));
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
    // Held open for the whole run: what is written stays until read.
    keys_ = open(root_.Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keys_, 0);
  }
  void TearDown() override {
    if (keys_ >= 0) close(keys_);
  }

  int keys_ = -1;
};

// One route by which the child has the player call the master later: the
// child's script that sets it up, and the refusal it logs. The child's
// arguments all start with "child_"; its own callbacks trace "child ...".
struct Route {
  const char* name;
  std::string setup;
  // "timer:<method>" or "watch:<name>" for the line of a call the player
  // refuses for the code that set it up; "access" for the running code's
  // refused access to the master at set-up.
  std::string refusal;
};

TEST_F(ScheduledCallTrust, NoRouteTheChildSchedulesRunsAsTheMaster) {
  httptest::LocalHttpServer site;
  httptest::LocalHttpServer other;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(other.Start());
  const std::string master_url = site.Url("/master.swf");
  const std::string other_base = "http://localhost:" + std::to_string(other.port());
  const std::string child_url = other_base + "/child.swf";

  const Route routes[] = {
      {"setTimeout naming a master function",
       "setTimeout(_level0, \"privFn\", 30, \"child_timeout\");\n", "timer:privFn"},
      {"setInterval naming a master function",
       "setInterval(_level0, \"privFn\", 30, \"child_interval\");\n", "timer:privFn"},
      {"setTimeout writing a file through the master's getURL",
       "setTimeout(_level0, \"getURL\", 30, \"FSCommand:putfile:/psp/child_put\",\n"
       "  \"child_put\");\n",
       "timer:getURL"},
      {"setTimeout starting a slave through the master's getURL",
       "setTimeout(_level0, \"getURL\", 30, \"FSCommand:startSlave:" + other_base +
           "/slave.swf\", \"\");\n",
       "timer:getURL"},
      {"setTimeout sending the master's variables to the child's site",
       "setTimeout(_level0, \"loadVariables\", 30, \"" + other_base + "/leak\", \"GET\");\n",
       "timer:loadVariables"},
      {"a watch on a master variable",
       "Object.prototype.watch.call(_level0, \"secret\", function (p, o, n) {\n"
       "  trace(\"child watched \" + o + \" \" + n);\n"
       "  return n;\n"
       "});\n",
       "watch:secret"},
      {"accessors on the master",
       "Object.prototype.addProperty.call(_level0, \"probe\",\n"
       "  function () { trace(\"child getter ran\"); return \"child_getter\"; },\n"
       "  function (v) { trace(\"child setter saw \" + v); });\n",
       "access"},
      {"the master as a MovieClipLoader listener",
       "var loader = new MovieClipLoader();\n"
       "loader.addListener(_level0);\n"
       "var heard = {};\n"
       "heard.onLoadInit = function (t) { mark(\"loader heard onLoadInit\"); };\n"
       "loader.addListener(heard);\n"
       "loader.loadClip(\"" + other_base + "/inner.swf\", 5);\n",
       "access"},
      {"the master as a broadcaster's listener",
       "var b = {};\n"
       "AsBroadcaster.initialize(b);\n"
       "b.addListener(_level0);\n"
       "var own = {};\n"
       "own.privFn = function (a) { trace(\"child broadcast heard \" + a); };\n"
       "b.addListener(own);\n"
       "b.broadcastMessage(\"privFn\", \"child_broadcast\");\n",
       "access"},
      {"the master as a Key listener",
       "Key.addListener(_level0);\n"
       "var keys = {};\n"
       "keys.onKeyDown = function () { mark(\"heard a key\"); };\n"
       "Key.addListener(keys);\n",
       "access"},
      {"onEnterFrame set on the master's timeline",
       "_level0.onEnterFrame = function () { trace(\"child onEnterFrame ran on the master\"); };\n",
       "access"},
  };

  // The master's functions say when they run and with what; privFn also
  // writes a file through a privileged native. Its own timer on its own
  // timeline calls privFn; an interval of its own changes the watched
  // variable and the accessor's name.
  const std::string master_script =
      "secret = \"kept\";\n"
      "var ran = function (who, a) { trace(\"master \" + who + \" ran with \" + a); };\n"
      "privFn = function (a) { ran(\"privFn\", a); ASnative(5,51)(\"/psp/ran_\" + a, a); };\n"
      "onLoadStart = function (t) { ran(\"onLoadStart\", t); };\n"
      "onLoadInit = function (t) { ran(\"onLoadInit\", t); };\n"
      "onLoadComplete = function (t) { ran(\"onLoadComplete\", t); };\n"
      "onKeyDown = function () { ran(\"onKeyDown\", \"a key\"); };\n"
      "var n = 0;\n"
      "setInterval(function () { n = n + 1; secret = \"tick\" + n; probe = n; }, 50);\n"
      "setTimeout(this, \"privFn\", 20, \"own\");\n";
  site.SetResponse("/master.swf", MovieResponse(swftest::ScriptMovie(master_script).Load(child_url).Text()));

  // The child counts its own callbacks down to "child done".
  std::string child_script =
      "var left = 3;\n"
      "var mark = function (what) {\n"
      "  trace(\"child \" + what);\n"
      "  left = left - 1;\n"
      "  if (left == 0) trace(\"child done\");\n"
      "};\n";
  for (const Route& r : routes) child_script += r.setup;
  child_script +=
      "setTimeout(function () { mark(\"timer ran\"); }, 300);\n"
      "trace(\"child set up\");\n";
  other.SetResponse("/child.swf", MovieResponse(swftest::ScriptMovie(child_script).Text()));
  other.SetResponse("/inner.swf", MovieResponse(swftest::ScriptMovie("trace(\"inner\");\n").Text()));
  // The child's site lets every site read it: nothing on its side stops a
  // load the master's code would make.
  other.SetResponse("/crossdomain.xml",
                    httptest::MakeResponse(
                        "200 OK", {"Content-Type: text/x-cross-domain-policy"},
                        "<?xml version=\"1.0\"?><cross-domain-policy>"
                        "<allow-access-from domain=\"*\"/></cross-domain-policy>"));

  auto Line = [&](const std::string& refusal) {
    if (refusal == "access")
      return "Security sandbox: " + child_url + " may not access " + master_url + "\n";
    const size_t colon = refusal.find(':');
    const std::string kind = refusal.substr(0, colon);
    return "Security sandbox: " + child_url + " may not reach " + refusal.substr(colon + 1) +
           " of " + master_url + " from a " + kind + "\n";
  };

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0",
                           "--KbdEventInterface=/dev/input/event2", "-l", "1023", "-i",
                           master_url}));
  ASSERT_TRUE(child.WaitForOutput("TRACE: child set up\n", 30000, true)) << child.Err();
  // 'a' for the Key listeners.
  const std::string stroke = KeyStroke(30) + InputEventBytes(0, 0, 0);
  ASSERT_EQ(write(keys_, stroke.data(), stroke.size()), static_cast<ssize_t>(stroke.size()));
  EXPECT_TRUE(child.WaitForOutput("TRACE: child done\n", 30000, true)) << child.Err();
  std::set<std::string> lines;
  for (const Route& r : routes) lines.insert(Line(r.refusal));
  for (const std::string& line : lines)
    EXPECT_TRUE(child.WaitForOutput(line, 10000, true)) << "no " << line << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  site.Stop();
  other.Stop();
  const std::string err = child.Err();

  // The master's own timer still calls its function, and its privileged
  // call works.
  EXPECT_NE(err.find("TRACE: master privFn ran with own\n"), std::string::npos) << err;
  EXPECT_EQ(root_.ReadFile("/psp/ran_own"), "own");
  // Each of the child's routes reached its point: its own callbacks ran.
  for (const char* line : {"TRACE: child loader heard onLoadInit\n", "TRACE: child heard a key\n",
                           "TRACE: child timer ran\n",
                           "TRACE: child broadcast heard child_broadcast\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  // No master function ran for the child: the master's one call is its own.
  EXPECT_EQ(CountOf(err, "TRACE: master "), 1u) << err;
  EXPECT_EQ(err.find(" ran with child_"), std::string::npos) << err;
  for (const char* line : {"TRACE: child watched ", "TRACE: child getter ran",
                           "TRACE: child setter saw", "TRACE: child onEnterFrame ran on the master"})
    EXPECT_EQ(err.find(line), std::string::npos) << line << err;
  // No file was written, and no slave started.
  for (const auto& entry : std::filesystem::directory_iterator(root_.Path("/psp")))
    EXPECT_EQ(entry.path().filename(), "ran_own") << "the child's call wrote a file";
  EXPECT_EQ(err.find("startSlave"), std::string::npos) << err;
  // No master variable left: the child's site was asked only for its own
  // movies.
  for (const httptest::RecordedRequest& r : other.Requests()) {
    SCOPED_TRACE(r.path);
    EXPECT_TRUE(r.path == "/child.swf" || r.path == "/inner.swf") << r.text;
    EXPECT_EQ(r.text.find("kept"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("tick"), std::string::npos) << r.text;
  }
  // Each refusal has its line: one per timer, the watch's, and the access
  // check's for the rest.
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    const std::string line = Line(r.refusal);
    size_t expected = 0;
    for (const Route& same : routes) expected += Line(same.refusal) == line ? 1 : 0;
    if (r.refusal == "access") {
      EXPECT_GE(CountOf(err, line), 1u) << line << err;
    } else {
      EXPECT_EQ(CountOf(err, line), expected) << line << err;
    }
  }
}

// A master of SWF 5 keeps its clips open to old code of any site. A timer
// that SWF 8 code of another site aims at it is still that new code's
// call: refused, and the master's function does not run.
TEST_F(ScheduledCallTrust, AnOldMastersTimelineIsNoOpenerForATimerOfNewCode) {
  httptest::LocalHttpServer site;
  httptest::LocalHttpServer other;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(other.Start());
  const std::string master_url = site.Url("/master.swf");
  const std::string child_url = "http://localhost:" + std::to_string(other.port()) + "/child.swf";
  site.SetResponse(
      "/master.swf",
      MovieResponse(swftest::ScriptMovie("privFn = function (a) { trace(\"master privFn ran with \" + a); };\n", 5)
                        .Load(child_url)
                        .Text()));
  other.SetResponse("/child.swf",
                    MovieResponse(swftest::ScriptMovie("setTimeout(_level0, \"privFn\", 30, \"child_old\");\n"
                                                       "setTimeout(function () { trace(\"child done\"); }, 300);\n")
                                      .Text()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           master_url}));
  EXPECT_TRUE(child.WaitForOutput("TRACE: child done\n", 30000, true)) << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  site.Stop();
  other.Stop();
  const std::string err = child.Err();
  EXPECT_EQ(err.find("TRACE: master privFn ran with child_old"), std::string::npos) << err;
  EXPECT_NE(err.find("Security sandbox: " + child_url + " may not reach privFn of " + master_url +
                     " from a timer\n"),
            std::string::npos)
      << err;
}

}  // namespace
