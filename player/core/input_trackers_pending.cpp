// What input routing asks of the pointer and key trackers, of dragging and
// of key navigation, whose parts are not built yet. Each answers as a
// player without that part would: a pointer or key event switches the
// navigation mode and ends, no key is held, no focus is moved by keys,
// nothing is dragged. The work that builds a part moves its bodies to its
// own files and removes them here.
#include "player/core/input_event.h"
#include "player/core/input_router.h"
#include "player/core/key_tracker.h"
#include "player/core/mouse_tracker.h"

// ---- Pointer ----

void MouseTracker::HandleEvent(InputEvent* event) {
  if (router_->mode() != InputRouter::kModePointer) router_->SetMode(InputRouter::kModePointer);
  event->SetStage(-1);
}
void MouseTracker::EnterMode() {}
void MouseTracker::LeaveMode() { router_->current().Release(); }

void InputRouter::SetButtonState(int state) { button_state_ = state; }
void InputRouter::PointerMoved(int32_t x, int32_t y) { set_pointer(x, y); }
void InputRouter::StartDrag(CharacterInstance* /*instance*/, bool /*lock_center*/,
                            const IntRect& /*constraint*/) {}
void InputRouter::StopDrag() {}
void InputRouter::DragUpdate(int32_t /*x*/, int32_t /*y*/) {}
void InputRouter::FindDropTarget() {}
void InputRouter::ResetView() {}

// ---- Keys ----

void KeyTracker::HandleEvent(Allocator* /*allocator*/, InputEvent* event) {
  if (router_->mode() != InputRouter::kModeKeys) router_->SetMode(InputRouter::kModeKeys);
  event->SetStage(-1);
}
void KeyTracker::EnterMode(int /*old_mode*/, int /*flag*/) {}
void KeyTracker::LeaveMode() { router_->current().Release(); }
void KeyTracker::Tick(int /*after_input*/) {}
int KeyTracker::IsKeyDown(int32_t /*code*/) { return 0; }
void KeyTracker::Reset() {}
void KeyTracker::OnStageResize(PlayerEvent* /*event*/) {}
void KeyTracker::ForgetInstance(CharacterInstance* /*instance*/) {}
int KeyTracker::SetFocus(InstanceHolder* /*holder*/) { return 0; }
void InputRouter::PanView(int32_t /*dx*/, int32_t /*dy*/) {}
