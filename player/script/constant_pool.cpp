/*
 * Pool entries turn from payload offsets into strings on first use through GetEntry, or all at
 * once through MaterializeAll; either way the payload must still be in place.
 */
#include "player/script/constant_pool.h"

#include <cstring>

#include "player/script/script_player.h"

void ConstantPool::Release(ConstantPool* pool) {
  if (!pool || pool->refs-- != 1) return;
  pool->ReleaseValues();
  Allocator* allocator = pool->allocator;
  if (allocator) allocator->Free(pool);
}

void ConstantPool::ReleaseValues() {
  if (values) {
    for (int32_t i = 0; i < count; ++i) values[i].Release(allocator);
    if (allocator) allocator->Free(values);
  }
  // With the array null, GetEntry fails and MaterializeAll does nothing.
  values = nullptr;
}

void ConstantPool::Materialize(int32_t index, int version) {
  AsValue& entry = values[index];
  // Only an entry still holding an offset is converted, so the first caller's version sticks. The
  // first text follows the two-byte count, so its offset is 2.
  if (entry.tag() != AsValue::kTagInt || !payload) return;
  int32_t offset = entry.GetInt();
  int code_page = player ? player->PlatformCodePage() : 1;
  entry.word = AsValue::kUndefined;
  entry.SetCString(allocator, reinterpret_cast<const char*>(payload) + offset, version,
                   code_page ? code_page : 1);
}

bool ConstantPool::GetEntry(int32_t index, AsValue* out, int version) {
  if (!values || index < 0 || index >= count) return false;
  Materialize(index, version);
  out->Copy(allocator, &values[index]);
  return true;
}

void ConstantPool::MaterializeAll() {
  if (!values) return;
  for (int32_t i = 0; i < count; ++i) Materialize(i, swf_version);
}

void ConstantPool::MaterializeIfShared() {
  if (refs > 1) MaterializeAll();
}
