/*
 * Answers DNS queries from a table over a loopback UDP socket, on a thread of its own. Start binds
 * the socket, learns its port and launches Serve, which passes each datagram to Answer and sends
 * back the reply it builds. Stop wakes that thread through a pipe, joins it and only then closes
 * the descriptors. The mutex guards the table and the recorded questions, so names can be added
 * and questions read while the thread runs.
 */
#include "tests/support/udp_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace dnstest {

namespace {

std::string Lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

void Put16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>((value >> 8) & 0xff));
  out->push_back(static_cast<char>(value & 0xff));
}

}  // namespace

UdpNameServer::~UdpNameServer() { Stop(); }

void UdpNameServer::AddName(const std::string& name, const std::string& ipv4) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_[Lower(name)] = ipv4;
}

bool UdpNameServer::Start() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads the choice back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wake_) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  // Started last, so the descriptors and the port are set before the thread can read them.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void UdpNameServer::Stop() {
  // After a failed Start or an earlier Stop there is no thread to join, and the loop below finds
  // every descriptor at -1.
  if (thread_.joinable()) {
    // The byte is never read; it only makes the pipe readable, which ends a poll that has no
    // timeout.
    if (write(wake_[1], "x", 1) != 1) {
    }
    thread_.join();
  }
  for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string UdpNameServer::ServerList() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> UdpNameServer::Questions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return questions_;
}

void UdpNameServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before the socket, so a stop wins over queries still waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    char buffer[1500];
    sockaddr_in peer = {};
    socklen_t length = sizeof peer;
    const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (n <= 0) continue;
    const std::string answer = Answer(std::string(buffer, static_cast<size_t>(n)));
    if (!answer.empty())
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

std::string UdpNameServer::Answer(const std::string& query) {
  // A DNS header takes 12 bytes, and the question starts right after it.
  if (query.size() < 12) return std::string();
  // The question's name: length-prefixed labels up to a zero byte.
  size_t at = 12;
  std::string name;
  while (at < query.size() && query[at] != 0) {
    const size_t label = static_cast<unsigned char>(query[at]);
    // Labels hold at most 63 bytes; larger length bytes, compression pointers among them, make the
    // packet count as no query.
    if (label > 63 || at + 1 + label > query.size()) return std::string();
    if (!name.empty()) name += '.';
    name.append(query, at + 1, label);
    at += 1 + label;
  }
  // Five bytes are the closing zero, the type and the class. For "a.example" the zero is at 22, so
  // the question ends at 27.
  if (at + 5 > query.size()) return std::string();
  const size_t question_end = at + 5;
  const unsigned type = (static_cast<unsigned char>(query[at + 1]) << 8) | static_cast<unsigned char>(query[at + 2]);
  std::string address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded as spelled and before the lookup, so unknown names are listed too.
    questions_.push_back(name);
    auto it = table_.find(Lower(name));
    if (it != table_.end()) address = it->second;
  }
  in_addr a = {};
  const bool found = !address.empty() && inet_aton(address.c_str(), &a) != 0;
  std::string out = query.substr(0, 2);  // id
  // Response, recursion desired copied, recursion available.
  out.push_back(static_cast<char>(0x80 | (query[2] & 0x01)));
  out.push_back(static_cast<char>(0x80 | (found ? 0 : 3)));
  Put16(&out, 1);  // questions
  // A known name asked for another type gets success with no answers; only an unknown name gets
  // code 3, NXDOMAIN.
  Put16(&out, found && type == 1 ? 1 : 0);
  Put16(&out, 0);
  Put16(&out, 0);
  out.append(query, 12, question_end - 12);
  if (found && type == 1) {
    // A compression pointer to offset 12, where the copied question begins.
    Put16(&out, 0xc00c);  // the question's name
    Put16(&out, 1);       // A
    Put16(&out, 1);       // IN
    Put16(&out, 0);
    Put16(&out, 60);  // TTL
    Put16(&out, 4);
    // inet_aton already stored the address in network order, so its bytes go out unchanged.
    out.append(reinterpret_cast<const char*>(&a.s_addr), 4);
  }
  return out;
}

}  // namespace dnstest
