// The player program on a private root: a child of http://127.0.0.1:A/,
// loaded into the master's _level1, opens six XMLSockets to a peer on
// 127.0.0.1 whose own port serves a policy that lets every site in, and
// keeps them open. It holds five, its site's share: the sixth is refused
// with its line. The master, asked by the test once the child holds its
// five, opens a socket to the same peer by the name "localhost" and
// connects.
//
// A socket may look for a master policy on port 843 of its host: CTest
// runs these cases under the port-843 lock.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/tcp_sockets.h"

namespace {

const char kSocketPolicyRequest[] = "<policy-file-request/>";

// The peer: answers a policy request on its own port with a policy for
// every site; a message is recorded and answered with "hello " and the
// message, and the connection stays open until the player closes it or
// the test lets it go.
class HoldingPeer {
 public:
  ~HoldingPeer() { Stop(); }

  bool Start() {
    return server_.Start([this](int fd) { Serve(fd); });
  }
  void Stop() {
    release_ = true;
    server_.Stop();
  }
  uint16_t port() const { return server_.port(); }
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  int most_open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_open_;
  }

 private:
  void Serve(int fd) {
    std::string message;
    if (!LocalTcpServer::ReadToNul(fd, &message)) return;
    if (message == kSocketPolicyRequest) {
      LocalTcpServer::WriteAll(fd, "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\" "
                                   "to-ports=\"" + std::to_string(port()) + "\"/></cross-domain-policy>" +
                                       std::string(1, '\0'));
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message);
      ++open_;
      if (open_ > most_open_) most_open_ = open_;
    }
    LocalTcpServer::WriteAll(fd, "hello " + message + std::string(1, '\0'));
    while (!release_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char byte;
      if (recv(fd, &byte, 1, 0) <= 0) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
  }

  LocalTcpServer server_;
  std::atomic<bool> release_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  int open_ = 0;
  int most_open_ = 0;
};

class SocketSharesProgram : public ProgramTest {};

TEST_F(SocketSharesProgram, AChildHoldingItsFiveSocketsLeavesTheMasterOne) {
  HoldingPeer peer;
  ASSERT_TRUE(peer.Start());
  httptest::LocalHttpServer child_site;
  ASSERT_TRUE(child_site.Start());
  const std::string port = std::to_string(peer.port());
  const std::string child_script =
      "System.security.loadPolicyFile(\"xmlsocket://127.0.0.1:" + port + "\");\n"
      "var sockets = [];\n"
      "var connected = 0;\n"
      "var open = function (n) {\n"
      "  var s = new XMLSocket();\n"
      "  s.onConnect = function (ok) {\n"
      "    trace(\"child socket \" + n + \" connect \" + ok);\n"
      "    if (ok) { s.send(\"child \" + n); }\n"
      "  };\n"
      "  s.onData = function (d) {\n"
      "    connected = connected + 1;\n"
      "    trace(\"child socket \" + n + \" got \" + d);\n"
      "    if (connected == 5) trace(\"child holds five\");\n"
      "  };\n"
      "  s.connect(\"127.0.0.1\", " + port + ");\n"
      "  sockets[n] = s;\n"
      "};\n"
      "var i = 1;\n"
      "while (i <= 6) { open(i); i = i + 1; }\n";
  child_site.SetResponse("/child.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                              swftest::ScriptMovie(child_script, 8).Rate(30).Text()));
  // The master opens its socket once the test says so (a file it writes).
  const std::string master_script =
      "var asked = false;\n"
      "var m = new XMLSocket();\n"
      "m.onConnect = function (ok) { trace(\"master connect \" + ok); if (ok) m.send(\"master\"); };\n"
      "m.onData = function (d) { trace(\"master got \" + d); };\n"
      "onEnterFrame = function () {\n"
      "  if (!asked) { if (ASnative(5,50)(\"/tmp/go\") == \"go\") {\n"
      "    asked = true;\n"
      "    System.security.loadPolicyFile(\"xmlsocket://localhost:" + port + "\");\n"
      "    m.connect(\"localhost\", " + port + ");\n"
      "  } }\n"
      "};\n";
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf",
                              swftest::ScriptMovie(master_script, 8).Rate(30).Load(child_site.Url("/child.swf")).Text()));

  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
  ASSERT_TRUE(player.WaitForOutput("TRACE: child holds five\n", 60000, true)) << player.Err();
  const std::string refusal = "Security sandbox: the code of " + child_site.Url("/child.swf") +
                              " holds its 5 sockets: the connection to 127.0.0.1:" + port + " is refused\n";
  EXPECT_TRUE(player.WaitForOutput(refusal, 30000, true)) << refusal << player.Err();
  ASSERT_TRUE(root_.WriteFile("/tmp/go", "go"));
  EXPECT_TRUE(player.WaitForOutput("TRACE: master got hello master\n", 30000, true)) << player.Err();
  EXPECT_TRUE(player.running()) << "the player ended";
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(30000));
  EXPECT_EQ(player.status(), 0);
  const std::string err = player.Err();
  peer.Stop();
  child_site.Stop();

  EXPECT_NE(err.find("TRACE: master connect true\n"), std::string::npos) << err;
  // Five of the child's sockets reached the peer, the sixth never did.
  int child_messages = 0;
  for (const std::string& m : peer.messages()) child_messages += m.compare(0, 6, "child ") == 0 ? 1 : 0;
  EXPECT_EQ(child_messages, 5);
  EXPECT_EQ(peer.most_open(), 6);
  int connects = 0;
  for (const std::string& line : ProgramTraces(err))
    if (line.compare(0, 13, "child socket ") == 0 && line.find(" connect true") != std::string::npos) ++connects;
  EXPECT_EQ(connects, 5) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos);
}

}  // namespace
