// What the rest of the player asks of its input router: the frame's step,
// the input events of the queue, the focus for the natives and clip
// events, the focus rectangle for painting and the clip properties, and
// the input context that requests made meanwhile keep.
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/key_tracker.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/display/character_instance.h"

// ---- The frame and the queue ----

void CorePlayer::StepInputRouter(int after_events) { router_.Tick(after_events); }
void CorePlayer::NotifyInputCamera() { router_.OnCameraChanged(); }
bool CorePlayer::ReturnInputEvent(PlayerEvent* event) { return router_.DiscardEvent(event) != 0; }
void CorePlayer::RouteInputEvent(PlayerEvent* event) { router_.RouteEvent(event); }
void CorePlayer::FlushQueuedInput() { router_.OnEventsProcessed(); }

bool CorePlayer::AcceptsInput() { return rootMovieLoaded && !view_.paused(); }

// ---- Focus ----

KeyEventData* CorePlayer::CurrentKeyEvent() { return &router_.last_key(); }

bool CorePlayer::IsKeyDown(int32_t code) {
  KeyTracker* keys = router_.key_tracker();
  return keys && keys->IsKeyDown(code) != 0;
}

CharacterInstance* CorePlayer::FocusedInstance() { return router_.current().object; }
int CorePlayer::SetInputFocus(CharacterInstance* instance) { return router_.SetFocus(instance); }
bool CorePlayer::HoldsInputFocus(const CharacterInstance* instance) {
  return router_.HoldsFocus(instance);
}
void CorePlayer::ResetInputView() { router_.ResetView(); }
void CorePlayer::ResetInputFocus() { router_.ResetFocus(); }
void CorePlayer::RefreshInputFocus() { router_.InvalidateFocusRect(); }

void CorePlayer::RouterStartDrag(CharacterInstance* instance, bool lock_center) {
  router_.StartDrag(instance, lock_center, instance->drag_constraint);
}
void CorePlayer::RouterStopDrag() { router_.StopDrag(); }

// ---- The focus rectangle ----

const IntRect* CorePlayer::InputFocusRect() { return router_.VisibleFocusRect(); }
bool CorePlayer::InputFocusIsTextField() {
  return router_.current().GetKind() == InstanceHolder::kKindTextField;
}
bool CorePlayer::FocusRectShown() { return router_.focus_rect_enabled() != 0; }
void CorePlayer::SetFocusRectShown(bool shown) { router_.SetFocusRectEnabled(shown ? 1 : 0); }

int CorePlayer::ClipFocusRect(Timeline* clip) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  return instance ? instance->focus_rect : -1;
}

void CorePlayer::SetClipFocusRect(Timeline* clip, int setting) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance) return;
  instance->focus_rect = setting;
  router_.InvalidateFocusRect();
}

void CorePlayer::DropFocusOf(Timeline* clip) {
  if (clip && clip->own_instance) router_.OnSubtreeHidden(clip->own_instance);
}

// ---- Requests ----

void CorePlayer::CaptureInputContext(URLRequest* request) {
  // The request keeps its own copy of the key, which goes with it.
  DeleteKeyEvent(&request->input_key_event);
  request->input_serial = input_events_.serial();
  request->input_kind = static_cast<uint32_t>(input_events_.kind());
  request->input_key_event = CloneKeyEvent(HeapAllocator(), input_events_.context_key());
}

// ---- The display list's notices ----

void PlayerDisplayHost::OnInstanceRemoved(CharacterInstance* instance) {
  player_->input_router()->OnInstanceRemoved(instance);
}
void PlayerDisplayHost::OnInstanceReplaced(CharacterInstance* old_instance,
                                           CharacterInstance* new_instance) {
  player_->input_router()->OnInstanceReplaced(old_instance, new_instance);
}
void PlayerDisplayHost::OnInstanceAppeared(CharacterInstance* instance) {
  player_->input_router()->OnInstanceAppeared(instance);
}
void PlayerDisplayHost::SetButtonRecords(CharacterInstance* instance, int new_state,
                                         int old_state) {
  player_->input_router()->SetButtonRecords(instance, new_state, old_state);
}
