/*
 * Ends and resolves counted references: dropping the last count detaches the object and the path
 * before the memory is freed, and resolving prefers the stored object and falls back to a lookup
 * by path.
 */
#include "player/script/as_object_ref.h"

#include "player/script/as_name.h"

void AsObjectRef::Release() {
  if (count-- != 1) return;
  Detach();
  player->ScriptAllocator()->Free(this);
}

void AsObjectRef::Detach() {
  ScopeEpoch::Bump();
  Allocator* allocator = player ? player->ScriptAllocator() : nullptr;
  if (holds_object && object) {
    AsObject* held = object;
    // The field is cleared first, so anything that runs during the release finds it null.
    object = nullptr;
    held->Release(allocator);
  }
  object = nullptr;
  holds_object = 0;
  if (target_path && allocator) allocator->Free(target_path);
  target_path = nullptr;
}

AsObject* AsObjectRef::Resolve(bool skip_check) {
  if (!object) {
    if (target_path && player) return player->FindClipByTargetPath(target_path);
    return nullptr;
  }
  if (!skip_check && (!player || !player->CheckObjectAccess(object, 0))) return nullptr;
  return object;
}

bool SameObjectRef(AsObjectRef* a, AsObjectRef* b, bool exact) {
  if (a == b) return true;
  if (exact || !a || !b) return false;
  AsObject* object = a->Resolve(true);
  return object && object == b->Resolve(true);
}
