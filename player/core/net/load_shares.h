// The load slots of one URL servicing, shared out by domain. The player
// holds fewer than kMaxActiveLoads open loads at once; each domain other
// than level 0's may hold its share of them, and all such domains together
// may hold the slots less a quarter, so that a movie of another site that
// opens loads to a server that never answers cannot keep the master's
// loads from starting. A share is at most half the slots, so one such
// domain leaves a quarter to the others whatever the setting says. A load
// is charged to the domain of the code that asked for it (a policy file to
// the domain of the load that needed it); loads nobody asked for are the
// player's own, as are level 0's.
//
// The counts are made afresh for each servicing from the open loads (kept
// on the domains, see SecurityDomain::loads_counted), so nothing has to
// follow every way a load ends.
#ifndef PLAYER_CORE_NET_LOAD_SHARES_H_
#define PLAYER_CORE_NET_LOAD_SHARES_H_

#include <cstdint>

class StreamThreadList;
struct SecurityDomain;
struct URLRequest;

class LoadShares {
 public:
  // The smallest share a setting may give.
  static constexpr int32_t kMinShare = 1;
  // The slots of a cap that other domains together leave to level 0's
  // (at least one), and the largest share of one domain (it leaves as many
  // to the other domains).
  static constexpr int32_t LevelZeroReserve(int32_t cap) { return cap / 4 > 1 ? cap / 4 : 1; }
  static constexpr int32_t MostShare(int32_t cap) {
    return cap - 2 * LevelZeroReserve(cap) > kMinShare ? cap - 2 * LevelZeroReserve(cap) : kMinShare;
  }

  // Counts the open loads of the list, for the player whose level 0 is of
  // the own domain (null: none), under the cap, with each other domain's
  // share (brought within 1 .. MostShare(cap)). The queued requests from
  // first on have their domains' counts cleared first.
  LoadShares(const StreamThreadList* streams, const URLRequest* first, SecurityDomain* own,
             int32_t cap, int32_t share);
  LoadShares(const LoadShares&) = delete;
  LoadShares& operator=(const LoadShares&) = delete;

  // No load at all may start.
  bool Full() const { return total_ >= cap_; }
  // Whether a load charged to the domain may start now.
  bool HasRoom(const SecurityDomain* domain) const;
  // A load charged to the domain started.
  void Take(SecurityDomain* domain);

  int32_t total() const { return total_; }
  int32_t others() const { return others_; }
  int32_t share() const { return share_; }
  // What all other domains together may hold.
  int32_t others_cap() const { return cap_ - LevelZeroReserve(cap_); }

 private:
  bool IsOwn(const SecurityDomain* domain) const { return !domain || domain == own_; }

  SecurityDomain* own_;
  int32_t cap_;
  int32_t share_;
  int32_t total_ = 0;
  // Open loads of domains other than the own one.
  int32_t others_ = 0;
};

#endif  // PLAYER_CORE_NET_LOAD_SHARES_H_
