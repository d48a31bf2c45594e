// The one ledger of the script time of code without device trust, for the
// whole process: every player (the master, a slave) takes a seat at it, and
// each charge of such code's time, in any player, goes through it to its
// site's account. The account holds the time its site's code ran in the
// frames in which it went past its part or had a run waiting aside, less
// what it left unused of the share in the others while none of its code
// pressed in another player (a leaky bucket: a site that keeps up drains
// it, one whose work never fits keeps filling it, however its code is
// spread over the players). A site is its movies' scheme and host, as for
// the player's other shares, so copies of a movie under other URLs of one
// host, in one player or several, draw on one account.
//
// A seat keeps, for each site whose code ran in its player, what that code
// spent in the player's frame that runs (against its part of that frame's
// share) and its runs set aside there: the frames of the players differ.
//
// Entries come from the process's memory, at most kMostSites accounts;
// one that cannot be made leaves its site on an account of its own that
// every such site shares (stricter, never looser). Entries of sites that
// spent nothing and wait for nothing go at the start of a frame; every
// account goes when the last seat is left.
#ifndef PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_
#define PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_

#include <cstdint>

class SecurityContext;
class ScriptTimeLedger;
class ScriptTimeSeat;
class ScriptTimeSite;

// A site's account, over every seat. The ledger makes and writes it alone;
// a site reads it.
class ScriptTimeAccount {
 private:
  friend class ScriptTimeLedger;
  friend class ScriptTimeSite;
  ScriptTimeAccount(ScriptTimeAccount* next_account, const void* site_domain)
      : next(next_account), sites(nullptr), domain(site_domain), text(nullptr), unended_ms(0), running_ms(0) {}

  ScriptTimeAccount* next;
  // The seats' entries of the site.
  ScriptTimeSite* sites;
  // The domain a site without a text stands for (compared only).
  const void* domain;
  char* text;  // in the account's block; null for a site without a text
  // The account of the frames before (see above), and what the seats'
  // frames that run have spent of it so far.
  uint32_t unended_ms;
  uint32_t running_ms;
};

// A site as one seat sees it. Read by the player; made and written by the
// ledger alone.
class ScriptTimeSite {
 public:
  // The code's time in the seat's frame that runs.
  uint32_t frame_ms() const { return frame_ms_; }
  // Its runs set aside in the seat's player now.
  int32_t waiting() const { return waiting_; }
  // The site's account with what every seat's frame spent so far: what
  // the allowance is measured against.
  uint32_t account_ms() const { return account_->unended_ms + account_->running_ms; }
  // What it has had: its account and this frame's time.
  uint64_t had_ms() const { return uint64_t{account_->unended_ms} + frame_ms_; }

 private:
  friend class ScriptTimeLedger;
  friend class ScriptTimeSeat;
  ScriptTimeSite() = default;

  ScriptTimeSite* next_ = nullptr;     // the seat's
  ScriptTimeSite* sibling_ = nullptr;  // the account's
  ScriptTimeAccount* account_ = nullptr;
  ScriptTimeSeat* seat_ = nullptr;
  uint32_t frame_ms_ = 0;
  int32_t waiting_ = 0;
  // Whether its code went past its part of this frame's share.
  bool over_ = false;
};

// A player's place at the ledger. The player keeps it; the ledger links
// it while it is taken.
class ScriptTimeSeat {
 public:
  ScriptTimeSeat() {}
  ~ScriptTimeSeat() { Leave(); }
  ScriptTimeSeat(const ScriptTimeSeat&) = delete;
  ScriptTimeSeat& operator=(const ScriptTimeSeat&) = delete;

  ScriptTimeLedger* ledger() const { return ledger_; }
  // The ledger it sits at. A seat no ledger was handed to (a player alone,
  // without a host that shares one) sits at one of its own, made here, or
  // without memory at the spare one every such player shares; never null.
  ScriptTimeLedger* Ledger();
  // Leaves the ledger; one of its own goes with it.
  void Leave();
  // The sites with runs set aside in this player now.
  int waiting_sites() const { return waiting_sites_; }

