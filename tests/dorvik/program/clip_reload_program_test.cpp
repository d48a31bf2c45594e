// The player program loads a movie into a clip that is still loading
// another: the first answer's headers and first bytes come at once, the
// rest never (a server on 127.0.0.1 that holds the request and sees when
// the player closes it); once the clip shows bytes of it, the movie loads a
// second, quick one into the same clip. The later load takes the clip: it
// plays there with its own URL and the first stream is cancelled, by
// loadMovie and by MovieClipLoader.loadClip, whose listener hears the
// second load's events and none of the first's after it. A loader's
// onLoadComplete carries the answer's status: 0 for a file, 200 over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/stall_server.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace clipreload {

using Strings = std::vector<std::string>;

std::string ScriptMovie(const std::string& script, int version = 7) {
  swftest::Movie movie(version);
  movie.SetFrameRate(30);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// The movie that never arrives whole: it would trace "first plays".
std::string FirstMovie() {
  swftest::Movie movie(7);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 2000, 2000, {255, 0, 0}));
  movie.PlaceObject2(1, 1);
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"first plays\");\n", &error)) << error;
  movie.ShowFrame();
  return movie.FinishText();
}

// Its headers and its first 30 bytes (the SWF header and a part of the
// first tag), with the whole length announced.
std::string FirstBytes() {
  const std::string body = FirstMovie();
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 30);
}

