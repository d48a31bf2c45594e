// Holders, their watches and what a holder tells of its object.
#include "player/core/input/instance_holder.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/text/edit_text.h"

namespace {

constexpr uint16_t kRatioUnknown = 0xFFFF;

// GetKind and RefreshIdentity both rest on this test, so sprites and loaded movies follow the
// button paths throughout.
bool IsButtonLike(int type) {
  return type == kCharacterButton || type == kCharacterSprite || type == kCharacterLoadedMovie;
}

// Leaves next, callback, value and allocator alone, so the record stays linked and can be filled
// again. The variable copy is freed before its pointer is dropped, which makes a second call
// harmless.
void ClearIdentity(HolderWatch* watch) {
  watch->depth = 0;
  watch->parent = nullptr;
  watch->character = nullptr;
  watch->ratio = kRatioUnknown;
  if (watch->variable && watch->allocator) watch->allocator->Free(watch->variable);
  watch->variable = nullptr;
}

// The object's own timeline (its script object), or null.
Timeline* OwnTimelineOf(const CharacterInstance* instance) {
  Timeline* t = instance ? instance->timeline : nullptr;
  // A timeline whose own_instance is another object does not belong to this one and counts as
  // none.
  return t && t->own_instance == instance ? t : nullptr;
}

}  // namespace

InstanceHolder::~InstanceHolder() { Unwatch(); }

void InstanceHolder::SetObject(CharacterInstance* instance, bool refresh) {
  // The same pointer returns even with refresh set. With refresh false, an existing watch keeps
  // the identity of the earlier object.
  if (instance == object) return;
  object = instance;
  if (refresh) RefreshIdentity();
}

int InstanceHolder::RefreshIdentity() {
  if (!watch) return 0;
  // Cleared before the object is looked at, so a null object or one of another type leaves no
  // fields of its predecessor.
  ClearIdentity(watch);
  if (!object) return 1;
  const int type = object->CharacterTypeOrNone();
  if (IsButtonLike(type)) {
    watch->parent = object->parent;
    watch->depth = object->depth;
    watch->character = object->character;
    watch->ratio = object->ratio;
  } else if (type == kCharacterEditText) {
    // Parent, character and ratio stay at their cleared values for a text field.
    watch->depth = object->depth;
    CorePlayer* player = router ? router->player() : nullptr;
    const char* name =
        player && object->text_field ? player->clips().TextFieldVariable(EditText::Of(object)) : nullptr;
    if (name && watch->allocator) watch->variable = StrDupAlloc(watch->allocator, name);
  }
  return 1;
}

HolderWatch* InstanceHolder::Watch(HolderWatchCallback callback, intptr_t value) {
  // The old watch goes first, so a call that then fails leaves the holder with none.
  if (watch) Unwatch();
  CorePlayer* player = router ? router->player() : nullptr;
  Allocator* allocator = player ? player->HeapAllocator() : nullptr;
  if (!allocator || !callback) return nullptr;
  auto* record = static_cast<HolderWatch*>(allocator->Alloc(sizeof(HolderWatch)));
  if (!record) return nullptr;
  memset(record, 0, sizeof(*record));
  record->callback = callback;
  record->value = value;
  record->allocator = allocator;
  record->ratio = kRatioUnknown;
  // Set before AddWatcher, which reads the callback through it and records the identity in it;
  // undone when AddWatcher refuses.
  watch = record;
  if (!router->AddWatcher(this)) {
    allocator->Free(record);
    watch = nullptr;
  }
  return watch;
}

intptr_t InstanceHolder::Unwatch() {
  if (!watch) return 0;
  // Must come before the watch pointer is cleared: RemoveWatcher finds the next holder through it
  // and does nothing without it.
  if (router) router->RemoveWatcher(this);
  HolderWatch* record = watch;
  watch = nullptr;
  const intptr_t value = record->value;
  ClearIdentity(record);
  record->allocator->Free(record);
  return value;
}

int InstanceHolder::GetKind() const {
  const int type = object ? object->CharacterTypeOrNone() : -1;
  if (IsButtonLike(type)) return kKindButton;
  return type == kCharacterEditText ? kKindTextField : kKindNone;
}

int InstanceHolder::GetState() const {
  if (!object) return kStateUp;
  const int type = object->CharacterTypeOrNone();
  // Only these two types have 0 mapped to up; a button's 0 is returned as it is.
  if (object->button_state == 0 && (type == kCharacterSprite || type == kCharacterLoadedMovie)) {
    return kStateUp;
  }
  return object->button_state;
}

