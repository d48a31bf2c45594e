// What the code of each site without device trust has spent of the script
// time: its time in the frame that runs (against its part of the frame's
// share) and its time since it last ended a frame with nothing waiting
// aside (against the allowance). A site is its movies' scheme and host, as
// for the player's other shares, so copies of a movie under other URLs of
// one host draw on one account.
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
  // The code's time since the last frame that began with none of its runs
  // waiting aside.
  uint32_t unended_ms;
  // Its runs set aside now.
  int32_t waiting;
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
  // A frame starts: the frame's times go back to nothing, a site none of
  // whose runs waits aside (held is the one whose run stays suspended on
  // the stack, if any) ends its unended time, and idle entries go.
  void StartFrame(const ScriptTimeSite* held);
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
  ScriptTimeSite shared_{nullptr, nullptr, 0, 0, 0, nullptr};
  int32_t waiting_sites_ = 0;
};

#endif  // PLAYER_SCRIPT_SCRIPT_TIME_LEDGER_H_
