// One cross-domain policy file of a site: fetched over HTTP (the site's
// "/crossdomain.xml" or one a movie named) or from a socket policy port,
// read into the allow-access-from entries it accepts, and asked whether a
// requesting host (and port) is let in. Requests that need the file wait
// in it until it is read.
#ifndef PLAYER_CORE_POLICY_FILE_H_
#define PLAYER_CORE_POLICY_FILE_H_

#include <cstdint>

#include "player/script/ip_address.h"

class Allocator;
class PolicyFileManager;
class PolicyFileSocket;
class SecurityContext;
struct SecurityDomain;
struct SecurityRequest;

struct PortRange {
  bool all;
  int32_t first;
  int32_t last;
  PortRange* next;
};

// One accepted allow-access-from element.
struct PolicyEntry {
  PortRange* ports;  // socket files only
  char* domain;
  // Requesters over plain (non-https) connections may use it.
  bool insecure_allowed;
  PolicyEntry* next;
};

// Meta-policy values (the domain keeps one for HTTP and one for sockets).
enum MetaPolicy : uint8_t {
  kMetaUnknown = 0,
  kMetaAll = 1,
  kMetaByContentType = 2,
  kMetaByFtpFilename = 3,
  kMetaMasterOnly = 4,
  kMetaNone = 5,
};

// Where a domain's meta-policy came from.
enum MetaPolicySource : uint8_t {
  kMetaFromNothing = 0,
  kMetaFromDefault = 1,
  kMetaFromMasterWithoutPolicyType = 2,
  kMetaFromMasterWithPolicyType = 3,
  kMetaFromHeader = 4,
  kMetaFromDocument = 5,
};

class PolicyFile {
 public:
  enum State : uint8_t {
    kNew = 0,
    kLoading = 1,
    kFailed = 2,
    kInvalid = 3,
    kIgnored = 4,
    kSocketLoaded = 5,
    kValid = 6,
  };
  // Kinds by URL.
  static constexpr int kKindOther = 0;
  static constexpr int kKindHttp = 1;
  static constexpr int kKindHttps = 2;
  static constexpr int kKindFtp = 3;
  static constexpr int kKindSocket = 4;

  // An HTTP file for the URL (its site's domain retained); null without
  // memory or a domain.
  static PolicyFile* MakeHttp(PolicyFileManager* manager, SecurityDomain* domain, const char* url,
                              bool explicit_file);
  // A socket file for "xmlsocket://host:port".
  static PolicyFile* MakeSocket(PolicyFileManager* manager, SecurityDomain* domain,
                                const char* host, const IPAddress& address, int32_t port,
                                bool explicit_file);
  // Unanswered requests and waiters go with it; the domain and the asker
  // are released.
  static void Destroy(PolicyFile* file);
  // Records the asker of a file that has none: the strict domain of the
  // context (null: nothing).
  void SetAsker(SecurityContext* context);

  // Reads a document: valid or not; an invalid one keeps no entries.
  bool Parse(const char* text, Allocator* allocator);
  // The quick check of a socket reply: its first element is the policy's
  // root (or it has none).
  static bool LooksLikePolicy(const char* text, Allocator* allocator);
  // Whether the requester (a host, or "*" for a localWithNetwork movie) is
  // let in; port 0 for HTTP requests.
  bool Allows(const char* requester, bool insecure_requester, int32_t port) const;
  // Whether the target URL lies under the file's location.
  bool Governs(const char* url) const;
  int Kind() const;
  // Sets the (final) URL: master flag, the domain's master link, location.
  bool SetURL(const char* url);

  void AddPendingRequest(SecurityRequest* request);
  SecurityRequest* TakePendingRequest();
  bool HasPendingRequests() const { return pending_head != nullptr; }
  void AddWaiter(PolicyFile* file);

  PolicyFileManager* manager = nullptr;
  SecurityDomain* domain = nullptr;  // retained
  // The domain of the code whose load or call first needed the file
  // (retained, or null): its fetch takes a load slot of that domain's share.
  SecurityDomain* asker = nullptr;
  char* location = nullptr;
  char* requested_url = nullptr;
  char* final_url = nullptr;
  char* content_type = nullptr;
  bool master = false;
  bool was_master = false;
  bool explicit_file = false;
  bool socket = false;
  bool no_content_type = false;
  bool timeout = false;
  bool timed_out = false;
  uint8_t document_problem = 0;  // 1 reply too long, 2 not a policy
  uint8_t state = kNew;
  char* host = nullptr;
  IPAddress address;
  int32_t port = 0;
  PolicyFileSocket* fetch_socket = nullptr;
  uint32_t start_time = 0;
  SecurityRequest* pending_head = nullptr;
  SecurityRequest* pending_tail = nullptr;
  PolicyFile* waiters_head = nullptr;
  PolicyFile* waiters_tail = nullptr;
  PolicyFile* next_waiter = nullptr;
  PolicyEntry* entries = nullptr;
  PolicyFile* next = nullptr;
  // Link among the files taken out of the list, to be freed outside every
  // walk (next stays as it was, so that a walk standing on one goes on).
  PolicyFile* next_dropped = nullptr;

 private:
  PolicyFile() = default;
  ~PolicyFile();
  void FreeEntries();
  bool AcceptEntry(const char* domain_text, const char* secure, const char* ports,
                   PolicyEntry*** tail);
  void ApplySiteControl(const char* value);
};

// The meta-policy header of a response ("X-Permitted-Cross-Domain-Policies"
// or "Permitted-Cross-Domain-Policies") for the file's domain.
void ParseMetaPolicyHeader(PolicyFile* file, const char* value, bool* ignore_response);

// Text checks of policy domains and socket hosts.
bool IsHostName(const char* text);
bool IsDottedIPv4(const char* text);
// Content types a policy file may come as.
bool IsXMLContentType(const char* type);

// The site's default policy URL: kind 0 the HTTP "/crossdomain.xml" of the
// URL's host; 1 the socket master "xmlsocket://host:843"; 2 the URL; 3
// "http://host/crossdomain.xml" of a socket URL. A new text of new[], null
// without memory.
char* DefaultPolicyURL(const char* url, int kind);
// The directory a policy file at the URL governs, ending in "/".
char* PolicyDirectory(const char* url);
// The URL without ":80" after an http host or ":443" after an https one.
char* StripDefaultPort(const char* url);
// A copy of new[] (null for null or without memory).
char* CopyPolicyText(const char* text);

#endif  // PLAYER_CORE_POLICY_FILE_H_
