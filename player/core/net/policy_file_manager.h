// The player's cross-domain policy files: every file it knows (fetched over
// HTTP through the URL-request queue, or from a socket policy port), their
// states and the sites' meta-policies, and the decision of the security
// requests that need a file: allowed by a file, refused by every file that
// governs the target, or left to the player's final check.
#ifndef PLAYER_CORE_POLICY_FILE_MANAGER_H_
#define PLAYER_CORE_POLICY_FILE_MANAGER_H_

#include <cstdint>

#include "player/script/ip_address.h"

class CorePlayer;
class LoadRequest;
class PolicyFile;
class SecurityContext;
struct SecurityRequest;

// The host and port of an "xmlsocket://host:port" text: a host name or a
// dotted IPv4 address, then a decimal port of 1..65535 and nothing else.
// False for any other text (host and port are then untouched). The host
// is not copied: host_length bytes from host.
bool ParseSocketURL(const char* text, const char** host, int32_t* host_length, int32_t* port);

class PolicyFileManager {
 public:
  // Fetch limits: socket fetches at a time, a socket reply's bytes, the
  // wait for an implicit socket fetch.
  static constexpr int32_t kMaxSocketFetches = 2;
  static constexpr uint32_t kMaxReply = 20480;
  static constexpr uint32_t kSocketTimeoutMs = 3000;

  PolicyFileManager() {}
  ~PolicyFileManager() { Clear(); }
  PolicyFileManager(const PolicyFileManager&) = delete;
  PolicyFileManager& operator=(const PolicyFileManager&) = delete;

  void Init(CorePlayer* player) { player_ = player; }
  // Destroys every file (its waiting requests unanswered; a socket still
  // fetching is detached and closed) and every socket location.
  void Clear();

  // loadPolicyFile of a movie: a socket location, or an explicit HTTP file
  // the context may reach.
  void LoadPolicyFile(const char* url, SecurityContext* context);
  // Once a frame: starts new files' fetches, times socket fetches out,
  // makes loaded socket files valid.
  void Pump();
  // The end of an HTTP policy load (response: the load with its headers,
  // or null).
  void OnHTTPPolicyLoaded(const char* requested_url, const char* final_url,
                          const LoadRequest* response, bool success, const char* data);
  // A file is new or loading, or requests wait in one.
  bool IsBusy() const;

  // Takes a request that needs a policy file; it is answered through its
  // completion, now or once a file it waits for is read.
  void Decide(CorePlayer* player, SecurityRequest* request);
  int32_t requests_taken() const { return requests_taken_; }

  // Puts a file first in the list.
  void Register(PolicyFile* file);
  // Decides again every request that waited in the file (the list is taken
  // first: a decision may park a request in the same file again).
  void RetryRequests(PolicyFile* file);

  // ---- Socket policy files ----
  void AddSocketLocation(const char* host, int32_t port);
  PolicyFile* FindOrMakeSocketMaster(const char* host, const IPAddress& address);
  void MakeSocketLocationFiles(const char* host, const IPAddress& address, PolicyFile* master);
  void StartSocketFetch(PolicyFile* file);
  void CheckTimeout(PolicyFile* file);
  void FinishSocketFetch(PolicyFile* file, bool success, const char* reply);

  PolicyFile* first_file() const { return files_; }
  int32_t socket_fetches() const { return socket_fetches_; }
  CorePlayer* player() const { return player_; }

 private:
  struct SocketLocation {
    char* location;
    char* host;
    int32_t port;
    SocketLocation* next;
  };

  void Finish(PolicyFile* file);
  // Unlinks the failed socket files of the host that have no address; they
  // are freed at the next pump, outside every walk of the list.
  void DropFailedSocketFiles(const char* host);
  void FreeDropped();
  bool Destroying() const;

  CorePlayer* player_ = nullptr;
  PolicyFile* files_ = nullptr;
  PolicyFile* dropped_ = nullptr;
  SocketLocation* locations_ = nullptr;
  int32_t socket_fetches_ = 0;
  int32_t requests_taken_ = 0;
};

#endif  // PLAYER_CORE_POLICY_FILE_MANAGER_H_
