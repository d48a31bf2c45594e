// The key side of input routing: handles the queued key events of the
// router in stages, keeps which keys are down, and moves the keyboard
// focus between the focusable objects (tab order and directions). It also
// posts the key events the host entries hand in.
//
// The router owns its tracker and calls it through these operations; the
// operations are virtual so that tests can stand a double in for it
// (InputRouter::InstallTrackers).
#ifndef PLAYER_CORE_KEY_TRACKER_H_
#define PLAYER_CORE_KEY_TRACKER_H_

#include <cstdint>

class Allocator;
class CharacterInstance;
class CorePlayer;
class InputEvent;
class InputRouter;
class InstanceHolder;
class PlayerEvent;
struct KeyEventData;

class KeyTracker {
 public:
  explicit KeyTracker(InputRouter* router) : router_(router) {}
  virtual ~KeyTracker() {}
  KeyTracker(const KeyTracker&) = delete;
  KeyTracker& operator=(const KeyTracker&) = delete;

  // Enters key mode when needed, runs one stage of the event and writes
  // the next stage (or -1) into it.
  virtual void HandleEvent(Allocator* allocator, InputEvent* event);
  virtual void EnterMode(int old_mode, int flag);
  // Releases the current object.
  virtual void LeaveMode();
  virtual void Tick(int after_input);
  virtual void OnEventsProcessed() {}
  // Whether the script key code (0 to 255) is held down.
  virtual int IsKeyDown(int32_t code);
  // Forgets every held key.
  virtual void Reset();
  virtual void OnStageResize(PlayerEvent* event);
  // A removed object is no navigation candidate or previous focus any more.
  virtual void ForgetInstance(CharacterInstance* instance);
  // Selection.setFocus in key mode; non-zero when applied.
  virtual int SetFocus(InstanceHolder* holder);

  // ---- Posting (input_posting.cpp): an event of the type taking over the
  // record (*key becomes null) on the player's queue; false when it could
  // not be made (the record stays the caller's) ----
  static bool PostKeyDown(CorePlayer* player, KeyEventData** key);
  static bool PostKeyUp(CorePlayer* player, KeyEventData** key);
  static bool PostKeyPress(CorePlayer* player, KeyEventData** key);

 protected:
  InputRouter* router_;
};

#endif  // PLAYER_CORE_KEY_TRACKER_H_
