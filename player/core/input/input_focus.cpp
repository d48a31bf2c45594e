// The current object and the keyboard focus: setting them, the focus
// events scripts hear, Selection.setFocus, the reset at a movie's start,
// the focus rectangle, and the mouse-target questions the holders ask.
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/key_tracker.h"
#include "player/core/input/mouse_tracker.h"
#include "player/core/movies/timeline.h"
#include "player/data/security_context_scope.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/raster_context.h"
#include "player/script/as_object.h"

namespace {

// The object's own timeline (its script object), or null.
Timeline* ScriptClipOf(const CharacterInstance* instance) {
  // An object may point at a timeline whose own_instance is another object. Such an object yields
  // null here, so scripts see null in its place in the focus events.
  Timeline* t = instance ? instance->timeline : nullptr;
  return t && t->own_instance == instance ? t : nullptr;
}

// A clip reference to the timeline, or null.
AsValue ClipValue(CorePlayer* player, Timeline* clip) {
  AsValue v = AsValue::Undefined();
  if (clip) {
    v.SetClip(player->ScriptAllocator(), clip);
  } else {
    // Scripts get null, not undefined, as the argument that stands for no clip.
    v.SetNull(player->ScriptAllocator());
  }
  return v;
}

// The clip a reference names while it stands, or null.
Timeline* LiveClip(const AsValue* value) {
  return value->GetType() == AsValue::kTypeClip ? value->GetClip() : nullptr;
}

// Calls object.method(arg) under the object's security context and runs
// what it queued at once.
void CallFocusHandler(CorePlayer* player, AsObject* object, const char* method,
                      const AsValue* arg) {
  SecurityContextScope scope(player);
  scope.EnterForObject(object);
  // The argument goes on the stack before the call; the 1 below tells the call to take just that
  // one.
  player->PushAccessible(arg);
  player->CallMethodToEnd(object, method, 1);
}

// Selection is looked up by name in the global object at each change. Without a global object or a
// Selection object, the broadcast is skipped silently.
void BroadcastSelection(CorePlayer* player, const AsValue* old_focus, const AsValue* new_focus) {
  SecurityContextScope scope(player);
  scope.EnterForObject(&player->movies().level_zero()->script_object);
  AsObject* global = player->GetGlobalObject(false);
  AsValue selection = AsValue::Undefined();
  if (global && player->LookupVariableByName(global, "Selection", &selection)) {
    if (AsObject* broadcaster = selection.GetObject()) {
      const AsValue args[2] = {*old_focus, *new_focus};
      player->BroadcastToListeners(broadcaster, "onSetFocus", 2, args);
    }
  }
  selection.Release(player->ScriptAllocator());
}

}  // namespace

// ---- Current object ----

void InputRouter::SetCurrent(const InstanceHolder& holder, int state) {
  // The object's button_state is written even for kStateUp, though current_ then lets go of the
  // object: up means that there is no current object.
  if (holder.IsActive()) holder.object->button_state = static_cast<uint8_t>(state);
  current_state_ = state;
  current_.SetObject(state == InstanceHolder::kStateUp ? nullptr : holder.object, true);
  // Comes last, because it measures the rectangle of the object that current_ names by now.
  InvalidateFocusRect();
}

void InputRouter::SetCurrentTo(CharacterInstance* instance, int state) {
  InstanceHolder holder(this, instance);
  SetCurrent(holder, state);
}

bool InputRouter::ShowsFocusRect(const InstanceHolder& holder) const {
  if (!holder.object) return false;
  // An own setting of -1 defers to the player's. With own 0 and the player's 1 the rectangle is
  // hidden, unless the holder says that the player's setting rules.
  const int own = holder.object->focus_rect;
  if (!holder.UsesPlayerFocusRect() && own != -1) return own != 0;
  return focus_rect_enabled_ != 0;
}

void InputRouter::InvalidateFocusArea() {
  if (focus_rect_.IsEmpty() || !player_) return;
  player_->display_list()->InvalidateFocusRectAt(focus_rect_);
}

void InputRouter::EmptyFocusRect() { focus_rect_.SetEmpty(); }

void InputRouter::InvalidateFocusRect() {
  // The old area is invalidated while focus_rect_ still holds it; after the new bounds are read,
  // the second call invalidates the new area. With the order changed, the old rectangle would stay
  // on screen.
  InvalidateFocusArea();
  if (mode_ != kModePointer && current_.IsActive() && ShowsFocusRect(current_)) {
    current_.GetBounds(&focus_rect_);
    InvalidateFocusArea();
  } else {
    EmptyFocusRect();
  }
}

const IntRect* InputRouter::VisibleFocusRect() {
  // InvalidateFocusRect also measures the rectangle in kModeNone, but it is given out for drawing
  // in kModeKeys only.
  if (mode_ != kModeKeys || !current_.IsActive() || !ShowsFocusRect(current_)) return nullptr;
  return focus_rect_.IsEmpty() ? nullptr : &focus_rect_;
}

