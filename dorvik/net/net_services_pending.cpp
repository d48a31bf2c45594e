// The network as a player without the stream service has it: nothing is in
// flight to pump or list. This file only shrinks.
#include "dorvik/net/stream_object.h"

void StreamObject::Pump() {}
int StreamObject::DumpAll() { return 0; }
