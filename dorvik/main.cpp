// Entry point of the player program. Start-up proper (options, services,
// instances, main loop) comes with the process start-up work; for now the
// program answers -v.
#include <unistd.h>

#include <cstdio>

#include "dorvik/version.h"

namespace {

const char kShortOptions[] = "a:Ab:c:Cd:De:E:f:F:g:G:hH:i:I:j:k:K:l:L:m:M:n:N:o:p:P:q:QrRs:S:t:T:u:Uvw:W:x:Xy:Y:zZ:23";

}  // namespace

int main(int argc, char** argv) {
  int c;
  while ((c = getopt(argc, argv, kShortOptions)) != -1) {
    if (c == 'v') {
      printf("%d.%d.%d\n", kDorvikVersion, kDorvikBuild, kDorvikBuildNumber);
      return 0;
    }
    if (c == '?') {
      fprintf(stderr, "Invalid option -%c (%d)\n", c, c);
      return 1;
    }
  }
  fprintf(stderr, "%s: this build cannot play movies yet; -v prints its version\n", argv[0]);
  return 1;
}
