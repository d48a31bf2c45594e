// The main loop waits in one poll over every network descriptor, whatever
// its number, with the network's next due time as its time-out. The player
// program plays movies from the device root that load from servers on
// 127.0.0.1: with 1,100 descriptors open before it starts, its loads and
// sockets still work; and in a stopped movie of one frame every five
// seconds, libcurl's time-outs act when libcurl set them, not at the loop's
// next step. libcurl's own error text says when it acted ("... after N
// ms"), measured from the transfer's start.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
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

constexpr int kExtraDescriptors = 1100;
// Above this a descriptor does not fit a select set.
constexpr int kSelectSetSize = 1024;

// A listener on 127.0.0.1 whose queue of connections is full: the
// connections the test makes fill it and are never taken, so a further
// connect's handshake is never answered and it waits until its own
// time-out. Nothing leaves the machine.
class FullBacklogListener {
 public:
  ~FullBacklogListener() {
    for (int fd : fillers_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 2; ++i) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (c < 0) return false;
      fillers_.push_back(c);
      connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The first filler's handshake completes into the queue, which is then
    // full.
    for (int waited = 0; waited < 5000; waited += 10) {
      int error = 0;
      socklen_t size = sizeof error;
      sockaddr_in peer = {};
      socklen_t peer_length = sizeof peer;
      if (getsockopt(fillers_[0], SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
          getpeername(fillers_[0], reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

class NetworkWaitProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
  }

  // A movie of the device root running the script in its one frame, then
  // stopped; at `fps` frames a second.
  ::testing::AssertionResult WriteMovie(const std::string& path, const std::string& script, double fps) {
    swftest::Movie movie(8);
    movie.SetFrameRate(fps);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    if (!swftest::WriteScript(&a, script, &error)) return ::testing::AssertionFailure() << error;
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    if (!root_.WriteFile(path, bytes.data(), bytes.size())) return ::testing::AssertionFailure() << "no movie file";
    return ::testing::AssertionSuccess();
  }

  // Starts the player with the words; with `descriptors` more descriptors
  // open, numbers 3 on (a shell raises the limit, opens them and runs the
  // player in its place, so they are the player's from its start and
  // every descriptor it opens comes after them).
  static bool StartPlayer(ChildProgram* child, const std::vector<std::string>& words, int descriptors) {
    std::vector<std::string> argv;
    if (descriptors > 0) {
      const std::string last = std::to_string(descriptors + 2);
      argv = {"/bin/bash", "-c",
              "ulimit -n " + std::to_string(descriptors + 1024) + " || exit 97; for i in $(seq 3 " + last +
                  "); do eval \"exec $i</dev/null\" || exit 98; done; exec \"$@\"",
              "with-descriptors"};
    }
    argv.push_back(dv::PlayerProgram());
    argv.push_back("--HeapDestructionBypass=0");
    argv.insert(argv.end(), words.begin(), words.end());
    return child->Start(argv);
  }

  static void End(ChildProgram* child) {
    ASSERT_TRUE(child->Signal(SIGTERM) && child->Wait(20000));
    EXPECT_EQ(child->status(), 0) << child->Err();
  }

  // The child's open descriptors: how many, and the lowest that is a
  // socket.
  static void Descriptors(pid_t pid, int* count, int* lowest_socket) {
    *count = 0;
    *lowest_socket = -1;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      ++*count;
      char target[256];
      const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      const int fd = atoi(e->d_name);
      if (std::string(target).rfind("socket:", 0) == 0 && (*lowest_socket < 0 || fd < *lowest_socket))
        *lowest_socket = fd;
    }
    closedir(d);
  }

  // Milliseconds the child has waited for a processor since it started
  // (/proc/<pid>/schedstat); 0 when unreadable. A loaded machine delays the
  // player only by this much.
  static double RunQueueWaitMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double running = 0, waiting = 0;
    if (!(in >> running >> waiting)) return 0;
    return waiting / 1e6;
  }

  // N of libcurl's "<what> ... after N ms" (or "milliseconds") on the
  // line that holds `what`; -1 without.
  static long AfterMillis(const std::string& err, const std::string& what) {
    const size_t at = err.find(what);
    if (at == std::string::npos) return -1;
    const size_t end = err.find('\n', at);
    const size_t after = err.find(" after ", at);
    if (after == std::string::npos || after > end) return -1;
    return atol(err.c_str() + after + 7);
  }
};

// With 1,100 descriptors open before the player starts, every descriptor
// it opens is above what a select set holds: a load over libcurl and a
// socket still complete.
TEST_F(NetworkWaitProgram, LoadsAndSocketsWorkWith1100DescriptorsOpen) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/v.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "a=many"));
  std::atomic<bool> ended{false};
  LocalTcpServer peer;
  ASSERT_TRUE(peer.Start([&ended](int fd) {
    std::string message;
    if (!LocalTcpServer::ReadToNul(fd, &message) || message != "ping") return;
    LocalTcpServer::WriteAll(fd, std::string("hello\0", 6));
    // Open until the test has looked at the player's descriptors.
    for (int waited = 0; !ended && waited < 60000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }));
  const std::string script =
      "var v = new LoadVars();\n"
      "v.onLoad = function (ok) { trace(\"vars \" + ok + \" \" + this.a); };\n"
      "v.load(\"" + server.Url("/v.txt") + "\");\n"
      "var s = new XMLSocket();\n"
      "s.onConnect = function (ok) { trace(\"connect \" + ok); if (ok) s.send(\"ping\"); };\n"
      "s.onData = function (d) { trace(\"data \" + d); };\n"
      "s.connect(\"127.0.0.1\", " + std::to_string(peer.port()) + ");\n";
  ASSERT_TRUE(WriteMovie("/usr/widgets/m.swf", script, 12));
  ChildProgram child;
  ASSERT_TRUE(StartPlayer(&child, {"-i", "/usr/widgets/m.swf"}, kExtraDescriptors));
  const bool loaded = child.WaitForOutput("TRACE: vars ", 60000, true) &&
                      child.WaitForOutput("TRACE: vars true many\n", 1000, true);
  const bool talked = child.WaitForOutput("TRACE: connect ", 60000, true) &&
                      child.WaitForOutput("TRACE: connect true\n", 1000, true) &&
                      child.WaitForOutput("TRACE: data hello\n", 60000, true);
  int count = 0, lowest_socket = -1;
  Descriptors(child.pid(), &count, &lowest_socket);
  ended = true;
  End(&child);
  peer.Stop();
  EXPECT_TRUE(loaded) << child.Err();
  EXPECT_TRUE(talked) << child.Err();
  EXPECT_GT(count, kExtraDescriptors) << "the descriptors were open in the player";
  EXPECT_GT(lowest_socket, kSelectSetSize) << "every socket's descriptor is above a select set's";
}

