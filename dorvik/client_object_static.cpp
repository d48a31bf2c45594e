// Process services of the player instances.
#include <cstdlib>

#include "dorvik/client_object.h"
#include "dorvik/dorvik_debug.h"

void ClientObject::AbortVorlaplayer(const char* reason) {
  if (reason)
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s() - %s\n", "AbortVorlaplayer", reason);
  // Status -1: 255 to the parent.
  exit(-1);
}
