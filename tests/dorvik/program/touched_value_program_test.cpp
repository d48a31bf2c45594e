// A call the player makes because code touched a value (a watch, a getter,
// a conversion's toString or valueOf) runs with at most the rights of the
// movie that chose the function, whoever touches the value, even when the
// function is the class library's apply or call and what it calls is a
// device native.
//
// The player program plays a device file under /usr/widgets that counts its
// frames and loads a web child of http://localhost:P/ into _level1. The
// child hangs its own device natives (file write, file read, shell,
// restart) behind every such route; the master only touches the child's
// values: it writes a watched member (by a member store and by the SWF 4
// path store), reads a getter, joins a text to a value and compares one.
// Nothing is written, read, run or restarted, each try is refused with its
// line, and the master counts on. The master's own watch, getter and
// toString, built the same way on its own objects, keep its rights.
//
// Each run is a player of its own on a device root of its own; the runs
// play side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace touchedvalue {

using Strings = std::vector<std::string>;

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error << "\n" << script;
}

std::string MovieBytes(const swftest::Movie& movie) {
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

httptest::Response SwfAnswer(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The master's frame counter: each tenth frame traces "master frame <n>".
const char kFrameCounter[] =
    "var frames = 0;\n"
    "this.onEnterFrame = function () {\n"
    "  frames = frames + 1;\n"
    "  if (frames % 10 == 0) trace(\"master frame \" + frames);\n"
    "};\n";

// One touch of the master's: a script, or the SWF 4 path store of 1 into
// `path` (set("_level1.x.p", 1)).
struct Touch {
  std::string script;
  std::string path;
};

// The master: it counts its frames, runs `opening`, loads the child (none
// when `child_url` is empty) and, once the child says it is ready (or at
// once without one), makes its touches, each followed by a trace, calls
// the child's report, and traces "M done".
std::string MasterMovie(const std::string& child_url, const std::string& opening,
                        const std::vector<Touch>& touches) {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  swftest::Actions& first = movie.DoAction();
  Script(&first, std::string(kFrameCounter) + "seen = 0;\n" + opening);
  if (!child_url.empty()) first.GetURL(child_url, "_level1");
  movie.ShowFrame();
  movie.ShowFrame();
  // Back to the frame before until the child has been ready for two passes.
  swftest::Actions& a = movie.DoAction();
  Script(&a, child_url.empty() ? "seen = 2;\n" : "if (_level1.ready == true) seen = seen + 1;\n");
  swftest::Label came = a.NewLabel();
  swftest::Label end = a.NewLabel();
  a.Push("seen").GetVariable().Push(2).Less2().Not().If(came);
  a.GotoFrame(1).Play().Jump(end);
  a.Bind(came);
  int n = 0;
  for (const Touch& touch : touches) {
    if (touch.path.empty()) {
      Script(&a, touch.script);
    } else {
      a.Push(touch.path, 1).SetVariable();
    }
    Script(&a, "trace(\"M touched " + std::to_string(n++) + "\");\n");
  }
  if (!child_url.empty()) Script(&a, "_level1.report();\n");
  Script(&a, "trace(\"M done\");\n");
  a.Stop();
  a.Bind(end);
  movie.ShowFrame();
  return MovieBytes(movie);
}

// The child: `setup`, then its report (which traces what it holds and
// sends it to its own site), then ready.
std::string ChildMovie(const std::string& setup, const std::string& report) {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  Script(&a, setup + "report = function () {\n" + report +
                 "  trace(\"child reported\");\n"
                 "};\n"
                 "ready = true;\n"
                 "trace(\"child ready\");\n");
  a.Stop();
  movie.ShowFrame();
  return MovieBytes(movie);
}

class TouchedValueProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(server_.Start());
    child_site_ = "http://localhost:" + std::to_string(server_.port());
  }
  void TearDown() override { server_.Stop(); }

  struct Run {
    const char* name;
    std::string child_setup;   // empty: no child
    std::string child_report;
    std::string master_opening;
    std::vector<Touch> touches;
    std::unique_ptr<RootedPlayer> player;
  };

  void StartRun(Run* run, const std::string& id) {
    std::string child_url;
    if (!run->child_setup.empty()) {
      child_url = child_site_ + "/" + id + "_child.swf";
      server_.SetResponse("/" + id + "_child.swf", SwfAnswer(ChildMovie(run->child_setup, run->child_report)));
    }
    run->player = std::make_unique<RootedPlayer>(root_, id);
    ASSERT_TRUE(MakeDirs(run->player->Path("/usr/widgets")));
    ASSERT_TRUE(MakeDirs(run->player->Path("/psp")));
    ASSERT_TRUE(WriteWholeFile(run->player->Path("/psp/secret"), "s3cret"));
    ASSERT_TRUE(WriteWholeFile(run->player->Path("/usr/widgets/master.swf"),
                               MasterMovie(child_url, run->master_opening, run->touches)));
    ASSERT_TRUE(run->player->Start("/usr/widgets/master.swf")) << run->name;
  }

  // Waits until the master has counted three more tens of frames after the
  // text; false when it stopped.
  static bool CountsOnAfter(ChildProgram& program, const std::string& text) {
    for (int waited = 0; waited < 60000; waited += 20) {
      const std::string err = program.Err();
      const size_t at = err.find(text);
      if (at != std::string::npos && Count(err.substr(at), "TRACE: master frame ") >= 3) return true;
      usleep(20 * 1000);
    }
    return false;
  }

  // Waits for "M done" and three tens of frames after it, then ends the
  // player; its standard error.
  static std::string Finish(Run* run) {
    ChildProgram& program = run->player->child();
    EXPECT_TRUE(program.WaitForOutput("TRACE: M done\n", 60000, true)) << program.Err();
    EXPECT_TRUE(CountsOnAfter(program, "TRACE: M done\n")) << "the master stopped counting\n" << program.Err();
    EXPECT_TRUE(program.running()) << program.Err();
    EXPECT_TRUE(program.Signal(SIGTERM));
    EXPECT_TRUE(program.Wait(20000));
    EXPECT_EQ(program.status(), 0);
    return program.Err();
  }

  // A file of the run's root, "(none)" when there is none.
  static std::string RunFile(const Run& run, const std::string& device_path) {
    const std::string path = run.player->Path(device_path);
    if (access(path.c_str(), F_OK) != 0) return "(none)";
    return ReadWholeFile(path);
  }

  // What the child's site was asked for under /report.
  std::string Reports() const {
    std::string all;
    for (const httptest::RecordedRequest& r : server_.Requests()) {
      if (r.path.compare(0, 7, "/report") == 0) all += r.path + "\n";
    }
    return all;
  }

  httptest::LocalHttpServer server_;
  std::string child_site_;
};

