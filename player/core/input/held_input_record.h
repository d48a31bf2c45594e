// The input a held block keeps (HeldInput): the last key the router took,
// the keys held down and the pointer, as the block's event found them. One
// plain block of the heap: the key's name follows the record, borrowed by
// the key (no owner), so freeing the block frees it all.
#ifndef PLAYER_CORE_INPUT_HELD_INPUT_RECORD_H_
#define PLAYER_CORE_INPUT_HELD_INPUT_RECORD_H_

#include <cstdint>

#include "player/core/input/key_tracker.h"
#include "player/script/held_input.h"
#include "player/text/key_event_data.h"

struct HeldInputRecord : HeldInput {
  KeyEventData key;
  int32_t pointer_x;
  int32_t pointer_y;
  uint32_t down[KeyTracker::kKeyCount / 32];

  bool KeyDown(int32_t code) const {
    return code >= 0 && code < KeyTracker::kKeyCount && (down[code >> 5] >> (code & 31) & 1) != 0;
  }
};

#endif  // PLAYER_CORE_INPUT_HELD_INPUT_RECORD_H_
