// What the host and scripts ask of the player's view and input: quality by
// name, dragging, and the host's mouse, key and wheel input. Each is a thin
// layer over the input router's trackers with the player's own rules.
//
// The host's input entries answer 1 (handled), 0 (handled with an error),
// 2 (system interrupt) or 4 (system interrupt with an error); 1 and 0
// become 3 and 5 when the input router changed its dispatch status from 1.
#include <cstring>
#include <strings.h>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/display/character_instance.h"
#include "player/runtime/int_rect.h"
#include "player/script/as_object.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kNamedKeysVersion = 7;
constexpr int32_t kWheelBroadcastVersion = 6;
// Host key codes with player meanings.
constexpr uint16_t kKeySoft1 = 16;
constexpr uint16_t kKeySoft2 = 17;
constexpr uint16_t kKeyIgnoredBelow7 = 5;
constexpr uint16_t kKeyCode26Press = 18;

// Pixels to twips, in 64 bits, kept to the 32-bit range (scripts may give
// any integer).
int32_t PixelsToTwips(int32_t pixels) {
  const int64_t twips = int64_t{pixels} * kTwipsPerPixel;
  if (twips > INT32_MAX) return INT32_MAX;
  if (twips < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(twips);
}

}  // namespace

// ---- Quality ----

void CorePlayer::SetQualityByName(const char* name) {
  static const char* const kNames[] = {"LOW", "MEDIUM", "HIGH"};
  if (!name) return;
  for (int i = 0; i < 3; ++i) {
    if (strcasecmp(name, kNames[i]) != 0) continue;
    view_.set_best_quality(0);
    SetQuality(i);
    return;
  }
}

// ---- Dragging ----

void CorePlayer::StartDrag(Timeline* clip, bool lock_center, bool constrain, int32_t left,
                           int32_t top, int32_t right, int32_t bottom) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance) return;
  if (constrain) {
    instance->drag_constraint.xmin = PixelsToTwips(left);
    instance->drag_constraint.ymin = PixelsToTwips(top);
    instance->drag_constraint.xmax = PixelsToTwips(right);
    instance->drag_constraint.ymax = PixelsToTwips(bottom);
  } else {
    instance->drag_constraint.SetEmpty();
  }
  input_.RouterStartDrag(instance, lock_center);
}

void CorePlayer::StopDrag() { input_.RouterStopDrag(); }

// ---- Host input ----

int32_t CorePlayer::InputResult(bool handled) {
  const bool error = report_.error_this_frame();
  if (systemInterrupt()) return error ? 4 : 2;
  int32_t result = error || !handled ? 0 : 1;
  if (input_.router().dispatch_status() != InputRouter::kDispatchHandled) result = result ? 3 : 5;
  return result;
}

void CorePlayer::BeginHostInput() {
  report_.StartFrame();
  scriptStartTime = Now();
  input_.router().set_dispatch_status(InputRouter::kDispatchHandled);
  view_.set_redraw_requested(true);
}

int32_t CorePlayer::HostMouseEvent(int32_t x, int32_t y, int32_t type) {
  BeginHostInput();
  input_.MouseTrackerInput(x, y, type);
  return InputResult(true);
}

int32_t CorePlayer::HostKeyInput(KeyEventData* key, int32_t type, bool* taken) {
  BeginHostInput();
  *taken = KeyTrackerInput(key, type);
  return InputResult(*taken);
}

int32_t CorePlayer::HostKeyEvent(uint16_t code, const char* name, int32_t type, int flag) {
  const int version = level_zero()->GetSwfVersion();
  const char* key_name = name;
  if (version >= kNamedKeysVersion) {
    if (code == kKeySoft1 && !key_name) key_name = "soft1";
    if (code == kKeySoft2 && !key_name) key_name = "soft2";
  } else {
    if (code == kKeyIgnoredBelow7) return 1;
    if (key_name && strcmp(key_name, "soft1") == 0) {
      code = kKeySoft1;
      key_name = nullptr;
    } else if (key_name && strcmp(key_name, "soft2") == 0) {
      code = kKeySoft2;
      key_name = nullptr;
    }
  }
  // A named key is a character; one without a name a host key id.
  const uint16_t flags = key_name ? 0 : static_cast<uint16_t>(flag ? KeyEventData::kHostKey : 0);
  KeyEventData* key = NewKeyEvent(HeapAllocator(), code, key_name, flags);
  if (!key) {
    GetPlatformPlayer()->ReportError(EI_InvalidKeyError);
    return 0;
  }
  bool taken = false;
  const int32_t result = HostKeyInput(key, type, &taken);
  // A key the tracker did not keep is the caller's to free.
  if (!taken) DeleteKeyEvent(&key);
  if (result != 1) GetPlatformPlayer()->ReportError(EI_InvalidKeyError);
  return result;
}

int32_t CorePlayer::HostKeyCode26(int32_t type) {
  // Back-tab is tab with shift.
  KeyEventData* key = NewKeyEvent(HeapAllocator(), kKeyCode26Press, nullptr,
                                  KeyEventData::kHostKey | KeyEventData::kShift);
  if (!key) return 0;
  bool taken = false;
  const int32_t result = HostKeyInput(key, type, &taken);
  if (!taken) DeleteKeyEvent(&key);
  return result;
}

int32_t CorePlayer::OfferMouseWheel(int32_t delta, int32_t x, int32_t y) {
  if (view_.paused() || stopping() || !rootMovieLoaded) return 0;
  Timeline* under = nullptr;
  bool handled = clips_.ScrollFieldUnderPoint(x, y, -int64_t{delta}, &under);
  if (level_zero()->GetSwfVersion() < kWheelBroadcastVersion) return handled ? 1 : 0;
  // Mouse as the level-0 movie's code sees it.
  SecurityContextScope scope(this);
  scope.EnterForObject(&level_zero()->script_object);
  AsObject* global = GetGlobalObject(false);
  AsValue mouse = AsValue::Undefined();
  if (global && LookupVariableByName(global, "Mouse", &mouse)) {
    if (AsObject* broadcaster = mouse.GetObject()) {
      Allocator* cells = ScriptAllocator();
      AsValue args[2] = {AsValue::Undefined(), AsValue::Undefined()};
      args[0].SetInt(cells, delta);
      if (under) args[1].InitObject(cells, &under->script_object, this);
      BroadcastToListeners(broadcaster, "onMouseWheel", 2, args);
      handled = true;
      args[0].Release(cells);
      args[1].Release(cells);
    }
  }
  mouse.Release(ScriptAllocator());
  return handled ? 1 : 0;
}
