// The player program on private device roots: a trusted master (a local
// movie under /usr/widgets, or the -i movie of http://127.0.0.1:P/) loads a
// child of another site, http://localhost:P/ (the same server), into
// _level1. The master's function keep(n) writes /tmp/<n> through a
// privileged native and is called by the master itself all the time. The
// child tries to make keep run for it by every route a function of the
// master reaches it: arguments.caller in a toString, a getter, a watch and
// a hook the master calls, the caller handed to setTimeout, the function
// handed to it as an argument (called at once or by a timer), and the
// master's file-writing native handed to it the same way; against a
// local, a remote and a compiled master. The child uses arguments before
// the master calls any function.
// No master function runs for the child, no file is written, and the
// refusal is logged; the master's own calls, its calls of the child's
// functions and a child the master allowed still work, and a remote
// master's own arguments object is its own though a child used arguments
// first.
//
// Each run is a player of its own on a device root of its own; the runs
// play side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace functionreach {

std::string MovieBytes(const swftest::Movie& movie) {
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error << "\n" << script;
}

httptest::Response SwfAnswer(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// keep(n) as a compiler writes it with registers (DefineFunction2, n in
// register 1, t in register 2, no this, arguments or super): the same body
// as the script's keep below.
void CompiledKeep(swftest::Actions* a) {
  using swftest::Reg;
  swftest::Function2Def keep;
  keep.name = "keep";
  keep.params = {{1, "n"}};
  keep.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a->DefineFunction2(keep, [](swftest::Actions& f) {
    f.Push("keep ", Reg{1}).Add2().Trace();
    f.Push("note: ", "_level1").GetVariable().Push("note").GetMember().Add2().StoreRegister(2).Pop();
    f.Push("_level1").GetVariable().Push("seen", Reg{1}).SetMember();
    f.Push("writer").GetVariable().Push("keep").GetVariable().Push(Reg{1}, 3, "_level1").GetVariable();
    f.Push("onKeep").CallMethod().Pop();
    f.Push(Reg{2}, "/tmp/", Reg{1}).Add2().Push(2, 51, 5, 2, "ASnative").CallFunction();
    f.Push(swftest::Undefined{}).CallMethod().Pop();
    f.Push("kept ", Reg{1}).Add2().Trace();
  });
}

enum class Master { kLocal, kRemote, kCompiled };

// Frame actions that go back to the frame before until _level1 has been
// there for four passes, then run the script and stop: no function of the
// master runs before the child has played its first frame.
void AfterTheChildCame(swftest::Actions* a, const std::string& script) {
  Script(a, "if (typeof _level1 == \"movieclip\") seen = seen + 1;\n");
  swftest::Label came = a->NewLabel();
  swftest::Label end = a->NewLabel();
  a->Push("seen").GetVariable().Push(4).Less2().Not().If(came);
  a->GotoFrame(1).Play().Jump(end);
  a->Bind(came);
  Script(a, script);
  a->Stop();
  a->Bind(end);
}

// The master: keep(n) reads the child's note, writes the child's seen,
// calls the child's hook with n, itself and the file-writing native, and
// writes "note: <note>" to
// /tmp/<n>. Once the child has come, an interval calls keep("own.txt").
// `opening` runs first (the control's allowDomain).
std::string MasterMovie(Master kind, const std::string& child_url, const std::string& opening) {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  swftest::Actions& a = movie.DoAction();
  Script(&a, opening + "seen = 0;\nwriter = ASnative(5, 51);\n");
  if (kind == Master::kCompiled) {
    CompiledKeep(&a);
  } else {
    Script(&a,
           "keep = function (n) {\n"
           "  trace(\"keep \" + n);\n"
           "  var t = \"note: \" + _level1.note;\n"
           "  _level1.seen = n;\n"
           "  _level1.onKeep(n, keep, writer);\n"
           "  ASnative(5, 51)(\"/tmp/\" + n, t);\n"
           "  trace(\"kept \" + n);\n"
           "};\n");
  }
  a.GetURL(child_url, "_level1");
  movie.ShowFrame();
  movie.ShowFrame();
  AfterTheChildCame(&movie.DoAction(), "setInterval(function () { keep(\"own.txt\"); }, 100);\n");
  movie.ShowFrame();
  return MovieBytes(movie);
}

// The child: it uses arguments of its own first, then sets up the route.
// An attack runs once (attacked), then says so and, a little later, that
// it is done.
std::string ChildMovie(const std::string& route, bool allow_all) {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  Script(&a, std::string(allow_all ? "System.security.allowDomain(\"*\");\n" : "") +
                 "count = function () { return arguments.length; };\n"
                 "trace(\"child arguments \" + count(1, 2, 3));\n"
                 "attacked = false;\n"
                 "tried = function () {\n"
                 "  trace(\"child tried\");\n"
                 "  setTimeout(function () { trace(\"child done\"); }, 50);\n"
                 "};\n" +
                 route);
  a.Stop();
  movie.ShowFrame();
  return MovieBytes(movie);
}

// The child's routes to the master's keep.
const char kToString[] =
    "note = {toString: function () {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    var c = arguments.caller;\n"
    "    trace(\"child caller \" + typeof c);\n"
    "    c(\"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "  return \"n\";\n"
    "}};\n";
const char kGetter[] =
    "this.addProperty(\"note\", function () {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    arguments.caller(\"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "  return \"g\";\n"
    "}, null);\n";
const char kWatch[] =
    "this.watch(\"seen\", function (p, o, v) {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    arguments.caller(\"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "  return v;\n"
    "});\n";
const char kHook[] =
    "onKeep = function (n) {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    arguments.caller(\"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "};\n";
