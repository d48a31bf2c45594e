// The host's pointer and key input as events on the player's queue. The
// host entries only post: routing happens in the next frame, when the
// queue is drained.
#include "player/core/core_player.h"
#include "player/core/input/input_event.h"
#include "player/core/input/key_tracker.h"
#include "player/core/input/mouse_tracker.h"

namespace {

// Host pointer and key types.
constexpr int32_t kHostMouseDown = 32;
constexpr int32_t kHostMouseUp = 33;
// The other numbers here are also kinds of InputEventState; a move has no kind there.
constexpr int32_t kHostMouseMove = 34;
constexpr int32_t kHostKeyDown = 16;
constexpr int32_t kHostKeyUp = 17;
constexpr int32_t kHostKeyPress = 18;

bool PostPointer(CorePlayer* player, uint32_t type, int32_t x, int32_t y) {
  if (!player) return false;
  InputEvent* event = InputEvent::Create(player->HeapAllocator(), type, x, y, nullptr);
  // False when there was no memory for the event or the queue refused it.
  return event && player->PostEvent(event, false);
}

// The result tells who owns the key record: after true the event has taken it and *key is cleared,
// after false it is still the caller's.
bool PostKey(CorePlayer* player, uint32_t type, KeyEventData** key) {
  if (!player || !key || !*key) return false;
  // A key event has no position, so both coordinates are kPointUnknown.
  InputEvent* event = InputEvent::Create(player->HeapAllocator(), type, InputEvent::kPointUnknown,
                                         InputEvent::kPointUnknown, key);
  if (!event) return false;
  // The event owns the record now, whether the queue keeps it or not.
  player->PostEvent(event, false);
  // True even if the queue refused the event: the record is taken by then, and false would lead
  // the caller to free it a second time.
  return true;
}

}  // namespace

bool MouseTracker::PostMouseDown(CorePlayer* player, int32_t x, int32_t y) {
  return PostPointer(player, kEventMouseDown, x, y);
}
bool MouseTracker::PostMouseUp(CorePlayer* player, int32_t x, int32_t y) {
  return PostPointer(player, kEventMouseUp, x, y);
}
bool MouseTracker::PostMouseMove(CorePlayer* player, int32_t x, int32_t y) {
  return PostPointer(player, kEventMouseMove, x, y);
}
bool MouseTracker::PostMouseDrag(CorePlayer* player, int32_t x, int32_t y) {
  return PostPointer(player, kEventMouseDrag, x, y);
}

bool KeyTracker::PostKeyDown(CorePlayer* player, KeyEventData** key) {
  return PostKey(player, kEventKeyDownEvent, key);
}
bool KeyTracker::PostKeyUp(CorePlayer* player, KeyEventData** key) {
  return PostKey(player, kEventKeyUpEvent, key);
}
bool KeyTracker::PostKeyPress(CorePlayer* player, KeyEventData** key) {
  return PostKey(player, kEventKeyPressEvent, key);
}

// Nothing is reported back: an unknown type is ignored, and so is a post that failed.
void PlayerInput::MouseTrackerInput(int32_t x, int32_t y, int32_t type) {
  switch (type) {
    case kHostMouseDown:
      MouseTracker::PostMouseDown(&player_, x, y);
      break;
    case kHostMouseUp:
      MouseTracker::PostMouseUp(&player_, x, y);
      break;
    case kHostMouseMove:
      MouseTracker::PostMouseMove(&player_, x, y);
      break;
    default:
      break;
  }
}

// key is passed by value, so posting clears just this function's copy of the pointer. The host
// must go by the result: after true it may no longer use or free the record, after false, as for
// an unknown type, it still owns it.
bool PlayerInput::KeyTrackerInput(KeyEventData* key, int32_t type) {
  switch (type) {
    case kHostKeyDown:
      return KeyTracker::PostKeyDown(&player_, &key);
    case kHostKeyUp:
      return KeyTracker::PostKeyUp(&player_, &key);
    case kHostKeyPress:
      return KeyTracker::PostKeyPress(&player_, &key);
    default:
      return false;
  }
}
