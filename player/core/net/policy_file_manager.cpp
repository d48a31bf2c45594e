// The policy-file manager's HTTP side and the decision of security
// requests: which files govern a target, which one a request waits in,
// which default file to fetch, and when the player's final check decides.
#include "player/core/net/policy_file_manager.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/policy_file.h"
#include "player/core/net/policy_file_socket.h"
#include "player/core/net/security_request.h"
#include "player/core/net/url_request.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// A null on either side counts as no match, so a file that has no final URL yet cannot be taken
// for one when the text it is compared with is missing too.
bool SameText(const char* a, const char* b) { return a && b && StrICmp(a, b) == 0; }

// A file answers to two names: the URL it was asked for and the one it finally came from.
// LoadPolicyFile and OnHTTPPolicyLoaded strip default ports before they compare, so an http URL
// with ":80" and the same URL without it are one file.
bool NamesURL(const PolicyFile* file, const char* url) {
  return SameText(file->requested_url, url) || SameText(file->final_url, url);
}

// The content types that mark a policy file as such.
bool IsPolicyType(const char* type) {
  return SameText(type, "text/x-cross-domain-policy") || SameText(type, "text/cross-domain-policy");
}

// A copy of the type up to its first ";", blanks around it dropped.
char* TypeWithoutParameters(const char* type) {
  while (*type == ' ' || *type == '\t') ++type;
  // For " text/xml ; charset=utf-8" the leading blank is skipped, n stops at 9 on the ";" and is
  // cut back to 8, which leaves "text/xml". The type is later compared as a whole text, so a
  // parameter left on it would make a known type look foreign.
  size_t n = 0;
  while (type[n] && type[n] != ';') ++n;
  while (n && (type[n - 1] == ' ' || type[n - 1] == '\t')) --n;
  char* out = new (std::nothrow) char[n + 1];
  if (!out) return nullptr;
  std::memcpy(out, type, n);
  out[n] = '\0';
  return out;
}

// The path of the target is "/qmr/ident". Only a target that an http or
// https file without a content type governs is asked: it begins with that
// file's scheme and host.
bool IsIdentTarget(const char* url) {
  DV_ASSERT(StrNICmp(url, "http", 4) == 0);  // "http://" or "https://"
  const char* path = std::strchr(std::strstr(url, "://") + 3, '/');
  if (!path) return false;
  size_t n = 0;
  while (path[n] && path[n] != '?' && path[n] != '#') ++n;
  // The length test makes the match exact: "/qmr/ident?x=1" stops at the "?" with n = 10 and
  // passes, while "/qmr/identity" gives n = 13 and fails though its first ten characters agree.
  return n == 10 && StrNICmp(path, "/qmr/ident", 10) == 0;
}

}  // namespace

bool PolicyFileManager::Destroying() const { return !player_ || player_->IsBeingDestroyed(); }

// Files go through the dropped list here too, so that FreeDropped remains the one place that parts
// a file from its socket before destroying it. Afterwards the manager is empty and can be filled
// again.
void PolicyFileManager::Clear() {
  FreeDropped();
  while (PolicyFile* file = files_) {
    files_ = file->next;
    file->next_dropped = dropped_;
    dropped_ = file;
  }
  FreeDropped();
  while (SocketLocation* location = locations_) {
    locations_ = location->next;
    delete[] location->location;
    delete[] location->host;
    delete location;
  }
  // Detached sockets do not report to FinishSocketFetch, so their share of the count is taken back
  // here.
  socket_fetches_ = 0;
}

void PolicyFileManager::FreeDropped() {
  while (PolicyFile* file = dropped_) {
    dropped_ = file->next_dropped;
    // The socket can outlive the file, so it must forget its pointer before the file is destroyed.
    if (PolicyFileSocket* socket = file->fetch_socket) socket->Detach();
    file->fetch_socket = nullptr;
    PolicyFile::Destroy(file);
  }
}

void PolicyFileManager::Register(PolicyFile* file) {
  // New files go in front. A walk of the list that is already under way, such as the one in Pump,
  // therefore does not meet a file registered by a decision made during it; the file's fetch
  // starts at the next pump.
  file->next = files_;
  files_ = file;
}

bool PolicyFileManager::IsBusy() const {
  for (const PolicyFile* f = files_; f; f = f->next) {
    if (f->state == PolicyFile::kNew || f->state == PolicyFile::kLoading || f->HasPendingRequests()) {
      return true;
    }
  }
  return false;
}

