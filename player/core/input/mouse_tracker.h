// The pointer side of input routing: handles the queued pointer events of
// the router in stages (move, down, up, drag), and posts the pointer
// events the host entries hand in.
//
// The router owns its tracker and calls it through these operations; the
// operations are virtual so that tests can stand a double in for it
// (InputRouter::InstallTrackers).
#ifndef PLAYER_CORE_MOUSE_TRACKER_H_
#define PLAYER_CORE_MOUSE_TRACKER_H_

#include <cstdint>

class CorePlayer;
class InputEvent;
class InputRouter;
class InstanceHolder;

class MouseTracker {
 public:
  explicit MouseTracker(InputRouter* router) : router_(router) {}
  virtual ~MouseTracker() {}
  MouseTracker(const MouseTracker&) = delete;
  MouseTracker& operator=(const MouseTracker&) = delete;

  // Enters pointer mode when needed, runs one stage of the event and
  // writes the next stage (or -1) into it; pointer types it does not
  // handle are left alone.
  virtual void HandleEvent(InputEvent* event);
  virtual void EnterMode();
  // Releases the current object.
  virtual void LeaveMode();
  virtual void OnEventsProcessed() {}
  // Selection.setFocus in pointer mode; non-zero when applied.
  virtual int SetFocus(InstanceHolder* holder);

  // ---- Posting (input_posting.cpp): an event of the type at the device
  // point on the player's queue; false when it could not be made ----
  static bool PostMouseDown(CorePlayer* player, int32_t x, int32_t y);
  static bool PostMouseUp(CorePlayer* player, int32_t x, int32_t y);
  static bool PostMouseMove(CorePlayer* player, int32_t x, int32_t y);
  static bool PostMouseDrag(CorePlayer* player, int32_t x, int32_t y);

 protected:
  InputRouter* router_;
};

#endif  // PLAYER_CORE_MOUSE_TRACKER_H_
