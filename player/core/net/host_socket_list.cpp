/*
 * Ties the ids a host gives its sockets to the engine's socket objects, in a linked list with the
 * newest entry first. Connect checks the requesting site's share, opens the socket at the host and
 * lists it; sends and closes then go out by id. The host's data, status and address reports come
 * back by id and are passed to the listed socket, while an unknown id is answered with 0. Each
 * entry owns a reference to its share, if it has one, until Remove drops it, and Init must supply
 * the player before anything can connect.
 */
#include "player/core/net/host_socket_list.h"

#include "player/core/core_player.h"
#include "player/core/net/share_ledger.h"
#include "player/core/player_host.h"
#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

namespace {

constexpr int32_t kStatusConnected = 0;
constexpr int32_t kStatusClosed = 1;
constexpr int32_t kStatusFailed = 2;

// The host's socket functions; without a host, the answers of one that has
// none of them.
int32_t OpenSocket(CorePlayer* player, SI_SocketOpenRecord* record, const void* context) {
  PlayerHost* host = InstalledPlayerHost();
  return host ? host->OpenSocket(player, record, context) : 0;
}

int16_t SendSocket(CorePlayer* player, int32_t socket, const SI_SocketData* record) {
  PlayerHost* host = InstalledPlayerHost();
  // A negative answer makes HostSocket::Flush stop with its bytes still in the ring.
  return host ? host->SendSocket(player, socket, record) : -1;
}

int32_t CloseSocket(CorePlayer* player, int32_t socket) {
  PlayerHost* host = InstalledPlayerHost();
  return host ? host->CloseSocket(player, socket) : -1;
}

}  // namespace

// Clears before the player changes, since Remove frees entries to the heap of the player they came
// from.
void HostSocketList::Init(CorePlayer* player) {
  Clear();
  player_ = player;
}

void HostSocketList::Clear() {
  while (head_) Remove(head_);
}

HostSocketList::Entry* HostSocketList::Find(uint32_t id) const {
  for (Entry* e = head_; e; e = e->next) {
    if (e->id == id) return e;
  }
  return nullptr;
}

// Walks the links rather than the entries, so the head needs no case of its own. The entry is
// freed here, the socket is not; callers copy what they still need first.
void HostSocketList::Remove(Entry* entry) {
  for (Entry** link = &head_; *link; link = &(*link)->next) {
    if (*link != entry) continue;
    *link = entry->next;
    --count_;
    SecurityDomain::Release(entry->share);
    Allocator* heap = player_ ? player_->HeapAllocator() : nullptr;
    if (heap) heap->Free(entry);
    return;
  }
}

// Counts the listed sockets afresh on each call, so no tally per site has to be kept in step with
// the list.
bool HostSocketList::HasRoom(SecurityDomain* share, const char* host, uint16_t port) const {
  SecurityContext* level_zero = player_->TimelineSecurityContext(player_->movies().level_zero());
  const SecurityDomain* own = level_zero ? level_zero->GetDomainForm(true) : nullptr;
  auto is_own = [own](const SecurityDomain* d) { return IsPlayersOwnShare(own, d); };
  auto site_of = [&](const SecurityDomain* d, ShareSiteScratch* scratch) {
    // Shares that count as the player's own are all replaced by one, so they add up under a single
    // site.
    return ShareSiteOf(is_own(d) ? own : d, scratch);
  };
  HeapLedgerMemory memory{player_->HeapAllocator()};
  ShareLedger ledger(&memory, SiteBounds{kSiteShare, kSiteShare, kMaxSockets - kSiteShare, kMaxSockets});
  for (const Entry* e = head_; e; e = e->next) {
    ShareSiteScratch scratch;
    ledger.Add(site_of(e->share, &scratch), is_own(e->share), 1);
  }
  ShareSiteScratch scratch;
  const SiteVerdict verdict = ledger.Judge(site_of(share, &scratch), is_own(share), 1);
  if (verdict == SiteVerdict::kSiteFull && !is_own(share)) {
    PortLog(kLogWarning,
            "Security sandbox: the code of %s holds its %d sockets: the connection to %s:%d is refused\n",
            share->url ? share->url : "?", static_cast<int>(kSiteShare), host ? host : "", static_cast<int>(port));
  } else if (verdict == SiteVerdict::kOthersFull) {
    PortLog(kLogWarning,
            "Security sandbox: other sites hold %d sockets: the connection of %s to %s:%d is refused\n",
            static_cast<int>(ledger.others()), share->url ? share->url : "?", host ? host : "", static_cast<int>(port));
  }
  return verdict == SiteVerdict::kRoom;
}

