// The queues a movie fills, through the player program on a private root
// with servers of 127.0.0.1 the test starts.
//
// SocketSendProgram: an http movie's XMLSocket messages of any length
// reach a peer whole, in order, each with its zero byte, though the host
// takes at most 32,767 bytes at a time and the movie sends nothing more.
//
// QueueBoundsProgram: a child of another site in _level1 of a trusted
// local master (or the master itself) fills a queue without end: 30,000
// loads to a server that never answers, 3,000 sends of 30 KB to a socket
// peer that never reads, thousands of LocalConnection messages in one
// frame. Its requests past the bound fail alone with a log line, and the
// player plays on: the master's frames keep coming for 10 s, and it makes
// a 200 KB string and loads 1 MB. Once the child is unloaded and collected,
// the heap's free memory is back within 5% of what it was before the child
// came. Sized uses of each queue still work.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/stall_server.h"
#include "tests/support/tcp_sockets.h"
#include "tests/support/trace_lines.h"

namespace {

using Strings = std::vector<std::string>;

std::string MovieOf(const std::string& script, int fps, const Strings& level_loads = {}) {
  swftest::ScriptMovie movie(script);
  movie.Rate(fps);
  for (size_t i = 0; i < level_loads.size(); ++i) movie.Load(level_loads[i], "_level" + std::to_string(i + 1));
  return movie.Text();
}

httptest::Response TypedAnswer(const std::string& type, const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: " + type}, body);
}

// A socket peer that grants a socket policy for its own port to whoever
// asks on it, and hands every other connection to a reader of the test's:
// at once, slowly, or never.
class SocketPeer {
 public:
  enum Mode { kReadAtOnce, kReadSlowly, kNeverRead };

  explicit SocketPeer(Mode mode) : mode_(mode) {}
  ~SocketPeer() { Stop(); }

  bool Start() {
    return server_.Start([this](int fd) { Serve(fd); });
  }
  void Stop() {
    stopping_ = true;
    server_.Stop();
  }
  uint16_t port() const { return server_.port(); }
  // Every byte the data connections brought, in order.
  std::string received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Waits until `n` bytes came; false after timeout_ms.
  bool WaitFor(size_t n, int timeout_ms) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (received().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return received().size() >= n;
  }

 private:
  void Serve(int fd) {
    // A policy request starts with '<'; a movie's messages here never do.
    char first = 0;
    for (int waited = 0; !stopping_ && waited < 30000; waited += 20) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) break;
    }
    if (stopping_ || recv(fd, &first, 1, MSG_PEEK) != 1) return;
    if (first == '<') {
      std::string request;
      if (!LocalTcpServer::ReadToNul(fd, &request)) return;
      LocalTcpServer::WriteAll(fd, "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\" "
                                   "to-ports=\"" + std::to_string(server_.port()) + "\"/></cross-domain-policy>" +
                                       std::string(1, '\0'));
      return;
    }
    if (mode_ == kNeverRead) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    // The slow reader lets the player's socket fill before it reads, then
    // reads 4 KB every 10 ms.
    if (mode_ == kReadSlowly) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    char buffer[4096];
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
      }
      if (mode_ == kReadSlowly) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const Mode mode_;
  LocalTcpServer server_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string received_;
};

// Script: a text of `length` copies of the one-character text `letter`.
std::string TextOf(const std::string& name, const std::string& letter, long length) {
  return name + " = \"" + letter + "\";\n"
         "while (" + name + ".length < " + std::to_string(length) + ") " + name + " = " + name + " + " + name + ";\n" +
         name + " = " + name + ".substr(0, " + std::to_string(length) + ");\n";
}

