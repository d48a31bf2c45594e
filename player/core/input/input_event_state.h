// The user input the player is handling: the kind of the event being
// dispatched (16 key down, 17 key up, 18 key press, 32 mouse down, 33 mouse
// up, 64 host extended event, 0 none), the serial number of the gesture it
// belongs to, and copies of its key event and of the key event being
// delivered to scripts (with a value beside it). Requests made meanwhile
// are stamped with the context, so that the host can tell requests the
// user started.
#ifndef PLAYER_CORE_INPUT_EVENT_STATE_H_
#define PLAYER_CORE_INPUT_EVENT_STATE_H_

#include <cstdint>

#include "player/text/key_event_data.h"

class Allocator;

class InputEventState {
 public:
  InputEventState() {}
  InputEventState(const InputEventState&) = delete;
  InputEventState& operator=(const InputEventState&) = delete;

  // The event being dispatched: a non-zero kind of a new gesture raises the
  // serial; the old key copy goes, a copy of key_event is kept.
  void SetContext(Allocator* allocator, int32_t kind, const KeyEventData* key_event,
                  bool new_gesture);
  // The key event being delivered, with its value; the old copy goes.
  void SetCurrentKey(Allocator* allocator, const KeyEventData* key_event, int32_t value);
  // Both copies go; the kind becomes 0.
  void Clear(Allocator* allocator);

  uint32_t serial() const { return serial_; }
  int32_t kind() const { return kind_; }
  const KeyEventData* context_key() const { return context_key_; }
  const KeyEventData* current_key() const { return current_key_; }
  int32_t current_value() const { return current_value_; }

 private:
  uint32_t serial_ = 0;
  int32_t kind_ = 0;
  KeyEventData* context_key_ = nullptr;
  KeyEventData* current_key_ = nullptr;
  int32_t current_value_ = 0;
};

#endif  // PLAYER_CORE_INPUT_EVENT_STATE_H_
