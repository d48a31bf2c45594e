/*
 * Keeps owned clones of key events beside the kind and serial: each setter deletes its old clone
 * before making the new one, and Clear deletes both.
 */
#include "player/core/input/input_event_state.h"

void InputEventState::SetContext(Allocator* allocator, int32_t kind, const KeyEventData* key_event,
                                 bool new_gesture) {
  if (kind != 0 && new_gesture) ++serial_;
  kind_ = kind;
  DeleteKeyEvent(&context_key_);
  context_key_ = CloneKeyEvent(allocator, key_event);
}

void InputEventState::SetCurrentKey(Allocator* allocator, const KeyEventData* key_event,
                                    int32_t value) {
  DeleteKeyEvent(&current_key_);
  current_key_ = CloneKeyEvent(allocator, key_event);
  current_value_ = value;
}

void InputEventState::Clear(Allocator* /*allocator*/) {
  DeleteKeyEvent(&context_key_);
  DeleteKeyEvent(&current_key_);
  // serial_ keeps its count, so the next gesture gets a new number.
  kind_ = 0;
  current_value_ = 0;
}
