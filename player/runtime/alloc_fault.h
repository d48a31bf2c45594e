// Allocation requests of the engine's memory layers (pool, record pools,
// block heap) that fail on purpose:
// - injection for the tests' sweeps: while armed, every request is
//   counted, and the chosen one fails as if memory had run out (with every
//   later one too when sticky). Armed with operators, the allocation
//   operators and the port's malloc family count too, on the arming thread
//   only: a test's server thread allocates unhindered. Only a test arms it.
// - a stopped script's refusal: while a script that was stopped unwinds,
//   every request fails at once, asking the host nothing and reporting
//   nothing, so that a native it ran ends at its next allocation (the
//   script machine raises and lowers it).
// With neither it costs one load and branch per request. The engine runs
// on one thread.
#ifndef PLAYER_RUNTIME_ALLOC_FAULT_H_
#define PLAYER_RUNTIME_ALLOC_FAULT_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

struct AllocFault {
  // Counting starts at 0 and the fail_at-th request (1-based) fails; 0
  // counts without failing.
  static void Arm(int64_t fail_at, bool sticky, bool operators = false);
  static void Disarm();
  static int64_t requests() { return requests_; }
  static int64_t failures() { return failures_; }

  // True when this request must fail.
  static bool Hit() { return gate_ != 0 && GatedHit(); }
  // The same for operator new and the port's malloc family.
  static bool HitOperator() {
    return operators_armed_.load(std::memory_order_acquire) && CountOperator();
  }

  // A record pool fails as it would when its heap found no memory: through
  // the failure handler of the engine pool (noted whenever a pool's handler
  // is set while armed).
  static void NoteFailureHandler(void (*handler)(void*), void* context);
  static void ReportExhausted();

  // The stopped script's refusal, and whether it stands: a failure under it
  // is not reported.
  static void SetRefusing(bool on);
  static bool refusing() { return (gate_ & kRefusing) != 0; }

 private:
  static constexpr uint8_t kArmed = 1;
  static constexpr uint8_t kRefusing = 2;

  static bool GatedHit();
  static bool Count();
  static bool CountOperator();

  static uint8_t gate_;
  static std::atomic<bool> operators_armed_;
  static pthread_t arming_thread_;
  static bool sticky_;
  static int64_t fail_at_;
  static int64_t requests_;
  static int64_t failures_;
  static void (*handler_)(void*);
  static void* handler_context_;
};

#endif  // PLAYER_RUNTIME_ALLOC_FAULT_H_
