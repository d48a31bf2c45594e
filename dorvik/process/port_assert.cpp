/*
 * Reports a broken invariant on standard error, then aborts the process.
 */
#include "dorvik/process/port_assert.h"

#include <cstdio>
#include <cstdlib>

void DorvikAssertFailed(const char* file, int line, const char* text) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, text);
  std::fflush(stderr);
  std::abort();
}
