// What the code of each site without device trust has spent of the script
// time: its time in the frame that runs (against its part of the frame's
// share), and its account against the allowance: the time its code ran in
// the frames in which it went past its part or had a run waiting aside,
// less what it left unused of the share in the others (a leaky bucket: a
// site that keeps up drains it, one whose work never fits keeps filling
// it). A site is its movies' scheme and host, as for the player's other
// shares, so copies of a movie under other URLs of one host draw on one
// account.
//
// Entries come from the heap; one that cannot be made leaves its site on
// an account of its own that every such site shares (stricter, never
// looser). Entries of sites that spent nothing and wait for nothing go at
// the start of a frame.
#ifndef PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_
#define PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_

#include <cstdint>

class Allocator;
class SecurityContext;

struct ScriptTimeSite {
  ScriptTimeSite* next;
  // The domain a site without a text stands for (compared only).
  const void* domain;
  // The code's time in the frame that runs.
  uint32_t frame_ms;
  // The account of the frames before (see above).
  uint32_t unended_ms;
  // Its runs set aside now.
  int32_t waiting;
  // Whether its code went past its part of this frame's share.
  bool over;
  char* text;  // in the entry's block; null for a site without a text
};

class ScriptTimeLedger {
 public:
  ScriptTimeLedger() {}
  ~ScriptTimeLedger() { Clear(); }
  ScriptTimeLedger(const ScriptTimeLedger&) = delete;
  ScriptTimeLedger& operator=(const ScriptTimeLedger&) = delete;

  void set_heap(Allocator* heap) { heap_ = heap; }
  Allocator* heap() const { return heap_; }
  // The account of the context's site, made when missing; never null.
  ScriptTimeSite* SiteOf(SecurityContext* context);
  // A frame starts: the last frame's time goes to the account of a site
  // that went past its part or waits (held: the one whose run stays
  // suspended on the stack, if any), and what the others left unused of
  // share drains theirs; the frame's times go back to nothing, and idle
  // entries go.
  void StartFrame(const ScriptTimeSite* held, uint32_t share);
  // The sites with runs set aside now.
  int waiting_sites() const { return waiting_sites_; }
  void AddWaiting(ScriptTimeSite* site) {
    if (site->waiting++ == 0) ++waiting_sites_;
  }
  void RemoveWaiting(ScriptTimeSite* site) {
    if (site->waiting > 0 && --site->waiting == 0) --waiting_sites_;
  }
  // Forgets every account (the player is reset or goes).
  void Clear();

 private:
  ScriptTimeSite* Find(const char* text, const void* domain);

  Allocator* heap_ = nullptr;
  ScriptTimeSite* head_ = nullptr;
  // The account of sites whose entry could not be made.
  ScriptTimeSite shared_{nullptr, nullptr, 0, 0, 0, false, nullptr};
  int32_t waiting_sites_ = 0;
};

#endif  // PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_
