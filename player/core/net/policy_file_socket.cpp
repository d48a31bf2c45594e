// Socket policy files: the locations movies name, the host's master file on
// port 843 and the files of named ports, the fetch over a socket of the
// player's host socket list with its time limit, the address the host
// reports, and the end of a fetch.
#include "player/core/net/policy_file_socket.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/host_socket_list.h"
#include "player/core/net/policy_file.h"
#include "player/core/net/policy_file_manager.h"
#include "player/core/net/security_request.h"
#include "player/data/player_event.h"
#include "player/data/security_manager.h"
#include "player/runtime/allocator.h"
#include "player/runtime/random.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

namespace {

constexpr char kPolicyRequest[] = "<policy-file-request/>";  // sent with its NUL
constexpr int32_t kMasterPort = 843;

}  // namespace

// ---- The fetching socket ----

PolicyFileSocket::PolicyFileSocket(CorePlayer* player, PolicyFileManager* manager,
                                   PolicyFile* file)
    : HostSocket(player), manager_(manager), file_(file) {}

// A socket destroyed in mid-fetch still has to end it, or its file would remain kLoading with
// requests waiting. Both pointers are cleared before the manager is told, so nothing reached from
// there finds this dying socket.
PolicyFileSocket::~PolicyFileSocket() {
  if (state() != kClosed) CloseHostSocket(true);
  ReleaseReply();
  if (file_) {
    PolicyFile* file = file_;
    file_ = nullptr;
    file->fetch_socket = nullptr;
    if (file->state == PolicyFile::kLoading) manager_->FinishSocketFetch(file, false, nullptr);
  }
}

void PolicyFileSocket::ReleaseReply() {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (reply_ && heap) heap->Free(reply_);
  reply_ = nullptr;
  capacity_ = length_ = 0;
}

// Used when the file goes away first. With finished_ set, late connect, receive, message and close
// calls return at once, and the manager is not told of an end.
void PolicyFileSocket::Detach() {
  file_ = nullptr;
  finished_ = true;
  ReleaseReply();
  if (state() != kClosed) SetState(kClosed, true);
  closed = 1;
}

// The first call wins. The file and the socket let go of each other before FinishSocketFetch,
// which can decide requests again, and the reply is released after it because the parser reads
// that buffer.
void PolicyFileSocket::End(bool success) {
  if (finished_) return;
  finished_ = true;
  PolicyFile* file = file_;
  file_ = nullptr;
  if (file) {
    file->fetch_socket = nullptr;
    manager_->FinishSocketFetch(file, success, success ? reply_ : nullptr);
  }
  ReleaseReply();
}

void PolicyFileSocket::CloseHostSocket(bool close) {
  HostSocketList* list = HostSockets();
  if (close && list) list->Close(this);
}

void PolicyFileSocket::OnConnect(bool failed) {
  if (finished_) return;
  if (failed) {
    End(false);
    closed = 1;
    return;
  }
  // The size includes the terminating zero: 22 characters and one more byte, 23 sent.
  if (HostSocketList* list = HostSockets()) list->Send(this, kPolicyRequest, sizeof kPolicyRequest);
}

void PolicyFileSocket::OnReceive(int32_t status, const uint8_t* data, uint32_t length) {
  if (finished_ || !file_) return;
  const bool was_failed = failed_;
  if (status != 0) {
    failed_ = true;
  } else if (data && length) {
    if (static_cast<uint64_t>(length_) + length > capacity_) {
      // The test runs only when the chunk does not fit, and it adds the chunk to the buffer's
      // capacity, not to the bytes received. With 20000 bytes of buffer, a chunk of 500 that needs
      // more room gives 20500 and fails the fetch.
      if (static_cast<uint64_t>(length) + capacity_ > PolicyFileManager::kMaxReply) {
        failed_ = true;
        file_->document_problem = 1;
      } else {
        // The extra 1 leaves room for a closing zero, and growth goes in steps of 1000. A first
        // chunk of 1500 needs 1501 and gets 2000 bytes; 600 more need 101 and bring the buffer to
        // 3000.
        const uint32_t need = length_ + length - capacity_ + 1;
        const uint32_t grown = capacity_ + 1000 * (need / 1000 + 1);
        Allocator* heap = player->HeapAllocator();
        auto* bigger = heap ? static_cast<char*>(heap->Alloc(grown)) : nullptr;
        if (!bigger) {
          failed_ = true;
        } else {
          if (length_) std::memcpy(bigger, reply_, length_);
          if (reply_) heap->Free(reply_);
          reply_ = bigger;
          capacity_ = grown;
        }
      }
    }
    if (!failed_) {
      std::memcpy(reply_ + length_, data, length);
      length_ += length;
      // A NUL marks the end of the reply. The bytes are only collected here; OnMessage judges
      // them.
      for (uint32_t i = 0; i < length; ++i) {
        if (data[i] == 0) {
          nul_seen_ = true;
          Post(kEventSocketReceived, false, nullptr, 0);
        }
      }
    }
  }
  if (failed_ && !was_failed) Post(kEventSocketReceived, true, nullptr, 0);
}