int InputRouter::SetFocusRectEnabled(int value) {
  focus_rect_enabled_ = value;
  if (!focus_rect_.IsEmpty() && player_) {
    player_->display_list()->InvalidateRect(&focus_rect_, true);
  }
  return mode_ == kModeKeys && value ? 1 : 0;
}

bool InputRouter::HoldsFocus(const CharacterInstance* instance) const {
  // The null test matters: with no current object, a null instance would otherwise compare equal
  // and seem to hold the focus.
  return instance && current_.object == instance;
}

// ---- Focus events ----

void InputRouter::FireFocusChange(const InstanceHolder& old_holder) {
  if (!player_ || player_->IsBeingDestroyed()) return;
  // Clip references: a clip that goes leaves them naming nothing, never
  // freed memory.
  AsValue old_value = ClipValue(player_, ScriptClipOf(old_holder.object));
  if (tree_changes_ > 0) {
    // The first old focus of the changes is the one scripts hear of.
    if (focus_change_pending_) {
      // If the focus goes from A to B and then to C within one tree change, A stays pending and
      // B's reference is released here. Scripts later hear a single change from A to C.
      old_value.Release(player_->ScriptAllocator());
      return;
    }
    // The reference passes to pending_old_focus_, so it is not released here;
    // ApplyPendingFocusChange or DropPendingFocusChange does that.
    pending_old_focus_ = old_value;
    focus_change_pending_ = 1;
    return;
  }
  SendFocusEvents(&old_value);
  old_value.Release(player_->ScriptAllocator());
}

void InputRouter::SendFocusEvents(AsValue* old_value) {
  // The new focus is read when the events are sent, not when the change was noted, so a delayed
  // change reports the object that is current by then.
  AsValue new_value = ClipValue(player_, ScriptClipOf(current_.object));
  if (Timeline* old_clip = LiveClip(old_value)) {
    CallFocusHandler(player_, &old_clip->script_object, "onKillFocus", &new_value);
  }
  // The onKillFocus handler may have removed the new clip.
  if (Timeline* new_clip = LiveClip(&new_value)) {
    CallFocusHandler(player_, &new_clip->script_object, "onSetFocus", old_value);
  }
  BroadcastSelection(player_, old_value, &new_value);
  new_value.Release(player_->ScriptAllocator());
}

void InputRouter::ApplyPendingFocusChange() {
  if (!focus_change_pending_ || !player_) return;
  AsValue old_value = pending_old_focus_;
  // The pending change is taken out before any handler runs, so that a focus change made by a
  // handler can be noted afresh and is not wiped afterwards.
  pending_old_focus_ = AsValue::Undefined();
  focus_change_pending_ = 0;
  // During the player's destruction no script runs, but the reference is still released below.
  if (!player_->IsBeingDestroyed()) SendFocusEvents(&old_value);
  old_value.Release(player_->ScriptAllocator());
}

void InputRouter::DropPendingFocusChange() {
  if (!focus_change_pending_ || !player_) return;
  pending_old_focus_.Release(player_->ScriptAllocator());
  pending_old_focus_ = AsValue::Undefined();
  focus_change_pending_ = 0;
}

// The watch on current_. The notifying walk has already changed holder->object, to null or to the
// new object, so the old one is known only from previous.
void InputRouter::OnCurrentGone(InstanceHolder* holder, intptr_t /*value*/,
                                CharacterInstance* previous, int code) {
  InputRouter* router = holder->router;
  if (previous && code != InstanceHolder::kWatchHidden) {
    previous->button_state = InstanceHolder::kStateUp;
  }
  switch (code) {
    case InstanceHolder::kWatchHidden: {
      // current_ is already empty at this point, so a temporary holder names the hidden object to
      // release it. Its button_state was left alone above for that reason.
      InstanceHolder gone(router, previous);
      gone.Release();
      break;
    }
    case InstanceHolder::kWatchReplaced:
    case InstanceHolder::kWatchPlacedAgain:
      // The successor takes over the state the old object had as current one. A replacement may be
      // null, hence the test.
      if (holder->object) holder->object->button_state = static_cast<uint8_t>(router->current_state_);
      break;
    default:
      // The object is gone and its bounds can't be asked for, so the area remembered in
      // focus_rect_ is invalidated before it is emptied.
      router->InvalidateFocusArea();
      router->EmptyFocusRect();
      break;
  }
  InstanceHolder old_focus(router, previous);
  // Removal, replacement and placement notices hold a TreeChange, so their events wait for Tick.
  // OnSubtreeHidden holds none, so there the handlers run at once unless an outer change is open.
  router->FireFocusChange(old_focus);
}

void InputRouter::OnDraggedGone(InstanceHolder* holder, intptr_t /*value*/,
                                CharacterInstance* /*previous*/, int /*code*/) {
  // A replacement or new placement has already put the successor into the holder. Clearing it here
  // ends the drag instead of passing it on, and no update stays pending for Tick.
  holder->object = nullptr;
  holder->router->drag_pending_ = 0;
}

// ---- Selection.setFocus ----