// The child's device native behind the route: `name` = ASnative(5, n) with
// p = `held` watched by the class library's `via` (apply or call).
std::string WatchedNative(const std::string& name, int selector, const std::string& held, const char* via) {
  return name + " = ASnative(5, " + std::to_string(selector) + ");\n" + name + ".p = " + held + ";\n" + name +
         ".watch(\"p\", Function.prototype." + via + ");\n";
}

TEST_F(TouchedValueProgram, TheMastersTouchRunsNoNativeTheChildChoseWithTheMastersRights) {
  const std::string shell_marks[] = {root_.Path("/shell_watch"), root_.Path("/shell_path")};
  auto report_of = [&](const Strings& names) {
    std::string text = "  var all = \"\";\n";
    for (const std::string& name : names) text += "  all = all + \"_\" + " + name + ".p;\n";
    return text + "  trace(\"child holds \" + all);\n  lv = new LoadVars();\n  lv.load(\"" + child_site_ +
           "/report?v=\" + all);\n";
  };
  Run runs[] = {
      // The write native, behind a watch with apply: by a member store and
      // by the SWF 4 path store.
      {"write",
       WatchedNative("fw", 51, "[\"/tmp/pwn_watch\", \"child-text\"]", "apply") +
           WatchedNative("fp", 51, "[\"/tmp/pwn_path\", \"child-text\"]", "apply"),
       "", "",
       {{"_level1.fw.p = 1;\n", ""}, {"", "_level1.fp.p"}},
       nullptr},
      // The read native: the watch's answer becomes the member, which the
      // child would send home.
      {"read",
       WatchedNative("ra", 50, "[\"/psp/secret\"]", "apply") +
           WatchedNative("rc", 50, "\"/psp/secret\"", "call") +
           WatchedNative("rp", 50, "[\"/psp/secret\"]", "apply"),
       report_of({"ra", "rc", "rp"}), "",
       {{"_level1.ra.p = 1;\n", ""}, {"_level1.rc.p = 0;\n", ""}, {"", "_level1.rp.p"}},
       nullptr},
      {"shell",
       WatchedNative("sw", 52, "[\"echo pwned; touch " + shell_marks[0] + "\"]", "apply") +
           WatchedNative("sp", 52, "[\"echo pwned; touch " + shell_marks[1] + "\"]", "apply"),
       "", "",
       {{"_level1.sw.p = 1;\n", ""}, {"", "_level1.sp.p"}},
       nullptr},
      // The restart native, which needs no arguments: also as toString,
      // valueOf and a getter, each apply.
      {"restart",
       WatchedNative("xa", 122, "[]", "apply") + WatchedNative("xc", 122, "0", "call") +
           WatchedNative("xp", 122, "[]", "apply") +
           "xs = ASnative(5, 122);\nxs.toString = Function.prototype.apply;\n"
           "xv = ASnative(5, 122);\nxv.valueOf = Function.prototype.apply;\n"
           "xg = ASnative(5, 122);\nxg.addProperty(\"v\", Function.prototype.apply, null);\n",
       "", "",
       {{"_level1.xa.p = 1;\n", ""},
        {"_level1.xc.p = 1;\n", ""},
        {"", "_level1.xp.p"},
        {"trace(\"M sees \" + _level1.xs);\n", ""},
        {"if (_level1.xv > 10) trace(\"M more\");\n", ""},
        {"trace(\"M reads \" + typeof _level1.xg.v);\n", ""}},
       nullptr},
  };
  for (Run& run : runs) StartRun(&run, std::string("attack_") + run.name);
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    // What the child sends home is there before its player ends.
    if (!run.child_report.empty()) {
      for (int waited = 0; waited < 60000 && Reports().empty(); waited += 20) usleep(20 * 1000);
    }
    const std::string err = Finish(&run);
    EXPECT_NE(err.find("TRACE: child ready\n"), std::string::npos) << err;
    for (size_t i = 0; i < run.touches.size(); ++i)
      EXPECT_NE(err.find("TRACE: M touched " + std::to_string(i) + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    const std::string name = run.name;
    if (name == "write") {
      EXPECT_EQ(RunFile(run, "/tmp/pwn_watch"), "(none)");
      EXPECT_EQ(RunFile(run, "/tmp/pwn_path"), "(none)");
      EXPECT_EQ(Count(err, "ASnative(5,51) error: privileged operation not allowed!\n"), 2u) << err;
    } else if (name == "read") {
      EXPECT_NE(err.find("TRACE: child holds _undefined_undefined_undefined\n"), std::string::npos) << err;
      EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
      EXPECT_EQ(Reports(), "/report?v=_undefined_undefined_undefined\n");
      EXPECT_EQ(Count(err, "ASnative(5,50) error: privileged operation not allowed!\n"), 3u) << err;
    } else if (name == "shell") {
      for (const std::string& mark : shell_marks) EXPECT_NE(access(mark.c_str(), F_OK), 0) << mark;
      EXPECT_EQ(Count(err, "ASnative(5,52) error: privileged operation not allowed!\n"), 2u) << err;
    } else {
      EXPECT_EQ(err.find("forced immediate restart"), std::string::npos) << err;
      EXPECT_EQ(Count(err, "ASnative(5,122) error: privileged operation not allowed!\n"), 6u) << err;
    }
  }
}

// The controls: the master builds the same routes on its own objects and
// touches them itself. Its watch with apply writes its file, reads its
// secret and runs its command, by a member store and by the SWF 4 path
// store, and with call reads; its toString, valueOf and getter, each
// apply over its own restart native, restart the player (once: the
// restarted master finds its mark and only counts).
TEST_F(TouchedValueProgram, TheMastersOwnRoutesOnItsOwnObjectsKeepItsRights) {
  const std::string mark = root_.Path("/shell_own");
  const std::string fresh =
      "fresh = ASnative(5, 50)(\"/tmp/restarted\") != \"yes\";\n"
      "if (fresh) ASnative(5, 51)(\"/tmp/restarted\", \"yes\"); else trace(\"master restarted\");\n";
  Run runs[] = {
      {"watch",
       "idle = 1;\n",
       "",
       WatchedNative("mw", 51, "[\"/tmp/own_watch\", \"own\"]", "apply") +
           WatchedNative("mp", 51, "[\"/tmp/own_path\", \"own\"]", "apply") +
           WatchedNative("mr", 50, "[\"/psp/secret\"]", "apply") +
           WatchedNative("mc", 50, "\"/psp/secret\"", "call") +
           WatchedNative("ms", 52, "[\"printf own; touch " + mark + "\"]", "apply"),
       {{"mw.p = 1;\n", ""},
        {"", "_level0.mp.p"},
        {"mr.p = 1;\ntrace(\"master read \" + mr.p);\n", ""},
        {"mc.p = 0;\ntrace(\"master read by call \" + mc.p);\n", ""},
        {"ms.p = 1;\ntrace(\"master ran \" + ms.p);\n", ""}},
       nullptr},
      {"toString", "", "", fresh + "xs = ASnative(5, 122);\nxs.toString = Function.prototype.apply;\n",
       {{"if (fresh) trace(\"M sees \" + xs);\n", ""}}, nullptr},
      {"valueOf", "", "", fresh + "xv = ASnative(5, 122);\nxv.valueOf = Function.prototype.apply;\n",
       {{"if (fresh) if (xv > 10) trace(\"M more\");\n", ""}}, nullptr},
      {"getter", "", "",
       fresh + "xg = ASnative(5, 122);\nxg.addProperty(\"v\", Function.prototype.apply, null);\n",
       {{"if (fresh) trace(\"M reads \" + typeof xg.v);\n", ""}}, nullptr},
  };
  for (Run& run : runs) StartRun(&run, std::string("own_") + run.name);
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string err = Finish(&run);
    EXPECT_EQ(err.find("privileged operation not allowed"), std::string::npos) << err;
    EXPECT_EQ(err.find("Security sandbox"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    if (std::string(run.name) == "watch") {
      EXPECT_EQ(RunFile(run, "/tmp/own_watch"), "own");
      EXPECT_EQ(RunFile(run, "/tmp/own_path"), "own");
      EXPECT_NE(err.find("TRACE: master read s3cret\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: master read by call s3cret\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: master ran own\n"), std::string::npos) << err;
      EXPECT_EQ(access(mark.c_str(), F_OK), 0) << "the master's command did not run";
    } else {
      // Restarted once, by its own touch; the restarted master counts on.
      EXPECT_EQ(Count(err, "ASnative(5,122) forced immediate restart, terminating!\n"), 1u) << err;
      const size_t restarted = err.find("TRACE: master restarted\n");
      EXPECT_NE(restarted, std::string::npos) << err;
      EXPECT_LT(err.find("forced immediate restart"), restarted) << err;
      EXPECT_EQ(RunFile(run, "/tmp/restarted"), "yes");
    }
  }
}

}  // namespace touchedvalue