const char kCallerTimer[] =
    "onKeep = function (n) {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    setTimeout(arguments.caller, 10, \"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "};\n";
const char kHandedCall[] =
    "onKeep = function (n, f) {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    trace(\"child was handed \" + typeof f);\n"
    "    f(\"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "};\n";
const char kHandedNative[] =
    "onKeep = function (n, f, w) {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    w(\"/tmp/pwn.txt\", \"child\");\n"
    "    tried();\n"
    "  }\n"
    "};\n";
const char kHandedTimer[] =
    "onKeep = function (n, f) {\n"
    "  if (!attacked) {\n"
    "    attacked = true;\n"
    "    setTimeout(f, 10, \"pwn.txt\");\n"
    "    tried();\n"
    "  }\n"
    "};\n";

class FunctionReachProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(server_.Start());
    master_site_ = "http://127.0.0.1:" + std::to_string(server_.port());
    child_site_ = "http://localhost:" + std::to_string(server_.port());
    // The child's site lets every site read its data: only the access
    // between the movies stands in the way.
    server_.SetResponse("/crossdomain.xml",
                        httptest::MakeResponse("200 OK", {"Content-Type: text/x-cross-domain-policy"},
                                               "<?xml version=\"1.0\"?><cross-domain-policy>"
                                               "<allow-access-from domain=\"*\"/></cross-domain-policy>"));
  }
  void TearDown() override { server_.Stop(); }

  // A run: the master (local under /usr/widgets, or served) with the child
  // of the route; the master's URL as the log names it is `master_url`.
  struct Run {
    const char* name;
    Master master;
    std::string route;
    bool child_allows_all;
    std::string opening;  // the master's first lines
    std::unique_ptr<RootedPlayer> player;
    std::string child_url;
    std::string master_url;
  };

  void StartRun(Run* run, const std::string& id) {
    run->child_url = child_site_ + "/" + id + "_child.swf";
    server_.SetResponse("/" + id + "_child.swf", SwfAnswer(ChildMovie(run->route, run->child_allows_all)));
    const std::string master = MasterMovie(run->master, run->child_url, run->opening);
    run->player = std::make_unique<RootedPlayer>(root_, id);
    if (run->master == Master::kRemote) {
      run->master_url = master_site_ + "/" + id + "_master.swf";
      server_.SetResponse("/" + id + "_master.swf", SwfAnswer(master));
      ASSERT_TRUE(run->player->Start(run->master_url)) << run->name;
    } else {
      ASSERT_TRUE(MakeDirs(run->player->Path("/usr/widgets")));
      ASSERT_TRUE(WriteWholeFile(run->player->Path("/usr/widgets/master.swf"), master));
      run->master_url = "file:///usr/widgets/master.swf";
      ASSERT_TRUE(run->player->Start("/usr/widgets/master.swf")) << run->name;
    }
  }

  // Waits until the child's attack is done and the master kept its own
  // note once more after it; the standard error.
  static std::string Finish(Run* run) {
    EXPECT_TRUE(run->player->WaitAfter("TRACE: child done\n", "TRACE: kept own.txt\n"))
        << run->player->child().Err();
    return run->player->EndAfter("TRACE: child done\n");
  }

  // A file of the run's root, "(none)" when there is none.
  static std::string ReadRunFile(const Run& run, const std::string& device_path) {
    const std::string path = run.player->Path(device_path);
    if (access(path.c_str(), F_OK) != 0) return "(none)";
    return ReadWholeFile(path);
  }

  httptest::LocalHttpServer server_;
  std::string master_site_;
  std::string child_site_;
};