void PolicyFileManager::LoadPolicyFile(const char* url, SecurityContext* context) {
  if (!url || !player_) return;
  const char* host = nullptr;
  int32_t host_length = 0;
  int32_t port = 0;
  // A socket URL only leaves a location behind. Its file is made by MakeSocketLocationFiles once a
  // request targets that host, and no connection is opened here.
  if (ParseSocketURL(url, &host, &host_length, &port)) {
    char* name = new (std::nothrow) char[host_length + 1];
    if (!name) return;
    std::memcpy(name, host, host_length);
    name[host_length] = '\0';
    AddSocketLocation(name, port);
    delete[] name;
    return;
  }
  char* stripped = StripDefaultPort(url);
  if (!stripped) return;
  bool known = false;
  // A URL already known under either name is not fetched again, whatever state its file is in.
  for (const PolicyFile* f = files_; f && !known; f = f->next) known = NamesURL(f, stripped);
  EngineContext* engine = player_->GetEngineContext();
  KnownURLSchemes* schemes = engine ? engine->url_schemes() : nullptr;
  if (!known && context && CheckURLAccess(schemes, stripped, context, player_, 1)) {
    SecurityDomain* domain = player_->net().security_manager().DomainForHost(stripped);
    if (PolicyFile* file = PolicyFile::MakeHttp(this, domain, stripped, true)) {
      file->SetAsker(context);
      Register(file);
    }
  }
  delete[] stripped;
}

void PolicyFileManager::Pump() {
  if (Destroying()) return;
  FreeDropped();
  for (PolicyFile* f = files_; f; f = f->next) {
    switch (f->state) {
      case PolicyFile::kNew:
        // The state changes before the fetch starts because the start may change it again:
        // StartSocketFetch puts the file back to kNew when it has no free slot, and a connection
        // that fails at once ends the fetch inside this call.
        f->state = PolicyFile::kLoading;
        if (f->socket) {
          StartSocketFetch(f);
        } else {
          // The player's own fetch: no movie's code asks, and it fills
          // nothing but the policy file.
          URLRequest request(RequestAsker(nullptr, true));
          request.url = StrDupAlloc(player_->ScriptAllocator(), f->requested_url);
          // A plain GET of a policy file, with no input context, in a load
          // slot of the domain that needed it.
          request.flags = kURLNoInputContext;
          request.load_share = f->asker;
          // The request holds its own reference to the asker's domain. When the URL copy fails the
          // request is not queued, so the reference is given back below.
          if (request.load_share) request.load_share->AddRef();
          if (request.url) {
            player_->QueueURLRequest(&request);
          } else {
            SecurityDomain::Release(request.load_share);
          }
        }
        break;
      case PolicyFile::kLoading:
        if (f->socket && f->timeout) CheckTimeout(f);
        break;
      case PolicyFile::kSocketLoaded:
        // The file must be valid before its requests are decided again; while it is kSocketLoaded,
        // Decide would park them in it once more.
        f->state = PolicyFile::kValid;
        RetryRequests(f);
        break;
      default:
        break;
    }
  }
}

void PolicyFileManager::RetryRequests(PolicyFile* file) {
  SecurityRequest* request = file->pending_head;
  file->pending_head = file->pending_tail = nullptr;
  while (request) {
    // The link is read and cleared before Decide, which may complete the request or hang it into
    // another file's list.
    SecurityRequest* next = request->next();
    request->next_waiting = nullptr;
    Decide(player_, request);
    request = next;
  }
}

