// Invariants stated in code. DV_ASSERT(cond) checks cond in debug builds
// (no NDEBUG) and in every build with AddressSanitizer (the sanitizer and
// fuzz builds, whatever their build type); a failed one prints its file,
// line and text on standard error and aborts. In a release build it is
// nothing: cond is not evaluated, only parsed, so that a name used by an
// assertion alone still counts as used. -DDV_ASSERTIONS=0 or 1 overrides
// the choice.
//
// An assertion states what the code around it already ensures; it never
// stands in for a check of outside data, which fails with an error result.
#ifndef PLAYER_RUNTIME_DV_ASSERT_H_
#define PLAYER_RUNTIME_DV_ASSERT_H_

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

[[noreturn]] void DvAssertFailed(const char* file, int line, const char* text);

#if DV_ASSERTIONS
#define DV_ASSERT(cond) \
  (__builtin_expect(!!(cond), 1) ? static_cast<void>(0) : DvAssertFailed(__FILE__, __LINE__, #cond))
#else
#define DV_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif

#endif  // PLAYER_RUNTIME_DV_ASSERT_H_
