// The player program on a private device root: the master, a local movie
// under /usr/widgets, listens on a LocalConnection and lets only the local
// files call it (allowDomain answers d == "localhost"). It loads a movie of
// the site http://localhost:P/ (a server the test starts) into _level1 and
// a local movie into _level2; both send it a call. The remote movie's call
// is refused, with a log line, and the domain it is known by is not the
// local files'; the local movie's call runs.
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

// Named: the sources of a test batch share one anonymous namespace.
namespace lcdomainprogram {

// The SWF 8 movie of 12 frames a second that runs the script and stops.
std::string ScriptMovie(const std::string& script) { return swftest::ScriptMovie(script).Rate(12).Text(); }

// A sender: its domain, then one call of the master's receiver, and its
// status.
std::string Sender(const std::string& who) {
  return ScriptMovie(
      "s = new LocalConnection();\n"
      "trace(\"" + who + " domain \" + s.domain());\n"
      "s.onStatus = function (info) { trace(\"" + who + " sent \" + info.level); };\n"
      "s.send(\"_onlylocal\", \"hello\", \"" + who + "\");\n");
}

class LocalConnectionDomainProgram : public ProgramTest {};

TEST_F(LocalConnectionDomainProgram, ARemoteLocalhostSenderIsNotTakenForTheLocalFiles) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.port());
  const std::string remote_url = "http://localhost:" + port + "/sender.swf";
  server.SetResponse("/sender.swf",
                     httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                            Sender("remote")));
  const std::string local = Sender("local");
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/sender.swf", local.data(), local.size()));
  const std::string master = ScriptMovie(
      "lc = new LocalConnection();\n"
      "lc.allowDomain = function (d) { trace(\"asked by \" + d); return d == \"localhost\"; };\n"
      "lc.hello = function (who) { trace(\"hello from \" + who); };\n"
      "trace(\"listening \" + lc.connect(\"_onlylocal\"));\n"
      "loadMovieNum(\"" + remote_url + "\", 1);\n"
      "loadMovieNum(\"sender.swf\", 2);\n");
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/master.swf", master.data(), master.size()));

  ChildProgram player;
  ASSERT_TRUE(player.Start(
      {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/widgets/master.swf"}));
  EXPECT_TRUE(player.WaitForOutput("TRACE: remote sent ", 60000, true)) << player.Err();
  EXPECT_TRUE(player.WaitForOutput("TRACE: local sent ", 60000, true)) << player.Err();
  EXPECT_TRUE(player.WaitForOutput("TRACE: hello from local\n", 60000, true)) << player.Err();
  // A sender hears its status when its call is queued, before the receiver
  // takes it: the remote call's refusal may come after both statuses.
  EXPECT_TRUE(player.WaitForOutput(
      "Security sandbox: LocalConnection call hello from localhost:" + port + " refused by the receiver\n", 60000,
      true))
      << player.Err();
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(20000));
  EXPECT_EQ(player.status(), 0);
  server.Stop();
  const std::string err = player.Err();

  EXPECT_NE(err.find("TRACE: listening true\n"), std::string::npos) << err;
  // The remote movie is known by its host and port, never as the local files.
  EXPECT_NE(err.find("TRACE: remote domain localhost:" + port + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: asked by localhost:" + port + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("TRACE: hello from remote\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Security sandbox: LocalConnection call hello from localhost:" + port +
                     " refused by the receiver\n"),
            std::string::npos)
      << err;
  // The control: the local movie is the local files, and its call runs.
  EXPECT_NE(err.find("TRACE: local domain localhost\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: asked by localhost\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: hello from local\n"), std::string::npos) << err;
}

}  // namespace lcdomainprogram
