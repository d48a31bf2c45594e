#include "player/core/net/load_shares.h"

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/core/net/load_queue.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

namespace {

// An open load of the list (sockets and closed loads hold no slot).
const LoadRequest* OpenLoad(const StreamThread* thread) {
  if (thread->closed) return nullptr;
  return const_cast<StreamThread*>(thread)->AsLoadRequest();
}

// The port's range for the setting is what the player's slots allow.
static_assert(LoadShares::MostShare(LoadQueue::kMaxActiveLoads) == kMostMaxLoadsPerDomain,
              "MaxLoadsPerDomain's range follows the load slots");

}  // namespace

LoadShares::LoadShares(const StreamThreadList* streams, const URLRequest* first,
                       SecurityDomain* own, int32_t cap, int32_t share)
    : own_(own), cap_(cap) {
  // However large the setting, level 0's keeps its reserve and the other
  // domains the same again.
  const int32_t most = MostShare(cap);
  share_ = share < kMinShare ? kMinShare : share > most ? most : share;
  // The counts of an earlier servicing are cleared for every domain this
  // one asks about, then counted again.
  for (const URLRequest* r = first; r; r = r->next) {
    if (r->load_share) r->load_share->loads_counted = 0;
  }
  const StreamThread* head = streams ? streams->head() : nullptr;
  for (const StreamThread* t = head; t; t = t->next) {
    const LoadRequest* load = OpenLoad(t);
    if (load && load->load_share) load->load_share->loads_counted = 0;
  }
  for (const StreamThread* t = head; t; t = t->next) {
    const LoadRequest* load = OpenLoad(t);
    if (!load) continue;
    ++total_;
    if (IsOwn(load->load_share)) continue;
    ++load->load_share->loads_counted;
    ++others_;
  }
}

bool LoadShares::HasRoom(const SecurityDomain* domain) const {
  if (Full()) return false;
  if (IsOwn(domain)) return true;
  return domain->loads_counted < share_ && others_ < others_cap();
}

void LoadShares::Take(SecurityDomain* domain) {
  ++total_;
  if (IsOwn(domain)) return;
  ++domain->loads_counted;
  ++others_;
}
