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
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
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
#include "tests/support/run_queue_wait.h"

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

  // The wall clock (ms since the epoch) of a log line's local time of day,
  // seen just now: the player's zone is whatever its root gives, so it is
  // taken as the whole quarter hour that brings the line nearest before now.
  static double WallMsOfLineSeconds(double line_seconds) {
    const double now = dv::WaitSampler::WallMs();
    const double day = std::floor(now / 86400000.0) * 86400000.0;
    const double base = day + line_seconds * 1000.0;
    double offset = now - base;
    while (offset > 43200000.0) offset -= 86400000.0;
    while (offset < -43200000.0) offset += 86400000.0;
    return base + std::round(offset / 900000.0) * 900000.0;
  }

  // The seconds of the day of a log line's time prefix (with microseconds,
  // "... HH:MM:SS.uuuuuu "), counted on past midnight from `after`; -1
  // without one.
  static double LineSeconds(const std::string& line, double after) {
    const size_t dot = line.find('.');
    if (dot == std::string::npos || dot < 8) return -1;
    int h = 0, m = 0, sec = 0;
    long micros = 0;
    if (sscanf(line.c_str() + dot - 8, "%2d:%2d:%2d.%6ld", &h, &m, &sec, &micros) != 4) return -1;
    double t = h * 3600.0 + m * 60.0 + sec + micros / 1e6;
    while (after >= 0 && t < after - 43200) t += 86400;
    return t;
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
// open; the processor time the player waited for on a busy machine from
// the time-out's due time to its act is allowed on top.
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
        "v.load(\"" + c.url + "\");\n"
        "trace(\"asked\");\n";
    ASSERT_TRUE(WriteMovie("/usr/widgets/stopped.swf", script, 0.2));
    ChildProgram child;
    ASSERT_TRUE(StartPlayer(&child,
                            {c.option, "-Z", "6000", "--TimePrefixAddition=2", "-i", "/usr/widgets/stopped.swf"},
                            c.descriptors));
    // What the player waited for a processor from the time-out's due time
    // to the line that says it acted (from the request on, where the line
    // has no time).
    dv::WaitSampler sampler;
    const int sampled = sampler.Add(child.pid());
    sampler.Start();
    dv::SpanWait span(child.pid());
    ASSERT_TRUE(child.WaitForOutput("TRACE: asked\n", 60000, true)) << child.Err();
    span.Begin();
    const bool failed = child.WaitForOutput(c.error, 60000, true);
    const double span_waited = span.Ms();
    usleep(20000);
    sampler.Stop();
    End(&child);
    ASSERT_TRUE(failed) << child.Err();
    const std::string err = child.Err();
    const long after = AfterMillis(err, c.error);
    const size_t at = err.find(c.error);
    const size_t line = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
    const double acted_seconds = LineSeconds(err.substr(line, at - line), -1);
    double waited = span_waited;
    if (acted_seconds >= 0) {
      const double acted = WallMsOfLineSeconds(acted_seconds);
      const double w = sampler.WaitOver(sampled, acted - static_cast<double>(after - c.due_ms) - 3, acted + 2);
      if (w >= 0) waited = w;
    }
    EXPECT_GE(after, c.due_ms) << err;
    EXPECT_LE(after, c.due_ms + 100 + waited)
        << "libcurl acted " << after - c.due_ms << " ms after its time; the player waited " << waited
        << " ms for a processor meanwhile\n"
        << err;
  }
}

