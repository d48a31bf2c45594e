// What clip geometry asks of text fields, whose layout is not built yet:
// no field is laid out again and no field changes size. The work that
// builds text layout moves these bodies to its own files.
#include "player/core/core_player.h"

void CorePlayer::RelayoutTextField(CharacterInstance* /*field*/) {}
bool CorePlayer::ResizeTextField(CharacterInstance* /*field*/, bool /*width*/,
                                 int64_t /*twips*/) {
  return false;
}
