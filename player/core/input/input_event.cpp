/*
 * Builds the player event for mouse and key input, which carries a position and, for keys, a key
 * record that it owns from construction to destruction.
 */
#include "player/core/input/input_event.h"

#include <new>

// Takes the key over and nulls the caller's pointer, so the record has one owner; a null key
// argument makes an event without a record.
InputEvent::InputEvent(uint32_t type, int32_t px, int32_t py, KeyEventData** key)
    : PlayerEvent(type, 0), key_record(nullptr), x(px), y(py) {
  if (key) {
    key_record = *key;
    *key = nullptr;
  }
}

InputEvent::~InputEvent() { DeleteKeyEvent(&key_record); }

const char* InputEvent::GetName() const { return NameOfType(code); }

const char* InputEvent::NameOfType(uint32_t type) {
  switch (type) {
    case kEventMouseMove:
      return "kEventMouseMove";
    case kEventMouseDown:
      return "kEventMouseDown";
    case kEventMouseUp:
      return "kEventMouseUp";
    case kEventKeyDownEvent:
      return "kEventKeyDownEvent";
    case kEventKeyUpEvent:
      return "kEventKeyUpEvent";
    case kEventMouseDragOver:
      return "kEventMouseDragOver";
    case kEventMouseDragOut:
      return "kEventMouseDragOut";
    case kEventKeyPressEvent:
      return "kEventKeyPressEvent";
    case kEventMouseDrag:
      return "kEventMouseDrag";
    case kEventDelayedSelection:
      return "kEventDelayedSelection";
    default:
      // Codes that are not input types get their name from the base class.
      return PlayerEvent::NameOfCode(type);
  }
}

InputEvent* InputEvent::Create(Allocator* allocator, uint32_t type, int32_t px, int32_t py,
                               KeyEventData** key) {
  void* block = AllocatorNew(sizeof(InputEvent), allocator, 1);
  // The constructor has not run at this point, so the caller still owns the key and must free it.
  if (!block) return nullptr;
  return new (block) InputEvent(type, px, py, key);
}

// A delayed selection counts as a key event too.
bool InputEvent::is_key() const {
  return code == kEventKeyDownEvent || code == kEventKeyUpEvent || code == kEventKeyPressEvent ||
         code == kEventDelayedSelection;
}
