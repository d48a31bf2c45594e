// Invariants stated in the port's code. DORVIK_ASSERT(cond) is on where
// the engine's assertions are: in debug builds (no NDEBUG) and in every
// build with AddressSanitizer; -DDV_ASSERTIONS=0 or 1 overrides the choice.
// A failed one prints its file, line and text on standard error and
// aborts; in a release build cond is only parsed, never evaluated.
//
// An assertion states what the code around it already ensures; it never
// stands in for a check of outside data, which fails with an error result.
#ifndef DORVIK_PROCESS_PORT_ASSERT_H_
#define DORVIK_PROCESS_PORT_ASSERT_H_

#ifndef DV_ASSERTIONS
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define DV_ASSERTIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_ASSERTIONS 1
#endif
#endif
#endif
#ifndef DV_ASSERTIONS
#define DV_ASSERTIONS 0
#endif

[[noreturn]] void DorvikAssertFailed(const char* file, int line, const char* text);

#if DV_ASSERTIONS
#define DORVIK_ASSERT(cond) \
  (__builtin_expect(!!(cond), 1) ? static_cast<void>(0) : DorvikAssertFailed(__FILE__, __LINE__, #cond))
#else
#define DORVIK_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif

#endif  // DORVIK_PROCESS_PORT_ASSERT_H_
