// Operations of the player instance that later parts of the port build:
// soft events, timing, the view transforms and the
// process services the main loop calls. Each answers as an instance without that service
// would (nothing loaded, nothing set, nothing offered), so that the parts
// already built can call them. This file only shrinks.
#include "dorvik/client_object.h"
#include "dorvik/dorvik_mem.h"

int ClientObject::ProcessSoftEvents(const char*) { return 0; }
// No instance names a redirect soft event yet.
int ClientObject::HttpRedirectNotice(ZQ_Object*, uint32_t, const char*) { return 0; }

void ClientObject::TimingTrace(const char*, long) {}
int ClientObject::Quit() { return 0; }

void ClientObject::HeartBeat(uint32_t, const char*) {}
void ClientObject::DoTimeCheck() {}
int ClientObject::DeliverDeferredEvents() { return 0; }
void ClientObject::DrainTransformQueue() {}
void ClientObject::FixRotation() {}
int ClientObject::WriteCacheStats(bool, const char** file) {
  if (file) *file = nullptr;
  return 0;
}
void ClientObject::ExecuteDeferredPowerOptions() {}
void ClientObject::ExecuteDeferredExecvp() {}
int ClientObject::GetZorbeqState() { return 0; }
void ClientObject::SetTimingOutputFile(const char*) {}
