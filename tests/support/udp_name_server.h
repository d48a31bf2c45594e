// A name server for tests: UDP on 127.0.0.1 at a port the system picks,
// answering A queries for the names of its table and NXDOMAIN for every
// other question, so that lookups never leave the machine. One thread
// serves; Stop (or the destructor) ends it.
#ifndef TESTS_SUPPORT_UDP_NAME_SERVER_H_
#define TESTS_SUPPORT_UDP_NAME_SERVER_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dnstest {

class UdpNameServer {
 public:
  UdpNameServer() = default;
  ~UdpNameServer();
  UdpNameServer(const UdpNameServer&) = delete;
  UdpNameServer& operator=(const UdpNameServer&) = delete;

  // Names compare ignoring case; the address is dotted IPv4 text.
  void AddName(const std::string& name, const std::string& ipv4);
  bool Start();
  void Stop();

  int port() const { return port_; }
  // "127.0.0.1:<port>", as a resolver's server list takes it.
  std::string ServerList() const;
  // The names asked for, in order.
  std::vector<std::string> Questions() const;

 private:
  void Serve();
  // The answer to a query; empty for packets that are not one.
  std::string Answer(const std::string& query);

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> table_;
  std::vector<std::string> questions_;
};

}  // namespace dnstest

#endif  // TESTS_SUPPORT_UDP_NAME_SERVER_H_
