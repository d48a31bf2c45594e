// Target paths: resolving slash and dot paths to clips and objects, and the
// canonical path texts of clips.
#include "player/core/core_player.h"

AsObject* CorePlayer::ResolveTargetPath(AsObject* /*start*/, const char* /*path*/,
                                        uint32_t /*flags*/) {
  return nullptr;
}
char* CorePlayer::GetTargetPath(Timeline* /*timeline*/) { return nullptr; }