// The messages in the bytes, each up to its zero byte; what follows the
// last zero byte goes to *rest.
Strings Messages(const std::string& bytes, std::string* rest) {
  Strings messages;
  size_t at = 0;
  for (size_t nul = bytes.find('\0'); nul != std::string::npos; nul = bytes.find('\0', at)) {
    messages.push_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  *rest = bytes.substr(at);
  return messages;
}

class SocketSendProgram : public ProgramTest {};

// One 100,000-character message to a peer that reads at once, and three of
// 200,000 bytes to one that reads slowly: every byte arrives, in order,
// each message with its zero byte, and nothing after them.
TEST_F(SocketSendProgram, AMessageOfAnyLengthReachesThePeerWhole) {
  struct Case {
    const char* name;
    SocketPeer::Mode mode;
    Strings letters;
    long length;
  };
  const Case cases[] = {
      {"one message of 100,000 characters, read at once", SocketPeer::kReadAtOnce, {"a"}, 100000},
      {"three of 200,000 bytes, read slowly", SocketPeer::kReadSlowly, {"a", "b", "c"}, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPeer peer(c.mode);
    ASSERT_TRUE(peer.Start());
    std::string script;
    std::string sends;
    for (size_t i = 0; i < c.letters.size(); ++i) {
      script += TextOf("m" + std::to_string(i), c.letters[i], c.length);
      sends += "  s.send(m" + std::to_string(i) + ");\n";
    }
    script +=
        "var s = new XMLSocket();\n"
        "s.onConnect = function (ok) {\n"
        "  trace(\"connect \" + ok);\n" + sends +
        "  trace(\"sent\");\n"
        "};\n"
        "s.connect(\"127.0.0.1\", " + std::to_string(peer.port()) + ");\n";
    httptest::LocalHttpServer site;
    ASSERT_TRUE(site.Start());
    site.SetResponse("/m.swf", TypedAnswer("application/x-shockwave-flash", MovieOf(script, 12)));

    ChildProgram player;
    ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", site.Url("/m.swf")}));
    EXPECT_TRUE(player.WaitForOutput("TRACE: sent\n", 60000, true)) << player.Err();
    const size_t whole = c.letters.size() * static_cast<size_t>(c.length + 1);
    const bool arrived = peer.WaitFor(whole, 60000);
    // Whatever more the player would send has a second to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(player.running()) << player.Err();
    EXPECT_TRUE(player.Signal(SIGTERM));
    EXPECT_TRUE(player.Wait(20000));
    peer.Stop();
    site.Stop();
    const std::string got = peer.received();
    EXPECT_TRUE(arrived) << got.size() << " of " << whole << " bytes arrived\n" << player.Err();
    EXPECT_NE(player.Err().find("TRACE: connect true\n"), std::string::npos) << player.Err();
    std::string rest;
    const Strings messages = Messages(got, &rest);
    ASSERT_EQ(messages.size(), c.letters.size()) << got.size() << " bytes";
    for (size_t i = 0; i < messages.size(); ++i)
      EXPECT_EQ(messages[i], std::string(static_cast<size_t>(c.length), c.letters[i][0])) << "message " << i;
    EXPECT_EQ(rest, "") << "nothing follows the last message";
    EXPECT_EQ(got.size(), whole);
  }
}

// What the case's movie does, and how it reports.
enum Row { kRequests, kSocketSends, kLocalConnection30K, kLocalConnection20K };

struct Bounded {
  const char* name;
  Row row;
  bool by_master;  // the master runs the case against itself
};

void PrintTo(const Bounded& b, std::ostream* out) { *out << b.name; }

// The script of a case; it traces "case done refused <n> of <m> in <k>
// runs" when its calls have all been made (a socket's once it is
// connected). A run of refusals ends with a call taken: a socket's sends
// are taken again once the system has taken some of what waits, which a
// slow machine gives it time to do within the burst.
std::string CaseScript(Row row, const std::string& stall_url, int socket_port, int level) {
  switch (row) {
    case kRequests:
      // Variables into the movie's own level (no object per load), then
      // one LoadVars load, whose answer tells the movie.
      return "i = 0;\n"
             "while (i < 30000) {\n"
             "  loadVariablesNum(\"" + stall_url + "?\" + i, " + std::to_string(level) + ");\n"
             "  i = i + 1;\n"
             "}\n"
             "v = new LoadVars();\n"
             "refused = 0;\n"
             "if (!v.load(\"" + stall_url + "?last\")) refused = 1;\n"
             "trace(\"case done refused \" + refused + \" of 1 in \" + refused + \" runs\");\n";
    case kSocketSends:
      return TextOf("piece", "s", 30000) +
             "sock = new XMLSocket();\n"
             "sock.onConnect = function (ok) {\n"
             "  trace(\"case connect \" + ok);\n"
             "  refused = 0;\n"
             "  runs = 0;\n"
             "  taken = true;\n"
             "  i = 0;\n"
             "  while (i < 3000) {\n"
             "    if (sock.send(piece) == false) {\n"
             "      refused = refused + 1;\n"
             "      if (taken) runs = runs + 1;\n"
             "      taken = false;\n"
             "    } else {\n"
             "      taken = true;\n"
             "    }\n"
             "    i = i + 1;\n"
             "  }\n"
             "  trace(\"case done refused \" + refused + \" of \" + i + \" in \" + runs + \" runs\");\n"
             "};\n"
             "sock.connect(\"127.0.0.1\", " + std::to_string(socket_port) + ");\n";
    case kLocalConnection30K:
    case kLocalConnection20K: {
      const bool big = row == kLocalConnection30K;
      const std::string count = big ? "3000" : "600";
      return TextOf("piece", "l", big ? 30000 : 20000) +
             "lc = new LocalConnection();\n"
             "refused = 0;\n"
             "runs = 0;\n"
             "taken = true;\n"
             "i = 0;\n"
             "while (i < " + count + ") {\n"
             "  if (!lc.send(\"_nobody_listens\", \"m\", piece)) {\n"
             "    refused = refused + 1;\n"
             "    if (taken) runs = runs + 1;\n"
             "    taken = false;\n"
             "  } else {\n"
             "    taken = true;\n"
             "  }\n"
             "  i = i + 1;\n"
             "}\n"
             "trace(\"case done refused \" + refused + \" of \" + i + \" in \" + runs + \" runs\");\n";
    }
  }
  return "";
}

// The master: once the test writes /tmp/go it makes a 200 KB string, loads
// 1 MB of variables and counts its frames for 10 s. Given a child's URL, it
// first collects and measures the heap ("before measured"), then loads the
// child into _level1; after its 10 s and its load it lets go of what it
// made, unloads the child, collects a few frames later and measures again
// ("after measured").
std::string MasterScript(const std::string& one_url, const std::string& own_case, const std::string& child_url) {
  const bool measured = !child_url.empty();
  std::string script = own_case +
         "n = 0;\n"
         "phase = 0;\n"
         "got = 0;\n"
         "loaded = 0;\n"
         "rc = new LocalConnection();\n"
         "rc.allowDomain = function (d) { return true; };\n"
         "rc.got = function (k) { got = got + 1; if (got == 10) trace(\"master got 10\"); };\n"
         "rc.connect(\"_control\");\n";
  if (measured) script += "phase = -1;\nfscommand2(\"GC\");\n";
  script +=
         "onEnterFrame = function () {\n"
         "  n = n + 1;\n";
  if (measured) {
    script +=
        "  if (phase == -1) { if (n == 40) {\n"
        "    phase = 0;\n"
        "    trace(\"before measured\");\n"
        "    loadMovieNum(\"" + child_url + "\", 1);\n"
        "  } }\n";
  }
  script +=
         "  if (phase == 0) { if (ASnative(5,50)(\"/tmp/go\") == \"go\") {\n"
         "    phase = 1;\n"
         "    d = new Date();\n"
         "    start = d.getTime();\n"
         "    n0 = n;\n"
         "    big = \"x\";\n"
         "    while (big.length < 200000) big = big + big;\n"
         "    trace(\"master string \" + big.length);\n"
         "    one = new LoadVars();\n"
         "    one.onLoad = function (ok) { trace(\"master load \" + ok + \" \" + this.a.length); _root.loaded = 1; };\n"
         "    one.load(\"" + one_url + "\");\n"
         "  } }\n"
         "  if (phase == 1) {\n"
         "    d = new Date();\n"
         "    now = d.getTime();\n"
         "    if (now - start > 10000) {\n"
         "      phase = 2;\n"
         "      trace(\"master frames \" + (n - n0) + \" in \" + (now - start) + \" ms\");\n"
         "    }\n"
         "  }\n";
  if (measured) {
    script +=
        "  if (phase == 2) { if (loaded == 1) {\n"
        "    phase = 3;\n"
        "    at = n;\n"
        "    big = undefined;\n"
        "    one = undefined;\n"
        "    unloadMovieNum(1);\n"
        "  } }\n"
        "  if (phase == 3) {\n"
        "    if (n == at + 5) fscommand2(\"GC\");\n"
        "    if (n == at + 40) { phase = 4; trace(\"after measured\"); }\n"
        "  }\n";
  }
  script +=
         "};\n"
         "trace(\"master ready\");\n";
  return script;
}

class QueueBoundsProgram : public ProgramTest, public ::testing::WithParamInterface<Bounded> {
 protected:
  // Servers of the cases: the child's site, the master's data, a server
  // that never answers, a socket peer that never reads.
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(child_site_.Start());
    ASSERT_TRUE(master_site_.Start());
    ASSERT_TRUE(stall_.Start());
    ASSERT_TRUE(silent_peer_.Start());
    master_site_.SetResponse("/one.txt", TypedAnswer("text/plain", "a=" + std::string(1000000, 'x')));
    child_site_.SetResponse("/small.txt", TypedAnswer("text/plain", "a=small"));
  }
  void TearDown() override {
    silent_peer_.Stop();
    stall_.Stop();
    master_site_.Stop();
    child_site_.Stop();
  }

  // Plays the master (with the child's script in _level1 unless empty,
  // loaded after the heap is measured if `measured`); waits for each text,
  // writes /tmp/go after `go_after`, checks that the player still runs and
  // ends it. Its standard error.
  std::string Play(const std::string& master_case, const std::string& child_script, const std::string& go_after,
                   const Strings& texts, const std::function<void()>& before_go = nullptr, bool measured = false) {
    Strings loads;
    std::string measured_child;
    if (!child_script.empty()) {
      child_site_.SetResponse("/child.swf", TypedAnswer("application/x-shockwave-flash", MovieOf(child_script, 30)));
      if (measured) {
        measured_child = child_site_.Url("/child.swf");
      } else {
        loads.push_back(child_site_.Url("/child.swf"));
      }
    }
    EXPECT_TRUE(root_.WriteFile("/usr/master.swf", MovieOf(MasterScript(master_site_.Url("/one.txt"), master_case,
                                                                        measured_child),
                                                           30, loads)));
    ChildProgram player;
    EXPECT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
    EXPECT_TRUE(player.WaitForOutput(go_after, 120000, true)) << "no " << go_after << "\n" << player.Err();
    if (before_go) before_go();
    EXPECT_TRUE(root_.WriteFile("/tmp/go", "go"));
    for (const std::string& text : texts)
      EXPECT_TRUE(player.WaitForOutput(text, 60000, true)) << "no " << text << "\n" << player.Err();
    EXPECT_TRUE(player.running()) << "the player ended\n" << player.Err();
    EXPECT_TRUE(player.Signal(SIGTERM));
    EXPECT_TRUE(player.Wait(20000));
    EXPECT_EQ(player.status(), 0);
    return player.Err();
  }

  httptest::LocalHttpServer child_site_;
  httptest::LocalHttpServer master_site_;
  StallServer stall_;
  SocketPeer silent_peer_{SocketPeer::kNeverRead};
};

// The master's own checks after the case: its frames for 10 s, the string,
// the 1 MB load (not after its own 30,000 loads, which hold its load slots
// until they stall out).
void ExpectMasterPlayedOn(const std::string& err, bool loads_too) {
  EXPECT_NE(err.find("TRACE: master string 262144\n"), std::string::npos) << err;
  if (loads_too) EXPECT_NE(err.find("TRACE: master load true 1000000\n"), std::string::npos) << err;
  const size_t at = err.find("TRACE: master frames ");
  ASSERT_NE(at, std::string::npos) << err;
  long frames = -1, ms = -1;
  ASSERT_EQ(std::sscanf(err.c_str() + at, "TRACE: master frames %ld in %ld", &frames, &ms), 2);
  // 30 fps for 10 s is 300; a busy machine may give fewer, never none.
  EXPECT_GE(ms, 10000);
  EXPECT_GE(frames, 20) << err;
  EXPECT_EQ(err.find("Terminating player"), std::string::npos) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
}

TEST_P(QueueBoundsProgram, APastTheBoundFailsAloneAndThePlayerPlaysOn) {
  const Bounded& b = GetParam();
  const std::string script = CaseScript(b.row, stall_.Url("/stall"), silent_peer_.port(), b.by_master ? 0 : 1);
  Strings texts = {"TRACE: master string ", "TRACE: master frames "};
  if (!b.by_master) texts.push_back("TRACE: after measured\n");
  const std::string err = Play(b.by_master ? script : "", b.by_master ? "" : script, "TRACE: case done refused ",
                               texts, nullptr, !b.by_master);
  const size_t at = err.find("TRACE: case done refused ");
  ASSERT_NE(at, std::string::npos) << err;
  long refused = -1, tried = -1, runs = -1;
  ASSERT_EQ(std::sscanf(err.c_str() + at, "TRACE: case done refused %ld of %ld in %ld runs", &refused, &tried, &runs),
            3);
  std::printf("%s: %ld of %ld refused, in %ld runs\n", b.name, refused, tried, runs);
  const long taken = tried - refused;
  switch (b.row) {
    case kRequests:
      // The 30,000 variable loads filled the movie's bound, so its LoadVars
      // load was refused.
      EXPECT_EQ(refused, 1);
      EXPECT_EQ(tried, 1);
      EXPECT_NE(err.find(": 1000 requests of "), std::string::npos) << err;
      EXPECT_NE(err.find("wait to start, the bound is 1000\n"), std::string::npos) << err;
      EXPECT_LE(stall_.most_held(), 1000);
      break;
    case kSocketSends:
      EXPECT_EQ(tried, 3000);
      // The socket holds 1.25 MB unsent beyond what the system took.
      EXPECT_GE(taken, 1280 * 1024 / 30001);
      EXPECT_GT(refused, 0);
      EXPECT_NE(err.find("Socket: a message of 30001 bytes refused: "), std::string::npos) << err;
      break;
    case kLocalConnection30K:
    case kLocalConnection20K: {
      const int size = b.row == kLocalConnection30K ? 30000 : 20000;
      EXPECT_EQ(tried, b.row == kLocalConnection30K ? 3000 : 600);
      EXPECT_GT(taken, 10);
      // 1 MB of messages of the movie wait at most: each refusal's line
      // says what waited, within the bounds, and one message more would
      // pass them. (What the loop had taken in all can be more: messages
      // go, to no one, a few a frame, and on a slow machine the loop runs
      // in shares of the frames.)
      const std::string head = "LocalConnection: a message of ";
      size_t refusal_lines = 0;
      for (size_t p = err.find(head); p != std::string::npos; p = err.find(head, p + 1), ++refusal_lines) {
        int length = -1, waiting = -1, most = -1;
        long long waiting_bytes = -1, most_bytes = -1;
        ASSERT_EQ(std::sscanf(err.c_str() + p,
                              "LocalConnection: a message of %d bytes from %*s refused: %d messages (%lld bytes) of "
                              "its movie wait, the bounds are %d and %lld",
                              &length, &waiting, &waiting_bytes, &most, &most_bytes),
                  5)
            << err.substr(p, 200);
        std::printf("%s: refused with %d messages (%lld bytes) waiting\n", b.name, waiting, waiting_bytes);
        // The message is the text with its name and method around it.
        EXPECT_GE(length, size);
        EXPECT_LE(length, size + 100);
        EXPECT_EQ(most_bytes, 1024 * 1024);
        EXPECT_LE(waiting_bytes, most_bytes);
        EXPECT_LE(waiting, most);
        EXPECT_TRUE(waiting >= most || waiting_bytes + length > most_bytes) << waiting << " waited";
      }
      EXPECT_GE(refusal_lines, 1u) << err;
      break;
    }
  }
  // One line for each burst of refusals, not one per refusal. A burst ends
  // when a call finds what waits well below the bound; the movie sees only
  // that a call was taken, so its runs of refusals are at least as many.
  size_t lines = 0;
  for (const char* line : {"Load of ", "Socket: a message of ", "LocalConnection: a message of ", "out of memory"})
    for (size_t p = err.find(line); p != std::string::npos; p = err.find(line, p + 1)) ++lines;
  EXPECT_GE(runs, 1);
  EXPECT_GE(lines, 1u) << err;
  EXPECT_LE(lines, static_cast<size_t>(runs)) << err;
  ExpectMasterPlayedOn(err, !(b.by_master && b.row == kRequests));
  if (b.by_master) return;

  // What the child took came back: once it is unloaded and collected (the
  // master's own string and load let go), the heap's free memory is within
  // 5% of what it was before the child came.
  const long long before = swftest::HeapFreeBefore(err, err.find("TRACE: before measured\n"));
  const long long after = swftest::HeapFreeBefore(err, err.find("TRACE: after measured\n"));
  std::printf("%s: heap free %lld bytes before, %lld after\n", b.name, before, after);
  ASSERT_GT(before, 0) << err;
  ASSERT_GT(after, 0) << err;
  EXPECT_GE(after * 100, before * 95) << "before " << before << ", after " << after;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueBoundsProgram,
    ::testing::Values(Bounded{"child_requests", kRequests, false}, Bounded{"child_socket_sends", kSocketSends, false},
                      Bounded{"child_local_connection_3000x30000", kLocalConnection30K, false},
                      Bounded{"child_local_connection_600x20K", kLocalConnection20K, false},
                      Bounded{"master_requests", kRequests, true}, Bounded{"master_socket_sends", kSocketSends, true},
                      Bounded{"master_local_connection_3000x30000", kLocalConnection30K, true}),
    [](const ::testing::TestParamInfo<Bounded>& info) { return std::string(info.param.name); });

// Sized uses by the child: 10 LocalConnection messages reach the master,
// 100 queued loads complete, and a 1 MB XMLSocket message reaches a reader
// whole.
TEST_F(QueueBoundsProgram, SizedUsesOfEachQueueStillWork) {
  SocketPeer reader(SocketPeer::kReadAtOnce);
  ASSERT_TRUE(reader.Start());
  const std::string child =
      "lc = new LocalConnection();\n"
      "sent = 0;\n"
      "i = 0;\n"
      "while (i < 10) { if (lc.send(\"_control\", \"got\", i)) sent = sent + 1; i = i + 1; }\n"
      "trace(\"child sent \" + sent);\n"
      "loaded = 0;\n"
      "i = 0;\n"
      "while (i < 100) {\n"
      "  v = new LoadVars();\n"
      "  v.onLoad = function (ok) { if (ok) loaded = loaded + 1; if (loaded == 100) trace(\"child loaded 100\"); };\n"
      "  v.load(\"" + child_site_.Url("/small.txt") + "\");\n"
      "  i = i + 1;\n"
      "}\n" +
      TextOf("mega", "m", 1048576) +
      "sock = new XMLSocket();\n"
      "sock.onConnect = function (ok) {\n"
      "  trace(\"child connect \" + ok);\n"
      "  sock.send(mega);\n"
      "  mega = null;\n"
      "  trace(\"child sent mega\");\n"
      "};\n"
      "sock.connect(\"127.0.0.1\", " + std::to_string(reader.port()) + ");\n";
  bool arrived = false;
  std::string err = Play("", child, "TRACE: child sent mega\n",
                         {"TRACE: master got 10\n", "TRACE: child loaded 100\n", "TRACE: master frames "},
                         [&] { arrived = reader.WaitFor(1048577, 60000); });
  reader.Stop();
  EXPECT_NE(err.find("TRACE: child sent 10\n"), std::string::npos) << err;
  EXPECT_TRUE(arrived) << reader.received().size();
  std::string rest;
  const Strings messages = Messages(reader.received(), &rest);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::string(1048576, 'm'));
  EXPECT_EQ(rest, "");
  for (const char* line : {"Load of ", "Socket: a message of ", "LocalConnection: a message of ", "out of memory"})
    EXPECT_EQ(err.find(line), std::string::npos) << line << "\n" << err;
  ExpectMasterPlayedOn(err, true);
}

}  // namespace
