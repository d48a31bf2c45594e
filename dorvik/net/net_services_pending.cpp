// The network as a player without the HTTP, socket, stream and download
// services has it: the client library's set-up succeeds (so the player
// runs), and nothing is in flight to pump or list. This file only shrinks.
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"

void HTTPCurlObject::CurlGlobalInit(const char*, int) {}
void HTTPCurlObject::CurlGlobalCleanup() {}
int HTTPCurlObject::CurlMultiInit() { return 1; }
void HTTPCurlObject::CurlMultiCleanup(int) {}
bool HTTPCurlObject::UseLibcurl() { return true; }

void SocketObject::PumpAll() {}
void StreamObject::Pump() {}
int StreamObject::DumpAll() { return 0; }
void DownloadObject::Pump() {}
