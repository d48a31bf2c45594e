// What the rest of the player asks of its input: the frame's step, the
// input events of the queue, the focus for the natives and clip events, the
// focus rectangle for painting and the clip properties, and the input
// context that requests made meanwhile keep.
#include "player/core/input/player_input.h"

#include "player/core/core_player.h"
#include "player/core/input/held_input_record.h"
#include "player/core/input/input_router.h"
#include "player/core/input/key_tracker.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"

// ---- The frame and the queue ----

void CorePlayer::StepInputRouter(int after_events) { input_.router().Tick(after_events); }
void PlayerInput::NotifyInputCamera() { router_.OnCameraChanged(); }
bool PlayerInput::ReturnInputEvent(PlayerEvent* event) { return router_.DiscardEvent(event) != 0; }
void PlayerInput::RouteInputEvent(PlayerEvent* event) { router_.RouteEvent(event); }
void PlayerInput::FlushQueuedInput() { router_.OnEventsProcessed(); }

bool PlayerInput::AcceptsInput() {
  return player_.rootMovieLoaded && !player_.render_view().paused();
}

// ---- Focus ----

KeyEventData* PlayerInput::CurrentKeyEvent() {
  // A held block reads the key of its own event.
  if (const HeldInputRecord* held = HeldView()) return const_cast<KeyEventData*>(&held->key);
  return &router_.last_key();
}

bool CorePlayer::IsKeyDown(int32_t code) {
  if (const HeldInputRecord* held = input_.HeldView()) return held->KeyDown(code);
  KeyTracker* keys = input_.router().key_tracker();
  return keys && keys->IsKeyDown(code) != 0;
}

CharacterInstance* PlayerInput::FocusedInstance() { return router_.current().object; }
int PlayerInput::SetInputFocus(CharacterInstance* instance) { return router_.SetFocus(instance); }
bool CorePlayer::HoldsInputFocus(const CharacterInstance* instance) {
  return input_.router().HoldsFocus(instance);
}
void PlayerInput::ResetInputView() { router_.ResetView(); }
void PlayerInput::ResetInputFocus() { router_.ResetFocus(); }
void PlayerInput::RefreshInputFocus() { router_.InvalidateFocusRect(); }

void PlayerInput::RouterStartDrag(CharacterInstance* instance, bool lock_center) {
  router_.StartDrag(instance, lock_center, instance->drag_constraint);
}
void PlayerInput::RouterStopDrag() { router_.StopDrag(); }

// ---- The focus rectangle ----

const IntRect* PlayerInput::InputFocusRect() { return router_.VisibleFocusRect(); }
bool PlayerInput::InputFocusIsTextField() {
  return router_.current().GetKind() == InstanceHolder::kKindTextField;
}
bool PlayerInput::FocusRectShown() { return router_.focus_rect_enabled() != 0; }
void PlayerInput::SetFocusRectShown(bool shown) { router_.SetFocusRectEnabled(shown ? 1 : 0); }

int PlayerInput::ClipFocusRect(Timeline* clip) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  return instance ? instance->focus_rect : -1;
}

void PlayerInput::SetClipFocusRect(Timeline* clip, int setting) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance) return;
  instance->focus_rect = setting;
  router_.InvalidateFocusRect();
}

void PlayerInput::DropFocusOf(Timeline* clip) {
  if (clip && clip->own_instance) router_.OnSubtreeHidden(clip->own_instance);
}

// ---- Requests and the platform ----

void PlayerInput::CaptureInputContext(uint32_t* serial, uint32_t* kind, KeyEventData** key_event) {
  // The request keeps its own copy of the key, which goes with it.
  DeleteKeyEvent(key_event);
  *serial = events_.serial();
  *kind = static_cast<uint32_t>(events_.kind());
  *key_event = CloneKeyEvent(player_.HeapAllocator(), events_.context_key());
}

int32_t PlayerInput::SoftKeyCount() { return player_.SoftKeyCount(); }

void* PlayerInput::TextCaptureField() { return player_.TextCaptureField(); }

// ---- The display list's notices ----

void PlayerDisplayHost::OnInstanceRemoved(CharacterInstance* instance) {
  player_->input().router().OnInstanceRemoved(instance);
}
void PlayerDisplayHost::OnInstanceReplaced(CharacterInstance* old_instance,
                                           CharacterInstance* new_instance) {
  player_->input().router().OnInstanceReplaced(old_instance, new_instance);
}
void PlayerDisplayHost::OnInstanceAppeared(CharacterInstance* instance) {
  player_->input().router().OnInstanceAppeared(instance);
}
void PlayerDisplayHost::SetButtonRecords(CharacterInstance* instance, int new_state,
                                         int old_state) {
  player_->input().router().SetButtonRecords(instance, new_state, old_state);
}
