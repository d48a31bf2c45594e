// What the Key, Selection and Stage natives ask of input routing, which
// comes later: no key event is routed, no key is down, nothing has the
// focus and none can be given.
#include "player/core/core_player.h"
#include "player/core/key_event_data.h"

int32_t KeyEventData::GetKeyCode() {
  // No key-code table yet: a code nobody set stays 0.
  if (key_code == kCodeUnknown) key_code = 0;
  return key_code;
}

KeyEventData* CorePlayer::CurrentKeyEvent() { return nullptr; }
bool CorePlayer::IsKeyDown(int32_t /*code*/) { return false; }
CharacterInstance* CorePlayer::FocusedInstance() { return nullptr; }
int CorePlayer::SetInputFocus(CharacterInstance* /*instance*/) { return 0; }
void CorePlayer::NoteFocusSetByScript() {}
void CorePlayer::ResetInputView() {}

// No focus is kept yet.
void CorePlayer::ResetInputFocus() {}
void CorePlayer::RefreshInputFocus() {}
// Nothing is dragged yet.
void CorePlayer::RouterStartDrag(CharacterInstance* /*instance*/, bool /*lock_center*/) {}
void CorePlayer::RouterStopDrag() {}
// Without trackers input reaches no script; a key is kept and let go.
void CorePlayer::MouseTrackerInput(int32_t /*x*/, int32_t /*y*/, int32_t /*type*/) {}
bool CorePlayer::KeyTrackerInput(KeyEvent* key, int32_t /*type*/) {
  DeleteKeyEvent(HeapAllocator(), key);
  return true;
}