void PolicyFileManager::OnHTTPPolicyLoaded(const char* requested_url, const char* final_url,
                                           const LoadRequest* response, bool success,
                                           const char* data) {
  if (Destroying() || !requested_url) return;
  char* requested = StripDefaultPort(requested_url);
  char* final_text = StripDefaultPort(final_url ? final_url : requested_url);
  PolicyFile* file = nullptr;
  for (PolicyFile* f = files_; f && !file && requested; f = f->next) {
    if (!f->socket && SameText(f->requested_url, requested)) file = f;
  }
  if (!file || !final_text) {
    delete[] requested;
    delete[] final_text;
    return;
  }
  if (!success) {
    file->state = PolicyFile::kFailed;
  } else {
    // The file takes over final_text, and the local pointer is cleared so that the delete[] at the
    // end does not free it a second time.
    delete[] file->final_url;
    file->final_url = final_text;
    final_text = nullptr;
    // Without memory for its new location the file would govern the folder
    // it was asked for, not the one it came from.
    const bool located = file->SetURL(file->final_url);
    EngineContext* engine = player_->GetEngineContext();
    const bool same_site =
        URLsHaveSameDomain(engine ? engine->url_schemes() : nullptr, player_->ScriptAllocator(),
                           requested, file->final_url, true);
    // Another file that carries either of the two URLs makes this one redundant. Files already
    // ignored do not count, otherwise two copies could rule each other out.
    bool duplicate = false;
    for (const PolicyFile* f = files_; f && !duplicate; f = f->next) {
      if (f == file || f->state == PolicyFile::kIgnored) continue;
      duplicate = NamesURL(f, requested) || NamesURL(f, file->final_url);
    }
    const int kind = file->Kind();
    bool acceptable = true;
    bool ignore_response = false;
    if (kind == PolicyFile::kKindHttp || kind == PolicyFile::kKindHttps) {
      if (response) {
        const char* type = response->ContentType();
        if (type) {
          delete[] file->content_type;
          file->content_type = TypeWithoutParameters(type);
          acceptable = IsXMLContentType(file->content_type);
        } else {
          // A reply without a content type is refused as a policy, but the fact is kept: its
          // entries are still read below, and Decide consults them for the one path IsIdentTarget
          // accepts.
          file->no_content_type = true;
          acceptable = false;
        }
        const char* header = response->GetHeader("X-Permitted-Cross-Domain-Policies");
        if (!header) header = response->GetHeader("Permitted-Cross-Domain-Policies");
        ParseMetaPolicyHeader(file, header, &ignore_response);
      } else if (file->domain) {
        // With no response there are no headers to look at, so the site gets the open default. As
        // its meta-policy is then known, the master file is not fetched for it further down.
        file->domain->http_meta_policy = kMetaAll;
        file->domain->http_meta_source = kMetaFromDefault;
      }
    }
    // The order of these tests picks the state. A file that was redirected to another site is
    // invalid even if it is also a duplicate, and a duplicate is ignored without its document
    // being parsed.
    if (!same_site || !located) {
      file->state = PolicyFile::kInvalid;
    } else if (duplicate) {
      file->state = PolicyFile::kIgnored;
    } else if (ignore_response || !acceptable) {
      file->state = PolicyFile::kInvalid;
    } else if (!file->Parse(data, player_->HeapAllocator())) {
      file->state = PolicyFile::kInvalid;
    } else {
      file->state = PolicyFile::kValid;
      SecurityDomain* domain = file->domain;
      // A file outside the master location may count only if the site's meta-policy permits it,
      // and that is still unknown here. The site's master file is therefore read first, and made
      // now if the domain has none.
      if (domain && domain->http_meta_policy == kMetaUnknown && !file->master &&
          !file->was_master) {
        PolicyFile* master = domain->master_policy;
        if (!master) {
          char* master_url = DefaultPolicyURL(file->final_url, 0);
          SecurityDomain* site = player_->net().security_manager().DomainForHost(master_url);
          master = PolicyFile::MakeHttp(this, site, master_url, false);
          delete[] master_url;
          if (master) {
            // Fetched for whoever needed the file that asks for it.
            if (file->asker) {
              master->asker = file->asker;
              master->asker->AddRef();
            }
            Register(master);
          }
        }
        if (master && (master->state == PolicyFile::kNew || master->state == PolicyFile::kLoading ||
                       master->state == PolicyFile::kSocketLoaded)) {
          // The file has been parsed, but it goes back to kLoading so that Decide keeps parking
          // requests in it. Pump does nothing with an HTTP file in that state; Finish of the
          // master makes it valid again and judges it.
          master->AddWaiter(file);
          file->state = PolicyFile::kLoading;
          delete[] requested;
          return;
        }
      }
      delete[] requested;
      Finish(file);
      return;
    }
  }
  if (file->no_content_type) {
    // Its entries still serve the identity check.
    file->Parse(data, player_->HeapAllocator());
    file->state = PolicyFile::kInvalid;
  }
  delete[] requested;
  delete[] final_text;
  // Failed, invalid and ignored files end here as well, because their waiting requests must be
  // decided again without them and the files waiting on them released.
  Finish(file);
}

