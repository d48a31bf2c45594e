#include "player/core/interval_table.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/object_list.h"
#include "player/script/security_context.h"

namespace {

IntervalRecord* RecordOf(uintptr_t value) { return reinterpret_cast<IntervalRecord*>(value); }

int IsCleared(uintptr_t /*key*/, uintptr_t value) { return RecordOf(value)->cleared; }

}  // namespace

IntervalTable::IntervalTable(HashTableOwner* owner, CorePlayer* player)
    : HashTable(owner, kBuckets), player_(player) {}

IntervalTable::~IntervalTable() {
  // The base destructor would clear with its own OnRemove.
  HashTable::Clear();
  while (IntervalRecord* record = new_head_) {
    new_head_ = record->next_new;
    DestroyRecord(record);
  }
  new_tail_ = nullptr;
  new_count_ = 0;
}

void IntervalTable::OnRemove(uintptr_t /*key*/, uintptr_t value) { DestroyRecord(RecordOf(value)); }

IntervalRecord* IntervalTable::NewRecord(AsObject* object, const char* method, int32_t argc,
                                         const AsValue* args) {
  Allocator* heap = player_->HeapAllocator();
  Allocator* cells = player_->ScriptAllocator();
  auto* record = static_cast<IntervalRecord*>(heap ? heap->Alloc(sizeof(IntervalRecord)) : nullptr);
  if (!record) return nullptr;
  memset(static_cast<void*>(record), 0, sizeof *record);
  AsObjectRef* ref = object->GetRef();
  if (method) {
    const size_t n = strlen(method) + 1;
    record->method = static_cast<char*>(cells->Alloc(n));
    if (record->method) memcpy(record->method, method, n);
  }
  if (argc > 0) {
    record->args = static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * static_cast<size_t>(argc)));
  }
  if (!ref || (method && !record->method) || (argc > 0 && !record->args)) {
    if (record->method) cells->Free(record->method);
    if (record->args) heap->Free(record->args);
    heap->Free(record);
    return nullptr;
  }
  ref->AddRef();
  record->target = ref;
  // A clip is not counted: its reference finds it again by its path.
  if (!object->GetTimeline()) {
    object->Hold();
    record->held = object;
  }
  for (int32_t i = 0; i < argc; ++i) {
    record->args[i] = AsValue::Undefined();
    record->args[i].CopyValue(cells, &args[i]);
  }
  record->argc = argc;
  return record;
}

void IntervalTable::DestroyRecord(IntervalRecord* record) {
  if (!record) return;
  Allocator* cells = player_->ScriptAllocator();
  if (AsObject* held = record->held) {
    record->held = nullptr;
    held->Unhold();
  }
  if (record->target) record->target->Release();
  if (record->method) cells->Free(record->method);
  for (int32_t i = 0; i < record->argc; ++i) record->args[i].Release(cells);
  if (record->args) player_->HeapAllocator()->Free(record->args);
  SecurityContext::Release(record->creator);
  player_->HeapAllocator()->Free(record);
}

bool IntervalTable::Add(AsObject* object, const char* method, int32_t interval_ms, bool repeat,
                        int32_t argc, const AsValue* args, SecurityContext* creator,
                        bool guard_clear, int32_t* id) {
  *id = 0;
  if (!object || argc < 0 || next_id_ <= 0 || FindRecord(next_id_)) return false;
  IntervalRecord* record = NewRecord(object, method, argc, args);
  if (!record) return true;
  record->id = next_id_;
  record->interval_ms = interval_ms;
  record->repeat = repeat ? 1 : 0;
  record->last_fire = CorePlayer::Now();
  if (creator) {
    creator->AddRef();
    record->creator = creator;
    record->guards_clear = guard_clear ? 1 : 0;
  }
  if (firing_) {
    // Not into the table while its buckets are walked: at the walk's end.
    if (new_tail_) {
      new_tail_->next_new = record;
    } else {
      new_head_ = record;
    }
    new_tail_ = record;
    ++new_count_;
  } else if (!Set(static_cast<uintptr_t>(record->id), reinterpret_cast<uintptr_t>(record))) {
    DestroyRecord(record);
    return true;
  }
  *id = next_id_;
  // The last id leaves the counter at 0: no more timers.
  next_id_ = next_id_ == kMaxId ? 0 : next_id_ + 1;
  return true;
}

IntervalRecord* IntervalTable::FindRecord(int32_t id) {
  uintptr_t value = 0;
  if (id > 0 && Find(static_cast<uintptr_t>(id), &value)) return RecordOf(value);
  for (IntervalRecord* r = new_head_; r; r = r->next_new) {
    if (r->id == id) return r;
  }
  return nullptr;
}

