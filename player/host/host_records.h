// The records that cross the boundary between the engine and its host, as the
// port sees them. They are declared at the bottom of the engine, where every
// layer that hands one to the host can use them.
#ifndef PLAYER_HOST_HOST_RECORDS_H_
#define PLAYER_HOST_HOST_RECORDS_H_

#include "player/runtime/host_records.h"

#endif  // PLAYER_HOST_HOST_RECORDS_H_
