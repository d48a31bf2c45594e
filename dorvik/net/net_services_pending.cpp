// The network as a player without the socket, stream and download services
// has it: nothing is in flight to pump or list. This file only shrinks.
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"

// No statistics page yet.
int HTTPCacheObject::Dump(HTTPCacheObject*, FILE*, bool, const char*) { return -1; }

void SocketObject::PumpAll() {}
void StreamObject::Pump() {}
int StreamObject::DumpAll() { return 0; }
void DownloadObject::Pump() {}
