// The extended-event dispatcher's work, which the extended-events work
// builds. Each answers as a dispatcher without listeners would; the work
// that builds it moves the body to its own file and removes it here.
#include "player/core/extended_events.h"

// No script registers for extended events yet.
int32_t ExtendedEvents::Post(int /*argc*/, const char* const* /*texts*/) { return 0; }
