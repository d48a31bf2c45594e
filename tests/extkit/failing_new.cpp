/*
 * Replaces the program's global allocation operators with malloc and free, and lets a test make
 * one nothrow allocation fail. FailNthAllocation sets a countdown shared by both nothrow forms,
 * and its destructor clears it, so a failure not yet reached cannot hit later code.
 */
#include "tests/extkit/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

int g_countdown = 0;  // 0: never fail
bool g_failed = false;

// malloc(0) may return null, which would pass for a failure.
void* Allocate(size_t size) { return malloc(size ? size : 1); }

void* AllocateOrFail(size_t size) {
  // With n = 2 the first call brings the countdown to 1 and succeeds, the second to 0 and fails;
  // from then on 0 lets calls through.
  if (g_countdown > 0 && --g_countdown == 0) {
    g_failed = true;
    return nullptr;
  }
  return Allocate(size);
}

void* AllocateOrAbort(size_t size) {
  void* p = Allocate(size);
  if (!p) abort();  // no exceptions in this build
  return p;
}

}  // namespace

FailNthAllocation::FailNthAllocation(int n) {
  g_countdown = n;
  g_failed = false;
}

FailNthAllocation::~FailNthAllocation() { g_countdown = 0; }

bool FailNthAllocation::Failed() const { return g_failed; }

// Every form is replaced, so that what these allocate is freed by these.
void* operator new(size_t size) { return AllocateOrAbort(size); }
void* operator new[](size_t size) { return AllocateOrAbort(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrFail(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateOrFail(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
