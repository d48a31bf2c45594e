// The player's input router: the one place pointer and key input reach
// after the host entries posted them. It keeps the navigation mode
// (pointer or keys), hands each queued input event to the tracker of its
// kind, and holds what the trackers share: the current object (under the
// pointer, or the keyboard focus) and its state, the pressed object, the
// last key, the focus rectangle, the drag, the watched holders and the
// focusable list.
//
// One router per player, held by its input (PlayerInput): made empty with
// the player, attached once the display list exists (Attach makes the
// trackers and the watches), gone with the player.
//
// The watched holders form one list. Notifications walk it and run
// callbacks that may run script (focus events), which may remove clips,
// unwatch holders or start another walk: every walk goes through a cursor
// that RemoveWatcher moves past a holder leaving the list, so a walk never
// touches a holder that left.
//
// The display list tells of removals, replacements and placements in the
// middle of changing its tree, where no script may run: focus events that
// such a notice causes wait for the router's next step (Tick). A removed
// object then no longer hears its onKillFocus; the Selection listeners
// still hear the change.
#ifndef PLAYER_CORE_INPUT_ROUTER_H_
#define PLAYER_CORE_INPUT_ROUTER_H_

#include <cstdint>

#include "player/core/input/instance_holder.h"
#include "player/runtime/int_rect.h"
#include "player/script/as_value.h"
#include "player/text/key_event_data.h"

class Allocator;
class CharacterInstance;
class CorePlayer;
class InputEvent;
class KeyTracker;
class MouseTracker;
class PlayerEvent;

// The objects that can take the keyboard focus, in display-list order:
// holders in chunks of kChunk, the chunk table growing by kChunk entries.
// Entries of removed objects become null.
class FocusableList {
 public:
  static constexpr int32_t kChunk = 16;

  FocusableList() = default;
  ~FocusableList() { Free(); }
  FocusableList(const FocusableList&) = delete;
  FocusableList& operator=(const FocusableList&) = delete;

  void Init(InputRouter* owner, Allocator* allocator);
  int32_t count() const { return count_; }
  // The object of an entry (null when removed or out of range).
  CharacterInstance* At(int32_t index) const;
  InstanceHolder* HolderAt(int32_t index) const;
  // False without memory.
  bool Add(CharacterInstance* instance);
  // Every listed object loses its in-list bit; the list becomes empty.
  void Clear();
  // The entry of the object becomes null.
  void Forget(CharacterInstance* instance);
  void Free();

 private:
  InputRouter* owner_ = nullptr;
  Allocator* allocator_ = nullptr;
  InstanceHolder** chunks_ = nullptr;
  int32_t chunk_slots_ = 0;
  int32_t chunk_count_ = 0;
  int32_t count_ = 0;
};

class InputRouter {
 public:
  // Navigation modes.
  enum : int { kModeNone = 0, kModePointer = 1, kModeKeys = 2 };
  // dispatchStatus
  enum : int { kDispatchHandled = 1, kDispatchInterrupted = 2 };
  static constexpr int32_t kPointUnknown = INT32_MIN;

  InputRouter();
  ~InputRouter();
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  // Makes the trackers and the watches; 0 when a watch cannot be had.
  int Attach(CorePlayer* player);
  // Gives back the trackers, watches and list while the player's memory
  // stands (its shutdown, after the display list went).
  void Detach();
  // ---- Routing (input_router.cpp) ----
  void RouteEvent(PlayerEvent* event);
  // An input event dropped undispatched: 1 when the router deleted it.
  int DiscardEvent(PlayerEvent* event);
  void SetMode(int new_mode);
  void Tick(int after_input);
  void OnEventsProcessed();
  // A host text capture ended: pointer unknown, button up.
  void ForgetPointer();
  void OnCameraChanged() {}
  // Replaces the trackers (tests put doubles in); the router owns them.
  void InstallTrackers(MouseTracker* mouse, KeyTracker* keys);

  // ---- Watched holders (instance_holder.cpp) ----
  // Refreshes the holder's identity and links it; 0 without a callback.
  int AddWatcher(InstanceHolder* holder);
  void RemoveWatcher(InstanceHolder* holder);

  // ---- Display-list notifications (input_notifications.cpp) ----
  void OnInstanceRemoved(CharacterInstance* instance);
  void OnSubtreeHidden(CharacterInstance* instance);
  void OnInstanceReplaced(CharacterInstance* old_instance, CharacterInstance* new_instance);
  void OnInstanceAppeared(CharacterInstance* instance);

  // ---- Current object and focus (input_focus.cpp) ----
  void SetCurrent(const InstanceHolder& holder, int state);
  void SetCurrentTo(CharacterInstance* instance, int state);
  // onKillFocus, onSetFocus and Selection's onSetFocus; inside a tree
  // change of the display list they wait for the next step.
  void FireFocusChange(const InstanceHolder& old_holder);
  bool focus_change_pending() const { return focus_change_pending_ != 0; }
  // Selection.setFocus; non-zero when applied.
  int SetFocus(CharacterInstance* instance);
  void ResetFocus();
  void InvalidateFocusRect();
  // The focus rectangle to draw (raster units), or null.
  const IntRect* VisibleFocusRect();
  int SetFocusRectEnabled(int value);
  // Whether the current object shows a focus rectangle.
  bool ShowsFocusRect(const InstanceHolder& holder) const;
  // The holder's object is the current one.
  bool HoldsFocus(const CharacterInstance* instance) const;

  // ---- Focusable list (focusable_list.cpp) ----
  FocusableList* GetFocusableList();
  void BuildFocusableList(CharacterInstance* root);

