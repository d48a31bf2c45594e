/*
 * Tallies the open loads by site as the object is built, then answers from that ledger whether one
 * more may start. HasRoom only judges and books nothing, so a load that does start must be
 * reported with Take, or the next HasRoom counts one too few.
 */
#include "player/core/net/load_shares.h"

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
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

LoadShares::LoadShares(Allocator* heap, const StreamThreadList* streams, const SecurityDomain* own, int32_t cap,
                       int32_t share)
    : own_(own), cap_(cap), memory_{heap}, ledger_(&memory_) {
  // However large the setting, level 0's keeps its reserve and the other
  // sites the same again.
  const int32_t most = MostShare(cap);
  // With a cap of 8 the reserve is 2 and the most is 8 - 2 * 2 = 4, so a setting of 10 becomes 4
  // and a setting of 0 becomes 1.
  share_ = share < kMinShare ? kMinShare : share > most ? most : share;
  // A negative cap would turn into a huge unsigned bound, so it counts as no slots.
  const uint64_t slots = cap > 0 ? static_cast<uint64_t>(cap) : 0;
  ledger_.set_bounds(SiteBounds{static_cast<uint64_t>(share_), slots, static_cast<uint64_t>(others_cap()), slots});
  const StreamThread* head = streams ? streams->head() : nullptr;
  for (const StreamThread* t = head; t; t = t->next) {
    const LoadRequest* load = OpenLoad(t);
    if (!load) continue;
    ShareSiteScratch scratch;
    ledger_.Add(SiteOf(load->load_share, &scratch), IsOwn(load->load_share), 1);
  }
}

bool LoadShares::IsOwn(const SecurityDomain* domain) const { return IsPlayersOwnShare(own_, domain); }

const char* LoadShares::SiteOf(const SecurityDomain* domain, ShareSiteScratch* scratch) const {
  // Each domain that IsOwn accepts is swapped for own_ itself, so these loads add up under one
  // ledger entry however their domains differ.
  return ShareSiteOf(IsOwn(domain) ? own_ : domain, scratch);
}

bool LoadShares::HasRoom(const SecurityDomain* domain) const {
  ShareSiteScratch scratch;
  return ledger_.Judge(SiteOf(domain, &scratch), IsOwn(domain), 1) == SiteVerdict::kRoom;
}

void LoadShares::Take(const SecurityDomain* domain) {
  ShareSiteScratch scratch;
  ledger_.Add(SiteOf(domain, &scratch), IsOwn(domain), 1);
}

int32_t LoadShares::held(const SecurityDomain* domain) const {
  ShareSiteScratch scratch;
  return static_cast<int32_t>(ledger_.SiteUsed(SiteOf(domain, &scratch)));
}
