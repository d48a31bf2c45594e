// The input the player is handling, as the render entry and the requests
// see it, and what the host reads of the player's state around its calls.
#include "player/core/core_player.h"

void CorePlayer::SetInputEventContext(int32_t kind, const KeyEventData* key_event, bool new_gesture) {
  input_.events().SetContext(HeapAllocator(), kind, key_event, new_gesture);
}

void CorePlayer::SetCurrentKeyEvent(const KeyEventData* key_event, int32_t value) {
  input_.events().SetCurrentKey(HeapAllocator(), key_event, value);
}

int CorePlayer::GetRunState() {
  if (stopping()) return 1;
  if (HasScriptFrame() || runDepth > 0) return 2;
  if (report_.busy_state() != 0) return 3;
  return 0;
}

void CorePlayer::EndTextCapture() {
  if (!TakeTextCapture()) return;
  // The sounds the capture held back go on, unless the player is paused.
  if (!view_.paused()) ResumeSoundMixer();
  input_.router().ForgetPointer();
  input_.RefreshInputFocus();
}
