// Marks for AddressSanitizer over the engine's own pools. In a build with
// the sanitizer the pools poison what they hold free and the slack behind
// what they hand out, so that an overrun inside pool memory is reported like
// one past a malloc block; elsewhere every mark is nothing.
//
// Pool code reads and writes its own bookkeeping inside poisoned memory
// through PoolLoad and PoolStore (or in functions marked DV_POOL_UNCHECKED),
// which the sanitizer does not check.
#ifndef PLAYER_RUNTIME_POOL_POISON_H_
#define PLAYER_RUNTIME_POOL_POISON_H_

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define DV_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_POOL_POISON 1
#endif
#endif

#ifdef DV_POOL_POISON
#include <sanitizer/asan_interface.h>
#define DV_POOL_UNCHECKED __attribute__((no_sanitize_address, noinline))
#else
#define DV_POOL_UNCHECKED
#endif

// True in a build whose pools carry the marks.
constexpr bool kPoolPoisoning =
#ifdef DV_POOL_POISON
    true;
#else
    false;
#endif

inline void PoolPoison(const void* p, size_t n) {
#ifdef DV_POOL_POISON
  if (p && n) ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

inline void PoolUnpoison(const void* p, size_t n) {
#ifdef DV_POOL_POISON
  if (p && n) ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// [p, p + used) addressable, [p + used, p + size) poisoned: a block handed
// out with its slack as a red zone.
inline void PoolMarkInUse(const void* p, size_t used, size_t size) {
  PoolUnpoison(p, used);
  if (size > used) PoolPoison(static_cast<const char*>(p) + used, size - used);
}

// Word access to pool bookkeeping that may lie in poisoned memory.
#ifdef DV_POOL_POISON
DV_POOL_UNCHECKED uintptr_t PoolLoad(const void* p);
DV_POOL_UNCHECKED void PoolStore(void* p, uintptr_t v);
#else
inline uintptr_t PoolLoad(const void* p) { return *static_cast<const uintptr_t*>(p); }
inline void PoolStore(void* p, uintptr_t v) { *static_cast<uintptr_t*>(p) = v; }
#endif

#endif  // PLAYER_RUNTIME_POOL_POISON_H_