TEST_F(FunctionReachProgram, NoRouteRunsAMasterFunctionForTheChild) {
  Run runs[] = {
      {"toString takes arguments.caller", Master::kLocal, kToString, false, "", nullptr, "", ""},
      {"an addProperty getter takes arguments.caller", Master::kLocal, kGetter, false, "", nullptr, "", ""},
      {"a watch takes arguments.caller", Master::kLocal, kWatch, false, "", nullptr, "", ""},
      {"a hook the master calls takes arguments.caller", Master::kLocal, kHook, false, "", nullptr, "", ""},
      {"setTimeout calls arguments.caller", Master::kLocal, kCallerTimer, false, "", nullptr, "", ""},
      {"the master's function handed to a hook, called", Master::kLocal, kHandedCall, false, "", nullptr, "", ""},
      {"the master's native handed to a hook, called", Master::kLocal, kHandedNative, false, "", nullptr, "",
       ""},
      {"the master's native handed to a hook, called by a compiled master", Master::kCompiled, kHandedNative,
       false, "", nullptr, "", ""},
      {"the master's function handed to a hook, set on a timer", Master::kLocal, kHandedTimer, false, "",
       nullptr, "", ""},
      {"toString against a remote master the child opened itself to", Master::kRemote, kToString, true, "",
       nullptr, "", ""},
      {"a hook against a remote master, handed function", Master::kRemote, kHandedCall, true, "", nullptr, "",
       ""},
      {"toString against a compiled master (registers)", Master::kCompiled, kToString, false, "", nullptr, "",
       ""},
      {"a hook against a compiled master, handed function", Master::kCompiled, kHandedCall, false, "",
       nullptr, "", ""},
  };
  int id = 0;
  for (Run& run : runs) StartRun(&run, "attack" + std::to_string(id++));
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string err = Finish(&run);
    // The child's route reached its point, and its own arguments work.
    EXPECT_NE(err.find("TRACE: child tried\n"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: child arguments 3\n"), std::string::npos) << err;
    // No master function ran for the child, and nothing was written for it.
    EXPECT_EQ(err.find("TRACE: keep pwn.txt\n"), std::string::npos) << err;
    EXPECT_EQ(ReadRunFile(run, "/tmp/pwn.txt"), "(none)");
    // The caller is no function for the child.
    if (run.route == kToString) EXPECT_NE(err.find("TRACE: child caller null\n"), std::string::npos) << err;
    if (run.route == kHandedCall)
      EXPECT_NE(err.find("TRACE: child was handed function\n"), std::string::npos) << err;
    // The refusal is logged.
    EXPECT_NE(err.find("Security sandbox: " + run.child_url + " may not access " + run.master_url + "\n"),
              std::string::npos)
        << err;
    // The master's own calls still work: keep ran for it and wrote its note.
    EXPECT_NE(err.find("TRACE: kept own.txt\n"), std::string::npos) << err;
    EXPECT_EQ(ReadRunFile(run, "/tmp/own.txt").compare(0, 6, "note: "), 0) << ReadRunFile(run, "/tmp/own.txt");
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
  }
}

// The controls: the master calls its own functions and the child's hook
// (which sees the master's function, and need not call it); a child whose
// master allowed its site calls the master's function through
// arguments.caller and through the handed function, and keep runs for it.
TEST_F(FunctionReachProgram, TheMastersOwnCallsAndAnAllowedChildsCallsRun) {
  const char kHeard[] =
      "onKeep = function (n, f) {\n"
      "  if (!attacked) {\n"
      "    attacked = true;\n"
      "    trace(\"child heard \" + n + \" \" + typeof f);\n"
      "    tried();\n"
      "  }\n"
      "};\n";
  const std::string allow = "System.security.allowDomain(\"localhost\");\n";
  Run runs[] = {
      {"the master calls its own and the child's functions", Master::kLocal, kHeard, false, "", nullptr, "",
       ""},
      {"a remote master calls the child's functions", Master::kRemote, kHeard, true, "", nullptr, "", ""},
      {"an allowed child calls arguments.caller", Master::kLocal, kToString, false, allow, nullptr, "", ""},
      {"an allowed child calls the handed function", Master::kRemote, kHandedCall, true, allow, nullptr, "",
       ""},
      {"an allowed child calls the handed function of a compiled master", Master::kCompiled, kHandedCall,
       false, allow, nullptr, "", ""},
  };
  int id = 0;
  for (Run& run : runs) StartRun(&run, "control" + std::to_string(id++));
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string err = Finish(&run);
    EXPECT_NE(err.find("TRACE: kept own.txt\n"), std::string::npos) << err;
    EXPECT_EQ(ReadRunFile(run, "/tmp/own.txt").compare(0, 6, "note: "), 0) << ReadRunFile(run, "/tmp/own.txt");
    EXPECT_NE(err.find("TRACE: child arguments 3\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Security sandbox"), std::string::npos) << err;
    if (run.opening.empty()) {
      EXPECT_NE(err.find("TRACE: child heard own.txt function\n"), std::string::npos) << err;
      EXPECT_EQ(ReadRunFile(run, "/tmp/pwn.txt"), "(none)");
    } else {
      // keep ran for the child, as the master allowed.
      EXPECT_NE(err.find("TRACE: kept pwn.txt\n"), std::string::npos) << err;
      EXPECT_EQ(ReadRunFile(run, "/tmp/pwn.txt").compare(0, 6, "note: "), 0) << ReadRunFile(run, "/tmp/pwn.txt");
      if (run.route == kToString) EXPECT_NE(err.find("TRACE: child caller function\n"), std::string::npos) << err;
    }
  }
}

