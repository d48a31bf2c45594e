// Point queries against shapes come with hit testing; until then no shape is
// ever hit, as in a player without them.
#include "player/display/character_instance.h"

bool CharacterInstance::FindShapeAt(CharacterInstance** out, const TransformPair& /*pair*/,
                                    const IntPoint& /*point*/, bool /*include_invisible*/,
                                    bool /*clip_mode*/) {
  *out = nullptr;
  return false;
}
