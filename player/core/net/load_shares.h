// The load slots of one URL servicing, shared out by site. The player
// holds fewer than kMaxActiveLoads open loads at once; each site other
// than level 0's may hold its share of them, and all such sites together
// may hold the slots less a quarter, so that a movie of another site that
// opens loads to a server that never answers cannot keep the master's
// loads from starting. A share is at most half the slots, so one such
// site leaves a quarter to the others whatever the setting says. A load
// is charged to the site of the code that asked for it (a policy file to
// the site of the load that needed it; ShareSiteOf), and a URL's user part
// makes no new site; loads nobody asked for are the player's own, as are
// those of level 0's site.
//
// The counts are made afresh for each servicing from the open loads, in a
// SiteLedger of the servicing's own, so nothing has to follow every way a
// load ends.
#ifndef PLAYER_CORE_NET_LOAD_SHARES_H_
#define PLAYER_CORE_NET_LOAD_SHARES_H_

#include <cstdint>

#include "player/core/net/share_ledger.h"

class StreamThreadList;
struct SecurityDomain;

class LoadShares {
 public:
  // The smallest share a setting may give.
  static constexpr int32_t kMinShare = 1;
  // The slots of a cap that other sites together leave to level 0's (at
  // least one), and the largest share of one site (it leaves as many to
  // the other sites).
  static constexpr int32_t LevelZeroReserve(int32_t cap) { return cap / 4 > 1 ? cap / 4 : 1; }
  static constexpr int32_t MostShare(int32_t cap) {
    return cap - 2 * LevelZeroReserve(cap) > kMinShare ? cap - 2 * LevelZeroReserve(cap) : kMinShare;
  }

  // Counts the open loads of the list, for the player whose level 0 is of
  // the own domain (null: none), under the cap, with each other site's
  // share (brought within 1 .. MostShare(cap)); the ledger's entries come
  // from heap.
  LoadShares(Allocator* heap, const StreamThreadList* streams, const SecurityDomain* own, int32_t cap,
             int32_t share);
  LoadShares(const LoadShares&) = delete;
  LoadShares& operator=(const LoadShares&) = delete;

  // No load at all may start.
  bool Full() const { return total() >= cap_; }
  // Whether a load charged to the domain may start now.
  bool HasRoom(const SecurityDomain* domain) const;
  // A load charged to the domain started.
  void Take(const SecurityDomain* domain);

  int32_t total() const { return static_cast<int32_t>(ledger_.all()); }
  int32_t others() const { return static_cast<int32_t>(ledger_.others()); }
  int32_t share() const { return share_; }
  // What all other sites together may hold.
  int32_t others_cap() const { return cap_ - LevelZeroReserve(cap_); }
  // What the domain's site holds.
  int32_t held(const SecurityDomain* domain) const;

 private:
  bool IsOwn(const SecurityDomain* domain) const;
  // The site the domain's loads count for (the own one's for the own).
  const char* SiteOf(const SecurityDomain* domain, ShareSiteScratch* scratch) const;

  const SecurityDomain* own_;
  int32_t cap_;
  int32_t share_;
  HeapLedgerMemory memory_;
  ShareLedger ledger_;
};

#endif  // PLAYER_CORE_NET_LOAD_SHARES_H_