int InputRouter::SetFocus(CharacterInstance* instance) {
  // Without a mode no tracker would take the focus, so a script that sets it before any input
  // switches to key mode. This happens for a null instance too.
  if (mode_ == kModeNone && key_tracker_) {
    key_tracker_->EnterMode(kModeNone, 0);
    mode_ = kModeKeys;
  }
  InstanceHolder holder(this, instance);
  if (instance && holder.IsActive()) {
    if (mode_ == kModePointer && mouse_tracker_) return mouse_tracker_->SetFocus(&holder);
    if (mode_ == kModeKeys && key_tracker_) return key_tracker_->SetFocus(&holder);
    return 0;
  }
  if (instance) return 0;
  // Copied before current_ is released, since the focus events need the old object. A null
  // instance means taking the focus away, which always returns 1.
  InstanceHolder previous(current_);
  current_.Release();
  SetCurrent(InstanceHolder(this), InstanceHolder::kStateUp);
  FireFocusChange(previous);
  return 1;
}

int MouseTracker::SetFocus(InstanceHolder* holder) {
  if (!holder->IsActive()) return 0;
  InputRouter* router = router_;
  InstanceHolder& current = router->current();
  if (holder->object != current.object) {
    // Saved first, because the roll-out and SetCurrent below change current_, and FireFocusChange
    // needs the object that had the focus.
    InstanceHolder previous(current);
    if (current.IsActive()) {
      current.ButtonInput(InstanceHolder::kInputRollOut);
      CorePlayer* player = router->player();
      // A button's roll-out actions run now, ahead of the focus events. If the queue reports
      // failure, the dispatch is marked interrupted, yet the focus still moves.
      if (current.GetKind() == InstanceHolder::kKindButton && player &&
          !player->RunActionQueue(0, 0)) {
        router->set_dispatch_status(InputRouter::kDispatchInterrupted);
      }
    }
    const bool field = holder->GetKind() == InstanceHolder::kKindTextField && holder->object->text_field;
    router->SetCurrent(*holder, field ? InstanceHolder::kStateFieldInactive : InstanceHolder::kStateOver);
    router->FireFocusChange(previous);
    router->SetButtonState(0);
  } else if (holder->GetKind() != InstanceHolder::kKindButton &&
             holder->GetState() != InstanceHolder::kStateFieldActive) {
    router->SetCurrent(*holder, InstanceHolder::kStateFieldInactive);
  }
  return 1;
}

void InputRouter::ResetFocus() {
  // A change still waiting is dropped, not sent, and FireFocusChange is not called below, so
  // handlers don't hear of the reset.
  DropPendingFocusChange();
  set_pointer(kPointUnknown, kPointUnknown);
  button_state_ = -1;
  current_.Release();
  SetCurrent(InstanceHolder(this), InstanceHolder::kStateUp);
  if (key_tracker_) key_tracker_->Reset();
}

// ---- Mouse targets and units ----

int InputRouter::RasterShift() const {
  const RasterContext* raster = player_ ? player_->display_list()->raster() : nullptr;
  // A factor of 4 gives a shift of 2, so 40 raster units make 10 pixels.
  return raster ? raster->factor() / 2 : 0;
}

void InputRouter::ToPixels(IntRect* rect) const {
  if (rect->IsEmpty()) return;
  int shift = RasterShift();
  // Shifting a 32-bit value by 32 or more is undefined in C++. At 31 just the sign is left, which
  // gives 0 or -1.
  if (shift > 31) shift = 31;
  rect->xmin >>= shift;
  rect->xmax >>= shift;
  rect->ymin >>= shift;
  rect->ymax >>= shift;
}

void InputRouter::ToRaster(IntRect* rect) const {
  if (rect->IsEmpty()) return;
  const int shift = RasterShift();
  if (shift >= 32) {
    // From 32 on each bit would be shifted out, so the result is 0 and the undefined shift is
    // avoided.
    rect->xmin = rect->xmax = rect->ymin = rect->ymax = 0;
    return;
  }
  // The shift is done unsigned because shifting a negative or overflowing signed value may be
  // undefined; -3 with a shift of 2 still becomes -12, and high bits that don't fit are lost.
  rect->xmin = static_cast<int32_t>(static_cast<uint32_t>(rect->xmin) << shift);
  rect->xmax = static_cast<int32_t>(static_cast<uint32_t>(rect->xmax) << shift);
  rect->ymin = static_cast<int32_t>(static_cast<uint32_t>(rect->ymin) << shift);
  rect->ymax = static_cast<int32_t>(static_cast<uint32_t>(rect->ymax) << shift);
}

void InputRouter::FindMouseTarget(int32_t x, int32_t y, InstanceHolder* out) {
  // Emptied first, so that the early returns leave a holder that names no target.
  out->object = nullptr;
  if (!player_) return;
  const RenderView& view = player_->render_view();
  if (view.clip_rect_set() && !RectContainsPoint(&view.clip_rect(), IntPoint{x, y})) return;
  out->SetObject(player_->display_list()->FindMouseTarget(x, y), true);
}

bool InputRouter::IsMouseTargetAt(const InstanceHolder& holder, int32_t x, int32_t y) {
  InstanceHolder target(this);
  FindMouseTarget(x, y, &target);
  // An empty holder never matches, even where there is no target at the point.
  return holder.object && target.object == holder.object;
}