int32_t HostSocketList::Connect(HostSocket* socket, const char* host, uint16_t port,
                                const void* context, bool policy, SecurityDomain* share) {
  if (!socket || !player_ || !player_->HasXMLSocket() || !HasRoom(share, host, port)) return 0;
  // The entry is had before the host opens anything, so that a host socket
  // never stays open without one.
  Allocator* heap = player_->HeapAllocator();
  Entry* entry = heap ? static_cast<Entry*>(heap->Alloc(sizeof(Entry))) : nullptr;
  if (!entry) return 0;
  SI_SocketOpenRecord record = {0, 0, host, port, static_cast<uint16_t>(policy ? 1 : 0)};
  const int32_t opened = OpenSocket(player_, &record, context);
  // Only the low 16 bits tell success: 0x10000 counts as a failure, 1 as opened.
  if ((opened & 0xFFFF) == 0) {
    heap->Free(entry);
    return 0;
  }
  socket->host_id = record.socket_id;
  if (share) share->AddRef();
  *entry = Entry{record.socket_id, socket, head_, share};
  head_ = entry;
  ++count_;
  // The entry is listed by now, so the id can be found. A result of 1 means the attempt began; its
  // outcome arrives through NotifyStatus.
  socket->SetState(HostSocket::kConnecting, false);
  return 1;
}

// Returns how many bytes the host took. If it takes 20000 of a run of 32767, Flush drops those
// 20000 from the ring and waits for kStatusMaySend.
int16_t HostSocketList::Send(HostSocket* socket, const void* data, uint32_t count) {
  if (!socket || !player_) return 0;
  SI_SocketData record = {data, count, count};
  return static_cast<int16_t>(
      SendSocket(player_, static_cast<int32_t>(socket->host_id), &record));
}

int32_t HostSocketList::Close(HostSocket* socket) {
  Entry* entry = socket ? Find(socket->host_id) : nullptr;
  if (!entry) return 0;
  // Copied because Remove frees the entry. With the entry gone first, a report made during
  // CloseSocket finds nothing, and a second Close returns 0.
  const uint32_t id = entry->id;
  Remove(entry);
  return CloseSocket(player_, static_cast<int32_t>(id));
}

int16_t HostSocketList::DeliverData(uint32_t id, const SI_SocketData* record) {
  if (!record || !record->data) return 0;
  Entry* entry = Find(id);
  if (!entry || !entry->socket) return 0;
  entry->socket->OnReceive(0, static_cast<const uint8_t*>(record->data), record->count_again);
  return 1;
}

int32_t HostSocketList::NotifyStatus(uint32_t id, int32_t status) {
  Entry* entry = Find(id);
  if (!entry || !entry->socket) return 0;
  // Kept apart from the entry, which the closing cases free before they use the socket.
  HostSocket* socket = entry->socket;
  switch (status) {
    case kStatusConnected:
      socket->SetState(HostSocket::kConnected, false);
      break;
    case HostSocket::kStatusMaySend:
      // The host can take more of what waits.
      socket->Flush();
      break;
    case kStatusClosed:
    case kStatusFailed:
      // Gone from the list before the socket hears of it: its handlers may
      // connect again.
      Remove(entry);
      socket->SetState(HostSocket::kClosed, false);
      break;
    default:
      // The entry stays listed here, so a later Close still finds it and closes the host's socket.
      socket->SetState(HostSocket::kClosed, false);
      break;
  }
  return 1;
}

int16_t HostSocketList::DeliverAddress(uint32_t id, const void* record) {
  Entry* entry = Find(id);
  if (!entry) return 0;
  if (entry->socket && entry->socket->HasAddressReceiver()) {
    entry->socket->OnAddress(static_cast<const SI_SocketAddress*>(record));
  }
  // A known id gives 1 even when its socket takes no addresses.
  return 1;
}
