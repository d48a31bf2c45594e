// The network as a player without the download service has it: nothing is
// in flight to pump. This file only shrinks.
#include "dorvik/net/stream_object.h"

void DownloadObject::Pump() {}