// A load the engine does not take as fast as it comes holds more than the
// throttle's threshold unread: libcurl then paces the transfer to the
// throttled speed and stops reading until a time it sets. In a stopped
// movie whose loop waits five seconds for each step (-Z 6000), each read
// after such a pause comes within 100 ms of the time libcurl set, not at
// the loop's next step. The player's verbose log says, at microseconds, for
// when libcurl set its timer and when each piece came.
//
// libcurl (7.88) measures the first pause over the whole transfer: 5 MB at
// 20,000 bytes a second would keep it four minutes. Its connect time-out's
// timer (6 s here) still runs the transfer before that; from then on it
// measures from its last read, and a server that sends 4 KB every 100 ms
// gets pauses of a few seconds.
TEST_F(NetworkWaitProgram, ThrottledTransferReadsWhenLibcurlsTimerIsDueInAStoppedMovie) {
  // Just under the threshold at once; after a pause a piece that passes it,
  // then 40,000 bytes a second.
  static constexpr size_t kFirstBytes = 5200000;
  static constexpr size_t kPassingBytes = 60000;
  static constexpr int kPauseMs = 3500;
  std::atomic<bool> ended{false};
  LocalTcpServer server;
  ASSERT_TRUE(server.Start([&ended](int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    if (!LocalTcpServer::WriteAll(fd, head)) return;
    const std::string piece(65536, 'a');
    const auto started = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (!ended) {
      const long since =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      const size_t limit =
          since < kPauseMs ? kFirstBytes : kFirstBytes + kPassingBytes + 4096 * static_cast<size_t>((since - kPauseMs) / 100);
      if (sent >= limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 50) < 0) return;
      if (!(p.revents & POLLOUT)) continue;
      const size_t size = limit - sent < piece.size() ? limit - sent : piece.size();
      const ssize_t n = send(fd, piece.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) return;
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }));
  const std::string script =
      "var v = new LoadVars();\n"
      "v.onLoad = function (ok) { trace(\"vars \" + ok); };\n"
      "v.load(\"http://127.0.0.1:" + std::to_string(server.port()) + "/big.txt\");\n";
  ASSERT_TRUE(WriteMovie("/usr/widgets/stopped.swf", script, 0.2));
  ChildProgram child;
  // -H 13: libcurl, the throttle and the verbose progress log; -l 295 shows
  // it.
  ASSERT_TRUE(StartPlayer(&child, {"-H", "13", "-l", "295", "--TimePrefixAddition=2", "--LibcurlConnectTimeout=6",
                                   "-Z", "6000", "-i", "/usr/widgets/stopped.swf"},
                          0));
  // What the player waited for a processor from each pause's due time to
  // the read that ended it.
  dv::WaitSampler sampler;
  const int sampled = sampler.Add(child.pid());
  sampler.Start();
  const bool throttled = child.WaitForOutput("throttling down\n", 60000, true);
  // After the throttle, each piece more than kPauseAfterMs after the one
  // before it, with the time that libcurl had set when the loop acted on its
  // timer last before that piece. The player says when it acts on the timer
  // ("timer acts"): what libcurl sets while acting is its next time, so the
  // time in force is the last one set before that line, however long the
  // wake takes on a busy machine.
  struct Resume {
    double at, due, paused_ms;
    bool timer_after_throttle;
    bool woken_by_timer;
  };
  constexpr size_t kResumes = 2;
  constexpr double kPauseAfterMs = 300;
  const std::string kPiece = "HTTPCurlObject::ReceiveData(";
  const std::string kTimer = "HTTPCurlObject timer due in ";
  const std::string kActs = "HTTPCurlObject timer acts";
  std::vector<Resume> resumes;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (throttled && resumes.size() < kResumes && child.running() && std::chrono::steady_clock::now() < give_up) {
    const std::string err = child.Err();
    const size_t at = err.find("throttling down\n");
    const size_t start = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
    const double throttled_at = LineSeconds(err.substr(start, at - start), -1);
    double last_piece = throttled_at;
    // The time libcurl set last, and the one the loop acted on last.
    double set_due = -1, acted_due = -1;
    bool set_after_throttle = false, acted_after_throttle = false, acted_since_piece = false;
    resumes.clear();
    // The timer set before the throttle counts too.
    for (size_t line = 0; line < err.size() && resumes.size() < kResumes;) {
      const size_t end = err.find('\n', line);
      if (end == std::string::npos) break;
      const std::string text = err.substr(line, end - line);
      const bool after = line > at;
      line = end + 1;
      const double t = LineSeconds(text, throttled_at);
      if (t < 0) continue;
      const size_t timer = text.find(kTimer);
      if (timer != std::string::npos) {
        set_due = t + atol(text.c_str() + timer + kTimer.size()) / 1000.0;
        set_after_throttle = after;
        continue;
      }
      if (text.find(kActs) != std::string::npos) {
        acted_due = set_due;
        acted_after_throttle = set_after_throttle;
        acted_since_piece = true;
        continue;
      }
      if (!after || text.find(kPiece) == std::string::npos) continue;
      if ((t - last_piece) * 1000 > kPauseAfterMs)
        resumes.push_back({t, acted_due, (t - last_piece) * 1000, acted_after_throttle, acted_since_piece});
      last_piece = t;
      acted_since_piece = false;
    }
    if (resumes.size() < kResumes) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  usleep(20000);
  sampler.Stop();
  ended = true;
  End(&child);
  server.Stop();
  ASSERT_TRUE(throttled) << child.Err();
  ASSERT_EQ(resumes.size(), kResumes) << "too few reads after pauses\n" << child.Err();
  for (const Resume& r : resumes) {
    ASSERT_TRUE(r.woken_by_timer) << "a read after a pause of " << r.paused_ms
                                  << " ms came without the loop acting on libcurl's timer\n"
                                  << child.Err();
    ASSERT_GE(r.due, 0) << "libcurl set no timer\n" << child.Err();
    const double late_ms = (r.at - r.due) * 1000;
    double waited = sampler.WaitOver(sampled, WallMsOfLineSeconds(r.due) - 3, WallMsOfLineSeconds(r.at) + 2);
    ASSERT_GE(waited, 0) << "the wait samples miss the pause";
    // The log's clock and the loop's millisecond clock differ by under 1 ms.
    EXPECT_GE(late_ms, -2) << child.Err();
    EXPECT_LE(late_ms, 100 + waited) << "libcurl read " << late_ms << " ms after its time, after a pause of "
                                     << r.paused_ms << " ms; the player waited " << waited
                                     << " ms for a processor meanwhile\n"
                                     << child.Err();
    std::fprintf(stderr, "paused %.0f ms, read %.1f ms after libcurl's time\n", r.paused_ms, late_ms);
  }
  // The second pause is libcurl's pacing: its timer was set after the
  // throttle.
  EXPECT_TRUE(resumes.back().timer_after_throttle) << child.Err();
}

}  // namespace
