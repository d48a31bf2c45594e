// The player program plays a SWF 8 movie of http://127.0.0.1:P/ that
// reaches another site by name, "localhost" (the same address): variables
// over HTTP under the site's /crossdomain.xml, and an XMLSocket peer under
// a socket policy the movie asks for. Everything goes through the real
// port: curl for the HTTP, the port's socket objects and its c-ares name
// lookup for the sockets; the movie's callbacks come back as traces.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/tcp_sockets.h"

namespace {

using Strings = std::vector<std::string>;

const char kPolicyRequest[] = "<policy-file-request/>";

// What a server's handlers read, one entry per message, across threads.
class Heard {
 public:
  void Add(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  }
  Strings messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  Strings messages_;
};

class CrossDomainProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
  }

  // Loads variables from the other site and talks to the peer once the
  // policy of port `policy_port` lets it; "done" after both callbacks.
  static std::string Movie(int http_port, int policy_port, int peer_port) {
    const std::string other = "localhost:";
    const std::string script =
        "trace(System.security.sandboxType + \" \" + _url);\n"
        "var pending = 2;\n"
        "var finish = function () { pending = pending - 1; if (pending == 0) trace(\"done\"); };\n"
        "var v = new LoadVars();\n"
        "v.onLoad = function (ok) { trace(\"vars \" + ok + \" \" + this.a); finish(); };\n"
        "v.load(\"http://" + other + std::to_string(http_port) + "/v.txt\");\n"
        "System.security.loadPolicyFile(\"xmlsocket://" + other + std::to_string(policy_port) + "\");\n"
        "var s = new XMLSocket();\n"
        "s.onConnect = function (ok) {\n"
        "  trace(\"connect \" + ok);\n"
        "  if (ok) s.send(\"ping\"); else finish();\n"
        "};\n"
        "s.onData = function (d) { trace(\"data \" + d); finish(); };\n"
        "s.connect(\"localhost\", " + std::to_string(peer_port) + ");\n";
    swftest::Movie movie(8);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    return std::string(bytes.begin(), bytes.end());
  }

  // Plays the URL until the standard error holds `text` (at most
  // timeout_ms), then ends the player; its standard error.
  std::string PlayUntil(const std::string& url, const std::string& text, int timeout_ms) {
    ChildProgram child;
    EXPECT_TRUE(child.Start({DV_PLAYER_PROGRAM, "--HeapDestructionBypass=0", "-l", "1023", "-i", url}));
    EXPECT_TRUE(child.WaitForOutput(text, timeout_ms, true)) << "no " << text;
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.status(), 0);
    return child.Err();
  }

  static std::string PolicyDocument(const std::string& entry) {
    return "<?xml version=\"1.0\"?><cross-domain-policy>" + entry + "</cross-domain-policy>";
  }
};

TEST_F(CrossDomainProgram, PolicyFilesOfTheOtherSiteDecideItsDataAndItsSockets) {
  struct Case {
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"the policies let the movie's host in", true},
      {"the policies name another host and other ports", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer: answers a message with one message in two writes, more
    // than two of the player's frames apart, so that they arrive as two
    // pieces; a policy request gets nothing.
    Heard peer_heard;
    LocalTcpServer peer;
    ASSERT_TRUE(peer.Start([&peer_heard](int fd) {
      std::string message;
      if (!LocalTcpServer::ReadToNul(fd, &message)) return;
      peer_heard.Add(message);
      if (message == kPolicyRequest) return;
      LocalTcpServer::WriteAll(fd, "hel");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      LocalTcpServer::WriteAll(fd, std::string("lo\0", 3));
      // Open until the player has read it and goes.
      std::string rest;
      LocalTcpServer::ReadToNul(fd, &rest);
    }));
    const std::string ports = c.allowed ? std::to_string(peer.port()) : "1-2,3000";
    Heard policy_heard;
    LocalTcpServer policy;
    ASSERT_TRUE(policy.Start([&policy_heard, ports](int fd) {
      std::string request;
      if (!LocalTcpServer::ReadToNul(fd, &request)) return;
      policy_heard.Add(request);
      LocalTcpServer::WriteAll(fd, PolicyDocument("<allow-access-from domain=\"127.0.0.1\" to-ports=\"" + ports +
                                                  "\"/>") +
                                       std::string(1, '\0'));
    }));

    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetResponse("/m.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                          Movie(server.port(), policy.port(), peer.port())));
    server.SetResponse("/crossdomain.xml",
                        httptest::MakeResponse("200 OK", {"Content-Type: text/x-cross-domain-policy"},
                                               PolicyDocument(std::string("<allow-access-from domain=\"") +
                                                              (c.allowed ? "127.0.0.1" : "other.example") +
                                                              "\"/>")));
    server.SetResponse("/v.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "a=from%20localhost"));

    const std::string err = PlayUntil(server.Url("/m.swf"), "TRACE: done\n", 8000);
    policy.Stop();
    peer.Stop();
    server.Stop();

    // The movie is of its site, not a local one.
    EXPECT_NE(err.find("TRACE: remote " + server.Url("/m.swf") + "\n"), std::string::npos) << err;
    Strings paths;
    for (const httptest::RecordedRequest& r : server.Requests()) paths.push_back(r.path);
    EXPECT_EQ(policy_heard.messages(), Strings{kPolicyRequest}) << "the movie's policy asked once";
    if (c.allowed) {
      EXPECT_NE(err.find("TRACE: vars true from localhost\n"), std::string::npos) << err;
      EXPECT_EQ(paths, (Strings{"/m.swf", "/crossdomain.xml", "/v.txt"})) << "the policy first and once";
      EXPECT_NE(err.find("TRACE: connect true\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: data hello\n"), std::string::npos) << "one message in one onData\n" << err;
      EXPECT_EQ(err.find("TRACE: data hel\n"), std::string::npos) << err;
      EXPECT_EQ(peer_heard.messages(), Strings{"ping"});
    } else {
      EXPECT_NE(err.find("TRACE: vars false undefined\n"), std::string::npos) << err;
      EXPECT_EQ(paths, (Strings{"/m.swf", "/crossdomain.xml"})) << "v.txt never asked";
      EXPECT_NE(err.find("TRACE: connect false\n"), std::string::npos) << err;
      // At most the peer's own port was asked for a policy.
      for (const std::string& m : peer_heard.messages()) EXPECT_EQ(m, kPolicyRequest) << "the peer got no message";
      EXPECT_EQ(err.find("TRACE: data"), std::string::npos) << err;
    }
  }
}

}  // namespace
