// The player program on a private device root: a URL whose scheme the port
// does not know ("sys:/x" with one slash, any "<word>:" without "//")
// opens nothing, whoever asks for it, and the log says why; the same file
// named by a URL the port knows still loads for the master. And the network
// request status a movie reads through fscommand2 starts at 2 (no request
// yet) and follows the requests made.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// Loads the URLs as variables one after the other; "<who> <i> <ok> <a>" for
// each answer, "<who> done" after the last.
std::string SchemeDataLoads(const std::string& who, const std::vector<std::string>& urls) {
  std::string list = "[";
  for (size_t i = 0; i < urls.size(); ++i) list += (i ? ", \"" : "\"") + urls[i] + "\"";
  list += "]";
  return "var urls = " + list + ";\n" +
         "var i = 0;\n"
         "next = function () {\n"
         "  if (i == urls.length) {\n"
         "    trace(\"" + who + " done\");\n"
         "  } else {\n"
         "    var v = new LoadVars();\n"
         "    v.n = i;\n"
         "    v.onLoad = function (ok) { trace(\"" + who + " \" + this.n + \" \" + ok + \" \" + this.a); next(); };\n"
         "    i = i + 1;\n"
         "    v.load(urls[i - 1]);\n"
         "  }\n"
         "};\n"
         "next();\n";
}

// The child: its variable loads, then a movie into _level3 and variables
// into its own level by the load actions.
std::string ChildMovie() {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, SchemeDataLoads("child", {"sys:/x", "sys:x"}), &error)) << error;
  a.GetURL("sys:/m.swf", "_level3");
  a.Push("sys:/x").Push("_level1").GetURL2(swftest::kLoadVariables);
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// How many lines hold the part, leaving out the errors' summary at the end
// ("<time> err[<n>]: <the line again>").
size_t SchemeCountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t line = text.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    n += text.substr(start, at - start).find("err[") == std::string::npos ? 1 : 0;
  }
  return n;
}

class UrlSchemeProgram : public ProgramTest {
 protected:
  // Plays the movie until standard error holds each of the texts, then
  // ends the player; its standard error.
  std::string PlayUntil(const std::string& movie, const std::vector<std::string>& texts) {
    ChildProgram child;
    EXPECT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", movie}));
    for (const std::string& text : texts)
      EXPECT_TRUE(child.WaitForOutput(text, 120000, true)) << "no " << text << "\n" << child.Err();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.status(), 0);
    return child.Err();
  }
};

// The trusted master asks for the variables of "sys:/x", "sys:x" and
// "foo:bar", and a child of http://localhost:B/ in its _level1 for those of
// "sys:/x" and "sys:x" and for the movie "sys:/m.swf" in _level3; files of
// those names lie in the root. Nothing is opened for either, and each
// refusal that reaches the stream is logged. The master's "file:///sys:/x"
// names the same file by a scheme the port knows, and loads.
TEST_F(UrlSchemeProgram, AnUnknownSchemeOpensNothingAndTheLogSaysWhy) {
  ASSERT_TRUE(root_.WriteFile("/sys:/x", "a=leaked"));
  ASSERT_TRUE(root_.WriteFile("/sys:x", "a=leaked"));
  ASSERT_TRUE(root_.WriteFile("/foo:bar", "a=leaked"));
  ASSERT_TRUE(root_.WriteFile("/sys:/m.swf", swftest::ScriptMovie("trace(\"local movie leaked\");\n").Text()));
  httptest::LocalHttpServer other;
  ASSERT_TRUE(other.Start());
  const std::string child_url = "http://localhost:" + std::to_string(other.port()) + "/child.swf";
  other.SetResponse("/child.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                         ChildMovie()));
  const std::string master = SchemeDataLoads("master", {"sys:/x", "sys:x", "foo:bar", "file:///sys:/x"}) +
                             "new MovieClipLoader().loadClip(\"" + child_url + "\", 1);\n";
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", swftest::ScriptMovie(master).Text()));

  const std::string err = PlayUntil("/usr/master.swf", {"TRACE: master done\n", "TRACE: child done\n"});
  other.Stop();
  for (const char* line : {"TRACE: master 0 false undefined\n", "TRACE: master 1 false undefined\n",
                           "TRACE: master 2 false undefined\n", "TRACE: child 0 false undefined\n",
                           "TRACE: child 1 false undefined\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  EXPECT_EQ(SchemeCountOf(err, "leaked"), 1u) << "only the master's file:// load reads the file\n" << err;
  EXPECT_NE(err.find("TRACE: master 3 true leaked\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("local movie leaked"), std::string::npos) << err;
  for (const char* line : {"PlatformURLStream::Open(): unknown scheme \"sys:\" in \"sys:/x\", nothing opened\n",
                           "PlatformURLStream::Open(): unknown scheme \"sys:\" in \"sys:x\", nothing opened\n",
                           "PlatformURLStream::Open(): unknown scheme \"foo:\" in \"foo:bar\", nothing opened\n",
                           "PlatformURLStream::Open(): unknown scheme \"sys:\" in \"sys:/m.swf\", nothing opened\n"})
    EXPECT_EQ(SchemeCountOf(err, line), 1u) << line << err;
  // Only the control opens a file.
  EXPECT_EQ(SchemeCountOf(err, "FileStreamRequest::Open(): Opening file '"), 1u) << err;
  EXPECT_NE(err.find("FileStreamRequest::Open(): Opening file '/sys:/x'"), std::string::npos) << err;
}

// Before any request the network request status is 2; after a request that
// succeeded it is 8, after one that failed 6.
TEST_F(UrlSchemeProgram, TheNetworkRequestStatusStartsAtTwo) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/v.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "a=1"));
  const std::string script =
      "trace(\"status before \" + fscommand2(\"GetNetworkRequestStatus\"));\n"
      "var v = new LoadVars();\n"
      "v.onLoad = function (ok) {\n"
      "  trace(\"status after \" + ok + \" \" + fscommand2(\"GetNetworkRequestStatus\"));\n"
      "  var w = new LoadVars();\n"
      "  w.onLoad = function (ok) {\n"
      "    trace(\"status failed \" + ok + \" \" + fscommand2(\"GetNetworkRequestStatus\"));\n"
      "    trace(\"status done\");\n"
      "  };\n"
      "  w.load(\"" + server.Url("/missing.txt") + "\");\n"
      "};\n"
      "v.load(\"" + server.Url("/v.txt") + "\");\n";
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/status.swf", swftest::ScriptMovie(script).Text()));
  const std::string err = PlayUntil("/usr/widgets/status.swf", {"TRACE: status done\n"});
  server.Stop();
  EXPECT_NE(err.find("TRACE: status before 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: status after true 8\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: status failed false 6\n"), std::string::npos) << err;
}

}  // namespace
