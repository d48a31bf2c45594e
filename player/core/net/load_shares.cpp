#include "player/core/net/load_shares.h"

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/script/security_context.h"

namespace {

// An open load of the list (sockets and closed loads hold no slot).
const LoadRequest* OpenLoad(const StreamThread* thread) {
  if (thread->closed) return nullptr;
  return const_cast<StreamThread*>(thread)->AsLoadRequest();
}

}  // namespace

LoadShares::LoadShares(const StreamThreadList* streams, const URLRequest* first,
                       SecurityDomain* own, int32_t cap, int32_t share)
    : own_(own), cap_(cap) {
  // Other domains together keep one share free for level 0's; a share
  // larger than that would let one of them take it.
  const int32_t most = cap > kMinShare ? cap - 1 : kMinShare;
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
  return domain->loads_counted < share_ && others_ < cap_ - share_;
}

void LoadShares::Take(SecurityDomain* domain) {
  ++total_;
  if (IsOwn(domain)) return;
  ++domain->loads_counted;
  ++others_;
}
