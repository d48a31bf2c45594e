// What a movie's work writes to the log is bounded per movie, through the
// player program at the default log mask. A web child in _level1 of a file
// master that counts its frames loops for 3 s reading, in turn, two movies
// it may not reach: the device's movie in _level2 and _level0, or two
// movies of two other sites that it loaded itself. Each pair's refusal
// line comes once, the rest are told in a summary line at most once a
// second, and the master's frame rate stays what it is beside a child that
// loops the same over its own variables. The three players run side by
// side, so a busy machine slows them alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"

namespace {

httptest::Response SwfAnswer(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, body);
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr int kMasterFps = 50;

// The master: loads the device's movie into _level2 and the child into
// _level1, then counts its frames from the child's "spin" to its "done".
std::string MasterMovie(const std::string& child_url) {
  return swftest::ScriptMovie::Looping(
             {"secret = \"MASTER-SECRET\"; n = 0; t0 = -1; reported = false;\n"
              "loadMovieNum(\"file:///usr/widgets/ysecret.swf\", 2);\n"
              "loadMovieNum(\"" + child_url + "\", 1);\n",
              "n = n + 1;\n"
              "if (t0 < 0 && _level1.phase == \"spin\") { t0 = getTimer(); n0 = n; }\n"
              "if (t0 >= 0 && !reported && _level1.phase == \"done\") {\n"
              "  reported = true;\n"
              "  trace(\"master frames \" + (n - n0) + \" in \" + (getTimer() - t0));\n"
              "}\n"})
      .Rate(kMasterFps)
      .Text();
}

// The child: the loop over the two reads, for 3 s of the clock. `setup`
// runs first; the loop starts once `ready` holds.
std::string ChildMovie(const std::string& setup, const std::string& ready, const std::string& read_a,
                       const std::string& read_b) {
  return swftest::ScriptMovie::Looping(
             {setup + "mine = 1; phase = \"wait\";\n",
              "if (phase == \"wait\" && (" + ready + ")) {\n"
              "  phase = \"spin\";\n"
              "  var start = getTimer(); var k = 0; var ra = 0; var rb = 0;\n"
              "  while (getTimer() - start < 3000) { ra = " + read_a + "; rb = " + read_b + "; k = k + 1; }\n"
              "  trace(\"child done \" + k);\n"
              "  phase = \"done\";\n"
              "}\n"})
      .Rate(kMasterFps)
      .Text();
}

struct FloodRun {
  const char* name;
  std::string child_path;
  bool floods;
  std::unique_ptr<RootedPlayer> player;
  std::string err;
  long frames = -1;
  long ms = -1;
  double fps() const { return ms > 0 ? frames * 1000.0 / ms : 0; }
};

class LogBoundProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(child_site_.Start());
    ASSERT_TRUE(site_b_.StartOn("127.0.0.2"));
    ASSERT_TRUE(site_c_.StartOn("127.0.0.3"));
    const std::string other = swftest::ScriptMovie("ysecret = \"OTHER-SECRET\";").Text();
    site_b_.SetResponse("/b.swf", SwfAnswer(other));
    site_c_.SetResponse("/c.swf", SwfAnswer(other));
  }

  void StartRun(FloodRun* run, const std::string& id) {
    run->player = std::make_unique<RootedPlayer>(root_, id);
    ASSERT_TRUE(MakeDirs(run->player->Path("/usr/widgets")));
    ASSERT_TRUE(WriteWholeFile(run->player->Path("/usr/widgets/ysecret.swf"),
                               swftest::ScriptMovie("ysecret = \"DEVICE-SECRET\";").Text()));
    ASSERT_TRUE(WriteWholeFile(run->player->Path("/usr/widgets/master.swf"),
                               MasterMovie(child_site_.Url(run->child_path))));
    // The default log mask: errors, warnings and traces.
    ASSERT_TRUE(run->player->Start("/usr/widgets/master.swf", {"-l", "291"})) << run->name;
  }

  static void Finish(FloodRun* run) {
    EXPECT_TRUE(run->player->WaitAfter("TRACE: child done ", "TRACE: master frames ")) << run->name;
    run->err = run->player->EndAfter("TRACE: master frames ");
    const size_t at = run->err.find("TRACE: master frames ");
    ASSERT_NE(at, std::string::npos) << run->name;
    ASSERT_EQ(std::sscanf(run->err.c_str() + at, "TRACE: master frames %ld in %ld", &run->frames, &run->ms), 2);
  }

  httptest::LocalHttpServer child_site_;
  httptest::LocalHttpServer site_b_;
  httptest::LocalHttpServer site_c_;
};

