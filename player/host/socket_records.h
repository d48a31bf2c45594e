// The socket records the host's socket functions take and give, as the port
// sees them; the engine declares them at its bottom.
#ifndef PLAYER_HOST_SOCKET_RECORDS_H_
#define PLAYER_HOST_SOCKET_RECORDS_H_

#include "player/runtime/socket_records.h"

#endif  // PLAYER_HOST_SOCKET_RECORDS_H_