// The second movie marks its clip and says where it plays from.
std::string SecondMovie() { return ScriptMovie("this.played = 1;\ntrace(\"second plays \" + this._url);\n"); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// How the movie loads into the clip `h`: by loadMovie, or by a
// MovieClipLoader whose listener traces each event with the phase it came
// in ("first" until the second load was asked, then "second"). It asks the
// second load once the first has taken the clip (the clip shows the first
// URL) or, with held_url, once the server holds the first request (the
// movie asks the server until it says so).
std::string MasterMovie(bool with_loader, const std::string& first_url, const std::string& second_url,
                        const std::string& held_url) {
  std::string script =
      "createEmptyMovieClip(\"h\", 1);\n"
      "phase = \"first\";\n";
  if (with_loader) {
    script +=
        "mcl = new MovieClipLoader();\n"
        "ml = {};\n"
        "ml.onLoadStart = function (t) { trace(\"event \" + phase + \" start \" + t); };\n"
        "ml.onLoadComplete = function (t, s) { trace(\"event \" + phase + \" complete \" + s); };\n"
        "ml.onLoadInit = function (t) { trace(\"event \" + phase + \" init \" + t._url); };\n"
        "ml.onLoadError = function (t, e, s) { trace(\"event \" + phase + \" error \" + e); };\n"
        "mcl.addListener(ml);\n"
        "load = function (url) { mcl.loadClip(url, h); };\n";
  } else {
    script += "load = function (url) { h.loadMovie(url); };\n";
  }
  script += "ask = function () {\n"
            "  phase = \"second\";\n"
            "  trace(\"asking again\");\n"
            "  load(" +
            Quoted(second_url) +
            ");\n"
            "};\n"
            "load(" +
            Quoted(first_url) + ");\n";
  if (!held_url.empty()) {
    // Each question has a query of its own: no answer is kept for the next.
    script += "asked = 0;\n"
              "lv = new LoadVars();\n"
              "lv.onLoad = function (ok) {\n"
              "  if (this.held == \"1\") { ask(); } else { asked = asked + 1; this.load(" +
              Quoted(held_url + "?n=") +
              " + asked); }\n"
              "};\n"
              "lv.load(" +
              Quoted(held_url + "?n=0") + ");\n";
  }
  script += "told = 0;\n"
            "onEnterFrame = function () {\n";
  if (held_url.empty()) {
    script += "  if (phase == \"first\") { if (h._url == " + Quoted(first_url) + ") { ask(); } }\n";
  }
  script += "  if (told == 0) { if (h.played == 1) {\n"
            "    told = 1;\n"
            "    trace(\"clip url \" + h._url);\n"
            "  } }\n"
            "};\n";
  return ScriptMovie(script);
}

// The traces that begin with the prefix, and the others.
Strings TracesWith(const Strings& traces, const std::string& prefix, bool with) {
  Strings out;
  for (const std::string& t : traces) {
    if ((t.rfind(prefix, 0) == 0) == with) out.push_back(t);
  }
  return out;
}

class ClipReloadProgram : public ProgramTest {};

TEST_F(ClipReloadProgram, ASecondLoadIntoALoadingClipTakesItAndCancelsTheFirst) {
  httptest::LocalHttpServer quick;
  ASSERT_TRUE(quick.Start());
  quick.SetResponse("/second.swf",
                    httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, SecondMovie()));
  const std::string second_url = quick.Url("/second.swf");

  const struct Case {
    const char* name;
    bool with_loader;
    bool first_bytes;  // the first answer began (else nothing of it came)
  } cases[] = {
      {"loadMovie-after-first-bytes", false, true},
      {"loadMovie-before-any-answer", false, false},
      {"loadClip-after-first-bytes", true, true},
      {"loadClip-before-any-answer", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallServer slow;
    if (c.first_bytes) slow.SetFirstBytes(FirstBytes());
    ASSERT_TRUE(slow.Start());
    const std::string first_url = slow.Url("/first.swf");
    RootedPlayer player(root_, c.name);
    ASSERT_TRUE(MakeDirs(player.Path("/usr/widgets")));
    ASSERT_TRUE(WriteWholeFile(player.Path("/usr/widgets/master.swf"),
                               MasterMovie(c.with_loader, first_url, second_url,
                                           c.first_bytes ? std::string() : slow.Url("/held"))));
    ASSERT_TRUE(player.Start("/usr/widgets/master.swf"));
    // The first stream is closed while the player plays on.
    ASSERT_TRUE(player.child().WaitForOutput("TRACE: clip url ", 60000, true)) << player.child().Err();
    EXPECT_TRUE(slow.WaitEnded(1, 30000)) << player.child().Err();
    const std::string err = player.EndAfter(c.with_loader ? "TRACE: event second init " : "TRACE: clip url ");
    const Strings traces = ProgramTraces(err);
    EXPECT_EQ(TracesWith(traces, "event ", false),
              (Strings{"asking again", "second plays " + second_url, "clip url " + second_url}))
        << err;
    if (c.with_loader) {
      // The first load's start, when its answer began, came before the
      // second was asked; after it only the second's events.
      Strings events;
      if (c.first_bytes) events.push_back("event first start _level0.h");
      events.push_back("event second start _level0.h");
      events.push_back("event second complete 200");
      events.push_back("event second init " + second_url);
      EXPECT_EQ(TracesWith(traces, "event ", true), events) << err;
    }
    EXPECT_EQ(slow.requests(), 1);
  }
  Strings paths;
  for (const httptest::RecordedRequest& r : quick.Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, Strings(4, "/second.swf"));
}

// A MovieClipLoader hears onLoadComplete with status 0 for a movie from a
// file under /usr/widgets and with the answer's 200 for one over HTTP.
TEST_F(ClipReloadProgram, ALoadersCompletionCarriesZeroForAFileAndTheStatusOverHttp) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/second.swf",
                     httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, SecondMovie()));
  const std::string script =
      "createEmptyMovieClip(\"f\", 1);\n"
      "createEmptyMovieClip(\"w\", 2);\n"
      "inits = 0;\n"
      "listen = function (kind) {\n"
      "  var l = {};\n"
      "  l.onLoadComplete = function (t, s) { trace(\"complete \" + kind + \" \" + s); };\n"
      "  l.onLoadError = function (t, e, s) { trace(\"error \" + kind + \" \" + e + \" \" + s); };\n"
      "  l.onLoadInit = function (t) { inits = inits + 1; if (inits == 2) { trace(\"both in\"); } };\n"
      "  var m = new MovieClipLoader();\n"
      "  m.addListener(l);\n"
      "  return m;\n"
      "};\n"
      "fl = listen(\"file\");\n"
      "fl.loadClip(\"second.swf\", f);\n"
      "wl = listen(\"http\");\n"
      "wl.loadClip(" +
      Quoted(server.Url("/second.swf")) + ", w);\n";
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/loaders.swf", ScriptMovie(script)));
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/second.swf", SecondMovie()));
  ChildProgram child;
  ASSERT_TRUE(PlayUntil(&child, {"-l", "1023", "-i", "/usr/widgets/loaders.swf"}, "TRACE: both in\n")) << child.Err();
  Strings completions = TracesWith(ProgramTraces(child.Err()), "complete ", true);
  std::sort(completions.begin(), completions.end());
  EXPECT_EQ(completions, (Strings{"complete file 0", "complete http 200"})) << child.Err();
  EXPECT_TRUE(TracesWith(ProgramTraces(child.Err()), "error ", true).empty()) << child.Err();
}

}  // namespace clipreload