// Decides the fetch from what OnReceive collected. A failure ends it at once, while a reply that
// looks like a policy goes through OnClose, which makes the last checks and hands it to the
// manager.
void PolicyFileSocket::OnMessage(char* message) {
  if (message && player) player->ScriptAllocator()->Free(message);
  if (finished_) return;
  if (!failed_ && !parsed_) {
    parsed_ = true;
    // The zero closes the text for the quick check but is not counted in length_, so OnClose can
    // still recognise an empty reply.
    if (length_ < capacity_) reply_[length_] = '\0';
    if (!reply_ || !PolicyFile::LooksLikePolicy(reply_, player->HeapAllocator())) {
      failed_ = true;
      if (file_) file_->document_problem = 2;
    }
  }
  if (failed_) {
    End(false);
  } else {
    OnClose();
  }
  ReleaseReply();
  SetState(kClosed, true);
}

// Also the success path of OnMessage. An empty reply fails, and one that came without a NUL needs
// a free byte for its terminator, since the parser gets no length.
void PolicyFileSocket::OnClose() {
  if (finished_ || !file_) return;
  if (length_ == 0) failed_ = true;
  if (!failed_ && !nul_seen_) {
    // The reply ends at the close: it gets its terminating zero.
    if (length_ < capacity_) {
      reply_[length_++] = '\0';
    } else {
      failed_ = true;
    }
  }
  End(!failed_);
}

void PolicyFileSocket::OnAddress(const SI_SocketAddress* record) {
  if (finished_ || !record || !file_ || record->ipv6) return;
  PolicyFile* file = file_;
  SecurityDomain* domain = file->domain;
  if (!file->socket || file->state != PolicyFile::kLoading || !file->fetch_socket || !domain ||
      file->address.set) {
    return;
  }
  // The file was named by host alone until now. From here on it speaks for this address, which
  // Decide compares with the target's.
  file->address.SetBytes(record->bytes);
  file->address.port = file->port;
  // Waiting requests get the same address but keep their own port: one for port 5000 waiting in
  // the master file gets 5000, not 843.
  for (SecurityRequest* r = file->pending_head; r; r = r->next()) {
    r->target_address = file->address;
    r->target_address.port = r->socket_port;
    r->address_state = 3;
  }
  // A meta-policy belongs to the machine that gave it, so it is forgotten when the host turns out
  // to be at another address.
  if (!domain->address.SameHost(file->address)) {
    domain->address = file->address;
    domain->socket_meta_policy = kMetaUnknown;
    domain->socket_meta_source = kMetaFromNothing;
  }
  // If another file already covers this host, port and address, this one is ignored.
  // FinishSocketFetch then skips parsing and sends the waiting requests back to Decide, which can
  // find the other file.
  for (PolicyFile* f = manager_->first_file(); f; f = f->next) {
    if (f != file && f->socket && f->port == file->port && f->host && file->host &&
        std::strcmp(f->host, file->host) == 0 && f->address.set && f->address.SameHost(file->address)) {
      file->state = PolicyFile::kIgnored;
      break;
    }
  }
}

// ---- The manager's socket side ----

void PolicyFileManager::AddSocketLocation(const char* host, int32_t port) {
  // A host keeps the first location it was named with; a later one for the same host adds nothing,
  // even with another port.
  for (SocketLocation* l = locations_; l; l = l->next) {
    if (StrICmp(l->host, host) == 0) return;
  }
  const size_t length = std::strlen(host);
  auto* location = new (std::nothrow) SocketLocation{nullptr, CopyPolicyText(host), port, locations_};
  // The text needs 12 characters for the scheme, one for the colon, up to five for the port and a
  // zero, 19 beyond the host name.
  char* text = new (std::nothrow) char[length + 24];
  if (!location || !location->host || !text) {
    if (location) delete[] location->host;
    delete location;
    delete[] text;
    return;
  }
  std::snprintf(text, length + 24, "xmlsocket://%s:%d", host, static_cast<int>(port));
  location->location = text;
  locations_ = location;
}

PolicyFile* PolicyFileManager::FindOrMakeSocketMaster(const char* host, const IPAddress& address) {
  if (!host || !player_) return nullptr;
  for (PolicyFile* f = files_; f; f = f->next) {
    // A file without an address fits whatever address is asked for, as its fetch has yet to find
    // one. Ignored files are passed over in favour of the one they duplicate.
    if (f->socket && f->host && std::strcmp(f->host, host) == 0 && f->port == kMasterPort &&
        f->state != PolicyFile::kIgnored && (!f->address.set || f->address.SameHost(address))) {
      return f;
    }
  }
  bool named = false;
  for (const SocketLocation* l = locations_; l && !named; l = l->next) {
    named = std::strcmp(l->host, host) == 0 && l->port == kMasterPort;
  }
  SecurityDomain* domain = player_->net().security_manager().DomainForHost(host);
  PolicyFile* master = PolicyFile::MakeSocket(this, domain, host, address, kMasterPort, named);
  if (master) Register(master);
  return master;
}

