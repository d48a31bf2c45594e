// An Allocator for tests: malloc blocks with the owner word in front, a count
// of live blocks (so a test can see that everything came back) and failure on
// demand (the next call, or every call after a number of successes).
#ifndef TESTS_SUPPORT_TEST_ALLOCATOR_H_
#define TESTS_SUPPORT_TEST_ALLOCATOR_H_

#include <cstdlib>
#include <cstring>

#include "player/runtime/allocator.h"

class TestAllocator : public Allocator {
 public:
  ~TestAllocator() override {}

  void* Alloc(size_t n) override {
    ++allocs;
    if (fail_next) {
      fail_next = false;
      return nullptr;
    }
    if (fail_after >= 0) {
      if (fail_after == 0) return nullptr;
      --fail_after;
    }
    char* raw = static_cast<char*>(malloc(n + kAllocWord));
    if (!raw) return nullptr;
    *reinterpret_cast<Allocator**>(raw) = this;
    // Fresh blocks are not zero: code that relies on cleared memory shows up.
    memset(raw + kAllocWord, 0xA5, n);
    ++live;
    return raw + kAllocWord;
  }

  void Free(void* p) override {
    if (!p) return;
    ++frees;
    --live;
    free(static_cast<char*>(p) - kAllocWord);
  }

  // Frees an object made by AllocatorNew (what the global delete does with
  // the owner word).
  void Delete(void* object) {
    if (object) Free(static_cast<char*>(object) - kAllocWord);
  }

  int allocs = 0;
  int frees = 0;
  int live = 0;
  bool fail_next = false;
  int fail_after = -1;  // successes left before every call fails; -1 never
};

#endif  // TESTS_SUPPORT_TEST_ALLOCATOR_H_
