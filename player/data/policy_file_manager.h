// The player's cross-domain policy files: the requests that need one wait
// here until a file of the target grants them, or every file refused and
// the player's own domain setting decides. Fetching and reading the files
// come with the policy-file work; until then no file is known, so every
// request taken goes straight to that final decision.
#ifndef PLAYER_DATA_POLICY_FILE_MANAGER_H_
#define PLAYER_DATA_POLICY_FILE_MANAGER_H_

#include <cstdint>

class CorePlayer;
struct SecurityRequest;

// The host and port of an "xmlsocket://host:port" text: a host name or a
// dotted IPv4 address, then a decimal port of 1..65535 and nothing else.
// False for any other text (host and port are then untouched). The host
// is not copied: host_length bytes from host.
bool ParseSocketURL(const char* text, const char** host, int32_t* host_length, int32_t* port);

class PolicyFileManager {
 public:
  PolicyFileManager() {}
  PolicyFileManager(const PolicyFileManager&) = delete;
  PolicyFileManager& operator=(const PolicyFileManager&) = delete;

  // Takes a request that needs a policy file; it is answered through its
  // completion, now or later.
  void Decide(CorePlayer* player, SecurityRequest* request);
  int32_t requests_taken() const { return requests_taken_; }

 private:
  int32_t requests_taken_ = 0;
};

#endif  // PLAYER_DATA_POLICY_FILE_MANAGER_H_
