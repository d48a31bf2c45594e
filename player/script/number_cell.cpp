/*
 * Keeps a FixedNumber in a small-allocator block owned by its object: SetNumberCell creates or
 * overwrites the block, NumberCellOf lends a pointer into it, and FreeNumberCell, installed as
 * finalizer, returns it.
 */
#include "player/script/number_cell.h"

#include "player/script/as_object.h"
#include "player/script/engine_context.h"

namespace {

void FreeNumberCell(AsObject* object, uintptr_t data) {
  EngineContext* context = object->context();
  if (data && context) context->SmallObjectAllocator()->Free(reinterpret_cast<void*>(data));
}

}  // namespace

FixedNumber* NumberCellOf(const AsObject* object, uint8_t kind) {
  if (!object || object->kind() != kind) return nullptr;
  return reinterpret_cast<FixedNumber*>(object->extra()->native_data);
}

void SetNumberCell(AsObject* object, uint8_t kind, const FixedNumber& value) {
  if (!object || object->GetTimeline() || !object->context()) return;
  if (object->kind() != AsObject::kKindPlain && object->kind() != kind) return;
  const AsObjectExtra* extra = object->extra();
  // The finalizer's address proves that native_data is a cell made here, so it can be overwritten
  // in place.
  if (extra->native_finalizer == &FreeNumberCell && extra->native_data) {
    *reinterpret_cast<FixedNumber*>(extra->native_data) = value;
    return;
  }
  // Another finalizer means the native data has a different owner; replacing it would lose that
  // cleanup.
  if (extra->native_finalizer) return;
  Allocator* small = object->context()->SmallObjectAllocator();
  auto* cell = static_cast<FixedNumber*>(small->Alloc(sizeof(FixedNumber)));
  if (!cell) return;
  *cell = value;
  if (!object->SetNativeData(reinterpret_cast<uintptr_t>(cell)) ||
      !object->SetNativeFinalizer(&FreeNumberCell)) {
    // Cleared before the block is freed, so the object keeps no dangling pointer.
    object->SetNativeData(0);
    small->Free(cell);
    return;
  }
  // Set last: a plain object stays plain if any step above fails.
  object->set_kind(kind);
}