bool IntervalTable::Clear(int32_t id) {
  IntervalRecord* record = FindRecord(id);
  if (!record || record->cleared) return false;
  record->cleared = 1;
  return true;
}

bool IntervalTable::IsClearRefused(int32_t id, SecurityContext* caller) {
  IntervalRecord* record = FindRecord(id);
  return record && !record->cleared && record->guards_clear &&
         !SecurityContext::CanAccess(caller, record->creator, 1);
}

void IntervalTable::ClearAll() {
  if (!firing_) {
    HashTable::Clear();
    return;
  }
  for (uint32_t b = 0; b < bucket_count_; ++b) {
    for (Entry* e = buckets_[b]; e; e = e->next) RecordOf(e->value)->cleared = 1;
  }
  for (IntervalRecord* r = new_head_; r; r = r->next_new) r->cleared = 1;
}

void IntervalTable::FireDue() {
  if (firing_ || !buckets_) return;
  firing_ = 1;
  // Entries stay where they are during the walk (see the invariants), so
  // the links may be followed across the calls.
  for (uint32_t b = 0; b < bucket_count_; ++b) {
    for (Entry* e = buckets_[b]; e; e = e->next) FireOne(RecordOf(e->value));
  }
  RemoveIf(&IsCleared);
  firing_ = 0;
  AdoptNewTimers();
}

void IntervalTable::FireOne(IntervalRecord* record) {
  if (record->cleared) return;
  // Timers never interrupt running script, and nothing runs once the
  // script was aborted.
  if (player_->abortScript() || player_->HasScriptFrame()) return;
  // While a run of their movie waits aside for its share, one call that
  // came due waits behind it, in its order, and no other.
  const bool held = record->creator && record->creator->parked_run();
  if (held && record->held_call) return;
  if (!held) record->held_call = 0;
  // The record holds its target: finding it again asks nothing (the call
  // below asks as its creator).
  AsObject* object = record->target ? record->target->Resolve(true) : nullptr;
  if (!object) {
    record->cleared = 1;
    return;
  }
  const uint32_t elapsed = (CorePlayer::Now() - record->last_fire) & CorePlayer::kClockMask;
  if (static_cast<int64_t>(elapsed) < record->interval_ms) return;
  // The call runs as the code that made the timer, never with whatever
  // context is current at the frame nor with the target's.
  SecurityContextScope as_creator(player_);
  as_creator.Enter(record->creator);
  if (record->method &&
      !player_->MayReachLater(object, record->method, "a timer", !record->refusal_logged)) {
    // Nothing is called, as for a method the creator cannot see.
    record->refusal_logged = 1;
    record->last_fire = CorePlayer::Now();
    if (!record->repeat) record->cleared = 1;
    return;
  }
  OperandStack& stack = player_->operandStack;
  const int32_t base = stack.count();
  // The first argument ends on top.
  for (int32_t i = record->argc - 1; i >= 0; --i) player_->PushCopy(&record->args[i]);
  // A movie's own run, which may wait aside, or waits behind its run.
  if (player_->RunEventCall(object, record->method ? record->method : "", record->argc, record->creator)) {
    record->held_call = held ? 1 : 0;
    stack.DropTo(base);
    record->last_fire = CorePlayer::Now();
    if (!record->repeat) record->cleared = 1;
    return;
  }
  if (player_->CallMethod(object, player_->movies().level_zero(),
                          record->method ? record->method : "", record->argc, false, false) &&
      !player_->RunActionQueue(1, 0)) {
    // Suspended or aborted: the time is not renewed, so a later frame
    // calls the timer again.
    return;
  }
  stack.DropTo(base);
  record->last_fire = CorePlayer::Now();
  if (!record->repeat) record->cleared = 1;
}

void IntervalTable::AdoptNewTimers() {
  while (IntervalRecord* record = new_head_) {
    new_head_ = record->next_new;
    --new_count_;
    record->next_new = nullptr;
    if (record->cleared ||
        !Set(static_cast<uintptr_t>(record->id), reinterpret_cast<uintptr_t>(record))) {
      DestroyRecord(record);
    }
  }
  new_tail_ = nullptr;
}

void IntervalTable::MarkAll() {
  auto mark = [](IntervalRecord* r) {
    if (r->target && r->target->object) GCMarkObject(r->target->object);
    for (int32_t i = 0; i < r->argc; ++i) GCMarkValue(&r->args[i]);
  };
  for (uint32_t b = 0; b < bucket_count_; ++b) {
    for (Entry* e = buckets_[b]; e; e = e->next) mark(RecordOf(e->value));
  }
  for (IntervalRecord* r = new_head_; r; r = r->next_new) mark(r);
}

// ---- The frame entry's step ----

void CorePlayer::FireIntervals() {
  if (intervals_) intervals_->FireDue();
}
