// The player program on a private device root: a trusted master served from
// http://127.0.0.1:P/ loads a child of another site (http://localhost:P/,
// the same server) into _level1 and hands it an object of its own. The
// child lists the names of the master's root and of that object by every
// enumeration route: for-in (Enumerate2 of the value), an object of its own
// whose prototype is the master's, the Enumerate action of a name in a
// function, Enumerate2 of a register in a DefineFunction2 function, and a
// copy sent over a LocalConnection to itself.
// Each lists nothing, with the sandbox line; the master's own for-in still
// lists its names, and the child's of its own root its own.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace enumerationprogram {

void Write(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error << "\n" << script;
}

std::string Bytes(const swftest::Movie& movie) {
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

httptest::Response Swf(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// The loop over the names an enumeration pushed (null last): each joined
// to `names`, then a trace "<label> [<names>]".
void CollectNames(swftest::Actions* a, const std::string& label) {
  const swftest::Label top = a->NewLabel();
  const swftest::Label done = a->NewLabel();
  a->Bind(top);
  a->StoreRegister(0).Push(swftest::Null()).Equals2().If(done);
  a->Push("names").Push("names").GetVariable().Push(swftest::Reg{0}).Add2().Push(",").Add2().SetVariable();
  a->Jump(top).Bind(done);
  Write(a, "trace(\"" + label + " [\" + names + \"]\");\n");
}

// The master: its names and an object it hands the child (as a settings
// object handed to a hook); once the child is done, its own listing.
std::string Master(const std::string& child_url) {
  swftest::Movie movie(8);
  movie.SetFrameRate(12);
  swftest::Actions& a = movie.DoAction();
  Write(&a,
        "secret = \"s3cr3t\";\n"
        "mode = \"master\";\n"
        "info = {pin: 1234, key: \"k\"};\n"
        "_root.onEnterFrame = function () {\n"
        "  if (handed == undefined && _level1.ready == 1) {\n"
        "    handed = true;\n"
        "    _level1.take(info);\n"
        "  }\n"
        "  if (listed == undefined && _level1.done == 1) {\n"
        "    listed = true;\n"
        "    var all = \"\";\n"
        "    for (k in _level0) all = all + k + \",\";\n"
        "    for (k in info) all = all + k + \",\";\n"
        "    trace(\"master lists [\" + all + \"]\");\n"
        "  }\n"
        "};\n");
  a.GetURL(child_url, "_level1");
  a.Stop();
  movie.ShowFrame();
  return Bytes(movie);
}

// The child: once it holds the master's object, every route at it and at
// the master's root, then at its own root.
std::string Child() {
  swftest::Movie movie(8);
  movie.SetFrameRate(12);
  swftest::Actions& a = movie.DoAction();
  Write(&a,
        "System.security.allowDomain(\"127.0.0.1\");\n"
        "own = \"mine\";\n"
        "take = function (o) { got = o; };\n"
        // A copy of the object, sent to a connection of its own.
        "rx = new LocalConnection();\n"
        "rx.copy = function (o) {\n"
        "  var listed = \"\";\n"
        "  for (k in o) listed = listed + k + \",\";\n"
        "  trace(\"child copy [\" + listed + \"]\");\n"
        "  copied = 1;\n"
        "};\n"
        "rx.connect(\"_childcopy\");\n");
  // The Enumerate action of a name, in a function.
  a.DefineFunction("listByName", {}, [](swftest::Actions& body) {
    Write(&body, "names = \"\";\n");
    body.Push("_level0").Enumerate();
    CollectNames(&body, "child by name");
  });
  // Enumerate2 of a register, in a DefineFunction2 function.
  swftest::Function2Def f;
  f.name = "listInRegisters";
  f.params = {{1, "what"}};
  f.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  f.register_count = 3;
  a.DefineFunction2(f, [](swftest::Actions& body) {
    Write(&body, "names = \"\";\n");
    body.Push(swftest::Reg{1}).Enumerate2();
    CollectNames(&body, "child function2");
  });
  Write(&a,
        "_root.onEnterFrame = function () {\n"
        "  if (started == undefined && typeof(got) == \"object\") {\n"
        "    started = true;\n"
        "    names = \"\";\n"
        "    for (k in _level0) names = names + k + \",\";\n"
        "    trace(\"child for-in [\" + names + \"]\");\n"
        "    names = \"\";\n"
        "    for (k in got) names = names + k + \",\";\n"
        "    trace(\"child handed [\" + names + \"]\");\n"
        "    names = \"\";\n"
        "    p = {};\n"
        "    p.__proto__ = got;\n"
        "    for (k in p) names = names + k + \",\";\n"
        "    trace(\"child prototype [\" + names + \"]\");\n"
        "    listByName();\n"
        "    listInRegisters(_level0);\n"
        "    (new LocalConnection()).send(\"_childcopy\", \"copy\", got);\n"
        "  }\n"
        "  if (done == undefined && copied == 1) {\n"
        "    mine = \"\";\n"
        "    for (k in _root) mine = mine + k + \",\";\n"
        "    trace(\"child own [\" + mine + \"]\");\n"
        "    done = 1;\n"
        "    trace(\"child done\");\n"
        "  }\n"
        "};\n"
        "ready = 1;\n");
  a.Stop();
  movie.ShowFrame();
  return Bytes(movie);
}

// The bracketed names of the trace that starts with label.
std::string Listed(const std::string& err, const std::string& label) {
  for (const std::string& line : ProgramTraces(err)) {
    if (line.compare(0, label.size() + 2, label + " [") == 0) return line.substr(label.size() + 1);
  }
  return "(no such trace)";
}

class EnumerationProgram : public ProgramTest {};

TEST_F(EnumerationProgram, AChildListsNothingOfTheMastersRootByAnyRoute) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string master_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/master.swf";
  const std::string child_url = "http://localhost:" + std::to_string(server.port()) + "/child.swf";
  server.SetResponse("/master.swf", Swf(Master(child_url)));
  server.SetResponse("/child.swf", Swf(Child()));

  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", master_url}));
  EXPECT_TRUE(player.WaitForOutput("TRACE: master lists ", 60000, true)) << player.Err();
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(20000));
  EXPECT_EQ(player.status(), 0);
  server.Stop();
  const std::string err = player.Err();

  for (const char* route :
       {"child for-in", "child handed", "child prototype", "child by name", "child function2", "child copy"}) {
    SCOPED_TRACE(route);
    EXPECT_EQ(Listed(err, route), "[]") << err;
  }
  EXPECT_NE(err.find("Security sandbox: " + child_url + " may not access " + master_url + "\n"),
            std::string::npos)
      << err;
  // The controls: the child lists its own root, the master its own.
  EXPECT_NE(Listed(err, "child own").find("own,"), std::string::npos) << err;
  const std::string master = Listed(err, "master lists");
  EXPECT_NE(master.find("secret,"), std::string::npos) << err;
  EXPECT_NE(master.find("mode,"), std::string::npos) << err;
  EXPECT_NE(master.find("pin,"), std::string::npos) << err;
}

}  // namespace enumerationprogram
