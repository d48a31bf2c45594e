/*
 * Keeps the registered event names and the listeners of each name, and turns a host event into one
 * queued player event per listener. Prepare has to come first, since RegisterEvent and Post refuse
 * until the lists are made. RegisterEvent gives each name an id, which the script's addListener
 * and removeListener carry back here to find the entry. Post packs the listener and the texts into
 * the event, so DeliverEvent works from the event alone and never reads the lists.
 * RunLabelledFrame is a separate path that runs a level-0 frame's actions without using either
 * list.
 */
#include "player/core/input/extended_events.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/input/input_event_state.h"
#include "player/core/movies/movie.h"
#include "player/data/player_event.h"
#include "player/data/security_context_scope.h"
#include "player/script/action_queue.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"
#include "player/script/swf_reader.h"
#include "player/text/key_event_data.h"

namespace {

constexpr uint16_t kEventPropertyFlags = 7;
// The input kind of a host extended event.
constexpr int32_t kExtendedInputEvent = 64;
constexpr int kTagShowFrame = 1;
constexpr int kTagDoAction = 12;
constexpr int kTagFrameLabel = 43;

// The copy includes the terminator, so "abc" takes 4 bytes. The text must not be null; a failed
// allocation gives null, and the caller frees the copy to the same heap.
char* CopyText(Allocator* heap, const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(heap->Alloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// addListener and removeListener of an event object: the native data is
// the id of the name's entry.
void EventListenerProc(AsNativeCall* call, bool add) {
  if (!call || !call->player) return;
  // Asking with false never makes a dispatcher here: once it has been destroyed, a script still
  // holding an event object simply gets false.
  ExtendedEvents* events = call->player->input().GetExtendedEvents(false);
  // A missing or non-object argument leaves the listener null, so the script gets false and the
  // lists stay untouched.
  AsObject* listener = call->argc > 0 && call->args ? call->args[0].GetObject() : nullptr;
  bool result = false;
  if (events && listener) {
    result = add ? events->AddListener(call->index, listener) : events->RemoveListener(call->index, listener);
  }
  call->result.SetBoolean(call->player->ScriptAllocator(), result);
}
void AddListenerProc(AsNativeCall* call) { EventListenerProc(call, true); }
void RemoveListenerProc(AsNativeCall* call) { EventListenerProc(call, false); }

}  // namespace

ExtendedEvents::ExtendedEvents(CorePlayer* player) : player_(player) {}

ExtendedEvents::~ExtendedEvents() { Clear(); }

void ExtendedEvents::Prepare() {
  // A second call must not touch lists already in use; Clear resets the flag, so the dispatcher
  // can be prepared again after it.
  if (lists_made_) return;
  names_.SetAllocator(player_->HeapAllocator());
  listeners_.SetAllocator(player_->HeapAllocator());
  lists_made_ = true;
}

// Names match by exact case, so "startup" and "Startup" would be two entries.
ExtendedEvents::NameEntry* ExtendedEvents::FindName(const char* name) const {
  for (size_t i = 0; i < names_.length(); ++i) {
    NameEntry* e = reinterpret_cast<NameEntry*>(names_.At(i));
    if (e && strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

// Ids count up from 1 and Clear does not reset them, so an event object left over from a removed
// entry finds nothing here rather than another name's entry.
ExtendedEvents::NameEntry* ExtendedEvents::FindId(int32_t id) const {
  for (size_t i = 0; i < names_.length(); ++i) {
    NameEntry* e = reinterpret_cast<NameEntry*>(names_.At(i));
    if (e && e->id == id) return e;
  }
  return nullptr;
}

// Both pointers must match, so one listener may stand under several names, with a pair for each.
ExtendedEvents::ListenerPair* ExtendedEvents::FindPair(const NameEntry* entry, const AsObject* listener) const {
  for (size_t i = 0; i < listeners_.length(); ++i) {
    ListenerPair* p = reinterpret_cast<ListenerPair*>(listeners_.At(i));
    if (p && p->entry == entry && p->listener == listener) return p;
  }
  return nullptr;
}

AsObject* ExtendedEvents::ExtendedEventsObject() {
  AsObject* global = player_->GetGlobalObject(true);
  const AsValue* value = global ? global->GetPropertyValue("ExtendedEvents") : nullptr;
  return value ? value->GetObject() : nullptr;
}

bool ExtendedEvents::RegisterEvent(const char* name) {
  if (!lists_made_ || !name) return false;
  // Keeps one entry per name; a second one would never be reached, because FindName stops at the
  // first match.
  if (FindName(name)) return true;
  Allocator* heap = player_->HeapAllocator();
  NameEntry* entry = static_cast<NameEntry*>(heap->Alloc(sizeof(NameEntry)));
  char* copy = entry ? CopyText(heap, name) : nullptr;
  // One test covers a failure of either allocation or of the list. The entry joins the list before
  // its fields are set, so nothing may search the names until the assignment below has run.
  if (!copy || !names_.Add(entry)) {
    if (copy) heap->Free(copy);
    if (entry) heap->Free(entry);
    return false;
  }
  *entry = NameEntry{copy, 0, next_id_++};

  // The event object: ExtendedEvents.<name> with its two methods. The
  // class's resolver stores a plain object under the name before it asks
  // for the registration and hands that one to the script: it becomes the
  // event object.
  AsObject* holder = ExtendedEventsObject();
  Allocator* cells = player_->ScriptAllocator();
  AsValue object_value = AsValue::Undefined();
  const AsValue* placed = holder ? holder->GetPropertyValue(name) : nullptr;
  AsObject* event = nullptr;
  // A function under the name is not taken as the event object; a new object is made and replaces
  // it.
  if (placed && placed->GetObject() && !placed->GetObject()->IsFunction()) {
    object_value.CopyValue(cells, placed);
    event = object_value.GetObject();
  } else if (holder) {
    event = object_value.NewObject(player_, false);
  }
  // The entry's id goes in as the native data and comes back as the call's index, which is how one
  // pair of natives serves all event names.
  bool made = event && player_->DefineNativeFunction(event, "addListener", &AddListenerProc,
                                                      static_cast<uintptr_t>(entry->id), kEventPropertyFlags) &&
              player_->DefineNativeFunction(event, "removeListener", &RemoveListenerProc,
                                            static_cast<uintptr_t>(entry->id), kEventPropertyFlags);
  if (made) made = holder->SetPropertyByName(name, &object_value, 0, kEventPropertyFlags, false) != nullptr;
  // Drops this method's own reference on success and failure alike, so it has to stay ahead of
  // both returns below.
  object_value.Release(cells);
  if (!made) return false;
  // The host is told last, when the entry and the script object are already in place.
  return player_->host().RegisterForEvent(name) > 0;
}

bool ExtendedEvents::AddListener(int32_t id, AsObject* listener) {
  NameEntry* entry = FindId(id);
  if (!entry || !listener) return false;
  // Adding the same listener again succeeds without a second hold or count, so a single
  // removeListener undoes it.
  if (FindPair(entry, listener)) return true;
  Allocator* heap = player_->HeapAllocator();
  ListenerPair* pair = static_cast<ListenerPair*>(heap->Alloc(sizeof(ListenerPair)));
  if (!pair) return false;
  *pair = ListenerPair{entry, listener};
  // The hold and the count change only after the pair is in the list, so a failure here has just
  // the pair to free.
  if (!listeners_.Add(pair)) {
    heap->Free(pair);
    return false;
  }
  // The collector keeps a registered listener.
  listener->Hold();
  // The count equals the number of pairs that point to this entry; RemoveListener relies on it to
  // recognise the last one.
  ++entry->count;
  return true;
}

bool ExtendedEvents::RemoveListener(int32_t id, AsObject* listener) {
  NameEntry* entry = FindId(id);
  ListenerPair* pair = entry && listener ? FindPair(entry, listener) : nullptr;
  if (!pair) return false;
  Allocator* heap = player_->HeapAllocator();
  listeners_.Remove(pair);
  heap->Free(pair);
  listener->Unhold();
  // The test sees the count before the decrement: 2 becomes 1 and the entry stays, while 1 becomes
  // 0 and the code goes on to remove the entry.
  if (entry->count-- != 1) return true;
  // The last listener: the event object goes and the host forgets it.
  if (AsObject* holder = ExtendedEventsObject()) holder->DeletePropertyByName(entry->name, nullptr);
  // The host call and the property removal above both read the entry's name, so the entry is freed
  // only after them.
  player_->host().UnregisterForEvent(entry->name);
  names_.Remove(entry);
  heap->Free(entry->name);
  heap->Free(entry);
  return true;
}

int32_t ExtendedEvents::Post(int argc, const char* const* texts) {
  if (!texts || argc < 1 || !texts[0] || !lists_made_) return 0;
  NameEntry* entry = FindName(texts[0]);
  // A name with no listeners queues nothing, even though it is registered.
  if (!entry || entry->count <= 0) return 0;
  Allocator* heap = player_->HeapAllocator();
  Allocator* cells = player_->ScriptAllocator();
  const int version = player_->GetActiveSwfVersion();
  int32_t result = 0;
  for (size_t i = 0; i < listeners_.length(); ++i) {
    ListenerPair* pair = reinterpret_cast<ListenerPair*>(listeners_.At(i));
    if (!pair || pair->entry != entry) continue;
    PlayerEvent* event = PlayerEvent::Create(heap, kExtendedEvent, static_cast<uintptr_t>(entry->id));
    if (!event) continue;
    // The event holds its listener and its strings itself: removing the
    // listener or clearing the dispatcher before delivery frees nothing it
    // reads.
    const size_t count = static_cast<size_t>(argc);
    void* block = AllocatorNewArray(sizeof(AsValue) * count, heap, count);
    if (!block) {
      delete event;
      continue;
    }
    AsValue* values = static_cast<AsValue*>(block);
    // The block is raw memory, so each value is constructed before it is set. A null text leaves
    // its value undefined, which DeliverEvent then skips.
    for (size_t k = 0; k < count; ++k) new (&values[k]) AsValue(AsValue::Undefined());
    // Slot 0 carries the listener in place of the event name: three texts, name, "a" and "b",
    // become listener, "a", "b".
    values[0].InitObject(cells, pair->listener, nullptr);
    for (size_t k = 1; k < count; ++k) {
      if (texts[k]) values[k].SetCString(cells, texts[k], version, 0);
    }
    event->payload = values;
    event->extra = static_cast<uint16_t>(count);
    // A listener skipped above for lack of memory leaves the result of the one before it standing.
    result = player_->PostEvent(event, false) ? 1 : 0;
  }
  return result;
}

bool ExtendedEvents::DeliverEvent(PlayerEvent* event) {
  AsValue* values = event ? static_cast<AsValue*>(event->payload) : nullptr;
  AsObject* listener = values && event->extra > 0 ? values[0].GetObject() : nullptr;
  if (!player_->HeapAllocator() || !listener || !listener->security_context()) return false;
  SecurityContextScope scope(player_);
  scope.Enter(listener->security_context());
  // The first argument becomes the first parameter.
  int pushed = 0;
  // Pushes from the last value down to slot 1. With listener, "a", "b" it pushes "b", then "a",
  // and passes a count of 2. An undefined value is left out and not counted, so later arguments
  // move up one place.
  for (int k = event->extra - 1; k >= 1; --k) {
    if (values[k].GetType() == AsValue::kTypeUndefined) continue;
    player_->PushValue(&values[k]);
    ++pushed;
  }
  InputEventState& input = player_->input().events();
  const int32_t saved_kind = input.kind();
  // The current key is cloned before the context is switched to one without a key, so that the
  // event being handled gets its key back after the call.
  KeyEventData* saved_key = CloneKeyEvent(player_->HeapAllocator(), input.context_key());
  player_->SetInputEventContext(kExtendedInputEvent, nullptr, false);
  const bool done = player_->CallMethodToEnd(listener, "onEvent", pushed);
  if (!done) player_->SetPendingCallCompletion(1, nullptr, nullptr, nullptr);
  player_->SetInputEventContext(saved_kind, saved_key, false);
  DeleteKeyEvent(&saved_key);
  return done;
}

// Works in two passes: the first finds the label and remembers where its frame began, the second
// collects that frame's actions. The rewind is needed because a DoAction may come before the label
// within the same frame.
void ExtendedEvents::RunLabelledFrame(const char* label) {
  Movie* movie = player_->level_zero();
  if (!label || !movie || !movie->data() || player_->stopping()) return;
  Allocator* heap = player_->HeapAllocator();
  void* queue_block = heap->Alloc(sizeof(ActionQueue));
  if (!queue_block) return;
  ActionQueue* actions = new (queue_block) ActionQueue();
  SecurityContext* context = movie->script_object.security_context();
  SwfReader tags;
  tags.Attach(movie, movie->data(), movie->first_tag_position, movie->GetSwfVersion(), movie->data_length, 0);
  int32_t frame_start = tags.Position();
  bool found = false;
  for (;;) {
    const int code = tags.NextTag(movie->data_length);
    if (code < 0 || code == 0 || player_->stopping()) break;
    if (code == kTagShowFrame) {
      // The next frame starts right after this ShowFrame; until the first one is met, the start is
      // the movie's first tag.
      frame_start = tags.tag_end();
    } else if (code == kTagFrameLabel) {
      const int32_t body = tags.tag_end() - tags.Position();
      const char* text = reinterpret_cast<const char*>(tags.Here());
      // The terminator must lie inside the tag body before the text is compared as a string;
      // otherwise the comparison could read past the tag.
      if (body > 0 && memchr(text, 0, static_cast<size_t>(body)) && strcasecmp(text, label) == 0) {
        found = true;
        break;
      }
    }
    tags.SkipToTagEnd();
  }
  if (found) {
    // The labelled frame again from its start, up to its ShowFrame.
    tags.Attach(movie, movie->data(), frame_start, movie->GetSwfVersion(), movie->data_length, 0);
    for (;;) {
      const int code = tags.NextTag(movie->data_length);
      if (code < 0 || code == 0 || code == kTagShowFrame) break;
      const int32_t body = tags.tag_end() - tags.Position();
      if (code == kTagDoAction && body > 0) {
        actions->Push(player_, tags.Here(), tags.Position(), movie, ActionBlock::kActions, context, body);
      }
      tags.SkipToTagEnd();
    }
  }
  // With no label found, or a frame without actions, the queue never reaches RunQueueInFrame and
  // is destroyed here.
  if (!found || !actions->head()) {
    actions->~ActionQueue();
    heap->Free(queue_block);
    return;
  }
  // The queue is handed over for good: it is freed there if no frame can be pushed, and otherwise
  // owned by the frame. It must not be touched after this call.
  player_->input().RunQueueInFrame(actions);
}

// Pairs go before names because they point to the entries. Each listener is unheld once, matching
// the hold taken in AddListener.
void ExtendedEvents::Clear() {
  Allocator* heap = player_->HeapAllocator();
  for (size_t i = 0; i < listeners_.length(); ++i) {
    ListenerPair* p = reinterpret_cast<ListenerPair*>(listeners_.At(i));
    if (!p) continue;
    p->listener->Unhold();
    heap->Free(p);
  }
  for (size_t i = 0; i < names_.length(); ++i) {
    NameEntry* e = reinterpret_cast<NameEntry*>(names_.At(i));
    if (!e) continue;
    heap->Free(e->name);
    heap->Free(e);
  }
  listeners_.Clear();
  names_.Clear();
  // Registration and posting are refused again until the next Prepare.
  lists_made_ = false;
}
