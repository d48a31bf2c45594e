// What the display list tells the router, handed on to the watched holders.
//
// Callbacks may run script (the current holder's watch fires the focus
// events), and script may remove clips, unwatch holders or set off another
// notification. Each walk therefore keeps its next holder in a cursor that
// RemoveWatcher moves past a leaving holder, reads nothing of a holder
// after its callback, and holders watched meanwhile go to the head of the
// list, where the walk does not meet them.
#include <strings.h>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/key_tracker.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/text/edit_text.h"

namespace {

bool IsClipOrButton(int type) {
  return type == kCharacterButton || type == kCharacterSprite || type == kCharacterLoadedMovie;
}

// The instance or one of its ancestors below the root is hidden.
bool LiesIn(const CharacterInstance* object, const CharacterInstance* top) {
  for (const CharacterInstance* i = object; i && i->parent; i = i->parent) {
    if (i == top) return true;
  }
  return false;
}

}  // namespace

void InputRouter::Notify(InstanceHolder* holder, CharacterInstance* previous, int code) {
  HolderWatch* watch = holder->watch;
  watch->fired = 1;
  watch->callback(holder, watch->value, previous, code);
}

void InputRouter::OnInstanceRemoved(CharacterInstance* instance) {
  if (!instance) return;
  if (pressed_object_ == instance) pressed_object_ = nullptr;
  if (key_tracker_) key_tracker_->ForgetInstance(instance);
  TreeChange change(this);
  WatchCursor cursor = {watchers_, cursors_};
  cursors_ = &cursor;
  while (InstanceHolder* holder = cursor.next) {
    cursor.next = holder->watch->next;
    if (holder->object != instance) continue;
    holder->object = nullptr;
    Notify(holder, instance, InstanceHolder::kWatchRemoved);
  }
  cursors_ = cursor.outer;
  if (instance->flags & CharacterInstance::kFocusListed) {
    focusable_.Forget(instance);
    instance->flags &= static_cast<uint8_t>(~CharacterInstance::kFocusListed);
  }
}

void InputRouter::OnSubtreeHidden(CharacterInstance* instance) {
  if (!instance) return;
  WatchCursor cursor = {watchers_, cursors_};
  cursors_ = &cursor;
  while (InstanceHolder* holder = cursor.next) {
    cursor.next = holder->watch->next;
    CharacterInstance* object = holder->object;
    if (!object || !LiesIn(object, instance)) continue;
    holder->object = nullptr;
    Notify(holder, object, InstanceHolder::kWatchHidden);
  }
  cursors_ = cursor.outer;
}

void InputRouter::OnInstanceReplaced(CharacterInstance* old_instance,
                                     CharacterInstance* new_instance) {
  if (!old_instance) return;
  TreeChange change(this);
  WatchCursor cursor = {watchers_, cursors_};
  cursors_ = &cursor;
  while (InstanceHolder* holder = cursor.next) {
    cursor.next = holder->watch->next;
    if (holder->object != old_instance) continue;
    holder->object = new_instance;
    Notify(holder, old_instance, InstanceHolder::kWatchReplaced);
  }
  cursors_ = cursor.outer;
}

void InputRouter::OnInstanceAppeared(CharacterInstance* instance) {
  if (!instance) return;
  const int type = instance->CharacterTypeOrNone();
  const char* variable = nullptr;
  if (type == kCharacterEditText) {
    if (!instance->text_field || !player_) return;
    variable = player_->clips().TextFieldVariable(EditText::Of(instance));
  } else if (!IsClipOrButton(type)) {
    return;
  }
  TreeChange change(this);
  WatchCursor cursor = {watchers_, cursors_};
  cursors_ = &cursor;
  while (InstanceHolder* holder = cursor.next) {
    HolderWatch* watch = holder->watch;
    cursor.next = watch->next;
    if (watch->depth != instance->depth) continue;
    bool match;
    if (type == kCharacterEditText) {
      match = watch->variable && watch->variable[0] && variable &&
              strcasecmp(watch->variable, variable) == 0;
    } else {
      match = watch->character == instance->character && watch->parent == instance->parent &&
              watch->ratio == instance->ratio;
    }
    if (!match) continue;
    CharacterInstance* previous = holder->object;
    holder->object = instance;
    Notify(holder, previous, InstanceHolder::kWatchPlacedAgain);
  }
  cursors_ = cursor.outer;
}
