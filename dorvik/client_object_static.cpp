// Process services of the player instances.
#include <cstdlib>

#include "dorvik/client_object.h"
#include "dorvik/dorvik_debug.h"
#include "dorvik/run_time_report.h"

void ClientObject::AbortVorlaplayer(const char* reason) {
  if (reason)
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s() - %s\n", "AbortVorlaplayer", reason);
  RunTimeReport();
  // Status -1: 255 to the parent.
  exit(-1);
}
