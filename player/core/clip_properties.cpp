// The numbered clip properties read and written by scripts.
#include "player/core/core_player.h"

int CorePlayer::PropertyIndexForName(const char* /*name*/) { return -1; }
bool CorePlayer::GetClipProperty(Timeline* /*clip*/, int /*index*/, AsValue* out) {
  *out = AsValue::Undefined();
  return false;
}
bool CorePlayer::SetClipProperty(Timeline* /*clip*/, int /*index*/, const AsValue* /*value*/) {
  return false;
}
