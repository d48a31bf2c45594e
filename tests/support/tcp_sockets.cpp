/*
 * Carries socket calls over real non-blocking TCP and gives tests the peers to talk to. Opens,
 * closes and sends arrive through static functions in a three-slot table, which reach the live
 * object through current_. How a connect ended and what a peer sent come out only in Pump, so
 * those callbacks run on its caller's thread. The server works on threads of its own: an acceptor
 * hands each connection to a worker, and Stop joins them all.
 */
#include "tests/support/tcp_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "player/core/net/host_socket_list.h"

// ---- The host's socket table ----

TcpSocketTable* TcpSocketTable::current_ = nullptr;

TcpSocketTable::TcpSocketTable() {
  // The table's functions are static, so the newest object is the one that serves their calls.
  current_ = this;
  table_[0] = SiSlot(&TcpSocketTable::OpenSocket);
  table_[1] = SiSlot(&TcpSocketTable::CloseSocket);
  table_[2] = SiSlot(&TcpSocketTable::SendSocket);
}

TcpSocketTable::~TcpSocketTable() {
  for (Socket& s : sockets_) close(s.fd);
  // A table that dies after a newer one was made leaves the newer one current.
  if (current_ == this) current_ = nullptr;
}

TcpSocketTable::Socket* TcpSocketTable::Find(int32_t id) {
  for (Socket& s : sockets_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

void TcpSocketTable::Drop(int32_t id) {
  for (size_t i = 0; i < sockets_.size(); ++i) {
    if (sockets_[i].id != id) continue;
    close(sockets_[i].fd);
    sockets_.erase(sockets_.begin() + static_cast<long>(i));
    return;
  }
}

int32_t TcpSocketTable::OpenSocket(ZQ_Object*, SI_SocketOpenRecord* record, const void*) {
  TcpSocketTable* self = current_;
  if (!self || !record || !record->host) return 0;
  // Recorded before the host is parsed, so an open that then fails still shows up in opens.
  self->opens.push_back({record->host, record->port, record->policy});
  std::string host = record->host;
  if (host == "localhost") host = "127.0.0.1";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(record->port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // EINPROGRESS is the usual answer of a non-blocking connect; the socket is then listed as
  // unconnected until Pump learns the outcome.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    close(fd);
    return 0;
  }
  record->socket_id = static_cast<uint32_t>(self->next_id_);
  Socket entry = {self->next_id_++, fd, false, {0, 0, 0, 0}};
  // s_addr is in network order, so localhost copies as the bytes 127, 0, 0, 1.
  std::memcpy(entry.ipv4, &address.sin_addr.s_addr, 4);
  self->sockets_.push_back(entry);
  return 1;
}

int32_t TcpSocketTable::CloseSocket(ZQ_Object*, int32_t id) {
  TcpSocketTable* self = current_;
  if (!self) return 0;
  self->closes.push_back(id);
  self->Drop(id);
  return 1;
}

int16_t TcpSocketTable::SendSocket(ZQ_Object*, int32_t id, const void* data) {
  TcpSocketTable* self = current_;
  const auto* record = static_cast<const SI_SocketData*>(data);
  Socket* s = self ? self->Find(id) : nullptr;
  if (!s || !record) return -1;
  const ssize_t sent =
      send(s->fd, record->data, record->count, MSG_NOSIGNAL | MSG_DONTWAIT);
  // A full send buffer answers 0, other errors -1. Only the bytes the kernel took are logged: if
  // it takes 3 of "hello" on socket 1, sends gets "1:hel".
  if (sent < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  self->sends.push_back(std::to_string(id) + ":" +
                        std::string(static_cast<const char*>(record->data),
                                    static_cast<size_t>(sent)));
  return static_cast<int16_t>(sent);
}

void TcpSocketTable::Pump(const StatusSink& status, const DataSink& data,
                          const AddressSink& address) {
  // Callbacks may open or close sockets, which moves or removes entries of sockets_. The loop
  // therefore walks a copy of the ids and looks the socket up again after a callback before using
  // it; one opened meanwhile waits for the next Pump.
  std::vector<int32_t> ids;
  for (const Socket& s : sockets_) ids.push_back(s.id);
  for (int32_t id : ids) {
    Socket* s = Find(id);
    if (!s) continue;
    if (!s->connected) {
      pollfd p{s->fd, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      // A failed connect makes the socket writable too, so SO_ERROR has to tell success from
      // failure.
      getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        Drop(id);
        status(id, 2);
        continue;
      }
      s->connected = true;
      if (address) {
        const uint8_t ipv4[4] = {s->ipv4[0], s->ipv4[1], s->ipv4[2], s->ipv4[3]};
        address(id, ipv4);
        s = Find(id);
        if (!s) continue;
      }
      status(id, 0);
      s = Find(id);
      if (!s) continue;
    }
    char buffer[4096];
    // One read per socket in each pump: 10000 waiting bytes need at least three pumps.
    const ssize_t n = recv(s->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      data(id, std::string(buffer, static_cast<size_t>(n)));
    } else if (n == 0) {
      Drop(id);
      status(id, 1);
    }
  }
}

// ---- The local server ----

bool LocalTcpServer::Start(const Handler& handler, uint16_t port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 8) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t length = sizeof address;
  // With port 0 the system chooses during bind, so the real number has to be read back.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this, handler] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms limit lets the loop notice stopping_ even when nobody connects.
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([fd, handler] {
        handler(fd);
        close(fd);
      });
    }
  });
  return true;
}

void LocalTcpServer::Stop() {
  stopping_ = true;
  // The acceptor must end first because it adds workers; only then is the list final. The joins
  // below wait until running handlers return.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

bool LocalTcpServer::ReadToNul(int fd, std::string* out) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char c;
    // Single-byte reads leave whatever follows the NUL in the socket for the next call. The 2 s
    // limit covers the whole text, not each byte.
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n <= 0) return false;
    if (c == '\0') return true;
    out->push_back(c);
  }
  return false;
}

bool LocalTcpServer::WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

SilentTcpListener::~SilentTcpListener() {
  if (peer_ >= 0) close(peer_);
  if (fd_ >= 0) close(fd_);
}

bool SilentTcpListener::Start() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  const int small = 4096;
  // Set before listen, because an accepted socket takes its buffer size from the listener.
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  port_ = ntohs(address.sin_port);
  return true;
}

bool SilentTcpListener::Accept(int timeout_ms) {
  pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return false;
  peer_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  return peer_ >= 0;
}
