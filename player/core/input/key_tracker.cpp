// The key tracker's stages and its per-key state. A key event is handled
// in stages (the event's stage word):
//
//   down   0: held record, last key, keyDown, onKeyDown, the arrow guard
//   up     0: held record dropped, last key, keyUp, onKeyUp
//          1: Enter or Space released on the focused object
//   press  0: press count and auto-repeat bit, last key, keyPress
//          1: key-press handlers (clips acting as buttons, then button
//             key-press conditions), then the focused object
//          2: key navigation chooses a new focus
//          3: the focus moves (also the whole of a delayed selection)
//
// A key's record is held from its down to its up, indexed by script key
// code; codes of 256 and above have no per-key state.
#include "player/core/input/key_tracker.h"

#include "player/core/input/button_events.h"
#include "player/core/core_player.h"
#include "player/core/input/input_event.h"
#include "player/core/input/input_router.h"
#include "player/core/input/input_stage_support.h"
#include "player/core/input/instance_holder.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/key_input_rules.h"
#include "player/script/engine_context.h"
#include "player/text/key_event_data.h"

namespace {

constexpr uint32_t kClipEventKeyDown = 64;
constexpr uint32_t kClipEventKeyUp = 128;
constexpr uint32_t kClipEventKeyPress = 0x20000;
// Input kinds the player records for requests a stage starts.
constexpr int32_t kInputKindKeyDown = 16;
constexpr int32_t kInputKindKeyUp = 17;
constexpr int32_t kInputKindKeyPress = 18;
// The insert key a stage resize offers to SWF 6 buttons.
constexpr uint16_t kResizeKey = 5;
constexpr int kResizeLastVersion = 6;
// A stopped player is looked for once per this many list entries.
constexpr int32_t kTrackerStopCheckEvery = 16;

int32_t KeyIndex(KeyEventData* key) {
  const int32_t code = key ? key->GetKeyCode() : -1;
  return code >= 0 && code < KeyTracker::kKeyCount ? code : -1;
}

int32_t HostKeyId(const KeyEventData* key) {
  return (key->flags & KeyEventData::kHostKey) ? key->key : -1;
}

void EndInputKind(CorePlayer* player) {
  if (!player->HasScriptFrame()) player->SetInputEventContext(0, nullptr, false);
}

uint32_t TrackerCreationFlags(CorePlayer* player) {
  EngineContext* context = player->GetEngineContext();
  return context ? context->creation_flags() : 0;
}

}  // namespace

KeyTracker::KeyTracker(InputRouter* router)
    : router_(router), candidate_(router), previous_focus_(router) {
  candidate_rect_.SetEmpty();
  for (int32_t i = 0; i < kKeyCount; ++i) {
    key_records_[i] = nullptr;
    press_counts_[i] = 0;
  }
}

KeyTracker::~KeyTracker() {
  Reset();
  candidate_.Unwatch();
}

int KeyTracker::IsKeyDown(int32_t code) {
  if (code < 0 || code >= kKeyCount || !key_records_[code]) return 0;
  return (key_records_[code]->flags & KeyEventData::kDown) ? 1 : 0;
}

void KeyTracker::Reset() {
  for (int32_t i = 0; i < kKeyCount; ++i) {
    DeleteKeyEvent(&key_records_[i]);
    press_counts_[i] = 0;
  }
}

void KeyTracker::DropHeld(int32_t index) {
  DeleteKeyEvent(&key_records_[index]);
  press_counts_[index] = 0;
}

void KeyTracker::HandleEvent(Allocator* allocator, InputEvent* event) {
  if (router_->mode() != InputRouter::kModeKeys) router_->SetMode(InputRouter::kModeKeys);
  KeyEventData* key = event->key_record;
  const int32_t stage = event->stage();
  int32_t next = -1;
  switch (event->code) {
    case kEventKeyDownEvent:
      if (key) next = KeyDownStage(allocator, key, stage);
      break;
    case kEventKeyUpEvent:
      if (key) next = KeyUpStage(key, stage);
      break;
    case kEventKeyPressEvent:
      if (key) next = KeyPressStage(key, stage);
      break;
    case kEventDelayedSelection:
      if (!InputStopped(router_)) CompleteFocusMove();
      break;
    default:
      break;
  }
  event->SetStage(next);
}

int32_t KeyTracker::KeyDownStage(Allocator* allocator, KeyEventData* key, int32_t stage) {
  if (InputStopped(router_)) return -1;
  CorePlayer* player = router_->player();
  if (stage != 0 || !player->input().AcceptsInput()) return -1;
  player->SetInputEventContext(kInputKindKeyDown, key, true);
  key->flags |= KeyEventData::kDown;
  const int32_t index = KeyIndex(key);
  if (index >= 0) {
    DropHeld(index);
    key_records_[index] = CloneKeyEvent(allocator, key);
  }
  router_->last_key().Assign(*key);
  player->FireClipEventAll(kClipEventKeyDown);
  CharacterInstance* before = router_->current().object;
  player->BroadcastGlobalEvent("Key", "onKeyDown", 0, nullptr);
  // A listener that moved the focus on an arrow has done that arrow's move.
  skip_arrow_move_ = IsArrowKey(HostKeyId(key)) && router_->current().object != before ? 1 : 0;
  EndInputKind(player);
  return 1;
}

