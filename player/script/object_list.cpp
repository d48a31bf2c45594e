#include "player/script/object_list.h"

#include "player/runtime/growable_array.h"
#include "player/script/as_function_object.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "player/script/engine_context.h"
#include "player/script/script_player.h"
#include "player/script/security_context.h"

void ObjectList::Link(AsObject* object) {
  if (!object) return;
  object->prev_ = nullptr;
  object->next_ = head_;
  if (head_) head_->prev_ = object;
  head_ = object;
  ++count_;
}

void ObjectList::Unlink(AsObject* object) {
  if (!object) return;
  // An object that is not linked here has neither neighbours nor the head.
  if (!object->prev_ && head_ != object) return;
  if (resume_ == object) resume_ = object->next_;
  if (object->prev_) {
    object->prev_->next_ = object->next_;
  } else {
    head_ = object->next_;
  }
  if (object->next_) object->next_->prev_ = object->prev_;
  object->prev_ = object->next_ = nullptr;
  --count_;
}

bool ObjectList::Contains(const AsObject* object) const {
  for (AsObject* o = head_; o; o = o->next_) {
    if (o == object) return true;
  }
  return false;
}

void ObjectList::ForEach(void (*function)(AsObject*, void*), void* argument) {
  for (AsObject* o = head_; o;) {
    AsObject* next = o->next_;
    function(o, argument);
    o = next;
  }
}

void ObjectList::MarkAllUnreached() {
  for (AsObject* o = head_; o; o = o->next_) o->SetFlag(AsObject::kFlagUnreached);
}

void ObjectList::MarkHeldObjects() {
  for (AsObject* o = head_; o; o = o->next_) {
    if (o->hold_count()) GCMarkObject(o);
  }
}

void ObjectList::FlushUnreachedSharedObjects() {
  if (!player_) return;
  for (AsObject* o = head_; o; o = o->next_) {
    if (o->kind() == AsObject::kKindSharedObject && o->HasFlag(AsObject::kFlagUnreached) &&
        o->extra()->native_data) {
      player_->FlushSharedObject(o);
    }
  }
}

bool ObjectList::OutOfTime() {
  return player_ && player_->IsFrameOverTime() && !player_->IsBeingDestroyed();
}

bool ObjectList::ClearUnreached() {
  AsObject* o = resume_ ? resume_ : head_;
  resume_ = nullptr;
  int cleared = 0;
  while (o) {
    AsObject* next = o->next_;
    if (o->HasFlag(AsObject::kFlagUnreached)) {
      o->ClearProperties();
      if (++cleared % kTimeCheckInterval == 0 && OutOfTime()) {
        resume_ = next;
        return next == nullptr;
      }
    }
    o = next;
  }
  return true;
}

bool ObjectList::SweepUnreached() {
  int deleted = 0;
  for (AsObject* o = head_; o;) {
    AsObject* next = o->next_;
    if (o->HasFlag(AsObject::kFlagUnreached)) {
      Unlink(o);
      AsObject::DeleteReleased(o);
      if (++deleted % kTimeCheckInterval == 0 && OutOfTime()) return false;
    }
    o = next;
  }
  return true;
}

void ObjectList::Destroy() {
  MarkAllUnreached();
  MarkHeldObjects();
  FlushUnreachedSharedObjects();
  // At teardown both passes run to the end.
  while (!ClearUnreached()) {
  }
  while (!SweepUnreached()) {
  }
}

// ---- Marking ----

namespace {

// Marking keeps its own stack of objects still to walk, so that a long chain
// of objects cannot exhaust the machine stack. The stack starts in a reserve
// of its own and grows on the heap; when the heap has no room (collections
// come when memory is short), an object is marked but its walk is left to a
// later pass over the object list.
class MarkStack {
 public:
  explicit MarkStack(Allocator* allocator) : allocator_(allocator) {}
  ~MarkStack() {
    if (items_ != reserve_) allocator_->Free(items_);
  }
  MarkStack(const MarkStack&) = delete;
  MarkStack& operator=(const MarkStack&) = delete;

  void Push(AsObject* object) {
    if (!object || !object->HasFlag(AsObject::kFlagUnreached)) return;
    object->ClearFlag(AsObject::kFlagUnreached);
    if (count_ == capacity_ && !Grow()) {
      // Every object that carried the flag is on its player's list.
      if (!skipped_ && object->player()) skipped_ = object->player()->GetObjectList();
      return;
    }
    items_[count_++] = object;
  }
  void PushValue(const AsValue* value) { Push(value ? value->GetObject() : nullptr); }
  // Walks what the pushes reach; while some walks were skipped, walks every
  // reached object of the list again (a second walk of an object changes
  // nothing), which reaches what the skipped objects hold.
  void Run() {
    Drain();
    while (ObjectList* list = skipped_) {
      skipped_ = nullptr;
      list->ForEach(
          [](AsObject* object, void* self) {
            if (object->HasFlag(AsObject::kFlagUnreached)) return;
            static_cast<MarkStack*>(self)->Walk(object);
            static_cast<MarkStack*>(self)->Drain();
          },
          this);
    }
  }

 private:
  static constexpr size_t kReserve = 64;

  static int PushWatch(uintptr_t value, void* argument) {
    auto* record = reinterpret_cast<WatchRecord*>(value);
    auto* self = static_cast<MarkStack*>(argument);
    self->PushValue(&record->callback);
    self->PushValue(&record->user_data);
    return 1;
  }
  bool Grow() {
    if (!allocator_) return false;
    size_t capacity = capacity_ * 2;
    // The walk goes on without it: a failure must not reach the host as
    // the player's own work running out.
    auto* items = static_cast<AsObject**>(allocator_->TryAlloc(capacity * sizeof(AsObject*)));
    if (!items) return false;
    for (size_t i = 0; i < count_; ++i) items[i] = items_[i];
    if (items_ != reserve_) allocator_->Free(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
  }
  void Drain() {
    while (count_) Walk(items_[--count_]);
  }
  void Walk(AsObject* object) {
    for (AsProperty* p = object->first_property(); p; p = p->next) {
      PushValue(&p->value);
      if (p->accessors) {
        PushValue(&p->accessors->getter);
        PushValue(&p->accessors->setter);
      }
    }
    const AsObjectExtra* extra = object->extra();
    Push(extra->GetSuperTarget());
    if (extra->watches) {
      extra->watches->ForEachUntil(PushWatch, this);
    }
    if (AsObject* function = object->GetBytecodeFunction()) {
      if (AsScopeChain* chain = static_cast<AsFunctionObject*>(function)->scope_chain()) {
        for (int i = 0; i < chain->count(); ++i) Push(chain->entry(i)->Resolve(true));
      }
    }
    if (extra->interfaces) {
      for (int32_t i = 0; i < extra->interfaces->count; ++i) Push(object->GetInterface(i));
    }
    if (SecurityContext* context = object->security_context()) Push(context->GetGlobalObject());
  }

  Allocator* allocator_;
  AsObject* reserve_[kReserve];
  AsObject** items_ = reserve_;
  size_t count_ = 0;
  size_t capacity_ = kReserve;
  // The list to walk again when a walk was skipped.
  ObjectList* skipped_ = nullptr;
};

}  // namespace

void GCMarkObject(AsObject* object) {
  if (!object || !object->HasFlag(AsObject::kFlagUnreached)) return;
  EngineContext* context = object->context();
  MarkStack stack(context ? static_cast<Allocator*>(&context->heap_allocator()) : nullptr);
  stack.Push(object);
  stack.Run();
}

void GCMarkValue(const AsValue* value) { GCMarkObject(value ? value->GetObject() : nullptr); }
