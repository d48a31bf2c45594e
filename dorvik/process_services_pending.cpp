// Process services as a player without them has them: no statistics to
// record, no shared blocks to free, no memory state to watch. This file
// only shrinks.
#include "dorvik/client_timing_object.h"
#include "dorvik/process_services.h"

void DorvikVidStats::RuntimeInit() {}
void DorvikVidStats::RuntimeCleanup() {}
void SharedMemoryObject::GlobalCleanup() {}
void MemoryStateMonitor::Check() {}

// No instance has a timing object yet; one that had would keep recording.
bool ClientTimingObject::AddSample() { return true; }
