// The player program plays a SWF 8 movie of http://127.0.0.1:P/ that
// reaches another site by name, "localhost" (the same address): variables
// over HTTP under the site's /crossdomain.xml, and an XMLSocket peer under
// a socket policy the movie asks for; and a socket to its own host, which
// needs a policy of that host too. Everything goes through the real
// port: curl for the HTTP, the port's socket objects and its c-ares name
// lookup for the sockets; the movie's callbacks come back as traces.
//
// The cases need port 843 of 127.0.0.1 (where a socket policy's master
// lives) free, or bind it: CTest runs them under the port-843 lock.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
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
  // Loads variables from the other site (http_port 0: none), asks for the
  // policy of port `policy_port` (0: none) and talks to the peer once a
  // policy lets it; "done" after every callback.
  static std::string Movie(int http_port, int policy_port, int peer_port,
                           const std::string& peer_host = "localhost") {
    const std::string callbacks = http_port ? "2" : "1";
    std::string script = "trace(System.security.sandboxType + \" \" + _url);\n";
    script += "var pending = " + callbacks + ";\n";
    script +=
        "var finish = function () {\n"
        "  pending = pending - 1;\n"
        "  if (pending == 0) trace(\"done\");\n"
        "};\n";
    if (http_port) {
      const std::string url = "http://localhost:" + std::to_string(http_port) + "/v.txt";
      script +=
          "var v = new LoadVars();\n"
          "v.onLoad = function (ok) { trace(\"vars \" + ok + \" \" + this.a); finish(); };\n";
      script += "v.load(\"" + url + "\");\n";
    }
    if (policy_port) {
      const std::string url = "xmlsocket://" + peer_host + ":" + std::to_string(policy_port);
      script += "System.security.loadPolicyFile(\"" + url + "\");\n";
    }
    script +=
        "var s = new XMLSocket();\n"
        "s.onConnect = function (ok) {\n"
        "  trace(\"connect \" + ok);\n"
        "  if (ok) s.send(\"ping\"); else finish();\n"
        "};\n"
        "s.onData = function (d) { trace(\"data \" + d); finish(); };\n";
    script += "s.connect(\"" + peer_host + "\", " + std::to_string(peer_port) + ");\n";
    swftest::Movie movie(8);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    return std::string(bytes.begin(), bytes.end());
  }

  // The peer: answers a message with one message in two writes, more than
  // two of the player's frames apart, so that they arrive as two pieces; a
  // policy request gets nothing.
  static bool StartPeer(LocalTcpServer* peer, Heard* heard) {
    return peer->Start([heard](int fd) {
      std::string message;
      if (!LocalTcpServer::ReadToNul(fd, &message)) return;
      heard->Add(message);
      if (message == kPolicyRequest) return;
      LocalTcpServer::WriteAll(fd, "hel");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      LocalTcpServer::WriteAll(fd, std::string("lo\0", 3));
      // Open until the player has read it and goes.
      std::string rest;
      LocalTcpServer::ReadToNul(fd, &rest);
    });
  }

  // A peer as StartPeer's that answers a policy request on its own port
  // with a policy letting 127.0.0.1 reach that port.
  static bool StartPeerWithOwnPolicy(LocalTcpServer* peer, Heard* heard) {
    return peer->Start([heard, peer](int fd) {
      std::string message;
      if (!LocalTcpServer::ReadToNul(fd, &message)) return;
      heard->Add(message);
      if (message == kPolicyRequest) {
        LocalTcpServer::WriteAll(fd, PolicyDocument("<allow-access-from domain=\"127.0.0.1\" to-ports=\"" +
                                                    std::to_string(peer->port()) + "\"/>") +
                                         std::string(1, '\0'));
        return;
      }
      LocalTcpServer::WriteAll(fd, std::string("hello\0", 6));
      std::string rest;
      LocalTcpServer::ReadToNul(fd, &rest);
    });
  }

  // A socket policy server (on `port`, 0: any) letting 127.0.0.1 reach the
  // ports.
  static bool StartPolicyServer(LocalTcpServer* server, Heard* heard, const std::string& ports,
                                uint16_t port = 0) {
    return server->Start(
        [heard, ports](int fd) {
          std::string request;
          if (!LocalTcpServer::ReadToNul(fd, &request)) return;
          heard->Add(request);
          LocalTcpServer::WriteAll(
              fd, PolicyDocument("<allow-access-from domain=\"127.0.0.1\" to-ports=\"" + ports +
                                 "\"/>") +
                      std::string(1, '\0'));
        },
        port);
  }

  static httptest::Response MovieResponse(const std::string& movie) {
    return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
  }

  // The player under the sanitizers, on a machine running the whole suite at
  // once, can take tens of seconds to play the movie out; only a real fault
  // takes this long.
  static constexpr int kDoneWithinMs = 120000;

  // Plays the URL until the standard error holds `text` (at most
  // timeout_ms), then ends the player; its standard error.
  std::string PlayUntil(const std::string& url, const std::string& text, int timeout_ms) {
    ChildProgram child;
    EXPECT_TRUE(
        child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", url}));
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
    Heard peer_heard;
    LocalTcpServer peer;
    ASSERT_TRUE(StartPeer(&peer, &peer_heard));
    const std::string ports = c.allowed ? std::to_string(peer.port()) : "1-2,3000";
    Heard policy_heard;
    LocalTcpServer policy;
    ASSERT_TRUE(StartPolicyServer(&policy, &policy_heard, ports));

    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetResponse("/m.swf", MovieResponse(Movie(server.port(), policy.port(), peer.port())));
    server.SetResponse("/crossdomain.xml",
                       httptest::MakeResponse(
                           "200 OK", {"Content-Type: text/x-cross-domain-policy"},
                           PolicyDocument(std::string("<allow-access-from domain=\"") +
                                          (c.allowed ? "127.0.0.1" : "other.example") + "\"/>")));
    server.SetResponse("/v.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                        "a=from%20localhost"));

    const std::string err = PlayUntil(server.Url("/m.swf"), "TRACE: done\n", kDoneWithinMs);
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
      EXPECT_EQ(paths, (Strings{"/m.swf", "/crossdomain.xml", "/v.txt"}))
          << "the policy first and once";
      EXPECT_NE(err.find("TRACE: connect true\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: data hello\n"), std::string::npos) << "one message in one onData\n"
                                                                    << err;
      EXPECT_EQ(err.find("TRACE: data hel\n"), std::string::npos) << err;
      EXPECT_EQ(peer_heard.messages(), Strings{"ping"});
    } else {
      EXPECT_NE(err.find("TRACE: vars false undefined\n"), std::string::npos) << err;
      EXPECT_EQ(paths, (Strings{"/m.swf", "/crossdomain.xml"})) << "v.txt never asked";
      EXPECT_NE(err.find("TRACE: connect false\n"), std::string::npos) << err;
      // At most the peer's own port was asked for a policy.
      for (const std::string& m : peer_heard.messages())
        EXPECT_EQ(m, kPolicyRequest) << "the peer got no message";
      EXPECT_EQ(err.find("TRACE: data"), std::string::npos) << err;
    }
  }
}

