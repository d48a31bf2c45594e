// The network as a player without the socket and download services has
// it: nothing is in flight to pump. This file only shrinks.
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"

void SocketObject::PumpAll() {}
void DownloadObject::Pump() {}