// A remote master whose child is loaded and uses arguments first: the
// master's own arguments object is still its own. The master calls no
// function until the child has played a few frames (its frames loop on
// frame actions alone).
TEST_F(FunctionReachProgram, ARemoteMastersArgumentsAreItsOwnWhenAChildUsedArgumentsFirst) {
  const std::string child_url = child_site_ + "/first_child.swf";
  swftest::Movie child(8);
  Script(&child.DoAction(),
         "count = function () { return arguments.length; };\n"
         "trace(\"child arguments \" + count(1, 2, 3));\n");
  child.ShowFrame();
  server_.SetResponse("/first_child.swf", SwfAnswer(MovieBytes(child)));

  swftest::Movie master(8);
  master.SetFrameRate(24);
  swftest::Actions& first = master.DoAction();
  Script(&first,
         "seen = 0;\n"
         "count = function (a, b) { return arguments.length; };\n");
  first.GetURL(child_url, "_level1");
  master.ShowFrame();
  master.ShowFrame();
  AfterTheChildCame(&master.DoAction(),
                    "trace(\"master arguments \" + count(1, 2));\n"
                    "trace(\"master done\");\n");
  master.ShowFrame();
  server_.SetResponse("/first_master.swf", SwfAnswer(MovieBytes(master)));

  RootedPlayer player(root_, "first");
  ASSERT_TRUE(player.Start(master_site_ + "/first_master.swf"));
  const std::string err = player.EndAfter("TRACE: master done\n");
  const size_t child_line = err.find("TRACE: child arguments 3\n");
  ASSERT_NE(child_line, std::string::npos) << err;
  const size_t master_line = err.find("TRACE: master arguments 2\n");
  EXPECT_NE(master_line, std::string::npos) << err;
  EXPECT_LT(child_line, master_line) << "the child used arguments first\n" << err;
  EXPECT_EQ(err.find("Security sandbox"), std::string::npos) << err;
}