// Without a policy of its own the movie reaches a port that the master
// policy on port 843 of the peer's host lists. Binding 843 needs root:
// elsewhere the case is skipped.
TEST_F(CrossDomainProgram, ThePortsMasterPolicyAloneLetsASocketIn) {
  Heard peer_heard;
  LocalTcpServer peer;
  ASSERT_TRUE(StartPeer(&peer, &peer_heard));
  Heard master_heard;
  LocalTcpServer master;
  if (!StartPolicyServer(&master, &master_heard, std::to_string(peer.port()), 843))
    GTEST_SKIP() << "port 843 cannot be bound here";
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/m.swf", MovieResponse(Movie(0, 0, peer.port())));

  const std::string err = PlayUntil(server.Url("/m.swf"), "TRACE: done\n", kDoneWithinMs);
  master.Stop();
  peer.Stop();
  EXPECT_NE(err.find("TRACE: connect true\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: data hello\n"), std::string::npos) << err;
  EXPECT_EQ(peer_heard.messages(), Strings{"ping"}) << "the peer's port was not asked for a policy";
  EXPECT_FALSE(master_heard.messages().empty());
  for (const std::string& m : master_heard.messages()) EXPECT_EQ(m, kPolicyRequest);
}

// A movie's own host is no exception: a socket to any port of it, high or
// low, needs a policy from that host. Otherwise a name that a hostile
// server points at the device would reach the device's own services.
TEST_F(CrossDomainProgram, ASocketToTheMoviesOwnHostNeedsAPolicyWhateverThePort) {
  struct Case {
    const char* name;
    bool own_policy;     // the peer answers a policy request itself
    bool named_policy;   // a policy server the movie names with loadPolicyFile
    bool allowed;
  };
  const Case cases[] = {
      {"a port that serves no policy", false, false, false},
      {"the port's own policy lets the movie in", true, false, true},
      {"a policy the movie names lets it in", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heard peer_heard;
    LocalTcpServer peer;
    ASSERT_TRUE(c.own_policy ? StartPeerWithOwnPolicy(&peer, &peer_heard) : StartPeer(&peer, &peer_heard));
    Heard policy_heard;
    LocalTcpServer policy;
    if (c.named_policy) ASSERT_TRUE(StartPolicyServer(&policy, &policy_heard, std::to_string(peer.port())));
    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.Url("/m.swf").rfind("http://127.0.0.1:", 0), 0u) << "the movie's host is the peer's";
    server.SetResponse("/m.swf", MovieResponse(Movie(0, c.named_policy ? policy.port() : 0, peer.port(),
                                                     "127.0.0.1")));

    const std::string err = PlayUntil(server.Url("/m.swf"), "TRACE: done\n", kDoneWithinMs);
    policy.Stop();
    peer.Stop();
    server.Stop();

    const std::string refusal = "Security sandbox: " + server.Url("/m.swf") + " may not connect to 127.0.0.1:" +
                                std::to_string(peer.port());
    if (c.allowed) {
      EXPECT_NE(err.find("TRACE: connect true\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: data hello\n"), std::string::npos) << err;
      EXPECT_EQ(err.find(refusal), std::string::npos) << err;
      Strings messages = peer_heard.messages();
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back(), "ping");
    } else {
      EXPECT_NE(err.find("TRACE: connect false\n"), std::string::npos) << err;
      EXPECT_NE(err.find(refusal), std::string::npos) << "the refusal is logged\n" << err;
      EXPECT_EQ(err.find("TRACE: data"), std::string::npos) << err;
      // The peer was asked for a policy, and got nothing else.
      EXPECT_EQ(peer_heard.messages(), Strings{kPolicyRequest});
    }
  }
}

}  // namespace
