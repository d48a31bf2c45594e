// Process services as a player without them has them: no shared blocks
// to free. This file only shrinks.
#include "dorvik/process_services.h"

void SharedMemoryObject::GlobalCleanup() {}
