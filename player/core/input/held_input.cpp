// A call or event block that waits behind a run of its movie keeps the
// input of its event; while it runs, the Key natives and the pointer read
// that input (ScriptMachine::HeldInputInForce), as if it had run at once.
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/input/held_input_record.h"
#include "player/core/input/input_router.h"
#include "player/core/input/key_tracker.h"
#include "player/runtime/allocator.h"

HeldInput* CorePlayer::CaptureHeldInput() { return input_.CaptureHeld(HeapAllocator()); }

HeldInput* PlayerInput::CaptureHeld(Allocator* heap) {
  if (!heap) return nullptr;
  const KeyEventData& last = router_.last_key();
  const size_t text_bytes = last.text ? strlen(last.text) + 1 : 0;
  void* block = heap->TryAlloc(sizeof(HeldInputRecord) + text_bytes);
  if (!block) return nullptr;
  auto* record = new (block) HeldInputRecord();
  record->heap = heap;
  // The key as the router keeps it, its name in the block (not owned).
  record->key.key = last.key;
  record->key.flags = last.flags;
  record->key.key_code = last.key_code;
  if (text_bytes) {
    char* text = reinterpret_cast<char*>(record + 1);
    memcpy(text, last.text, text_bytes);
    record->key.text = text;
  }
  record->pointer_x = router_.pointer_x();
  record->pointer_y = router_.pointer_y();
  memset(record->down, 0, sizeof record->down);
  if (KeyTracker* keys = router_.key_tracker()) {
    for (int32_t code = 0; code < KeyTracker::kKeyCount; ++code) {
      if (keys->IsKeyDown(code)) record->down[code >> 5] |= 1u << (code & 31);
    }
  }
  return record;
}

const HeldInputRecord* PlayerInput::HeldView() const {
  return static_cast<const HeldInputRecord*>(player_.HeldInputInForce());
}
