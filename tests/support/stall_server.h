// A test's HTTP server on 127.0.0.1 that takes requests and never answers
// them (a policy file alone is answered), or sends only the first bytes of
// an answer and then nothing more.
#ifndef TESTS_SUPPORT_STALL_SERVER_H_
#define TESTS_SUPPORT_STALL_SERVER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP server that reads each request and then sends nothing, ever
// (a policy file alone is answered, in case one is asked for), or only the
// bytes SetFirstBytes gave (the status, headers and a part of a body). A
// request for /held (with any query) is answered at once with
// "held=<requests held now>".
// It counts the requests it holds, the most it held at once, and for each
// held request how long it was held, from the request's arrival until the
// client closed its connection.
class StallServer {
 public:
  ~StallServer() { Stop(); }

  bool Start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return false;
    const int on = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The kernel stamps each request's arrival, so a held request's time
    // begins when its client had sent it, not when this thread got to it
    // (late on a busy machine, which made the client's stall look short).
    // Accepted connections inherit it.
    setsockopt(listen_fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    if (listen(listen_fd_, 1024) != 0) return false;
    socklen_t length = sizeof address;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    if (thread_.joinable()) {
      const char byte = 0;
      if (write(wake_[1], &byte, 1) < 0) {
      }
      thread_.join();
    }
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  // Bytes sent to each request as it is held; call before Start.
  void SetFirstBytes(const std::string& bytes) { first_bytes_ = bytes; }

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Waits until `n` requests are held at once; false after timeout_ms.
  // The server's thread (its processor wait delays its stamps).
  pid_t tid() const { return tid_.load(); }
  bool WaitHeld(int n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return held_ >= n; });
  }
  // Waits until `n` held requests have ended; false after timeout_ms.
  bool WaitEnded(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return held_ms_.size() >= n; });
  }
  int held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  int most_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_held_;
  }
  int requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // How long each ended request was held, in the order they ended (ms).
  std::vector<long> held_ms() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ms_;
  }

 private:
  struct Peer {
    std::string text;
    bool held = false;
    std::chrono::steady_clock::time_point since;
  };

  void Run() {
    tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    std::map<int, Peer> peers;
    std::vector<pollfd> set;
    for (;;) {
      set.clear();
      set.push_back(pollfd{wake_[0], POLLIN, 0});
      set.push_back(pollfd{listen_fd_, POLLIN, 0});
      for (const auto& p : peers) set.push_back(pollfd{p.first, POLLIN, 0});
      if (poll(set.data(), set.size(), -1) < 0) continue;
      if (set[0].revents) break;
      if (set[1].revents & POLLIN) {
        for (;;) {
          const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          peers[fd] = Peer();
        }
      }
      for (size_t i = 2; i < set.size(); ++i) {
        if (!set[i].revents) continue;
        const int fd = set[i].fd;
        Peer& peer = peers[fd];
        char buffer[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, 0);
        if (n > 0) {
          if (peer.held) continue;
          peer.text.append(buffer, static_cast<size_t>(n));
          if (peer.text.find("\r\n\r\n") == std::string::npos) continue;
          if (peer.text.compare(0, 21, "GET /crossdomain.xml ") == 0) {
            const std::string body =
                "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\"/>"
                "</cross-domain-policy>";
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/x-cross-domain-policy\r\n"
                                       "Content-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body;
            if (write(fd, answer.data(), answer.size()) < 0) {
            }
            close(fd);
            peers.erase(fd);
            continue;
          }
          if (peer.text.compare(0, 10, "GET /held ") == 0 || peer.text.compare(0, 10, "GET /held?") == 0) {
            // How many requests it holds, for a movie that waits for that.
            int held = 0;
            {
              std::lock_guard<std::mutex> lock(mutex_);
              held = held_;
            }
            const std::string body = "held=" + std::to_string(held);
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body;
            if (write(fd, answer.data(), answer.size()) < 0) {
            }
            close(fd);
            peers.erase(fd);
            continue;
          }
          peer.held = true;
          peer.since = ArrivedAt(message);
          if (!first_bytes_.empty() && write(fd, first_bytes_.data(), first_bytes_.size()) < 0) {
          }
          std::lock_guard<std::mutex> lock(mutex_);
          ++requests_;
          ++held_;
          most_held_ = std::max(most_held_, held_);
          changed_.notify_all();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // The client closed (or broke) the connection.
        if (peer.held) {
          const long ms = static_cast<long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - peer.since).count());
          std::lock_guard<std::mutex> lock(mutex_);
          --held_;
          held_ms_.push_back(ms);
          changed_.notify_all();
        }
        close(fd);
        peers.erase(fd);
      }
    }
    for (const auto& p : peers) close(p.first);
  }

  // When the data just read arrived, on the steady clock: the kernel's
  // stamp's age on the real-time clock comes off now (a real-time step in
  // between is the only error). Now, when the kernel gave no stamp.
  static std::chrono::steady_clock::time_point ArrivedAt(msghdr& message) {
    const auto now = std::chrono::steady_clock::now();
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      timespec real{};
      clock_gettime(CLOCK_REALTIME, &real);
      const long long age_ns = (static_cast<long long>(real.tv_sec) - stamp.tv_sec) * 1000000000LL +
                               (real.tv_nsec - stamp.tv_nsec);
      if (age_ns <= 0 || age_ns > 60LL * 1000000000LL) return now;
      return now - std::chrono::nanoseconds(age_ns);
    }
    return now;
  }

  std::atomic<pid_t> tid_{0};
  std::string first_bytes_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  int most_held_ = 0;
  int requests_ = 0;
  std::vector<long> held_ms_;
};

#endif  // TESTS_SUPPORT_STALL_SERVER_H_
