// The state machine of button-like objects (buttons, and clips with button
// handlers): the trackers' numbered inputs become transitions, each a new
// state, a button event, the records shown, the current object, queued
// actions and a sound. Enter and Space work the focused object in key mode.
#include "player/core/input/button_events.h"
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/text/edit_text.h"
#include "player/text/key_event_data.h"

namespace {

constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeySpace = 32;

// The previous current object, kept while a roll-over runs script: its
// holder follows a re-created object and ignores the notices.
void IgnoreNotice(InstanceHolder* /*holder*/, intptr_t /*value*/, CharacterInstance* /*previous*/,
                  int /*code*/) {}

bool IsWorkKey(KeyEventData* key) {
  const int32_t code = key ? key->GetKeyCode() : KeyEventData::kCodeUnknown;
  return code == kKeyEnter || code == kKeySpace;
}

// Actions a key queued for a button run before the next key: at once.
void RunQueuedActions(InputRouter* router) {
  CorePlayer* player = router->player();
  if (player && !player->RunActionQueue(0, 0)) {
    router->set_dispatch_status(InputRouter::kDispatchInterrupted);
  }
}

}  // namespace

// ---- Holders ----

int InstanceHolder::Input(int input, int32_t x, int32_t y) {
  switch (GetKind()) {
    case kKindButton:
      return ButtonInput(input);
    case kKindTextField:
      return TextFieldInput(input, x, y);
    default:
      return 0;
  }
}

int InstanceHolder::ButtonInput(int input) {
  if (!router) return 0;
  const int s = GetState();
  const bool menu = TracksAsMenu() != 0;
  switch (input) {
    case kInputRollOver: {
      if (s == kStateOver) return 0;
      InstanceHolder previous(router, router->current().object);
      previous.Watch(&IgnoreNotice, 0);
      Transition(kStateOver, kButtonEventRollOver);
      router->FireFocusChange(previous);
      previous.Unwatch();
      return 1;
    }
    case kInputRollOut:
      if (s == kStateUp) return 0;
      Transition(kStateUp, kButtonEventRollOut);
      return 1;
    case kInputPress:
      if (s == kStateDown) return 0;
      Transition(kStateDown, kButtonEventPressed);
      return 1;
    case kInputRelease:
      if (s == kStateOver) return 0;
      Transition(kStateOver, kButtonEventReleased);
      return 1;
    case kInputDragOut:
      if (s != kStateDown && !(s == kStateOver && !menu)) return 0;
      if (menu) {
        Transition(kStateUp, kButtonEventMBDragOut);
      } else {
        Transition(kStateOver, kButtonEventDragOut);
      }
      return 1;
    case kInputDragOver:
      if (menu ? s != kStateUp : s != kStateOver) return 0;
      Transition(kStateDown, menu ? kButtonEventMBDragOver : kButtonEventDragOver);
      return 1;
    case kInputReleaseOutside:
      if (s != kStateDown && !(s == kStateOver && !menu)) return 0;
      Transition(kStateUp, kButtonEventReleasedOutside);
      return 1;
    default:
      return 0;
  }
}

void InstanceHolder::Transition(int new_state, int event) {
  if (!router) return;
  // The router's current holder may be this one: SetCurrent changes it.
  InstanceHolder copy(*this);
  CharacterInstance* instance = copy.object;
  router->ShowButtonState(instance, new_state);
  router->SetCurrent(copy, new_state);
  router->FireButtonEvent(instance, event);
  router->PlayButtonSound(instance, ButtonSoundIndex(event, new_state));
  if (instance && instance == router->current().object) router->InvalidateFocusRect();
}

int InstanceHolder::KeyPress(KeyEventData* key) {
  if (!router || !key || router->mode() != InputRouter::kModeKeys) return 0;
  if (key->GetKeyCode() == kKeyTab) return 0;
  const int state = router->current_state();
  if ((state == kStateUp || state == kStateOver) && IsWorkKey(key)) {
    Transition(kStateDown, kButtonEventPressed);
    if (GetKind() == kKindButton) RunQueuedActions(router);
    return 1;
  }
  // A focused text field takes its keys through its own key handler.
  EditText* field = object && GetKind() == kKindTextField ? EditText::Of(object) : nullptr;
  if (state == kStateFieldInactive && field) {
    const uint32_t edits = field->text_edits();
    CharacterInstance* instance = object;
    const bool taken = field->OnKeyPress(key);
    if (field->text_edits() != edits && router->player()) {
      router->player()->input().FieldTextEdited(instance);
    }
    return taken ? 1 : 0;
  }
  return 0;
}

void InstanceHolder::KeyRelease(KeyEventData* key) {
  if (!router || router->mode() != InputRouter::kModeKeys) return;
  if (router->current_state() != kStateDown || !IsWorkKey(key)) return;
  Transition(kStateOver, kButtonEventReleased);
  if (GetKind() == kKindButton) RunQueuedActions(router);
}

// ---- The router's button steps ----

void InputRouter::ShowButtonState(CharacterInstance* instance, int new_state) {
  if (instance) SetButtonRecords(instance, new_state, instance->button_state);
}

void InputRouter::SetButtonRecords(CharacterInstance* instance, int new_state, int old_state) {
  if (player_) player_->display_list()->SetButtonRecords(instance, new_state, old_state);
}

void InputRouter::FireButtonEvent(CharacterInstance* instance, int event) {
  QueueButtonEvent(instance, event);
}

void InputRouter::PlayButtonSound(CharacterInstance* instance, int state_index) {
  StartButtonSound(instance, state_index);
}

bool InputRouter::ButtonTracksAsMenu(CharacterInstance* instance) {
  return instance && instance->CharacterTypeOrNone() == kCharacterButton &&
         instance->character->u.button.track_as_menu != 0;
}

const uint8_t* InputRouter::FindKeyPressActions(const InstanceHolder& holder, KeyEventData* key) {
  if (!key) return nullptr;
  int32_t length = 0;
  return FindButtonKeyActions(holder.object, key->key, &length);
}