// A stopped movie of one frame every five seconds, with the longest pump
// delay raised to six (-Z): the loop waits five seconds for each step.
// libcurl's time-outs (the connect's, to a listener whose
// queue is full; the whole transfer's, for a response that stops half way)
// act within 100 ms of when libcurl set them, also with 1,100 descriptors
// open; the processor time the player waited for on a busy machine is
// allowed on top.
TEST_F(NetworkWaitProgram, LibcurlTimeOutsActWhenDueInAStoppedMovie) {
  FullBacklogListener full;
  ASSERT_TRUE(full.Start());
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  httptest::Response half;
  half.Add("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\na=half", 60000);
  server.SetResponse("/half.txt", half);
  struct Case {
    const char* name;
    std::string url;
    const char* option;
    const char* error;  // libcurl's words on the line that ends "after N ms"
    long due_ms;
    int descriptors;
  };
  const std::string never = "http://127.0.0.1:" + std::to_string(full.port()) + "/never.txt";
  const Case cases[] = {
      {"a connect nobody answers", never, "--LibcurlConnectTimeout=1", "Failed to connect to 127.0.0.1", 1000, 0},
      {"a response that stops half way", server.Url("/half.txt"), "--LibcurlTimeout=2", "Operation timed out",
       2000, 0},
      {"a connect nobody answers, 1,100 descriptors open", never, "--LibcurlConnectTimeout=1",
       "Failed to connect to 127.0.0.1", 1000, kExtraDescriptors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script =
        "var v = new LoadVars();\n"
        "v.onLoad = function (ok) { trace(\"vars \" + ok); };\n"
        "v.load(\"" + c.url + "\");\n";
    ASSERT_TRUE(WriteMovie("/usr/widgets/stopped.swf", script, 0.2));
    ChildProgram child;
    ASSERT_TRUE(StartPlayer(&child, {c.option, "-Z", "6000", "-i", "/usr/widgets/stopped.swf"}, c.descriptors));
    const bool failed = child.WaitForOutput(c.error, 60000, true);
    const double waited = RunQueueWaitMs(child.pid());
    End(&child);
    ASSERT_TRUE(failed) << child.Err();
    const long after = AfterMillis(child.Err(), c.error);
    EXPECT_GE(after, c.due_ms) << child.Err();
    EXPECT_LE(after, c.due_ms + 100 + waited)
        << "libcurl acted " << after - c.due_ms << " ms after its time; the player waited " << waited
        << " ms for a processor in all\n"
        << child.Err();
  }
}

}  // namespace