int InstanceHolder::IsActive() const {
  switch (GetKind()) {
    case kKindButton:
      return object->GetFlagProperty("enabled", true) ? 1 : 0;
    case kKindTextField: {
      CorePlayer* player = router ? router->player() : nullptr;
      return object->text_field && player && object->GetFlagProperty("enabled", true) &&
                     player->clips().TextFieldTakesInput(EditText::Of(object))
                 ? 1
                 : 0;
    }
    default:
      return 0;
  }
}

int InstanceHolder::IsCurrent() const {
  // Compares objects, not holders, so a stack copy of the current holder also counts as current.
  return router && object && router->current().object == object ? 1 : 0;
}

int InstanceHolder::IsShown() const {
  if (!object) return 0;
  for (const CharacterInstance* i = object; i; i = i->parent) {
    if (!(i->flags & CharacterInstance::kVisible)) return 0;
  }
  return 1;
}

void InstanceHolder::GetBounds(IntRect* out) const {
  out->SetEmpty();
  if (!object) return;
  object->GetStageBounds(out);
  CorePlayer* player = router ? router->player() : nullptr;
  if (out->IsEmpty() || !player || !player->render_view().clip_rect_set()) return;
  // The clip test works on a pixel copy, so the result stays in raster units. Bounds that overlap
  // the clip in part are returned whole, not cut to it.
  IntRect pixels = *out;
  router->ToPixels(&pixels);
  if (!RectsOverlap(&pixels, &player->render_view().clip_rect())) out->SetEmpty();
}

void InstanceHolder::GetPixelBounds(IntRect* out) const {
  GetBounds(out);
  if (!out->IsEmpty() && router) router->ToPixels(out);
}

int InstanceHolder::IsUnderPointer(int32_t x, int32_t y) const {
  return router && router->IsMouseTargetAt(*this, x, y) ? 1 : 0;
}

int InstanceHolder::UsesPlayerFocusRect() const {
  // An object without a timeline of its own answers 1 before its version is asked. Otherwise
  // version 5 gives 1 and version 6 gives 0, except for a movie root.
  if (!object || !OwnTimelineOf(object)) return 1;
  if (object->CharacterTypeOrNone() == kCharacterMovieRoot) return 1;
  return object->GetSWFVersion() >= 6 ? 0 : 1;
}

int InstanceHolder::TracksAsMenu() const {
  if (!object) return 0;
  // Only a real button takes this value from its definition; sprites and loaded movies pass false.
  const bool definition =
      object->CharacterTypeOrNone() == kCharacterButton && router && router->ButtonTracksAsMenu(object);
  return object->GetFlagProperty("trackAsMenu", definition) ? 1 : 0;
}

void InstanceHolder::Release() {
  if (!IsActive()) return;
  switch (GetKind()) {
    case kKindButton:
      Transition(kStateUp, kButtonEventRollOut);
      break;
    case kKindTextField:
      // The router needs no test here: IsActive accepts a text field only when a player was
      // reached through it.
      router->SetCurrent(*this, kStateUp);
      break;
    default:
      break;
  }
}

void InstanceHolder::Focus() {
  if (!IsActive()) return;
  switch (GetKind()) {
    case kKindButton:
      // A button that is already over or down keeps its state and gets no second roll-over.
      if (GetState() == kStateUp) Transition(kStateOver, kButtonEventRollOver);
      break;
    case kKindTextField:
      router->SetCurrent(*this, kStateFieldInactive);
      break;
    default:
      break;
  }
}

// ---- The router's list of watched holders ----

int InputRouter::AddWatcher(InstanceHolder* holder) {
  if (!holder->watch || !holder->watch->callback) return 0;
  holder->RefreshIdentity();
  // At the head: a walk under way does not meet holders watched meanwhile.
  holder->watch->next = watchers_;
  watchers_ = holder;
  return 1;
}

void InputRouter::RemoveWatcher(InstanceHolder* holder) {
  if (!holder->watch) return;
  // Saved before anything is unlinked, because both the cursors and the list need it. With A, B, C
  // in the list and a walk about to visit B, removing B makes that walk go on to C.
  InstanceHolder* next = holder->watch->next;
  // Walks about to visit the holder go past it.
  for (WatchCursor* c = cursors_; c; c = c->outer) {
    if (c->next == holder) c->next = next;
  }
  // The link points at the head or at a next field, so removing the first holder needs no case of
  // its own.
  for (InstanceHolder** link = &watchers_; *link; link = &(*link)->watch->next) {
    if (*link == holder) {
      *link = next;
      break;
    }
  }
  holder->watch->next = nullptr;
}
