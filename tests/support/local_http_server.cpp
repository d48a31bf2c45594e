/*
 * Serves prepared HTTP responses on a loopback address, plain or over TLS, and records each
 * request it reads. The start methods end in Listen, which starts AcceptLoop on its own thread;
 * that gives each connection a thread running Serve. The mutex guards the responses, requests,
 * gates, open sockets and worker list, and changed_ wakes whoever waits for a request, a pause or
 * a gate. Stop wakes them all, joins the threads and only then closes the listening socket. A
 * separate helper makes throwaway certificates with the openssl program.
 */
#include "tests/support/local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace httptest {

namespace {

// 65520 bytes, a whole number of alphabets, so a full chunk ends on 'z' when it starts on 'a'.
constexpr size_t kPatternChunk = 26 * 2520;

// The 26 extra bytes let a full chunk start at any letter without running past the end: 25 + 65520
// is below 65546. It is built once, on first use, and then shared by all connections.
const std::string& Pattern() {
  static const std::string pattern = [] {
    std::string p(kPatternChunk + 26, '\0');
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>('a' + i % 26);
    return p;
  }();
  return pattern;
}

// Either a plain socket or a TLS session over one.
struct Channel {
  int fd = -1;
  SSL* ssl = nullptr;

  // The end of the stream and an error both give -1, so callers need only test for a positive
  // count.
  long Read(char* buffer, size_t size) {
    if (ssl) {
      const int n = SSL_read(ssl, buffer, static_cast<int>(size));
      return n > 0 ? n : -1;
    }
    const ssize_t n = recv(fd, buffer, size, 0);
    return n > 0 ? n : -1;
  }
  bool Write(const char* data, size_t size) {
    // One call may take only part of the data, so the rest is sent in further rounds. False means
    // that the peer got an unknown part of it.
    while (size) {
      long n;
      if (ssl) {
        // The cap keeps the size within the int that SSL_write takes.
        n = SSL_write(ssl, data, static_cast<int>(size > 65536 ? 65536 : size));
      } else {
        n = send(fd, data, size, MSG_NOSIGNAL);
      }
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
};

// Finds whichever blank line comes first and tells its length, so that the body's start can be
// worked out. "GET / HTTP/1.1\r\n\r\n" gives 14 with a separator of 4. With no blank line the
// result is npos.
size_t HeaderEnd(const std::string& text, size_t* separator) {
  const size_t crlf = text.find("\r\n\r\n");
  const size_t lf = text.find("\n\n");
  if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
    *separator = 4;
    return crlf;
  }
  *separator = 2;
  return lf;
}

// The first Content-Length line counts, in upper or lower case. strtoul skips the space after the
// colon and stops at the carriage return. Without such a line the body is taken as empty.
size_t RequestBodyLength(const std::string& head) {
  size_t at = 0;
  while (at < head.size()) {
    size_t eol = head.find('\n', at);
    if (eol == std::string::npos) eol = head.size();
    const std::string line = head.substr(at, eol - at);
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) return strtoul(line.c_str() + 15, nullptr, 10);
    at = eol + 1;
  }
  return 0;
}

bool RunCommand(const std::string& command, std::string* message) {
  const std::string full = command + " >/dev/null 2>&1";
  if (system(full.c_str()) == 0) return true;
  if (message) *message = "failed: " + command;
  return false;
}

}  // namespace

// The whole response becomes a single piece. The given eol ends every line of the head, including
// the blank one, and leaving out the length makes the client find the body's end another way.
Response MakeResponse(const std::string& status, const std::vector<std::string>& headers,
                      const std::string& body, bool with_length, const std::string& eol) {
  std::string text = "HTTP/1.1 " + status + eol;
  for (const std::string& h : headers) text += h + eol;
  if (with_length) text += "Content-Length: " + std::to_string(body.size()) + eol;
  text += eol;
  text += body;
  Response r;
  r.Add(text);
  return r;
}

// Gives the same bytes as a generated body at that offset, so a test can check any range without
// holding the whole: offset 27 and length 3 give "bcd".
std::string GeneratedBytes(size_t offset, size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>('a' + (offset + i) % 26);
  return out;
}

