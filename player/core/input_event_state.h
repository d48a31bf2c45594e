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

class Allocator;

// A key event as the player keeps it: the key code, the key-press flag and
// the key's name (owned; null for keys known by code only).
struct KeyEvent {
  static constexpr uint8_t kKeyPress = 1;
  uint16_t code;
  uint8_t flags;
  char* name;
};

// A copy from the allocator (name included); null for null or without
// memory.
KeyEvent* CloneKeyEvent(Allocator* allocator, const KeyEvent* event);
// A new event of the code and (copied) name; null without memory.
KeyEvent* NewKeyEvent(Allocator* allocator, uint16_t code, const char* name, uint8_t flags);
void DeleteKeyEvent(Allocator* allocator, KeyEvent* event);

class InputEventState {
 public:
  InputEventState() {}
  InputEventState(const InputEventState&) = delete;
  InputEventState& operator=(const InputEventState&) = delete;

  // The event being dispatched: a non-zero kind of a new gesture raises the
  // serial; the old key copy goes, a copy of key_event is kept.
  void SetContext(Allocator* allocator, int32_t kind, const KeyEvent* key_event,
                  bool new_gesture);
  // The key event being delivered, with its value; the old copy goes.
  void SetCurrentKey(Allocator* allocator, const KeyEvent* key_event, int32_t value);
  // Both copies go; the kind becomes 0.
  void Clear(Allocator* allocator);

  uint32_t serial() const { return serial_; }
  int32_t kind() const { return kind_; }
  const KeyEvent* context_key() const { return context_key_; }
  const KeyEvent* current_key() const { return current_key_; }
  int32_t current_value() const { return current_value_; }
  // The input router's handled-word for the entry that runs (1 until the
  // router changes it).
  int32_t router_handled() const { return router_handled_; }
  void set_router_handled(int32_t word) { router_handled_ = word; }

 private:
  uint32_t serial_ = 0;
  int32_t kind_ = 0;
  KeyEvent* context_key_ = nullptr;
  KeyEvent* current_key_ = nullptr;
  int32_t current_value_ = 0;
  int32_t router_handled_ = 1;
};

#endif  // PLAYER_CORE_INPUT_EVENT_STATE_H_