void PolicyFileManager::Finish(PolicyFile* file) {
  SecurityDomain* domain = file->domain;
  if (file->state == PolicyFile::kValid && domain) {
    const bool policy_type = IsPolicyType(file->content_type);
    // No header or document has set a meta-policy, so the file's own type settles it. A master
    // sent as "text/x-cross-domain-policy" limits the site to files of such types, while one sent
    // as "text/xml" leaves it open to all.
    if (domain->http_meta_policy == kMetaUnknown) {
      domain->http_meta_policy = policy_type ? kMetaByContentType : kMetaAll;
      domain->http_meta_source =
          policy_type ? kMetaFromMasterWithPolicyType : kMetaFromMasterWithoutPolicyType;
    }
    bool keep = false;
    switch (domain->http_meta_policy) {
      case kMetaAll:
        keep = true;
        break;
      case kMetaByContentType:
        keep = policy_type;
        break;
      // The comparison covers the last "/" and what follows it: a path "/a/crossdomain.xml"
      // passes, "/a/policy.xml" does not. The folder plays no part.
      case kMetaByFtpFilename: {
        const char* url = file->final_url ? file->final_url : file->requested_url;
        const char* last = url ? std::strrchr(url, '/') : nullptr;
        keep = SameText(last, "/crossdomain.xml");
        break;
      }
      case kMetaMasterOnly:
        keep = file->master;
        break;
      default:
        break;
    }
    if (!keep) file->state = PolicyFile::kInvalid;
  }
  // Requests are retried after the state is final, since Decide reads it to choose between asking
  // the file and passing it by.
  RetryRequests(file);
  PolicyFile* waiter = file->waiters_head;
  file->waiters_head = file->waiters_tail = nullptr;
  while (waiter) {
    PolicyFile* next = waiter->next_waiter;
    waiter->next_waiter = nullptr;
    // The waiter was parsed before it began to wait, so it resumes as valid and is judged by the
    // meta-policy now in force. If the master said master-only, a waiter that is no master turns
    // invalid in this call, and its requests are then decided without it.
    waiter->state = PolicyFile::kValid;
    Finish(waiter);
    waiter = next;
  }
}

