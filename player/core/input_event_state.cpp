/*
 * Keeps private copies of the key events being handled, so the state does not depend on the
 * caller's event staying alive. Every call must bring the same allocator, since none is stored.
 * SetContext and SetCurrentKey each replace their own copy; Clear drops both.
 */
#include "player/core/input_event_state.h"

#include <cstring>
#include <new>

#include "player/runtime/allocator.h"

KeyEvent* NewKeyEvent(Allocator* allocator, uint16_t code, const char* name, uint8_t flags) {
  if (!allocator) return nullptr;
  void* block = allocator->Alloc(sizeof(KeyEvent));
  if (!block) return nullptr;
  KeyEvent* event = new (block) KeyEvent{code, flags, nullptr};
  if (name) {
    const size_t n = strlen(name) + 1;
    event->name = static_cast<char*>(allocator->Alloc(n));
    // A null name means a key known by code only, so a failed name copy gives up the whole event.
    if (!event->name) {
      allocator->Free(block);
      return nullptr;
    }
    memcpy(event->name, name, n);
  }
  return event;
}

KeyEvent* CloneKeyEvent(Allocator* allocator, const KeyEvent* event) {
  return event ? NewKeyEvent(allocator, event->code, event->name, event->flags) : nullptr;
}

void DeleteKeyEvent(Allocator* allocator, KeyEvent* event) {
  if (!event || !allocator) return;
  if (event->name) allocator->Free(event->name);
  allocator->Free(event);
}

void InputEventState::SetContext(Allocator* allocator, int32_t kind, const KeyEvent* key_event,
                                 bool new_gesture) {
  // From serial 4, kind 16 with new_gesture makes 5; kind 18 without it stays at 5.
  if (kind != 0 && new_gesture) ++serial_;
  kind_ = kind;
  DeleteKeyEvent(allocator, context_key_);
  context_key_ = CloneKeyEvent(allocator, key_event);
}

void InputEventState::SetCurrentKey(Allocator* allocator, const KeyEvent* key_event,
                                    int32_t value) {
  DeleteKeyEvent(allocator, current_key_);
  current_key_ = CloneKeyEvent(allocator, key_event);
  current_value_ = value;
}

// The serial is kept, so the next gesture counts on from it.
void InputEventState::Clear(Allocator* allocator) {
  DeleteKeyEvent(allocator, context_key_);
  DeleteKeyEvent(allocator, current_key_);
  context_key_ = current_key_ = nullptr;
  kind_ = 0;
  current_value_ = 0;
}
