// XMLSocket end to end through the engine driver, over real TCP on
// 127.0.0.1: a peer the test starts (on the movie's own host it answers the
// policy request on its own port first: a socket to the movie's own host
// needs a policy too), a socket policy server for another host name
// ("localhost"), and the movie's callbacks as traces.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/tcp_sockets.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// A port nothing listens on.
uint16_t ClosedPort() {
  LocalTcpServer server;
  if (!server.Start([](int) {})) return 1;
  const uint16_t port = server.port();
  server.Stop();
  return port;
}

const char kPolicyRequest[] = "<policy-file-request/>";

// A peer's handler that answers the first connection, the player's policy
// request on the peer's own port (nothing answers on port 843), with a
// policy letting the movie's host 127.0.0.1 reach that port, and serves
// every later connection with the handler.
LocalTcpServer::Handler WithOwnPolicy(LocalTcpServer* peer, LocalTcpServer::Handler handler) {
  auto first = std::make_shared<std::atomic<bool>>(true);
  return [peer, handler, first](int fd) {
    if (first->exchange(false)) {
      std::string request;
      if (!LocalTcpServer::ReadToNul(fd, &request) || request != kPolicyRequest) return;
      LocalTcpServer::WriteAll(fd, "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" to-ports=\"" +
                                       std::to_string(peer->port()) + "\"/></cross-domain-policy>" +
                                       std::string(1, '\0'));
      return;
    }
    handler(fd);
  };
}

// The opens of sockets that are not policy requests.
std::vector<TcpSocketTable::Open> DataOpens(const TcpSocketTable* table) {
  std::vector<TcpSocketTable::Open> out;
  for (const TcpSocketTable::Open& o : table->opens)
    if (!o.policy) out.push_back(o);
  return out;
}

class XmlSockets : public ::testing::Test {
 protected:
  void Play(int version, const std::string& script, bool addresses = false,
            bool collector_schedule = false) {
    DriverOptions options;
    options.collector_schedule = collector_schedule;
    options.tcp_sockets = true;
    options.socket_addresses = addresses;
    options.movie_url = "http://127.0.0.1:8123/m.swf";
    driver_ = std::make_unique<EngineDriver>(options);
    ASSERT_TRUE(driver_->ok());
    ASSERT_TRUE(driver_->Load(
        swftest::ScriptMovie::Frames({script}, version).End(swftest::ScriptMovie::Ending::kStopFrame).Finish()));
  }
  // Steps (with short real pauses for the peers) until the traces hold the
  // line or the steps run out; all traces seen.
  Strings StepUntil(const std::string& line, int steps = 200) {
    for (int i = 0; i < steps; ++i) {
      driver_->Step();
      for (const std::string& t : driver_->TakeTraces()) traces_.push_back(t);
      for (const std::string& t : traces_) {
        if (t == line) return traces_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return traces_;
  }

  std::unique_ptr<EngineDriver> driver_;
  Strings traces_;
};

TEST_F(XmlSockets, MessagesBothWaysWithAPeerOfTheMoviesHost) {
  std::string got;
  LocalTcpServer peer;
  ASSERT_TRUE(peer.Start(WithOwnPolicy(&peer, [&got](int fd) {
    std::string first;
    if (!LocalTcpServer::ReadToNul(fd, &first)) return;
    got = first;
    // One message split over two writes, then a second one; then close.
    LocalTcpServer::WriteAll(fd, "par");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    LocalTcpServer::WriteAll(fd, std::string("t one\0second\0", 13));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  })));
  const std::string port = std::to_string(peer.port());
  Play(8,
       "var s = new XMLSocket();"
       "s.onConnect = function (ok) { trace(\"connect \" + ok); s.send(\"hel\", \"lo\"); };"
       "s.onData = function (d) { trace(\"data \" + d); };"
       "s.onClose = function () { trace(\"close\"); };"
       "trace(s.connect(\"\", " + port + "));"
       "var three = new XMLSocket();"
       "trace(three.connect(\"127.0.0.1\", " + port + ", 1));"
       "var big = new XMLSocket();"
       "big.onConnect = function (ok) { trace(\"big \" + ok); };"
       "trace(big.connect(\"127.0.0.1\", 65536));"
       "trace(big.connect(\"127.0.0.1\", -1));");
  EXPECT_EQ(StepUntil("close"), (Strings{"true", "undefined", "false", "false", "connect true",
                                         "data part one", "data second", "close"}));
  EXPECT_EQ(got, "hello");
  const std::vector<TcpSocketTable::Open> opens = DataOpens(driver_->tcp_sockets());
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].host, "127.0.0.1") << "the movie's host";
}