void PolicyFileManager::Decide(CorePlayer* player, SecurityRequest* request) {
  // Retries are counted too: a request parked once and then decided adds two.
  ++requests_taken_;
  // The player set itself as the manager's owner when it was made.
  DV_ASSERT(player_ == player);
  const bool first = request->first_decision;
  request->first_decision = false;
  SecurityContext* context = request->context;
  Allocator* allocator = player_->ScriptAllocator();
  const char* target = request->delivered_url ? request->delivered_url : request->url;
  const char* requester_url = context && context->url() ? context->url() : request->url;
  if (!target) {
    SecurityRequest::Complete(request, false);
    return;
  }
  // A player is made over its engine context, with its allocators, and
  // keeps it.
  EngineContext* engine = player_->GetEngineContext();
  DV_ASSERT(engine);
  DV_ASSERT(allocator);
  const KnownURLSchemes* schemes = engine->url_schemes();
  // A localWithNetwork movie has no site to name, so it asks as "*" and skips the reduction to a
  // domain below.
  const bool any_requester = context && context->GetSandboxType() == kSandboxLocalWithNetwork;
  char* requester = StrDupAlloc(allocator, any_requester ? "*" : requester_url ? requester_url : "");
  if (!requester) {
    SecurityRequest::Complete(request, false);
    return;
  }
  if (!any_requester) ReduceURLToDomain(schemes, allocator, requester, true);
  // A missing requester URL counts as insecure, as does one of another scheme.
  const bool insecure = !requester_url || StrNICmp(requester_url, "https:", 6) != 0;
  const char* host_start = nullptr;
  int32_t host_length = 0;
  int32_t port = 0;
  const bool socket = ParseSocketURL(target, &host_start, &host_length, &port);
  char* host = nullptr;
  if (socket) {
    host = new (std::nothrow) char[host_length + 1];
    if (host) {
      std::memcpy(host, host_start, host_length);
      host[host_length] = '\0';
    }
    // OnAddress needs this port later, when it completes the target address of a waiting request.
    request->socket_port = port;
  }
  // Every way out below answers or parks the request; these texts go then.
  struct Texts {
    Allocator* allocator;
    char* requester;
    char* host;
    char* default_url = nullptr;
    ~Texts() {
      allocator->Free(requester);
      delete[] host;
      delete[] default_url;
    }
  } texts{allocator, requester, host};
  SecurityDomain* domain =
      (socket && !host) ? nullptr
                        : player_->net().security_manager().DomainForHost(socket ? host : target);
  if (!domain) {
    SecurityRequest::Complete(request, false);
    return;
  }
  PolicyFile* master = nullptr;
  if (socket) {
    // An address learned by an earlier fetch for the host is reused, with the port of this target.
    if (!request->target_address.set && request->address_state == 0 && domain->address.set) {
      request->target_address = domain->address;
      request->target_address.port = port;
      request->address_state = 2;
    }
    // Old failures are cleared on the first decision only. A retried request has to find the file
    // that just failed; if that were dropped too, a new master would be made and the same fetch
    // would start again.
    if (first && request->address_state == 1) DropFailedSocketFiles(host);
    master = FindOrMakeSocketMaster(host, request->target_address);
    if (!master) {
      SecurityRequest::Complete(request, false);
      return;
    }
    // The master has to be settled first, because the host's socket meta-policy decides whether
    // the files of other ports may be fetched.
    if (master->state == PolicyFile::kNew || master->state == PolicyFile::kLoading ||
        master->state == PolicyFile::kSocketLoaded) {
      master->AddPendingRequest(request);
      return;
    }
  }
  // For a socket the default file is on the target port itself; for HTTP it is the host's root
  // file.
  texts.default_url = socket ? CopyPolicyText(target) : DefaultPolicyURL(target, 0);
  if (!texts.default_url) {
    SecurityRequest::Complete(request, false);
    return;
  }
  if (socket) MakeSocketLocationFiles(host, request->target_address, master);
  bool default_exists = false;
  bool refused = false;
  PolicyFile* wait = nullptr;
  for (PolicyFile* f = files_; f; f = f->next) {
    if (socket && f->socket && f->address.set && !f->address.SameHost(request->target_address)) {
      continue;
    }
    // This is noted before the Governs test and for files in whatever state, so a default file
    // that failed is not fetched again when the request returns.
    if (NamesURL(f, texts.default_url)) default_exists = true;
    if (!f->Governs(target)) continue;
    const bool ask = f->state == PolicyFile::kValid ||
                     (f->state == PolicyFile::kInvalid && f->no_content_type && IsIdentTarget(target));
    if (ask) {
      // One file that lets the requester in is enough, even if earlier ones refused or others are
      // still loading.
      if (f->Allows(requester, insecure, f->socket ? port : 0)) {
        SecurityRequest::Complete(request, true);
        return;
      }
      refused = true;
    } else if (f->state == PolicyFile::kNew || f->state == PolicyFile::kLoading ||
               f->state == PolicyFile::kSocketLoaded) {
      wait = f;
    }
  }
  // No settled file allowed the request, but one still on its way might. It waits in a single
  // file, and its retry walks the whole list afresh.
  if (wait) {
    wait->AddPendingRequest(request);
    return;
  }
  bool fetch_default;
  if (socket) {
    fetch_default = !default_exists && domain->socket_meta_policy == kMetaAll;
    if (!fetch_default &&
        (!request->target_address.set || (port > 1023 && std::strcmp(requester, host) == 0))) {
      SecurityRequest::Complete(request, false);
      return;
    }
  } else {
    fetch_default = !default_exists && domain->http_meta_policy != kMetaNone;
  }
  // A refusal by a governing file is final. The player's own setting is consulted only when no
  // file was asked.
  if (!fetch_default) {
    if (refused) {
      SecurityRequest::Complete(request, false);
    } else {
      player_->DecideByDomainSetting(request);
    }
    return;
  }
  PolicyFile* file = nullptr;
  const char* p_host = nullptr;
  int32_t p_host_length = 0;
  int32_t p_port = 0;
  if (ParseSocketURL(texts.default_url, &p_host, &p_host_length, &p_port)) {
    IPAddress address = request->target_address;
    address.port = p_port;
    file = PolicyFile::MakeSocket(this, domain, host, address, p_port, false);
  } else {
    SecurityDomain* site = player_->net().security_manager().DomainForHost(texts.default_url);
    file = PolicyFile::MakeHttp(this, site, texts.default_url, false);
    if (file) file->SetAsker(context);
  }
  if (!file) {
    SecurityRequest::Complete(request, false);
    return;
  }
  // The file is still kNew, so nothing is fetched yet. The next pump starts the fetch, and its end
  // brings the request back to Decide.
  file->AddPendingRequest(request);
  Register(file);
}