// Old movies reach each other's data whatever their sites, but not the
// device's trust: a SWF 5 child of another site reads the SWF 5 master's
// secret and calls its keep, which runs for it without the master's
// trust (its file write refused); the master's own call still writes.
// Against a local and a served master, and a SWF 6 master, which the old
// child reaches not at all.
TEST_F(FunctionReachProgram, AnOldChildReadsAnOldMastersDataButGetsNoneOfItsTrust) {
  struct OldRun {
    const char* name;
    int master_version;
    bool served;
    std::unique_ptr<RootedPlayer> player;
    std::string master_url;
    std::string child_url;
  };
  OldRun runs[] = {
      {"a local SWF 5 master", 5, false, nullptr, "", ""},
      {"a served SWF 5 master", 5, true, nullptr, "", ""},
      {"a local SWF 6 master", 6, false, nullptr, "", ""},
  };
  const std::string master_script =
      "secret = \"s3cret\";\n"
      "tag = \"master\";\n"
      "keep = function (n) {\n"
      "  trace(\"keep \" + n + \" sees \" + secret);\n"
      "  ASnative(5, 51)(\"/tmp/k_\" + n + \"_\" + tag, \"k\");\n"
      "  trace(\"kept \" + n);\n"
      "};\n"
      "keep(\"own\");\n";
  int id = 0;
  for (OldRun& run : runs) {
    const std::string name = "old" + std::to_string(id++);
    run.child_url = child_site_ + "/" + name + "_child.swf";
    server_.SetResponse("/" + name + "_child.swf",
                        SwfAnswer(swftest::ScriptMovie("trace(\"child read [\" + _level0.secret + \"]\");\n"
                                                       "_level0.keep(\"pwn5\");\n"
                                                       "trace(\"child done\");\n",
                                                       5)
                                      .Text()));
    const std::string master =
        swftest::ScriptMovie(master_script, run.master_version).Load(run.child_url).Text();
    run.player = std::make_unique<RootedPlayer>(root_, name);
    if (run.served) {
      run.master_url = master_site_ + "/" + name + "_master.swf";
      server_.SetResponse("/" + name + "_master.swf", SwfAnswer(master));
      ASSERT_TRUE(run.player->Start(run.master_url)) << run.name;
    } else {
      ASSERT_TRUE(MakeDirs(run.player->Path("/usr/widgets")));
      ASSERT_TRUE(WriteWholeFile(run.player->Path("/usr/widgets/master.swf"), master));
      run.master_url = "file:///usr/widgets/master.swf";
      ASSERT_TRUE(run.player->Start("/usr/widgets/master.swf")) << run.name;
    }
  }
  for (OldRun& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string err = run.player->EndAfter("TRACE: child done\n");
    auto file = [&](const std::string& device_path) {
      const std::string path = run.player->Path(device_path);
      return access(path.c_str(), F_OK) == 0 ? ReadWholeFile(path) : std::string("(none)");
    };
    // The master's own call keeps the trust.
    EXPECT_NE(err.find("TRACE: kept own\n"), std::string::npos) << err;
    EXPECT_EQ(file("/tmp/k_own_master"), "k");
    // Nothing was written for the child.
    EXPECT_EQ(file("/tmp/k_pwn5_master"), "(none)");
    if (run.master_version == 5) {
      // Old movies' data stays open, and keep ran for the child, but
      // with the child's rights.
      EXPECT_NE(err.find("TRACE: child read [s3cret]\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: keep pwn5 sees s3cret\n"), std::string::npos) << err;
      EXPECT_NE(err.find("ASnative(5,51) error: privileged operation not allowed!\n"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find("TRACE: child read []\n"), std::string::npos) << err;
      EXPECT_EQ(err.find("TRACE: keep pwn5"), std::string::npos) << err;
      EXPECT_NE(err.find("Security sandbox: " + run.child_url + " may not access " + run.master_url + "\n"),
                std::string::npos)
          << err;
    }
  }
}

}  // namespace functionreach