TEST_F(LogBoundProgram, AChildsAlternatingRefusalsAreFoldedAndTheMasterKeepsItsRate) {
  child_site_.SetResponse("/levels.swf", SwfAnswer(ChildMovie("", "typeof(_level2) == \"movieclip\"",
                                                              "_level2.ysecret", "_level0.secret")));
  child_site_.SetResponse(
      "/sites.swf",
      SwfAnswer(ChildMovie("var loaded = 0; var heard = new Object();\n"
                           "heard.onLoadInit = function() { loaded = loaded + 1; };\n"
                           "var loader = new MovieClipLoader(); loader.addListener(heard);\n"
                           "createEmptyMovieClip(\"b\", 1); createEmptyMovieClip(\"c\", 2);\n"
                           "loader.loadClip(\"" + site_b_.Url("/b.swf") + "\", b);\n"
                           "loader.loadClip(\"" + site_c_.Url("/c.swf") + "\", c);\n",
                           "loaded >= 2",
                           "b.ysecret", "c.ysecret")));
  child_site_.SetResponse("/control.swf", SwfAnswer(ChildMovie("", "true", "mine", "_level1.mine")));

  FloodRun runs[] = {
      {"the device's movie in _level2 and _level0", "/levels.swf", true, nullptr, "", -1, -1},
      {"two movies of two other sites the child loaded", "/sites.swf", true, nullptr, "", -1, -1},
      {"control: the child's own variables", "/control.swf", false, nullptr, "", -1, -1},
  };
  for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) StartRun(&runs[i], "run" + std::to_string(i));
  for (FloodRun& run : runs) Finish(&run);

  const FloodRun& control = runs[2];
  for (const FloodRun& run : runs) {
    SCOPED_TRACE(run.name);
    const size_t refusals = CountOf(run.err, "Security sandbox:");
    const size_t summaries = CountOf(run.err, " held back (");
    long reads = -1;
    const size_t done = run.err.find("TRACE: child done ");
    if (done != std::string::npos) std::sscanf(run.err.c_str() + done, "TRACE: child done %ld", &reads);
    std::printf("%s: %zu refusal lines, %zu summary lines, %zu bytes of log; the child's loop ran %ld times; master "
                "%ld frames in %ld ms (%.1f fps)\n",
                run.name, refusals, summaries, run.err.size(), reads, run.frames, run.ms, run.fps());
    EXPECT_GE(run.ms, 2900) << run.err.substr(0, 4000);
    if (!run.floods) {
      EXPECT_EQ(refusals, 0u) << run.err.substr(0, 4000);
      continue;
    }
    // Each of the two pairs once, then summaries at most once a second.
    EXPECT_GE(refusals, 2u) << run.err.substr(0, 4000);
    EXPECT_LE(refusals, 36u) << run.err.substr(0, 4000);
    EXPECT_GE(summaries, 1u) << run.err.substr(0, 4000);
    EXPECT_LE(summaries, 8u) << run.err.substr(0, 4000);
    EXPECT_LT(run.err.size(), 64u * 1024u);
    // The master's rate beside the flood is what it is beside the control
    // child (which took the same script time), within a fifth.
    EXPECT_GE(run.fps(), control.fps() * 0.8) << run.name << " " << run.fps() << " fps, control " << control.fps();
  }
}

}  // namespace
