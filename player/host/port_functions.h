// The functions the port defines for the engine, as the port sees them:
// allocation and the block header every heap shares, the log, the script
// trace, the millisecond clock, the device natives and the Date class's
// device hooks. The runtime calls them and so declares them; the port
// includes this header and no runtime header of its own.
#ifndef PLAYER_HOST_PORT_FUNCTIONS_H_
#define PLAYER_HOST_PORT_FUNCTIONS_H_

#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"

#endif  // PLAYER_HOST_PORT_FUNCTIONS_H_
