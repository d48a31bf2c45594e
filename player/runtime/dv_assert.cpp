/*
 * Ends the process on a broken invariant, flushing the message before abort.
 */
#include "player/runtime/dv_assert.h"

#include <cstdio>
#include <cstdlib>

void DvAssertFailed(const char* file, int line, const char* text) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, text);
  std::fflush(stderr);
  std::abort();
}