void PolicyFileManager::MakeSocketLocationFiles(const char* host, const IPAddress& address,
                                                PolicyFile* master) {
  const bool allowed = master && master->domain && master->domain->socket_meta_policy == kMetaAll;
  for (const SocketLocation* l = locations_; l; l = l->next) {
    if (std::strcmp(l->host, host) != 0) continue;
    bool exists = false;
    for (const PolicyFile* f = files_; f && !exists; f = f->next) {
      exists = f->socket && f->host && std::strcmp(f->host, host) == 0 &&
               f->address.SameHost(address) && f->port == l->port;
    }
    if (exists) continue;
    SecurityDomain* domain = player_->net().security_manager().DomainForHost(host);
    PolicyFile* file = PolicyFile::MakeSocket(this, domain, host, address, l->port, true);
    if (!file) continue;
    // The file is listed all the same, but as invalid: Pump does not fetch it, and the search
    // above finds it next time, so it is not made again.
    if (!allowed) file->state = PolicyFile::kInvalid;
    Register(file);
  }
}

void PolicyFileManager::StartSocketFetch(PolicyFile* file) {
  HostSocketList* list = player_->HostSockets();
  if (!player_->HasXMLSocket() || !list || socket_fetches_ >= kMaxSocketFetches) {
    // Back to kNew, so the next pump tries again. Two fetches may run at once; further files wait
    // their turn this way.
    file->state = PolicyFile::kNew;
    return;
  }
  auto* socket = new (std::nothrow) PolicyFileSocket(player_, this, file);
  if (!socket) return;
  file->fetch_socket = socket;
  ++socket_fetches_;
  if (file->timeout) file->start_time = ClockMillis31();
  char dotted[16];
  const char* host = file->host;
  // A known address is used in place of the name, so the answer comes from the machine the file is
  // recorded for.
  if (file->address.set) {
    file->address.Dotted(dotted);
    host = dotted;
  }
  if (!list->Connect(socket, host, static_cast<uint16_t>(file->port), nullptr, true)) {
    // Not even opened: the fetch failed.
    socket->OnConnect(true);
  }
}

void PolicyFileManager::CheckTimeout(PolicyFile* file) {
  // The clock has 31 bits, and the mask carries the difference over its wrap: from 0x7FFFFF00 to
  // 0x100 it gives 0x200, or 512 ms.
  const uint32_t waited = (ClockMillis31() - file->start_time) & 0x7FFFFFFF;
  if (waited < kSocketTimeoutMs || !file->fetch_socket) return;
  file->timed_out = true;
  // A timeout is passed on as a receive error, so it ends by the same path as a broken connection;
  // timed_out then tells FinishSocketFetch which it was.
  file->fetch_socket->OnReceive(1, nullptr, 0);
}

void PolicyFileManager::DropFailedSocketFiles(const char* host) {
  for (PolicyFile** link = &files_; *link;) {
    PolicyFile* f = *link;
    if (f->socket && f->host && std::strcmp(f->host, host) == 0 && !f->address.set &&
        f->state == PolicyFile::kFailed) {
      *link = f->next;
      f->next_dropped = dropped_;
      dropped_ = f;
    } else {
      link = &f->next;
    }
  }
}

void PolicyFileManager::FinishSocketFetch(PolicyFile* file, bool success, const char* reply) {
  if (Destroying()) return;
  if (socket_fetches_ > 0) --socket_fetches_;
  if (file->state == PolicyFile::kIgnored) {
    RetryRequests(file);
    return;
  }
  SecurityDomain* domain = file->domain;
  if (success) {
    const bool valid = file->Parse(reply, player_->HeapAllocator());
    // Only an unknown meta-policy gets the default, after the document has been read. A value set
    // earlier stands, and "none" turns the master invalid below.
    if (domain && domain->socket_meta_policy == kMetaUnknown) {
      domain->socket_meta_policy = kMetaAll;
      domain->socket_meta_source = kMetaFromDefault;
    }
    if (file->master && domain && domain->socket_meta_policy == kMetaNone) {
      file->state = PolicyFile::kInvalid;
    } else {
      file->state = valid ? PolicyFile::kValid : PolicyFile::kInvalid;
    }
  } else {
    // A timeout counts as failed even if the document had a problem. Otherwise a bad document
    // makes the file invalid, and a connection error leaves it failed, a state
    // DropFailedSocketFiles may clear for a new attempt.
    if (file->timed_out) {
      file->state = PolicyFile::kFailed;
    } else {
      file->state = file->document_problem ? PolicyFile::kInvalid : PolicyFile::kFailed;
    }
    if (domain && domain->socket_meta_policy == kMetaUnknown) {
      domain->socket_meta_policy = kMetaAll;
      domain->socket_meta_source = kMetaFromDefault;
    }
  }
  // A good file stops one step short of valid, and its requests stay parked until Pump promotes
  // it. The other outcomes have nothing to wait for and are retried now.
  if (file->state == PolicyFile::kValid) {
    file->state = PolicyFile::kSocketLoaded;
  } else {
    RetryRequests(file);
  }
}
