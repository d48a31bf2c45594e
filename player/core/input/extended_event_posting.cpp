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
    if (ExtendedEvents* events = player->GetExtendedEvents(true)) events->Prepare();
    return;
  }
  ExtendedEvents* events = player->GetExtendedEvents(false);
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

void CorePlayer::DeliverExtendedEvent(PlayerEvent* event) {
  if (!event || !extendedEvents) return;
  if (event->code == kMMI1Event) {
    const int32_t saved = input_events().kind();
    SetInputEventContext(kExtendedEventInput, nullptr, false);
    if (!stopping() && !abortScript()) {
      extendedEvents->RunLabelledFrame(reinterpret_cast<const char*>(event->subject));
    }
    SetInputEventContext(saved, nullptr, false);
    return;
  }
  extendedEvents->DeliverEvent(event);
}

bool CorePlayer::RunQueueInFrame(ActionQueue* actions) {
  const int32_t depth = frames()->depth();
  ScriptFrame* frame = PushQueueFrame(actions);
  if (!frame) {
    actions->~ActionQueue();
    HeapAllocator()->Free(actions);
    return false;
  }
  frame->owns_queue = 1;
  const int done = RunActionQueue(1, 0);
  while (frames()->depth() > depth) frames()->PopFrame();
  return done != 0;
}

ExtendedEvents* CorePlayer::GetExtendedEvents(bool create) {
  if (extendedEvents || !create) return extendedEvents;
  Allocator* heap = HeapAllocator();
  void* block = heap ? heap->Alloc(sizeof(ExtendedEvents)) : nullptr;
  if (!block) return nullptr;
  extendedEvents = new (block) ExtendedEvents(this);
  return extendedEvents;
}

bool CorePlayer::PostExtendedEvent(int argc, const char* const* texts) {
  if (argc < 1 || !texts || !texts[0]) return false;
  ExtendedEvents* events = GetExtendedEvents(true);
  return events && events->Post(argc, texts) > 0;
}

void CorePlayer::DestroyExtendedEvents() {
  if (!extendedEvents) return;
  extendedEvents->~ExtendedEvents();
  HeapAllocator()->Free(extendedEvents);
  extendedEvents = nullptr;
}
