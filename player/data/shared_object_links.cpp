/*
 * Keeps, for each object in a SharedObject's data tree, a singly linked list of the objects
 * holding it, and climbs those lists to find the SharedObjects a change belongs to.
 * NoteTrackedMemberChange and DeleteTrackedMemberOf keep the links in step with the members and
 * start the climb. MarkTrackedOwners does the climbing with a work list and a fresh stamp from the
 * manager for each walk.
 */
#include "player/data/shared_object_links.h"

#include <cstring>

#include "player/data/data_player.h"
#include "player/data/shared_object_manager.h"
#include "player/runtime/allocator.h"
#include "player/script/as_object.h"

namespace {

// One holder of an object: the walk stamp marks it visited by a walk.
struct ParentLink {
  // A plain pointer without a reference: the link has to go before the holder does.
  AsObject* parent;
  ParentLink* next;
  uint32_t stamp;
};

// An object without an extension record has no holders; none is made just to look.
ParentLink* Head(AsObject* object) {
  const AsObjectExtra* extra = object->extra();
  return extra ? static_cast<ParentLink*>(extra->parent_links) : nullptr;
}

// The objects still to visit: a block of the heap allocator that doubles.
class PendingObjects {
 public:
  // The first 32 entries sit in the object itself, so a small walk allocates nothing.
  explicit PendingObjects(Allocator* heap) : heap_(heap) {}
  ~PendingObjects() {
    if (items_ != local_) heap_->Free(items_);
  }
  PendingObjects(const PendingObjects&) = delete;
  PendingObjects& operator=(const PendingObjects&) = delete;

  // On failure the old block and its entries stay as they were. The first growth goes from 32 to
  // 64 entries.
  bool Push(AsObject* object) {
    if (count_ == capacity_) {
      const int32_t grown = capacity_ * 2;
      auto* items = static_cast<AsObject**>(heap_->Alloc(sizeof(AsObject*) * grown));
      if (!items) return false;
      std::memcpy(items, items_, sizeof(AsObject*) * count_);
      if (items_ != local_) heap_->Free(items_);
      items_ = items;
      capacity_ = grown;
    }
    items_[count_++] = object;
    return true;
  }
  AsObject* Pop() { return count_ > 0 ? items_[--count_] : nullptr; }

 private:
  static constexpr int32_t kLocal = 32;
  Allocator* heap_;
  AsObject* local_[kLocal];
  AsObject** items_ = local_;
  int32_t count_ = 0;
  int32_t capacity_ = kLocal;
};

}  // namespace

bool IsTrackedObject(const AsObject* object) {
  return object && (object->kind() == AsObject::kKindSharedObjectData ||
                    (object->extra() && object->extra()->parent_links));
}

bool LinkTrackedChild(DataPlayer* player, AsObject* child, AsObject* parent) {
  // Objects that are not linked are no failure, so the answer is true; false is kept for missing
  // memory. A child held by two members of one parent gets two links.
  if (!child || !parent || child->GetTimeline() || child->IsFunction()) return true;
  if (child->kind() != AsObject::kKindPlain && child->kind() != AsObject::kKindArray) return true;
  void** links = child->GetParentLinks();
  if (!links) return false;
  auto* link = static_cast<ParentLink*>(player->ScriptAllocator()->Alloc(sizeof(ParentLink)));
  if (!link) return false;
  *link = ParentLink{parent, static_cast<ParentLink*>(*links), 0};
  *links = link;
  return true;
}

// Removes one link only, so a child still held by another member of the same parent stays tracked.
// Walking the address of each pointer lets the first link go like any other.
void UnlinkTrackedChild(DataPlayer* player, void** links, AsObject* parent) {
  if (!links) return;
  for (ParentLink** at = reinterpret_cast<ParentLink**>(links); *at; at = &(*at)->next) {
    if ((*at)->parent == parent) {
      ParentLink* gone = *at;
      *at = gone->next;
      player->ScriptAllocator()->Free(gone);
      return;
    }
  }
}

void ClearTrackedLinks(DataPlayer* player, void** links) {
  if (!links) return;
  auto* link = static_cast<ParentLink*>(*links);
  *links = nullptr;
  while (link) {
    ParentLink* next = link->next;
    player->ScriptAllocator()->Free(link);
    link = next;
  }
}

// Climbs from the object through all its holders. The stamp sits on links, not objects: an object
// reached by two ways is popped twice, but its own upward links are followed only the first time.
int MarkTrackedOwners(DataPlayer* player, AsObject* object) {
  if (!object) return 0;
  const uint32_t stamp = player->shared_objects().NextWalk();
  PendingObjects pending(player->HeapAllocator());
  int marked = 0;
  pending.Push(object);
  // Every link is followed once per walk, so a cycle of holders ends it.
  while (AsObject* o = pending.Pop()) {
    if (o->kind() == AsObject::kKindSharedObjectData) {
      if (SharedObject* so = SharedObjectManager::FromObject(o)) {
        // Only objects that were clean are counted, yet NoteChange is told each time, since a
        // change to a dirty object still counts for holding back.
        if (!so->dirty) ++marked;
        so->dirty = true;
        player->shared_objects().NoteChange(so);
      }
    }
    for (ParentLink* link = Head(o); link; link = link->next) {
      if (link->stamp == stamp) continue;
      link->stamp = stamp;
      // Without memory the walk stops; what was marked so far stays marked and counted.
      if (!pending.Push(link->parent)) return marked;
    }
  }
  return marked;
}

// ---- What the player's script hooks do ----

void CloseSharedObjectOf(AsObject* object) {
  SharedObject* so = SharedObjectManager::FromObject(object);
  if (!so || so->closed) return;
  // Flush does nothing on a closed object, so closed is set after it.
  so->Flush(0);
  so->closed = true;
}

bool NoteTrackedMemberChange(DataPlayer* player, AsObject* object, AsName* name) {
  if (!IsTrackedObject(object) || !name) return false;
  MarkTrackedOwners(player, object);
  // A member that no longer exists has no value to link, but the owners are marked all the same.
  AsProperty* p = object->FindProperty(name);
  if (p) LinkTrackedChild(player, p->value.GetObject(), object);
  return true;
}

bool DeleteTrackedMemberOf(DataPlayer* player, AsObject* object, AsName* name) {
  AsProperty* p = object ? object->FindProperty(name) : nullptr;
  if (!p) return false;
  // A hidden member that is already undefined counts as missing.
  if ((p->flags & kPropDontEnum) && p->value.GetType() == AsValue::kTypeUndefined) return false;
  // The link is removed while the property still leads to the child; after the deletion it could
  // not be found.
  if (AsObject* child = p->value.GetObject()) {
    if (child->extra() && child->extra()->parent_links) {
      UnlinkTrackedChild(player, child->GetParentLinks(), object);
    }
  }
  MarkTrackedOwners(player, object);
  SharedObject* so = object->kind() == AsObject::kKindSharedObjectData
                         ? SharedObjectManager::FromObject(object)
                         : nullptr;
  // A SharedObject without kLocal keeps the member's slot and only its value is cleared.
  if (so && !(so->flags & SharedObject::kLocal)) {
    p->value.SetUndefined(player->ScriptAllocator());
    return true;
  }
  return object->DeleteProperty(name, nullptr);
}
