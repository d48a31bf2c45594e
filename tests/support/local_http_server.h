// A real HTTP (or HTTPS) server on 127.0.0.1 for tests: it listens on a
// port the system picks, answers each request with the raw response
// scripted for its path (status line, header lines with CR LF or LF only,
// body, pauses between pieces, then close), and records every request's
// text with the number of the connection it came on. One thread accepts,
// one thread serves each connection; Stop (or the destructor) ends them
// all, also in the middle of a pause or a blocked write.
//
// TLS mode serves through OpenSSL with a certificate made at test time by
// the openssl command (MakeTestPki): a CA and a server certificate for the
// IP address 127.0.0.1 signed by it.
#ifndef TESTS_SUPPORT_LOCAL_HTTP_SERVER_H_
#define TESTS_SUPPORT_LOCAL_HTTP_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

struct Piece {
  std::string bytes;
  int pause_ms = 0;  // after the bytes
  // After the bytes and the pause: waits until the test opens the gate of
  // this name (OpenGate), when it is not empty.
  std::string gate;
};

struct Response {
  std::vector<Piece> pieces;
  // Sent after the pieces: the body's bytes, generated (the byte at offset
  // i is 'a' + i % 26) rather than held, for very large bodies.
  size_t generated_body = 0;
  // Closes the connection after the response (else the next request on it
  // is read and answered).
  bool close = true;

  Response& Add(const std::string& bytes, int pause_ms = 0) {
    pieces.push_back(Piece{bytes, pause_ms, std::string()});
    return *this;
  }
  // The bytes, then a wait until the gate is opened.
  Response& AddGated(const std::string& bytes, const std::string& gate) {
    pieces.push_back(Piece{bytes, 0, gate});
    return *this;
  }
};

// "HTTP/1.1 <status>" with the header lines (each "Name: value"), a
// Content-Length when with_length, and the body; eol "\r\n" or "\n".
Response MakeResponse(const std::string& status, const std::vector<std::string>& headers,
                      const std::string& body, bool with_length = true, const std::string& eol = "\r\n");
// The generated body's bytes from offset for length bytes.
std::string GeneratedBytes(size_t offset, size_t length);

struct RecordedRequest {
  std::string text;  // request line, headers and body as received
  std::string path;  // the request target
  int connection = 0;  // 1 for the first connection accepted
};

// Files of a test PKI in a folder: ca.pem signs server.pem (for IP
// 127.0.0.1, key server.key); other_ca.pem is an unrelated CA.
struct TestPki {
  std::string ca;
  std::string other_ca;
  std::string cert;
  std::string key;
};
// Makes the files with the openssl command; false (with a message) when
// it failed.
bool MakeTestPki(const std::string& dir, TestPki* out, std::string* message);

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Starts listening (plain HTTP, or TLS with the certificate and key
  // files); false when it could not.
  bool Start();
  // Plain HTTP on another loopback address (such as "127.0.0.2"): a host
  // of its own, for a test that needs another site than 127.0.0.1 and
  // localhost.
  bool StartOn(const std::string& loopback_address);
  bool StartTls(const std::string& cert_file, const std::string& key_file);
  void Stop();

  int port() const { return port_; }
  // "http://<address>:<port><path>" (https in TLS mode), the address
  // 127.0.0.1 unless started on another.
  std::string Url(const std::string& path) const;

  // The response for a request target (its path and query as sent); a
  // target without one gets a 404.
  void SetResponse(const std::string& path, const Response& response);
  // Responses for successive requests of the path; the last one repeats.
  void SetResponses(const std::string& path, const std::vector<Response>& responses);
  std::vector<RecordedRequest> Requests() const;
  int Connections() const { return connections_.load(); }
  // Waits until n requests were recorded; false after timeout_ms.
  bool WaitForRequests(size_t n, int timeout_ms) const;
  // Lets the answers that wait at the gate go on (and those that reach it
  // later pass at once).
  void OpenGate(const std::string& gate);

 private:
  struct Connection;
  bool Listen();
  void AcceptLoop();
  void Serve(int fd, int number);
  // Pauses up to ms; false when the server is stopping.
  bool Pause(int ms);
  // Waits until the gate is open; false when the server is stopping.
  bool PassGate(const std::string& gate);

  std::string address_ = "127.0.0.1";
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  void* ssl_ctx_ = nullptr;  // SSL_CTX* in TLS mode
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::thread> workers_;
  // Workers that have served their connection, joined at the next accept
  // (a server kept for thousands of connections holds no finished threads).
  std::vector<std::thread::id> finished_;
  std::vector<int> open_fds_;
  std::map<std::string, std::vector<std::shared_ptr<const Response>>> responses_;
  std::map<std::string, size_t> served_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> open_gates_;
};

}  // namespace httptest

#endif  // TESTS_SUPPORT_LOCAL_HTTP_SERVER_H_
