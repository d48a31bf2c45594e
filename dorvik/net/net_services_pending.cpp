// The network as a player without the HTTP, cache, socket, stream and
// download services has it: the client library's set-up succeeds (so the
// player runs), there is no cache, and nothing is in flight to pump. This
// file only shrinks.
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"

void HTTPCacheObject::GlobalInit(int, int) {}
void HTTPCacheObject::GlobalCleanup() {}
HTTPCacheObject* HTTPCacheObject::GetGlobalInstance() { return nullptr; }

void HTTPCurlObject::CurlGlobalInit(const char*, int) {}
void HTTPCurlObject::CurlGlobalCleanup() {}
int HTTPCurlObject::CurlMultiInit() { return 1; }
void HTTPCurlObject::CurlMultiCleanup(int) {}
bool HTTPCurlObject::UseLibcurl() { return true; }

void SocketObject::PumpAll() {}
void StreamObject::Pump() {}
void DownloadObject::Pump() {}
