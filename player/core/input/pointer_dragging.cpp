// The router's pointer state and script drags: the button state with the
// mouseDown and mouseUp clip events, pointer moves inside the display with
// mouseMove and onMouseMove, the dragged clip following the pointer (within
// its constraint), its drop target, and the view reset of the Stage.
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/mouse_tracker.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/drag_geometry.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"

namespace {

constexpr uint32_t kClipEventMouseMove = 8;
constexpr uint32_t kClipEventMouseDown = 16;
constexpr uint32_t kClipEventMouseUp = 32;

// The clip a found instance belongs to: its own timeline, or the nearest
// one above it (a shape shows in its clip).
Timeline* ClipOf(CharacterInstance* instance) {
  for (CharacterInstance* i = instance; i; i = i->parent) {
    if (i->timeline && i->timeline->own_instance == i) return i->timeline;
  }
  return nullptr;
}

void FreeDropTarget(CharacterInstance* clip) {
  if (!clip->drop_target) return;
  if (clip->display_list) clip->display_list->allocator()->Free(clip->drop_target);
  clip->drop_target = nullptr;
}

}  // namespace

void InputRouter::SetButtonState(int state) {
  if (state == button_state_) return;
  button_state_ = state;
  if (state == 0) player_->FireClipEventAll(kClipEventMouseUp);
  if (state == 1) player_->FireClipEventAll(kClipEventMouseDown);
  DragUpdate(pointer_x_, pointer_y_);
}

void InputRouter::PointerMoved(int32_t x, int32_t y) {
  if (x == pointer_x_ && y == pointer_y_) return;
  set_pointer(x, y);
  IntRect display;
  display.SetEmpty();
  player_->GetDisplayRect(&display, 0);
  if (x == kPointUnknown || y == kPointUnknown || !RectContainsPoint(&display, IntPoint{x, y})) {
    return;
  }
  player_->FireClipEventAll(kClipEventMouseMove);
  player_->BroadcastGlobalEvent("Mouse", "onMouseMove", 0, nullptr);
  DragUpdate(x, y);
}

void InputRouter::StartDrag(CharacterInstance* instance, bool lock_center,
                            const IntRect& constraint) {
  if (!instance) return;
  drag_holder_.SetObject(instance, true);
  instance->flags |= CharacterInstance::kScriptControlled;
  drag_constraint_ = constraint;
  drag_anchor_ = {pointer_x_, pointer_y_};
  drag_pending_ = 1;
  drag_lock_center_ = lock_center ? 1 : 0;
}

void InputRouter::StopDrag() {
  if (!drag_holder_.object) return;
  FindDropTarget();
  drag_pending_ = 0;
  drag_holder_.SetObject(nullptr, true);
  drag_lock_center_ = 0;
  drag_constraint_.SetEmpty();
  drag_anchor_ = {kPointUnknown, kPointUnknown};
}

void InputRouter::DragUpdate(int32_t x, int32_t y) {
  if (!drag_holder_.IsActive()) return;
  CharacterInstance* clip = drag_holder_.object;
  DisplayList* list = player_->display_list();
  // The clip's parent space to device pixels: the parents' matrices below
  // the root, then the device matrix.
  DragInput in;
  in.parent_to_device.SetIdentity();
  for (CharacterInstance* p = clip->parent; p && p != list->root(); p = p->parent) {
    MatrixConcat(in.parent_to_device, p->matrix, &in.parent_to_device);
  }
  FixedMatrix device;
  list->GetDeviceMatrix(&device);
  MatrixConcat(in.parent_to_device, device, &in.parent_to_device);
  in.position = {clip->matrix.tx, clip->matrix.ty};
  in.point = {x, y};
  in.anchor = drag_anchor_;
  in.lock_center = drag_lock_center_ != 0;
  in.constraint = drag_constraint_;
  DragResult out;
  if (!ComputeDragStep(in, &out)) return;
  if (out.position.x != clip->matrix.tx || out.position.y != clip->matrix.ty) {
    clip->NoteMoveTo(out.position.x, out.position.y);
    clip->matrix.tx = out.position.x;
    clip->matrix.ty = out.position.y;
  }
  clip->Invalidate();
  drag_anchor_ = out.anchor;
  FindDropTarget();
}

void InputRouter::FindDropTarget() {
  if (!drag_holder_.IsActive()) return;
  CharacterInstance* clip = drag_holder_.object;
  // The dragged clip is under the pointer itself: hide it for the search.
  const uint8_t visible = clip->flags & CharacterInstance::kVisible;
  clip->flags &= static_cast<uint8_t>(~CharacterInstance::kVisible);
  CharacterInstance* found = nullptr;
  if (pointer_x_ != kPointUnknown && pointer_y_ != kPointUnknown) {
    found = player_->display_list()->FindInstanceAtPoint(pointer_x_, pointer_y_);
  }
  clip->flags |= visible;
  FreeDropTarget(clip);
  Timeline* under = found ? ClipOf(found) : nullptr;
  if (!under || !under->own_instance || !under->own_instance->name) return;
  StringBuffer path(clip->display_list->allocator(), 4);
  player_->GetTargetPath(&path, under, '/');
  size_t length = 0;
  char* text = path.Detach(&length);
  if (!text) text = StrDupAlloc(clip->display_list->allocator(), "");
  clip->drop_target = text;
}

void InputRouter::ResetView() {
  FixedMatrix identity;
  identity.SetIdentity();
  player_->display_list()->set_view_matrix(identity);
  player_->UpdateView(2, false);
  if (mode_ == kModePointer) MouseTracker::PostMouseMove(player_, pointer_x_, pointer_y_);
}
