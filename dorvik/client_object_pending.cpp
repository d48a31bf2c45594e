// Operations of the player instance that later parts of the port build:
// loading over HTTP. Each answers as an instance without that service
// would (nothing loaded, nothing set, nothing offered), so that the parts
// already built can call them. This file only shrinks.
#include "dorvik/client_object.h"
#include "dorvik/dorvik_mem.h"

// Loading over HTTP: without the HTTP service a remote movie cannot be
// fetched, so the load fails as an unreachable one would, and no
// asynchronous load is ever under way.
int ClientObject::LoadSwfToMemFromURL(const char*, char** out_url, uint8_t** buffer,
                                      uint32_t* size) {
  if (out_url) *out_url = nullptr;
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  m_loadStatus = kLoadFailed;
  SetGlobalLoadStatus(kLoadFailed);
  return 0;
}
int ClientObject::WidgetLoadPump() { return 0; }
