// An input event on the player's queue: a pointer event with its position
// (device pixels of the player's display) or a key event with its key
// record, which the event owns. The event's value word is its stage: 0
// when posted, then what the tracker that handled it asks for next.
//
// Only InputEvent::Create makes events of the ten input codes, so the
// router takes every queued event of such a code as an InputEvent.
#ifndef PLAYER_CORE_INPUT_EVENT_H_
#define PLAYER_CORE_INPUT_EVENT_H_

#include <cstdint>

#include "player/data/player_event.h"
#include "player/text/key_event_data.h"

class InputEvent : public PlayerEvent {
 public:
  // The pointer outside the display.
  static constexpr int32_t kPointUnknown = INT32_MIN;

  // Takes over *key (the caller's pointer is cleared).
  InputEvent(uint32_t type, int32_t px, int32_t py, KeyEventData** key);
  // Deletes the key record.
  ~InputEvent() override;

  const char* GetName() const override;
  // The debug name of an input type; the plain event's names for others.
  static const char* NameOfType(uint32_t type);

  // From the allocator (freed by delete), or null; the key record is taken
  // over only when the event was made.
  static InputEvent* Create(Allocator* allocator, uint32_t type, int32_t px, int32_t py,
                            KeyEventData** key);

  int32_t stage() const { return static_cast<int32_t>(value); }
  // The tracker's result: the next stage, or -1 when the event is done;
  // anything but -1 has the event dispatched again first.
  void SetStage(int32_t next) {
    value = next;
    rerun = next != -1 ? 1 : 0;
  }
  bool is_key() const;

  KeyEventData* key_record;
  int32_t x;
  int32_t y;
};

#endif  // PLAYER_CORE_INPUT_EVENT_H_
