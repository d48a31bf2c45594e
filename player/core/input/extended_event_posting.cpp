// The host's extended events reach the player's dispatcher, made on the
// first event (or by the ExtendedEvents class) and destroyed with a reset;
// table 2400 is the class's natives.
#include <new>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/input/extended_events.h"
#include "player/data/player_event.h"
#include "player/script/action_queue.h"
#include "player/script/as_native_call.h"
#include "player/script/as_value.h"
#include "player/script/shared_string.h"

namespace {

constexpr int32_t kPrepareDispatcher = 256;
constexpr int32_t kExtendedEventInput = 64;

}  // namespace

// Method 256 readies the dispatcher; any other registers the one string
// argument as an event name. No script result.
void ExtendedEventsProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  if (call->index == kPrepareDispatcher) {
    if (ExtendedEvents* events = player->input().GetExtendedEvents(true)) events->Prepare();
    return;
  }
  ExtendedEvents* events = player->input().GetExtendedEvents(false);
  if (!events || call->argc != 1 || !call->args || call->args[0].GetType() != AsValue::kTypeString) return;
  // The copy comes from the string's own allocator (the given one only
  // makes an empty text).
  SharedString* record = call->args[0].GetStringRecord();
  Allocator* owner = record ? record->allocator() : player->ScriptAllocator();
  char* name = call->args[0].DupUtf8String(owner);
  if (!name) return;
  events->RegisterEvent(name);
  owner->Free(name);
}

void PlayerInput::DeliverExtendedEvent(PlayerEvent* event) {
  if (!event || !extended_) return;
  if (event->code == kMMI1Event) {
    const int32_t saved = events_.kind();
    player_.SetInputEventContext(kExtendedEventInput, nullptr, false);
    if (!player_.stopping() && !player_.abortScript()) {
      extended_->RunLabelledFrame(reinterpret_cast<const char*>(event->subject));
    }
    player_.SetInputEventContext(saved, nullptr, false);
    return;
  }
  extended_->DeliverEvent(event);
}

bool PlayerInput::RunQueueInFrame(ActionQueue* actions) {
  const int32_t depth = player_.frames()->depth();
  ScriptFrame* frame = player_.PushQueueFrame(actions);
  if (!frame) {
    actions->~ActionQueue();
    player_.HeapAllocator()->Free(actions);
    return false;
  }
  frame->owns_queue = 1;
  const int done = player_.RunActionQueue(1, 0);
  while (player_.frames()->depth() > depth) player_.frames()->PopFrame();
  return done != 0;
}

ExtendedEvents* PlayerInput::GetExtendedEvents(bool create) {
  if (extended_ || !create) return extended_;
  Allocator* heap = player_.HeapAllocator();
  void* block = heap ? heap->Alloc(sizeof(ExtendedEvents)) : nullptr;
  if (!block) return nullptr;
  extended_ = new (block) ExtendedEvents(&player_);
  return extended_;
}

bool CorePlayer::PostExtendedEvent(int argc, const char* const* texts) {
  if (argc < 1 || !texts || !texts[0]) return false;
  ExtendedEvents* events = input_.GetExtendedEvents(true);
  return events && events->Post(argc, texts) > 0;
}

void PlayerInput::DestroyExtendedEvents() {
  if (!extended_) return;
  extended_->~ExtendedEvents();
  player_.HeapAllocator()->Free(extended_);
  extended_ = nullptr;
}
