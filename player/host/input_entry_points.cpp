// The key and mouse entry points: key events and key presses, the text of
// the host's input box, pointer events relative to the display rectangle,
// hit tests and wheel turns. They hand the events to the core's input
// entries (the player's input sink).
//
// Delivery of keys follows the device's key layout: with four-way keys
// (creation flag 0x1) the tab and back-tab ids stay with the host;
// without, left and right do (unless the extended records flag gives them
// to the movie). Key id 31 is accepted and goes nowhere.
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/host_call.h"
#include "player/host/host_input.h"
#include "player/host/platform_player.h"

namespace {

constexpr int32_t kInvalidKeyError = 5;
constexpr uint16_t kKeyLeft = 1;
constexpr uint16_t kKeyRight = 2;
constexpr uint16_t kKeyTab = 18;
constexpr uint16_t kKeyBackTab = 26;
constexpr uint16_t kKeyIgnored = 31;
constexpr int32_t kNothingHit = 1;
constexpr uint32_t kHoldTimeMask = 0x7FFFFFFF;

constexpr uint32_t kDownOrPress = KeyTypeBit(kHostKeyDown) | KeyTypeBit(kHostKeyPress);

bool Delivered(uint32_t flags, uint16_t key) {
  if (flags & kCreateFourWayKeys) return key != kKeyTab && key != kKeyBackTab;
  if (flags & kCreateExtendedRecords) return true;
  return key != kKeyLeft && key != kKeyRight;
}

// Hold times: a repeated down or press, and every up, measure the time
// since the key went down; any other down starts the measure.
void TrackHoldTime(HostInputState* state, const EI_KeyRecord& key, int32_t type) {
  const uint32_t now = CorePlayer::Now();
  const bool repeat = type != kHostKeyUp && state->LastKeyWas(key, kDownOrPress);
  if (repeat || type == kHostKeyUp) {
    state->set_hold_time((now - state->down_time()) & kHoldTimeMask);
  } else if (type == kHostKeyDown) {
    state->set_down_time(now);
  }
}

// One key event inside the entered guard.
int32_t DeliverKey(PlatformPlayer* player, const EI_KeyRecord& key, int32_t type) {
  const uint32_t flags = player->handle()->flags;
  if (!Delivered(flags, key.key)) return 0;
  if (key.key == kKeyIgnored) return 1;
  HostInputState& state = player->input_state();
  if (flags & kCreateExtendedServices) TrackHoldTime(&state, key, type);
  state.SetLastKeyEvent(key, type);
  HostInputSink* sink = player->input_sink();
  const int32_t result =
      key.key == kKeyBackTab ? sink->DispatchSoftKey(type) : sink->DispatchKeyEvent(key, type);
  return result > 1 ? result : 1;
}

// Inside the display rectangle: the point in display-list coordinates.
bool MapIntoDisplay(PlatformPlayer* player, int32_t x, int32_t y, int32_t* out_x,
                    int32_t* out_y) {
  IntRect rect;
  player->GetDisplayRect(&rect, 0);
  const int64_t width = int64_t{rect.xmax} - rect.xmin;
  const int64_t height = int64_t{rect.ymax} - rect.ymin;
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  *out_x = x + rect.xmin;
  *out_y = y + rect.ymin;
  return true;
}

}  // namespace

// ---- Keys ----

int32_t EI_KeyEvent(ZQ_Object* handle, const void* record, int32_t type) {
  EntryGuard guard(handle, kCheckShuttingDown | kCheckDepth | kCheckInput | kCheckStarted);
  PlatformPlayer* player = guard.player();
  if (!player || !record) return 0;
  const EI_KeyRecord& key = *static_cast<const EI_KeyRecord*>(record);
  if (!key.text && !player->input_sink()->IsKnownKey(key.key)) {
    CallSI_NotifyError(player, kInvalidKeyError);
    return 0;
  }
  if (type != kHostKeyDown && type != kHostKeyUp && type != kHostKeyPress) return 0;
  guard.Enter();
  // A press that did not follow its own down (or an earlier press of the
  // key) goes down first.
  if (type == kHostKeyPress && !player->input_state().LastKeyWas(key, kDownOrPress)) {
    DeliverKey(player, key, kHostKeyDown);
    if (player->stopping()) return 0;
  }
  return DeliverKey(player, key, type);
}

int32_t EI_KeyPressEvent(ZQ_Object* handle, const void* record) {
  if (!EntryGuard(handle, kCheckShuttingDown | kCheckDepth | kCheckInput | kCheckStarted).ok()) {
    return 0;
  }
  const int32_t results[] = {EI_KeyEvent(handle, record, kHostKeyDown),
                             EI_KeyEvent(handle, record, kHostKeyPress),
                             EI_KeyEvent(handle, record, kHostKeyUp)};
  // The host may have destroyed the player meanwhile.
  PlatformPlayer* player = PlayerOf(handle);
  if (!player || player->stopping()) return 0;
  for (int32_t result : results) {
    if (result != 1) return result;
  }
  return 1;
}

void EI_EndKeyInput(ZQ_Object* handle, const EI_Text* text) {
  if (!text) return;
  EntryGuard guard(handle, kCheckShuttingDown | kCheckStarted);
  PlatformPlayer* player = guard.player();
  if (!player) return;
  void* field = player->settings().text_capture();
  if (!field) return;
  const uint16_t host_encoding =
      (player->handle()->flags & kCreateUTF16HostStrings) ? kTextUTF16 : kTextCodePage;
  if (text->encoding == host_encoding) player->input_sink()->ReplaceCapturedText(field, *text);
  player->input_sink()->EndTextCapture();
  player->settings().set_text_capture(nullptr);
}

void EI_CancelKeyInput(ZQ_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player || !player->settings().text_capture()) return;
  player->input_sink()->EndTextCapture();
  player->settings().set_text_capture(nullptr);
}

// ---- Mouse ----

int32_t EI_MouseEvent(ZQ_Object* handle, int32_t x, int32_t y, int32_t type) {
  EntryGuard guard(handle, kFullGuard | kCheckInput | kCheckStarted);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  if (type != kHostMouseDown && type != kHostMouseUp && type != kHostMouseMove) return 0;
  HostInputState& state = player->input_state();
  int32_t px = kPointOutside;
  int32_t py = kPointOutside;
  if (MapIntoDisplay(player, x, y, &px, &py)) {
    state.set_pointer_inside(true);
  } else {
    // An outside down is no press; an outside move matters only to leave.
    if (type == kHostMouseDown) return 0;
    if (type == kHostMouseMove && !state.pointer_inside()) return 0;
    state.set_pointer_inside(false);
  }
  return player->input_sink()->PostMouseEvent(px, py, type);
}

int32_t EI_HitTest(ZQ_Object* handle, int32_t x, int32_t y) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  PlatformPlayer* player = guard.player();
  int32_t px = 0;
  int32_t py = 0;
  if (!player || !MapIntoDisplay(player, x, y, &px, &py)) return kNothingHit;
  return player->input_sink()->HitTest(px, py);
}

int32_t EI_OfferMouseWheel(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta) {
  EntryGuard guard(handle, kFullGuard | kCheckInput | kCheckStarted);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  return player->input_sink()->OfferMouseWheel(delta, x, y);
}
