// What the player asks of text-field scrolling, which the text-field work
// builds. Each answers as a player without scrollable fields would; the
// work that builds it moves the body to its own file and removes it here.
#include "player/core/core_player.h"

bool CorePlayer::ScrollFieldUnderPoint(int32_t /*x*/, int32_t /*y*/, int64_t /*lines*/,
                                       Timeline** clip) {
  *clip = nullptr;
  return false;
}
