// One allocation made to fail for a test: while an AllocationFailure lives,
// the n-th allocation request of this thread (1 = the next) fails as if
// memory had run out. The engine's pools and heaps and the allocation
// operators with the port's malloc family all count, so a decision can be
// run with each of its allocations failing in turn:
//
//   for (int64_t n = 1;; ++n) {
//     AllocationFailure failing(n);
//     ... run the decision ...
//     const bool failed = failing.End();
//     ... check the outcome ...
//     if (!failed) break;  // the run that needed fewer than n allocations
//   }
#ifndef TESTS_SUPPORT_ALLOC_FAILURE_H_
#define TESTS_SUPPORT_ALLOC_FAILURE_H_

#include <cstdint>

#include "player/runtime/alloc_fault.h"

class AllocationFailure {
 public:
  explicit AllocationFailure(int64_t n) { AllocFault::Arm(n, false, true); }
  ~AllocationFailure() { End(); }
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // Stops failing; whether the chosen request failed.
  bool End() {
    if (armed_) {
      failed_ = AllocFault::failures() > 0;
      AllocFault::Disarm();
      armed_ = false;
    }
    return failed_;
  }

 private:
  bool armed_ = true;
  bool failed_ = false;
};

// Runs out of steps: a sweep that never reaches a run without a failure
// stops here.
constexpr int64_t kMaxAllocationFailures = 2000;

#endif  // TESTS_SUPPORT_ALLOC_FAILURE_H_
