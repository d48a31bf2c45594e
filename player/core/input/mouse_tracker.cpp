// The pointer tracker's stages. A pointer event is handled in stages (the
// event's stage word), each one a step the player may stop between:
//
//   move  0: the pointer moved (button up), or a drag is posted (down)
//         1: roll out of the old object, roll over the new one
//   down  0: a move first when the point changed; button state, the
//            pointer-inside flag, onMouseDown, the current object
//         1: press the current object
//   up    0: button state, the pressed object back as current, release
//            or release outside, onMouseUp
//         1: a follow-up move so that roll-over is brought up to date
//   drag  0: drag over / drag out of the pressed object
//         1: menu buttons: drag over the object under the pointer
//
// The gesture state (button, pointer position, the pointer-inside and
// drag-tracked flags of the current holder) lives in the router.
#include "player/core/input/mouse_tracker.h"

#include "player/core/core_player.h"
#include "player/core/input/input_event.h"
#include "player/core/input/input_router.h"
#include "player/core/input/input_stage_support.h"
#include "player/core/input/instance_holder.h"
#include "player/display/character_instance.h"
#include "player/text/edit_text.h"

namespace {

constexpr int32_t kUnknown = InputRouter::kPointUnknown;
// Input kinds the player records for requests a stage starts.
constexpr int32_t kInputKindDown = 32;
constexpr int32_t kInputKindUp = 33;

bool TakesPointer(InputRouter* router) {
  return router->player()->input().AcceptsInput() && router->mode() == InputRouter::kModePointer;
}

// The stage's input kind goes, unless a script still runs for it.
void EndInputKind(CorePlayer* player) {
  if (!player->HasScriptFrame()) player->SetInputEventContext(0, nullptr, false);
}

// One button input to a holder's object; its actions run at once for a
// button-like object.
void SendInput(InputRouter* router, const InstanceHolder& holder, int input, int32_t x,
               int32_t y) {
  InstanceHolder target(holder);
  const int kind = target.GetKind();
  target.Input(input, x, y);
  RunInputActionsFor(router, kind);
}

// The links of a field with a style sheet follow the pointer.
void UpdateLinkHover(CharacterInstance* object, int32_t x, int32_t y) {
  if (object && object->text_field && EditText::Of(object)->HasStyleSheet()) {
    EditText::Of(object)->UpdateLinkHover(x, y);
  }
}

int32_t MoveStage(InputRouter* router, int32_t stage, int32_t x, int32_t y) {
  if (InputStopped(router)) return -1;
  if (stage == 0) {
    if (!TakesPointer(router)) return -1;
    if (router->button_state() == 1) {
      if (x != kUnknown && y != kUnknown) MouseTracker::PostMouseDrag(router->player(), x, y);
      return -1;
    }
    router->PointerMoved(x, y);
    return 1;
  }
  bool button_like = false;
  InstanceHolder& current = router->current();
  CharacterInstance* left = current.object;
  if (current.object && !current.IsUnderPointer(x, y)) {
    InstanceHolder old(current);
    button_like = old.GetKind() == InstanceHolder::kKindButton;
    old.Input(InstanceHolder::kInputRollOut, x, y);
  }
  InstanceHolder target(router);
  router->FindMouseTarget(x, y, &target);
  if (target.IsActive()) {
    if (target.GetKind() == InstanceHolder::kKindButton) button_like = true;
    target.Input(InstanceHolder::kInputRollOver, x, y);
  }
  if (left != target.object) UpdateLinkHover(left, x, y);
  UpdateLinkHover(target.object, x, y);
  if (button_like) RunInputActions(router);
  return -1;
}

int32_t DownStage(InputRouter* router, int32_t stage, int32_t x, int32_t y) {
  if (InputStopped(router)) return -1;
  CorePlayer* player = router->player();
  if (stage == 0) {
    if (!TakesPointer(router)) return -1;
    player->SetInputEventContext(kInputKindDown, nullptr, true);
    // A touch lands without a move before it: roll over first.
    if (x != router->pointer_x() || y != router->pointer_y()) {
      for (int32_t s = 0; s != -1;) s = MoveStage(router, s, x, y);
    }
    if (router->button_state() == 1) {
      EndInputKind(player);
      return -1;
    }
    router->SetButtonState(1);
    InstanceHolder& current = router->current();
    if (current.IsActive() && current.IsUnderPointer(x, y)) current.pointer_inside = 1;
    player->BroadcastGlobalEvent("Mouse", "onMouseDown", 0, nullptr);
    if (!router->current().IsActive()) {
      InstanceHolder target(router);
      router->FindMouseTarget(x, y, &target);
      router->SetCurrent(target, 0);
    }
    EndInputKind(player);
    return 1;
  }
  player->SetInputEventContext(kInputKindDown, nullptr, false);
  InstanceHolder& current = router->current();
  if (current.IsActive() && current.IsUnderPointer(x, y)) {
    router->set_pressed_object(current.object);
    UpdateLinkHover(current.object, x, y);
    SendInput(router, current, InstanceHolder::kInputPress, x, y);
  }
  EndInputKind(player);
  return -1;
}

// The pressed object becomes the current one again for its release, when
// the pointer left it while nothing else became current.
void RestorePressed(InputRouter* router, int32_t x, int32_t y) {
  CharacterInstance* pressed = router->pressed_object();
  if (router->current().IsActive() || !pressed) return;
  InstanceHolder target(router);
  router->FindMouseTarget(x, y, &target);
  if (target.object != pressed) {
    if (!(pressed->flags & CharacterInstance::kVisible)) return;
    target.SetObject(pressed, false);
  }
  InstanceHolder& current = router->current();
  current.pointer_inside = 0;
  current.drag_tracked = 0;
  router->SetCurrent(target, 0);
  pressed->button_state = InstanceHolder::kStateDown;
}

int32_t UpStage(InputRouter* router, int32_t stage, int32_t x, int32_t y) {
  if (InputStopped(router)) return -1;
  CorePlayer* player = router->player();
  if (stage != 0) {
    MouseTracker::PostMouseMove(player, x, y);
    return -1;
  }
  if (!TakesPointer(router)) return -1;
  player->SetInputEventContext(kInputKindUp, nullptr, false);
  if (router->button_state() == 1) {
    router->SetButtonState(0);
    RestorePressed(router, x, y);
    InstanceHolder& current = router->current();
    if (current.IsActive()) {
      // Once dragged, the drag stages kept track of where the pointer is.
      const bool inside = current.drag_tracked
                              ? current.pointer_inside != 0
                              : current.IsUnderPointer(router->pointer_x(), router->pointer_y());
      SendInput(router, current,
                inside ? InstanceHolder::kInputRelease : InstanceHolder::kInputReleaseOutside, x,
                y);
      router->set_pressed_object(nullptr);
      router->current().pointer_inside = 0;
      router->current().drag_tracked = 0;
    }
    player->BroadcastGlobalEvent("Mouse", "onMouseUp", 0, nullptr);
  }
  EndInputKind(player);
  return 1;
}

int32_t DragStage(InputRouter* router, int32_t stage, int32_t x, int32_t y) {
  if (InputStopped(router)) return -1;
  if (stage == 0) {
    if (!TakesPointer(router)) return -1;
    router->PointerMoved(x, y);
    InstanceHolder& current = router->current();
    if (!current.IsActive()) return 1;
    current.drag_tracked = 1;
    const bool now_inside = current.IsUnderPointer(x, y);
    if (!current.pointer_inside && now_inside) {
      SendInput(router, current, InstanceHolder::kInputDragOver, x, y);
      router->current().pointer_inside = 1;
    } else if (current.pointer_inside && !now_inside) {
      SendInput(router, current, InstanceHolder::kInputDragOut, x, y);
      router->current().pointer_inside = 0;
    }
    return 1;
  }
  // After a menu button's drag out nothing is current: the next menu button
  // under the held pointer is pressed.
  const InstanceHolder& current = router->current();
  if (current.TracksAsMenu() || !current.IsActive()) {
    InstanceHolder target(router);
    router->FindMouseTarget(x, y, &target);
    if (target.IsActive()) SendInput(router, target, InstanceHolder::kInputDragOver, x, y);
  }
  return -1;
}

}  // namespace

void MouseTracker::HandleEvent(InputEvent* event) {
  if (router_->mode() != InputRouter::kModePointer) router_->SetMode(InputRouter::kModePointer);
  const int32_t stage = event->stage();
  int32_t next;
  switch (event->code) {
    case kEventMouseMove:
      next = MoveStage(router_, stage, event->x, event->y);
      break;
    case kEventMouseDown:
      next = DownStage(router_, stage, event->x, event->y);
      break;
    case kEventMouseUp:
      next = UpStage(router_, stage, event->x, event->y);
      break;
    case kEventMouseDrag:
      next = DragStage(router_, stage, event->x, event->y);
      break;
    default:
      return;
  }
  event->SetStage(next);
}

void MouseTracker::EnterMode() {}

void MouseTracker::LeaveMode() { router_->current().Release(); }