int32_t KeyTracker::KeyUpStage(KeyEventData* key, int32_t stage) {
  if (InputStopped(router_)) return -1;
  CorePlayer* player = router_->player();
  if (stage != 0) {
    InstanceHolder& current = router_->current();
    if (current.IsActive()) {
      player->SetInputEventContext(kInputKindKeyUp, key, false);
      InstanceHolder focused(current);
      focused.KeyRelease(key);
      EndInputKind(player);
    }
    return -1;
  }
  const int32_t index = KeyIndex(key);
  if (index >= 0) DropHeld(index);
  if (!player->input().AcceptsInput()) return -1;
  player->SetInputEventContext(kInputKindKeyUp, key, false);
  key->flags &= static_cast<uint16_t>(~KeyEventData::kDown);
  router_->last_key().Assign(*key);
  player->FireClipEventAll(kClipEventKeyUp);
  player->BroadcastGlobalEvent("Key", "onKeyUp", 0, nullptr);
  EndInputKind(player);
  return 1;
}

int32_t KeyTracker::KeyPressStage(KeyEventData* key, int32_t stage) {
  if (InputStopped(router_)) return -1;
  CorePlayer* player = router_->player();
  if (!player->input().AcceptsInput()) return -1;
  player->SetInputEventContext(kInputKindKeyPress, key, false);
  int32_t next = -1;
  switch (stage) {
    case 0: {
      const int32_t index = KeyIndex(key);
      KeyEventData* held = index >= 0 ? key_records_[index] : nullptr;
      const bool same = held && held->EqualsWithModifiers(*key);
      if (same) {
        ++press_counts_[index];
        if (press_counts_[index] > 1) {
          key->flags |= KeyEventData::kRepeat;
        } else {
          key->flags &= static_cast<uint16_t>(~KeyEventData::kRepeat);
        }
      }
      router_->last_key().Assign(*key);
      // The key goes with the event: keyPress records name the key they
      // wait for.
      if (held && !same) player->FireClipEventAll(kClipEventKeyPress, key->key);
      next = 1;
      break;
    }
    case 1:
      next = OfferKeyPress(key);
      break;
    case 2:
      next = Navigate(key) ? 3 : -1;
      break;
    case 3:
      CompleteFocusMove();
      break;
    default:
      break;
  }
  EndInputKind(player);
  return next;
}

bool KeyTracker::TakeKeyPress(InstanceHolder* entry, KeyEventData* key, bool also_actions) {
  CharacterInstance* object = entry->object;
  if (!object) return false;
  if (entry->IsActive() && object->HasButtonEvents()) {
    Timeline* clip = object->timeline;
    if (clip && clip->own_instance == object &&
        clip->clip_actions.Fire(kClipEventKeyPress, key->key, 0, false, nullptr)) {
      return true;
    }
    if (!also_actions) return false;
  }
  if (entry->GetKind() != InstanceHolder::kKindButton) return false;
  return QueueButtonKeyActions(object, key->key);
}

int32_t KeyTracker::OfferKeyPress(KeyEventData* key) {
  CorePlayer* player = router_->player();
  if (KeyPressHandlersSee(HostKeyId(key), TrackerCreationFlags(player))) {
    FocusableList* list = router_->GetFocusableList();
    if (!list) return -1;
    for (int32_t i = 0; i < list->count(); ++i) {
      if (i % kTrackerStopCheckEvery == 0 && InputStopped(router_)) return -1;
      InstanceHolder* entry = list->HolderAt(i);
      if (!entry || !TakeKeyPress(entry, key, false)) continue;
      RunInputActions(router_);
      return -1;
    }
  }
  InstanceHolder& current = router_->current();
  if (current.IsActive()) {
    InstanceHolder focused(current);
    if (focused.KeyPress(key)) return -1;
  }
  return 2;
}

void KeyTracker::OnStageResize(PlayerEvent* /*event*/) {
  CorePlayer* player = router_->player();
  Allocator* allocator = player->HeapAllocator();
  KeyEventData key(allocator);
  if (!key.SetKey(allocator, kResizeKey, nullptr)) return;
  if (InputStopped(router_)) return;
  player->SetInputEventContext(kInputKindKeyPress, &key, false);
  FocusableList* list = router_->GetFocusableList();
  for (int32_t i = 0; list && i < list->count(); ++i) {
    if (i % kTrackerStopCheckEvery == 0 && InputStopped(router_)) break;
    InstanceHolder* entry = list->HolderAt(i);
    if (!entry || !entry->object || entry->object->GetSWFVersion() > kResizeLastVersion) continue;
    if (!TakeKeyPress(entry, &key, true)) continue;
    RunInputActions(router_);
    break;
  }
  EndInputKind(player);
}

// The whole walk runs in the one dispatch.
bool PlayerInput::StepResizeWalk(PlayerEvent* event) {
  if (KeyTracker* keys = router_.key_tracker()) keys->OnStageResize(event);
  return true;
}
