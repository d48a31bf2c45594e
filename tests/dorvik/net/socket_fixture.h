// The movies' sockets against real peers on 127.0.0.1: TCP listeners the
// fixture opens, a UDP name server for the lookups, the millisecond clock
// in the test's hands, and the engine's socket entries as a recording
// double.
#ifndef TESTS_DORVIK_NET_SOCKET_FIXTURE_H_
#define TESTS_DORVIK_NET_SOCKET_FIXTURE_H_

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/net/socket_object.h"
#include "player/core/net/host_socket.h"
#include "player/core/net/host_socket_list.h"
#include "player/host/entry_points.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"
#include "tests/support/udp_name_server.h"

// A listening TCP socket on 127.0.0.1 at a port the system picks.
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      Close();
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    for (int fd : accepted_) close(fd);
    for (int fd : fillers_) close(fd);
    Close();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  // The next connection, waiting up to timeout_ms; -1 when none came.
  int Accept(int timeout_ms = 5000) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  // Connects clients that nobody accepts until a connect stays pending;
  // whether it got there. Later connects then wait for good.
  bool FillBacklog() {
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return false;
      fillers_.push_back(fd);
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      if (errno != EINPROGRESS) return false;
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 100) == 0) return true;
    }
    return false;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
  std::vector<int> fillers_;
};

struct SocketEvent {
  ZQ_Object* player;
  int32_t id;
  bool data;       // a piece of data, else a status
  int32_t status;  // for a status
  std::string bytes;
};

// An address the engine was told: the socket's id, the IPv4 address as
// dotted text, and how many events the engine had had before it.
struct SocketAddressEvent {
  int32_t id;
  std::string address;
  size_t events_before;
};

class SocketTest : public LogCapture {
 protected:
  static std::vector<SocketAddressEvent>& Addresses() {
    static std::vector<SocketAddressEvent> addresses;
    return addresses;
  }
  static int16_t Address(ZQ_Object*, int32_t socket, const void* record) {
    const SI_SocketAddress* a = static_cast<const SI_SocketAddress*>(record);
    char text[INET_ADDRSTRLEN] = "";
    if (a && !a->ipv6) inet_ntop(AF_INET, a->bytes, text, sizeof text);
    Addresses().push_back(SocketAddressEvent{socket, text, Events().size()});
    return 1;
  }
  static std::vector<SocketEvent>& Events() {
    static std::vector<SocketEvent> events;
    return events;
  }
  // How many pieces the double accepts before it refuses (-1: all).
  static int& AcceptBudget() {
    static int budget = -1;
    return budget;
  }
  static int16_t Recv(ZQ_Object* handle, int32_t socket, const void* data, void** out) {
    if (out) *out = nullptr;
    const SI_SocketData* record = static_cast<const SI_SocketData*>(data);
    Events().push_back(SocketEvent{handle, socket, true, 0,
                                   std::string(static_cast<const char*>(record->data), record->count_again)});
    if (AcceptBudget() == 0) return 0;
    if (AcceptBudget() > 0) --AcceptBudget();
    return 1;
  }
  static int32_t Status(ZQ_Object* handle, int32_t socket, int32_t status) {
    Events().push_back(SocketEvent{handle, socket, false, status, std::string()});
    return 1;
  }

  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(kDebugError | kDebugWarning | kDebugInfo);
    ASSERT_TRUE(root_.ok());
    clock_.reset(new TestClock(root_));
    Events().clear();
    Addresses().clear();
    AcceptBudget() = -1;
    SocketObject::ResetForTest();
    sockets_.SocketRecv = &SocketTest::Recv;
    sockets_.SocketStatus = &SocketTest::Status;
    sockets_.SetSocketAddress = &SocketTest::Address;
    interface_.socket = &sockets_;
    player_.interface = &interface_;
    other_.interface = &interface_;
    names_.AddName("peer.test", "127.0.0.1");
    ASSERT_TRUE(names_.Start());
    SocketNameRes::SetServersForTest(names_.ServerList().c_str());
  }

  void TearDown() override {
    SocketObject::ResetForTest();
    SocketNameRes::SetServersForTest(nullptr);
    names_.Stop();
    clock_.reset();
    LogCapture::TearDown();
  }

  SocketObject* Open(ZQ_Object* player, const char* host, int port) {
    uint32_t id = 0;
    SocketObject* s = SocketObject::Create(player, &id);
    if (s) s->Connect(host, port);
    return s;
  }

  // Pumps until pred holds, the test clock a poll interval further each
  // round; false after timeout_ms (real time).
  bool PumpUntil(const std::function<bool()>& pred, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      clock_->Advance(SocketObject::kConnectPollInterval);
      SocketObject::PumpAll();
      usleep(500);
    }
    return true;
  }

  std::vector<int32_t> Statuses(int32_t id) const {
    std::vector<int32_t> out;
    for (const SocketEvent& e : Events())
      if (!e.data && e.id == id) out.push_back(e.status);
    return out;
  }

  TempDeviceRoot root_;
  std::unique_ptr<TestClock> clock_;
  dnstest::UdpNameServer names_;
  EI_SocketFunctions sockets_{};
  EI_Interface interface_{};
  ZQ_Object player_{};
  ZQ_Object other_{};
};

#endif  // TESTS_DORVIK_NET_SOCKET_FIXTURE_H_