// Makes two unrelated authorities and a server certificate signed by the first, so that a test can
// also offer an authority that does not match. The order matters, as signing needs the authority,
// the request and the extension file. The result is filled in only when every command succeeded.
bool MakeTestPki(const std::string& dir, TestPki* out, std::string* message) {
  const std::string ca = dir + "/ca.pem", ca_key = dir + "/ca.key";
  const std::string other = dir + "/other_ca.pem", other_key = dir + "/other_ca.key";
  const std::string key = dir + "/server.key", csr = dir + "/server.csr", cert = dir + "/server.pem";
  const std::string ext = dir + "/server.ext";
  {
    // The inner block closes the file, and so flushes it, before openssl reads it.
    std::ofstream f(ext);
    f << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
         "extendedKeyUsage=serverAuth\n";
    if (!f) {
      if (message) *message = "cannot write " + ext;
      return false;
    }
  }
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string ca_ext =
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
  if (!RunCommand("openssl req -x509" + ec + " -keyout " + ca_key + " -out " + ca +
                      " -days 2 -subj '/CN=dorvik test CA'" + ca_ext,
                  message) ||
      !RunCommand("openssl req -x509" + ec + " -keyout " + other_key + " -out " + other +
                      " -days 2 -subj '/CN=dorvik other CA'" + ca_ext,
                  message) ||
      !RunCommand("openssl req" + ec + " -keyout " + key + " -out " + csr + " -subj '/CN=127.0.0.1'", message) ||
      !RunCommand("openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + ca_key +
                      " -CAcreateserial -out " + cert + " -days 2 -extfile " + ext,
                  message))
    return false;
  out->ca = ca;
  out->other_ca = other;
  out->cert = cert;
  out->key = key;
  return true;
}

LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer() {
  // The context goes only after every worker has been joined, since they make their sessions from
  // it.
  Stop();
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

bool LocalHttpServer::Listen() {
  // A client that goes away mid-response must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) return false;
  // Port 0 lets the kernel pick a free port, so tests can run side by side. getsockname then tells
  // which one, for Url.
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0)
    return false;
  socklen_t length = sizeof addr;
  if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return false;
  port_ = ntohs(addr.sin_port);
  // The pipe must exist before the acceptor starts, because its poll watches the reading end.
  if (pipe2(wake_, O_CLOEXEC) != 0) return false;
  // Cleared so that a server that was stopped can be started again.
  stopping_ = false;
  acceptor_ = std::thread(&LocalHttpServer::AcceptLoop, this);
  return true;
}

bool LocalHttpServer::Start() { return Listen(); }

bool LocalHttpServer::StartOn(const std::string& loopback_address) {
  // Only the loopback range: a test never listens where others can reach.
  if (loopback_address.rfind("127.", 0) != 0) return false;
  address_ = loopback_address;
  return Listen();
}

bool LocalHttpServer::StartTls(const std::string& cert_file, const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return false;
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    return false;
  }
  // Set before listening, because Serve and Url choose TLS by this pointer alone.
  ssl_ctx_ = ctx;
  return Listen();
}

void LocalHttpServer::Stop() {
  // A second call, or one before any start, ends here. After a full stop the descriptor is -1
  // again.
  if (listen_fd_ < 0) return;
  stopping_ = true;
  // One byte makes the pipe readable, which ends the acceptor's poll; that poll has no time-out of
  // its own.
  if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unblocks reads and writes of every connection.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    changed_.notify_all();
  }
  // The acceptor goes first, so no worker can be added after the list is taken.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are moved out and joined without the mutex, because each worker needs it to
    // finish its own clean-up.
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  close(listen_fd_);
  listen_fd_ = -1;
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return std::string(ssl_ctx_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_) + path;
}

void LocalHttpServer::SetResponse(const std::string& path, const Response& response) {
  SetResponses(path, {response});
}

void LocalHttpServer::SetResponses(const std::string& path, const std::vector<Response>& responses) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& list = responses_[path];
  list.clear();
  // Shared pointers let a worker go on sending an old response after the list has been replaced.
  for (const Response& r : responses) list.push_back(std::make_shared<const Response>(r));
  // The count starts over, so the next request gets the first of the new responses.
  served_[path] = 0;
}

std::vector<RecordedRequest> LocalHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Requests are recorded before they are answered, so true says nothing about whether the response
// has been sent.
bool LocalHttpServer::WaitForRequests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

// Waits on the condition instead of sleeping, so that Stop can cut a long pause short. False tells
// the caller to give up the connection.
bool LocalHttpServer::Pause(int ms) {
  if (ms <= 0) return !stopping_;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
  return !stopping_;
}

void LocalHttpServer::OpenGate(const std::string& gate) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Gates are not closed again, so one opened before a response reaches it lets that response
  // straight through.
  open_gates_.push_back(gate);
  changed_.notify_all();
}

bool LocalHttpServer::PassGate(const std::string& gate) {
  if (gate.empty()) return !stopping_;
  std::unique_lock<std::mutex> lock(mutex_);
  // There is no time limit: a gate nobody opens holds the connection until Stop.
  changed_.wait(lock, [&] {
    return stopping_.load() || std::find(open_gates_.begin(), open_gates_.end(), gate) != open_gates_.end();
  });
  return !stopping_;
}

void LocalHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents || stopping_) break;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Stored with every request of the connection, so a test can tell a reused connection from a
    // new one.
    const int number = ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Joins workers that have ended, so that a long run does not pile up threads. Serve adds its
    // id as its last act under the mutex, so a join made while holding the mutex does not wait for
    // a thread that still needs it.
    for (const std::thread::id& id : finished_) {
      for (size_t i = 0; i < workers_.size(); ++i) {
        if (workers_[i].get_id() != id) continue;
        workers_[i].join();
        workers_.erase(workers_.begin() + static_cast<long>(i));
        break;
      }
    }
    finished_.clear();
    // The socket is listed and its worker started under one lock, so the worker cannot take the
    // entry out before it is there.
    open_fds_.push_back(fd);
    workers_.emplace_back(&LocalHttpServer::Serve, this, fd, number);
  }
}

void LocalHttpServer::Serve(int fd, int number) {
  Channel channel;
  channel.fd = fd;
  bool ok = true;
  if (ssl_ctx_) {
    channel.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    // A failed handshake skips the request loop and goes straight to the clean-up.
    ok = channel.ssl && SSL_set_fd(channel.ssl, fd) == 1 && SSL_accept(channel.ssl) == 1;
  }
  // Keeps bytes read beyond the current request, so the start of a following one on the same
  // connection is not lost.
  std::string pending;
  char buffer[16384];
  while (ok && !stopping_) {
    size_t separator = 0;
    size_t end = HeaderEnd(pending, &separator);
    while (end == std::string::npos) {
      const long n = channel.Read(buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      end = HeaderEnd(pending, &separator);
    }
    if (end == std::string::npos) break;
    const size_t body = RequestBodyLength(pending.substr(0, end));
    // With a head of 40 bytes, a separator of 4 and a body of 10, reading goes on until 54 bytes
    // are there. If the client stops early, the shorter request is still recorded and answered.
    while (pending.size() < end + separator + body) {
      const long n = channel.Read(buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
    }
    const size_t total = std::min(pending.size(), end + separator + body);
    RecordedRequest request;
    request.text = pending.substr(0, total);
    pending.erase(0, total);
    request.connection = number;
    // The path is the text between the first two spaces, query included: "GET /a?b=1 HTTP/1.1"
    // gives "/a?b=1", which must match a response's path exactly.
    const size_t sp1 = request.text.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? sp1 : request.text.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) request.path = request.text.substr(sp1 + 1, sp2 - sp1 - 1);
    std::shared_ptr<const Response> response;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = responses_.find(request.path);
      if (it != responses_.end() && !it->second.empty()) {
        size_t& served = served_[request.path];
        // The last response repeats once the list is used up: with two set, the requests get
        // numbers 0, 1, 1 and so on.
        response = it->second[std::min(served, it->second.size() - 1)];
        ++served;
      }
      requests_.push_back(request);
      changed_.notify_all();
    }
    if (!response) {
      static const Response not_found = MakeResponse("404 Not Found", {"Content-Type: text/plain"}, "not found\n");
      response = std::make_shared<const Response>(not_found);
    }
    for (const Piece& piece : response->pieces) {
      // Every step leaves its result in ok, so a failed write or a stop also skips the generated
      // body and ends the connection.
      if (!(ok = channel.Write(piece.bytes.data(), piece.bytes.size()))) break;
      if (!(ok = Pause(piece.pause_ms))) break;
      if (!(ok = PassGate(piece.gate))) break;
    }
    const std::string& pattern = Pattern();
    for (size_t sent = 0; ok && sent < response->generated_body && !stopping_;) {
      size_t n = response->generated_body - sent;
      if (n > kPatternChunk) n = kPatternChunk;
      // Sent from the shared pattern, so a large body takes no memory of its own. The offset
      // continues the alphabet where the last write ended.
      ok = channel.Write(pattern.data() + sent % 26, n);
      sent += n;
    }
    if (response->close) break;
  }
  if (channel.ssl) {
    // The closing notice is sent only when nothing has failed on the session.
    if (ok) SSL_shutdown(channel.ssl);
    SSL_free(channel.ssl);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken off the list before the close, since the kernel may reuse the number at once and Stop
    // would then shut down a stranger's socket.
    for (size_t i = 0; i < open_fds_.size(); ++i) {
      if (open_fds_[i] == fd) {
        open_fds_.erase(open_fds_.begin() + static_cast<long>(i));
        break;
      }
    }
  }
  // Lets the client read everything before the close.
  shutdown(fd, SHUT_WR);
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  finished_.push_back(std::this_thread::get_id());
}

}  // namespace httptest
