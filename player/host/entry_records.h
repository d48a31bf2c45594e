// The records that carry bulk data between the host and the stream and
// image entry points, as the port sees them. The player owns them and
// declares them in the core; the host adds what its entry guard needs.
#ifndef PLAYER_HOST_ENTRY_RECORDS_H_
#define PLAYER_HOST_ENTRY_RECORDS_H_

#include <cstdint>

#include "player/core/entry_records.h"

class PlatformPlayer;
// The entry guard's checks of EI_GetImageBuffer for the player: without
// depth check and guard while the host decodes an image synchronously.
uint32_t ImageBufferGuardChecks(PlatformPlayer* player);

#endif  // PLAYER_HOST_ENTRY_RECORDS_H_
