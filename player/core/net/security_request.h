// A question to the cross-domain policy files: may code of a context reach
// a URL? The player submits it (CorePlayer::RequestPolicyCheck) and the
// answer comes through the completion, at once or once the policy files
// were read. Whoever submits hands the record over; the answer's caller
// destroys it after the completion ran.
#ifndef PLAYER_CORE_SECURITY_REQUEST_H_
#define PLAYER_CORE_SECURITY_REQUEST_H_

#include <cstdint>

#include "player/script/ip_address.h"
#include "player/script/security_context.h"

class Allocator;
class CorePlayer;
class SecurityContext;
struct MovieRef;
struct URLRequest;
struct SecurityRequest;

using SecurityDecision = void (*)(SecurityRequest* request, bool allowed);

struct SecurityRequest : ParkedRequest {
  // Policy modes: the strict domain (privileged or newer code), the relaxed
  // one.
  static constexpr int32_t kStrictMode = 1;
  static constexpr int32_t kRelaxedMode = 2;

  CorePlayer* player;
  SecurityContext* context;  // one reference
  SecurityDecision decided;
  char* url;                 // the URL the policy is asked for
  char* delivered_url;       // as delivered by the host, or null
  int32_t mode;
  MovieRef* movie_ref;       // one count, or null
  uint32_t request_id;       // the load request's stream id, or 0
  URLRequest* url_request;   // owned, or null
  // The port the policy decision recorded for a socket address; -1 while
  // none is recorded.
  int32_t port_record;
  // next_waiting (ParkedRequest) links it while parked in a domain or file.
  // Cleared by the policy decision's first look.
  bool first_decision;
  // Where the target address came from: none, being looked up, the target
  // domain, the socket policy file.
  uint8_t address_state;
  // The port of a socket target (0 for other targets).
  int32_t socket_port;
  IPAddress target_address;
  // The address a retried connection must not go to again.
  IPAddress avoid_address;
  // What the caller keeps with the request, and how it lets go of it when
  // the request ends (answered or not).
  void* caller_data;
  void (*release_caller_data)(SecurityRequest* request);

  // A new record with copies of the texts and a reference to the context;
  // null without memory.
  static SecurityRequest* Create(CorePlayer* player, SecurityContext* context,
                                 SecurityDecision decided, const char* url,
                                 const char* delivered_url, int32_t mode);
  // Releases the context, the texts, the movie reference and an attached
  // URL request (unanswered), and frees the record.
  static void Destroy(SecurityRequest* request);
  // The answer: the completion runs once with it, then the record goes.
  static void Complete(SecurityRequest* request, bool allowed);
  // A parked request as what it is: every request parked in a domain or a
  // policy file is a SecurityRequest.
  static SecurityRequest* Of(ParkedRequest* parked) { return static_cast<SecurityRequest*>(parked); }
  SecurityRequest* next() const { return Of(next_waiting); }
};

#endif  // PLAYER_CORE_SECURITY_REQUEST_H_
