// What the script's device requests ask of host parts that are not built
// yet. Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/host/platform_player.h"
#include "player/script/fscommand2_call.h"

// ---- Device commands: none is known ----

int32_t PlatformPlayer::FSCommand2(FSCommand2Call* /*call*/,
                                   const InputEventContext* /*context*/) {
  return -1;
}