TEST_F(XmlSockets, ACloseRightAfterConnectGivesNoCallbacks) {
  LocalTcpServer peer;
  // The peer's policy lets the movie in: the close still ends the connect,
  // which waited for that policy.
  ASSERT_TRUE(peer.Start(WithOwnPolicy(&peer, [](int fd) {
    LocalTcpServer::WriteAll(fd, std::string("hi\0", 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  })));
  Play(8,
       "var s = new XMLSocket();"
       "s.onConnect = function (ok) { trace(\"connect \" + ok); };"
       "s.onData = function (d) { trace(\"data \" + d); };"
       "s.onClose = function () { trace(\"close\"); };"
       "s.connect(\"127.0.0.1\", " + std::to_string(peer.port()) + ");"
       "s.close(); trace(\"closed\");");
  EXPECT_EQ(StepUntil("never", 30), Strings{"closed"});
  EXPECT_TRUE(DataOpens(driver_->tcp_sockets()).empty()) << "the closed socket never opened";
}

TEST_F(XmlSockets, OldMoviesGetRawBytesNewOnesDecodedText) {
  struct Case {
    int version;
    std::string message;
    const char* want;
  };
  const Case cases[] = {
      {5, "caf\xC3\xA9", "5 caf\xC3\xA9"},
      {6, "caf\xC3\xA9", "4 caf\xC3\xA9"},
      {8, "\xFE\xFF\x4E\x2D", "1 \xE4\xB8\xAD"},
      {8, "\xFF\xFE\x2D\x4E", "1 \xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    traces_.clear();
    LocalTcpServer peer;
    const std::string message = c.message;
    ASSERT_TRUE(peer.Start(WithOwnPolicy(&peer, [message](int fd) {
      LocalTcpServer::WriteAll(fd, message + std::string(1, '\0'));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    })));
    Play(c.version,
         "var s = new XMLSocket();"
         "s.onData = function (d) { trace(d.length + \" \" + d); };"
         "s.onClose = function () { trace(\"close\"); };"
         "s.connect(\"127.0.0.1\", " + std::to_string(peer.port()) + ");");
    EXPECT_EQ(StepUntil("close"), (Strings{c.want, "close"})) << c.version << " " << c.message;
    driver_.reset();
  }
}

TEST_F(XmlSockets, ASocketPolicyOfAnotherHostDecides) {
  struct Case {
    const char* name;
    bool allow_peer_port;
    const char* want;
  };
  const Case cases[] = {
      {"the policy lists the peer's port", true, "connect true"},
      {"the policy lists other ports", false, "connect false"},
  };
  for (const Case& c : cases) {
    traces_.clear();
    // What the peer read, per connection (a policy request when the
    // player asks the port itself).
    std::mutex mutex;
    Strings got;
    LocalTcpServer peer;
    ASSERT_TRUE(peer.Start([&got, &mutex](int fd) {
      std::string message;
      if (!LocalTcpServer::ReadToNul(fd, &message)) return;
      {
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(message);
      }
      LocalTcpServer::WriteAll(fd, std::string("a", 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      LocalTcpServer::WriteAll(fd, std::string("b\0", 2));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }));
    const std::string ports = c.allow_peer_port ? std::to_string(peer.port()) : "1-2,3000";
    std::string asked;
    LocalTcpServer policy;
    ASSERT_TRUE(policy.Start([&asked, ports](int fd) {
      std::string request;
      if (!LocalTcpServer::ReadToNul(fd, &request)) return;
      asked = request;
      LocalTcpServer::WriteAll(fd, "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" "
                                   "to-ports=\"" + ports + "\"/></cross-domain-policy>" +
                                       std::string(1, '\0'));
    }));
    Play(8,
         "System.security.loadPolicyFile(\"xmlsocket://localhost:" +
             std::to_string(policy.port()) +
             "\");"
             "var s = new XMLSocket();"
             "s.onConnect = function (ok) { trace(\"connect \" + ok); if (ok) s.send(\"x\"); };"
             "s.onData = function (d) { trace(\"data \" + d); };"
             "s.connect(\"localhost\", " + std::to_string(peer.port()) + ");");
    const Strings traces = StepUntil(c.allow_peer_port ? "data ab" : "connect false");
    EXPECT_EQ(traces.front(), c.want) << c.name;
    EXPECT_EQ(asked, "<policy-file-request/>") << c.name;
    if (c.allow_peer_port) {
      EXPECT_EQ(traces, (Strings{"connect true", "data ab"})) << c.name;
      EXPECT_EQ(got, Strings{"x"}) << c.name;
    } else {
      EXPECT_EQ(traces, Strings{"connect false"}) << c.name;
    }
    driver_.reset();
    peer.Stop();
    if (!c.allow_peer_port) {
      for (const std::string& m : got) EXPECT_NE(m, "x") << "the peer got no message";
    }
  }
}

// A message longer than the load bound (1.3 MB with no end before it; the
// bound of an engine without a port is 1.2 MB) is dropped whole, not kept;
// the next message arrives and the player goes on.
TEST_F(XmlSockets, AMessagePastTheLoadBoundIsDroppedAndTheNextArrives) {
  LocalTcpServer peer;
  ASSERT_TRUE(peer.Start(WithOwnPolicy(&peer, [](int fd) {
    LocalTcpServer::WriteAll(fd, std::string(1300000, 'x') + std::string("\0after\0", 7));
    std::string rest;
    LocalTcpServer::ReadToNul(fd, &rest);
  })));
  Play(8,
       "var s = new XMLSocket();"
       "s.onConnect = function (ok) { trace(\"connect \" + ok); };"
       "s.onData = function (d) { trace(\"data \" + d.length + \" \" + d.substr(0, 5)); };"
       "s.connect(\"127.0.0.1\", " + std::to_string(peer.port()) + ");");
  EXPECT_EQ(StepUntil("data 5 after", 2000), (Strings{"connect true", "data 5 after"}));
  EXPECT_FALSE(driver_->player()->stopping());
  driver_.reset();
}

TEST_F(XmlSockets, AHostWithoutAPolicyRefuses) {
  Play(8,
       "var s = new XMLSocket();"
       "s.onConnect = function (ok) { trace(\"connect \" + ok); };"
       "s.connect(\"localhost\", " + std::to_string(ClosedPort()) + ");");
  EXPECT_EQ(StepUntil("connect false"), Strings{"connect false"});
}

TEST_F(XmlSockets, AFailedConnectToThePolicysAddressIsRetriedOnceByName) {
  std::string asked;
  const uint16_t closed = ClosedPort();
  LocalTcpServer policy;
  ASSERT_TRUE(policy.Start([&asked, closed](int fd) {
    std::string request;
    if (!LocalTcpServer::ReadToNul(fd, &request)) return;
    asked = request;
    LocalTcpServer::WriteAll(fd, "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" "
                                 "to-ports=\"" + std::to_string(closed) +
                                     "\"/></cross-domain-policy>" + std::string(1, '\0'));
  }));
  // The host reports the address of the policy's socket: the connection
  // goes there, fails, and is asked once more, by name, which avoids that
  // address.
  Play(8,
       "System.security.loadPolicyFile(\"xmlsocket://localhost:" + std::to_string(policy.port()) +
           "\");"
           "var s = new XMLSocket();"
           "s.onConnect = function (ok) { trace(\"connect \" + ok); };"
           "s.connect(\"localhost\", " + std::to_string(closed) + ");",
       true);
  StepUntil("never", 60);
  EXPECT_EQ(traces_, (Strings{"connect false", "connect false"}));
  EXPECT_EQ(asked, "<policy-file-request/>");
  int to_peer = 0;
  for (const TcpSocketTable::Open& o : driver_->tcp_sockets()->opens) {
    if (o.port != closed || o.policy) continue;
    ++to_peer;
    EXPECT_EQ(o.host, "127.0.0.1") << "opened by the address the policy's socket reached";
  }
  EXPECT_EQ(to_peer, 1) << "one attempt at the address, none again";
}

TEST_F(XmlSockets, ASocketNoScriptReachesIsClosedByTheCollector) {
  LocalTcpServer peer;
  ASSERT_TRUE(peer.Start(WithOwnPolicy(&peer, [](int fd) {
    std::string message;
    LocalTcpServer::ReadToNul(fd, &message);
  })));
  // The object keeps itself (a cycle), so only the collector finds it gone.
  Play(8,
       "var s = new XMLSocket(); s.self = s;"
       "s.onConnect = function (ok) { trace(\"connect \" + ok); _root.s = null; };"
       "s.onClose = function () { trace(\"close\"); };"
       "s.connect(\"127.0.0.1\", " + std::to_string(peer.port()) + ");",
       false, /*collector_schedule=*/true);
  EXPECT_EQ(StepUntil("connect true"), Strings{"connect true"});
  // The policy requests' sockets closed before; the movie's socket not.
  const size_t closed_before = driver_->tcp_sockets()->closes.size();
  ASSERT_EQ(DataOpens(driver_->tcp_sockets()).size(), 1u);
  driver_->player()->collector().set_demanded(true);
  driver_->Step();
  driver_->Step();
  EXPECT_EQ(driver_->tcp_sockets()->closes.size(), closed_before + 1);
  EXPECT_EQ(StepUntil("close", 10), Strings{"connect true"}) << "no callback after";
}

}  // namespace
