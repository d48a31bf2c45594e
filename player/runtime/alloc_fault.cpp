/*
 * Decides whether an allocation request must fail. Pool requests come in through the gate byte,
 * operator requests through the atomic flag and a thread check, and both advance one shared
 * counter. Arm clears that counter and the noted handler, so a handler has to be set after arming
 * to be reported to.
 */
#include "player/runtime/alloc_fault.h"

uint8_t AllocFault::gate_ = 0;
std::atomic<bool> AllocFault::operators_armed_{false};
pthread_t AllocFault::arming_thread_;
bool AllocFault::sticky_ = false;
int64_t AllocFault::fail_at_ = 0;
int64_t AllocFault::requests_ = 0;
int64_t AllocFault::failures_ = 0;
void (*AllocFault::handler_)(void*) = nullptr;
void* AllocFault::handler_context_ = nullptr;

void AllocFault::NoteFailureHandler(void (*handler)(void*), void* context) {
  if (!(gate_ & kArmed)) return;
  handler_ = handler;
  handler_context_ = context;
}

void AllocFault::ReportExhausted() {
  if (handler_) handler_(handler_context_);
}

void AllocFault::Arm(int64_t fail_at, bool sticky, bool operators) {
  fail_at_ = fail_at;
  sticky_ = sticky;
  requests_ = 0;
  failures_ = 0;
  handler_ = nullptr;
  handler_context_ = nullptr;
  gate_ = static_cast<uint8_t>(gate_ | kArmed);
  arming_thread_ = pthread_self();
  // Stored last, with release: a thread that reads true with acquire also sees the thread id it is
  // compared with.
  operators_armed_.store(operators, std::memory_order_release);
}

void AllocFault::Disarm() {
  operators_armed_.store(false, std::memory_order_relaxed);
  // The refusing bit and both counts outlive disarming.
  gate_ = static_cast<uint8_t>(gate_ & ~kArmed);
  handler_ = nullptr;
  handler_context_ = nullptr;
}

void AllocFault::SetRefusing(bool on) {
  gate_ = static_cast<uint8_t>(on ? gate_ | kRefusing : gate_ & ~kRefusing);
}

// Out of line: the requests' one load and branch stay all they pay.
__attribute__((noinline)) bool AllocFault::GatedHit() {
  // An armed sweep counts the request either way.
  const bool injected = (gate_ & kArmed) && Count();
  return injected || (gate_ & kRefusing);
}

bool AllocFault::Count() {
  ++requests_;
  // With fail_at_ 3, request 3 fails; sticky also fails 4, 5 and so on.
  const bool fail = fail_at_ > 0 && (requests_ == fail_at_ || (sticky_ && requests_ > fail_at_));
  if (fail) ++failures_;
  return fail;
}

bool AllocFault::CountOperator() {
  return pthread_equal(pthread_self(), arming_thread_) && Count();
}
