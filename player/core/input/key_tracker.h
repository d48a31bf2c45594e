// The key side of input routing: handles the queued key events of the
// router in stages, keeps which keys are down, and moves the keyboard
// focus between the focusable objects (tab order and directions). It also
// posts the key events the host entries hand in.
//
// Key state: the record of each key that is down, indexed by script key
// code (0 to 255), and the presses seen since it went down. Navigation
// state: the candidate a move chose (watched, so that it follows an object
// placed again) with its bounds, and the focus the move released.
//
// The router owns its tracker and calls it through these operations; the
// operations are virtual so that tests can stand a double in for it
// (InputRouter::InstallTrackers).
#ifndef PLAYER_CORE_KEY_TRACKER_H_
#define PLAYER_CORE_KEY_TRACKER_H_

#include <cstdint>

#include "player/core/input/instance_holder.h"
#include "player/runtime/int_rect.h"

class Allocator;
class CharacterInstance;
class CorePlayer;
class InputEvent;
class InputRouter;
class FocusableList;
class PlayerEvent;
struct KeyEventData;

class KeyTracker {
 public:
  // Script key codes with a per-key state.
  static constexpr int32_t kKeyCount = 256;

  explicit KeyTracker(InputRouter* router);
  // Deletes the held records.
  virtual ~KeyTracker();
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

  // ---- Navigation (key_navigation.cpp): 1 when a candidate was chosen ----
  // Stage 2 of a key press: the move the key and the creation flags make.
  int Navigate(KeyEventData* key);
  // By tabIndex or the automatic order of rows or columns.
  int TabNavigate(bool backward, bool use_tab_index, bool row_order);
  // In an arrow's direction.
  int DirectionalNavigate(KeyEventData* key);
  // Stage 3: the candidate (or, when it went, the object nearest its
  // place) takes the focus, the focus events fire, the view pans to it.
  void CompleteFocusMove();
  // The list position of the object nearest the rectangle (raster units),
  // or -1; with only_in_view only objects within the display.
  int32_t FindNearest(FocusableList* list, const IntRect& rect, bool only_in_view);
  // Pans the view so that the focused object shows.
  void ScrollIntoView();

  int nav_active() const { return nav_active_; }
  const InstanceHolder& candidate() const { return candidate_; }
  const InstanceHolder& previous_focus() const { return previous_focus_; }

 protected:
  InputRouter* router_;

 private:
  // ---- Stages (key_tracker.cpp) ----
  int32_t KeyDownStage(Allocator* allocator, KeyEventData* key, int32_t stage);
  int32_t KeyUpStage(KeyEventData* key, int32_t stage);
  int32_t KeyPressStage(KeyEventData* key, int32_t stage);
  // Key-press handlers in focusable-list order, then the focused object;
  // the next stage or -1.
  int32_t OfferKeyPress(KeyEventData* key);
  // Whether the entry took the key: a clip acting as a button by its
  // keyPress handler, a button by its key-press actions (tried as well
  // when the clip had no handler and also_actions is set).
  bool TakeKeyPress(InstanceHolder* entry, KeyEventData* key, bool also_actions);
  void DropHeld(int32_t index);
  // ---- Navigation (key_navigation.cpp) ----
  int TakeCandidate(const InstanceHolder& chosen);
  void ReleaseForMove(const InstanceHolder& current);

  int nav_active_ = 0;
  int skip_arrow_move_ = 0;
  KeyEventData* key_records_[kKeyCount];
  int32_t press_counts_[kKeyCount];
  InstanceHolder candidate_;
  InstanceHolder previous_focus_;
  IntRect candidate_rect_;
};

#endif  // PLAYER_CORE_KEY_TRACKER_H_
