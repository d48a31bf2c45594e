// Real TCP for the engine's socket tests, all on 127.0.0.1.
//
// TcpSocketTable is a host socket table (SI_OpenSocket, SI_CloseSocket,
// SI_SendSocket) over non-blocking sockets; "localhost" stands for
// 127.0.0.1 and other names do not resolve. Pump reports, as a host's
// network thread would, connects finished or failed, data received and
// closes, through the callbacks the test's driver passes (the entry points
// of its player).
//
// LocalTcpServer listens on a port the system picks (or a given one) and
// runs a handler on a thread of its own for each connection it accepts.
#ifndef TESTS_SUPPORT_TCP_SOCKETS_H_
#define TESTS_SUPPORT_TCP_SOCKETS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/host/system_interface.h"

class TcpSocketTable {
 public:
  struct Open {
    std::string host;
    uint16_t port;
    uint16_t policy;
  };

  TcpSocketTable();
  ~TcpSocketTable();
  TcpSocketTable(const TcpSocketTable&) = delete;
  TcpSocketTable& operator=(const TcpSocketTable&) = delete;

  // The table to put in a root record's socket slot.
  SI_Function* table() { return table_; }

  using StatusSink = std::function<void(int32_t id, int32_t status)>;
  using DataSink = std::function<void(int32_t id, const std::string& bytes)>;
  // The IPv4 address a socket reached, reported before its connect.
  using AddressSink = std::function<void(int32_t id, const uint8_t* ipv4)>;
  // Reports what happened on every open socket since the last pump.
  void Pump(const StatusSink& status, const DataSink& data, const AddressSink& address = nullptr);

  std::vector<Open> opens;
  std::vector<int32_t> closes;
  std::vector<std::string> sends;  // "id:bytes"

 private:
  struct Socket {
    int32_t id;
    int fd;
    bool connected;
    uint8_t ipv4[4];
  };
  static TcpSocketTable* current_;
  static int32_t OpenSocket(ZQ_Object*, SI_SocketOpenRecord* record, const void* context);
  static int32_t CloseSocket(ZQ_Object*, int32_t id);
  static int16_t SendSocket(ZQ_Object*, int32_t id, const void* data);
  Socket* Find(int32_t id);
  void Drop(int32_t id);

  SI_Function table_[3] = {};
  std::vector<Socket> sockets_;
  int32_t next_id_ = 1;
};

class LocalTcpServer {
 public:
  using Handler = std::function<void(int fd)>;

  LocalTcpServer() = default;
  ~LocalTcpServer() { Stop(); }
  LocalTcpServer(const LocalTcpServer&) = delete;
  LocalTcpServer& operator=(const LocalTcpServer&) = delete;

  // Listens (port 0: any free port); false when it could not.
  bool Start(const Handler& handler, uint16_t port = 0);
  void Stop();
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

  // Handler helpers: reads up to and without the first NUL (false when the
  // peer closed first or 2 s passed); writes all bytes.
  static bool ReadToNul(int fd, std::string* out);
  static bool WriteAll(int fd, const std::string& bytes);

 private:
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

// A listener on 127.0.0.1 (a port the system picks) that takes
// connections and never reads from them nor answers; its small receive
// buffer closes the window at once, so a sender that writes more than fits
// waits for ever unless it does not block.
class SilentTcpListener {
 public:
  SilentTcpListener() = default;
  ~SilentTcpListener();
  SilentTcpListener(const SilentTcpListener&) = delete;
  SilentTcpListener& operator=(const SilentTcpListener&) = delete;

  // False when it could not listen.
  bool Start();
  // Takes the first connection; false when none came within timeout_ms.
  bool Accept(int timeout_ms);
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

#endif  // TESTS_SUPPORT_TCP_SOCKETS_H_