 private:
  friend class ScriptTimeLedger;
  ScriptTimeLedger* ledger_ = nullptr;
  bool own_ = false;
  ScriptTimeSeat* next_ = nullptr;
  ScriptTimeSite* sites_ = nullptr;
  // The site whose run stays suspended on the player's stack, if any.
  const ScriptTimeSite* held_ = nullptr;
  int32_t waiting_sites_ = 0;
  // The entry of the sites whose own entry could not be made.
  ScriptTimeSite spare_;
};

// Made in two places only, its friends: the process's one, which the host
// makes for the port (CreateScriptTimeLedger) to hand to every player, and
// a seat's own while none was handed to it.
class ScriptTimeLedger {
 public:
  static constexpr int kMostSites = 64;

  ScriptTimeLedger(const ScriptTimeLedger&) = delete;
  ScriptTimeLedger& operator=(const ScriptTimeLedger&) = delete;

  // A player takes the seat (it leaves the ledger it sat at), and leaves
  // it; once no seat is taken every account is forgotten.
  void Join(ScriptTimeSeat* seat);
  static void Leave(ScriptTimeSeat* seat);

  // The seat's entry of the context's site, made when missing; never null.
  ScriptTimeSite* SiteOf(ScriptTimeSeat* seat, SecurityContext* context);
  // The one door of a charge: the site's code ran ms more in the seat's
  // frame.
  void Charge(ScriptTimeSite* site, uint32_t ms) {
    site->frame_ms_ += ms;
    site->account_->running_ms += ms;
  }
  void MarkOver(ScriptTimeSite* site) { site->over_ = true; }
  // A frame of the seat's player starts: the last frame's time goes to the
  // account of a site that went past its part or waits there (held: the
  // one whose run stays suspended on the stack, if any), and what a site
  // that pressed in no player left unused of share drains its account; the
  // frame's times go back to nothing, and idle entries go.
  void StartFrame(ScriptTimeSeat* seat, const ScriptTimeSite* held, uint32_t share);
  static void AddWaiting(ScriptTimeSite* site) {
    if (site->waiting_++ == 0) ++site->seat_->waiting_sites_;
  }
  static void RemoveWaiting(ScriptTimeSite* site) {
    if (site->waiting_ > 0 && --site->waiting_ == 0) --site->seat_->waiting_sites_;
  }

  // The accounts (for tests and statistics).
  int seats() const { return seats_; }
  int sites() const { return count_; }

 private:
  friend class ScriptTimeSeat;
  friend ScriptTimeLedger* CreateScriptTimeLedger();
  friend void DestroyScriptTimeLedger(ScriptTimeLedger* ledger);

  // From the process's memory; null without it. Destroy only once every
  // seat is left.
  static ScriptTimeLedger* Create();
  static void Destroy(ScriptTimeLedger* ledger);
  // The ledger of players that had no memory for one of their own: they
  // share it, which is only stricter.
  static ScriptTimeLedger* Spare();
  ScriptTimeLedger();
  ~ScriptTimeLedger();

  static bool AccountIs(const ScriptTimeAccount* account, const char* text, const void* domain);
  static void Drain(ScriptTimeAccount* account, uint32_t unused);
  ScriptTimeAccount* AccountOf(const char* text, const void* domain);
  void Bind(ScriptTimeSite* site, ScriptTimeSeat* seat, ScriptTimeAccount* account);
  void Unbind(ScriptTimeSite* site);
  static bool PressesElsewhere(const ScriptTimeAccount* account, const ScriptTimeSite* site);
  void DropIdleAccounts(uint32_t share);
  void Clear();

  ScriptTimeAccount* head_ = nullptr;
  int count_ = 0;
  ScriptTimeSeat* seats_head_ = nullptr;
  int seats_ = 0;
  // The account of sites whose entry could not be made.
  ScriptTimeAccount spare_{nullptr, nullptr};
};

#endif  // PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_