  // ---- Mouse targets and units (input_focus.cpp) ----
  // The holder names the mouse target at a device point (none outside the
  // host's input clip rectangle).
  void FindMouseTarget(int32_t x, int32_t y, InstanceHolder* out);
  bool IsMouseTargetAt(const InstanceHolder& holder, int32_t x, int32_t y);
  void ToPixels(IntRect* rect) const;
  void ToRaster(IntRect* rect) const;
  int RasterShift() const;

  // ---- Buttons (button_input.cpp and button_records.cpp) ----
  void ShowButtonState(CharacterInstance* instance, int new_state);
  void SetButtonRecords(CharacterInstance* instance, int new_state, int old_state);
  void FireButtonEvent(CharacterInstance* instance, int event);
  void PlayButtonSound(CharacterInstance* instance, int state_index);
  // The button definition's track-as-menu flag.
  bool ButtonTracksAsMenu(CharacterInstance* instance);
  // The action bytes of the holder's button for the key, or null.
  const uint8_t* FindKeyPressActions(const InstanceHolder& holder, KeyEventData* key);

  // ---- Pointer and dragging (mouse_tracker.cpp) ----
  void SetButtonState(int state);
  void PointerMoved(int32_t x, int32_t y);
  void StartDrag(CharacterInstance* instance, bool lock_center, const IntRect& constraint);
  void StopDrag();
  void DragUpdate(int32_t x, int32_t y);
  void FindDropTarget();
  void ResetView();
  // ---- Key navigation (key_navigation.cpp) ----
  void PanView(int32_t dx, int32_t dy);

  // ---- State ----
  CorePlayer* player() const { return player_; }
  int mode() const { return mode_; }
  MouseTracker* mouse_tracker() const { return mouse_tracker_; }
  KeyTracker* key_tracker() const { return key_tracker_; }
  InstanceHolder& current() { return current_; }
  const InstanceHolder& current() const { return current_; }
  int current_state() const { return current_state_; }
  CharacterInstance* pressed_object() const { return pressed_object_; }
  void set_pressed_object(CharacterInstance* instance) { pressed_object_ = instance; }
  KeyEventData& last_key() { return last_key_; }
  IntRect& focus_rect() { return focus_rect_; }
  int focus_rect_enabled() const { return focus_rect_enabled_; }
  InstanceHolder& drag_holder() { return drag_holder_; }
  int drag_lock_center() const { return drag_lock_center_; }
  void set_drag_lock_center(int value) { drag_lock_center_ = value; }
  int drag_pending() const { return drag_pending_; }
  void set_drag_pending(int value) { drag_pending_ = value; }
  IntRect& drag_constraint() { return drag_constraint_; }
  IntPoint& drag_anchor() { return drag_anchor_; }
  InstanceHolder* watchers() const { return watchers_; }
  int dispatch_status() const { return dispatch_status_; }
  void set_dispatch_status(int status) { dispatch_status_ = status; }
  int32_t pointer_x() const { return pointer_x_; }
  int32_t pointer_y() const { return pointer_y_; }
  void set_pointer(int32_t x, int32_t y) {
    pointer_x_ = x;
    pointer_y_ = y;
  }
  int button_state() const { return button_state_; }
  void set_button_state(int state) { button_state_ = state; }

 private:
  // A walk of the watched holders (see the top of the file).
  struct WatchCursor {
    InstanceHolder* next;
    WatchCursor* outer;
  };
  static void OnCurrentGone(InstanceHolder* holder, intptr_t value, CharacterInstance* previous,
                            int code);
  static void OnDraggedGone(InstanceHolder* holder, intptr_t value, CharacterInstance* previous,
                            int code);
  // Runs a watch callback and marks it fired.
  void Notify(InstanceHolder* holder, CharacterInstance* previous, int code);
  void EmptyFocusRect();
  void InvalidateFocusArea();
  // Sends the focus events of a change from old_value to the current
  // object.
  void SendFocusEvents(AsValue* old_value);
  void ApplyPendingFocusChange();
  void DropPendingFocusChange();
  // While the display list changes its tree.
  struct TreeChange {
    explicit TreeChange(InputRouter* r) : router(r) { ++router->tree_changes_; }
    ~TreeChange() { --router->tree_changes_; }
    InputRouter* router;
  };

  CorePlayer* player_ = nullptr;
  int mode_ = kModeNone;
  MouseTracker* mouse_tracker_ = nullptr;
  KeyTracker* key_tracker_ = nullptr;
  InstanceHolder current_;
  int current_state_ = InstanceHolder::kStateUp;
  CharacterInstance* pressed_object_ = nullptr;
  KeyEventData last_key_;
  IntRect focus_rect_;
  int focus_rect_enabled_ = 1;
  InstanceHolder drag_holder_;
  int drag_lock_center_ = 0;
  int drag_pending_ = 0;
  IntRect drag_constraint_;
  IntPoint drag_anchor_ = {kPointUnknown, kPointUnknown};
  InstanceHolder* watchers_ = nullptr;
  WatchCursor* cursors_ = nullptr;
  FocusableList focusable_;
  int dispatch_status_ = 0;
  int32_t pointer_x_ = kPointUnknown;
  int32_t pointer_y_ = kPointUnknown;
  int button_state_ = -1;
  int tree_changes_ = 0;
  int focus_change_pending_ = 0;
  AsValue pending_old_focus_ = AsValue::Undefined();
};

#endif  // PLAYER_CORE_INPUT_ROUTER_H_
