#include "player/core/sound/sound_complete_list.h"

#include "player/script/as_object.h"

void SoundCompleteList::Queue(AsObject* object, Allocator* allocator) {
  if (!object) return;
  int slot = 0;
  while (slot < kSlots - 1 && slots_[slot]) ++slot;
  // A full list keeps the 63 oldest and the newest: the last slot's object
  // is let go rather than leaked.
  if (AsObject* replaced = slots_[slot]) replaced->Release(allocator);
  object->AddRef();
  slots_[slot] = object;
}

int SoundCompleteList::TakeAll(AsObject* out[kSlots]) {
  int n = 0;
  for (int i = 0; i < kSlots; ++i) {
    out[i] = nullptr;
    if (slots_[i]) out[n++] = slots_[i];
    slots_[i] = nullptr;
  }
  return n;
}

void SoundCompleteList::Clear(Allocator* allocator) {
  for (AsObject*& object : slots_) {
    if (object) object->Release(allocator);
    object = nullptr;
  }
}

int SoundCompleteList::count() const {
  int n = 0;
  for (AsObject* object : slots_) n += object != nullptr;
  return n;
}
