// The sound objects whose sounds finished since the last delivery, waiting
// for their "onSoundComplete". The mixer fills it from its own thread, so a
// delivery takes the whole list under the mixer's lock and calls the
// handlers from its copy, with the lock released.
//
// Invariant: the used slots are a prefix of the list, each holding one
// script reference of its object, except that the last slot may be taken
// over: when the list is full the newest object replaces the one in the
// last slot, whose reference is released.
#ifndef PLAYER_CORE_SOUND_COMPLETE_LIST_H_
#define PLAYER_CORE_SOUND_COMPLETE_LIST_H_

#include <cstdint>

class Allocator;
class AsObject;

class SoundCompleteList {
 public:
  static constexpr int kSlots = 64;

  // Keeps a reference of the object (null is ignored).
  void Queue(AsObject* object, Allocator* allocator);
  // Moves the queued objects (with their references) into out and empties
  // the list; the number moved.
  int TakeAll(AsObject* out[kSlots]);
  // Releases every queued object.
  void Clear(Allocator* allocator);
  AsObject* slot(int index) const { return index >= 0 && index < kSlots ? slots_[index] : nullptr; }
  int count() const;

 private:
  AsObject* slots_[kSlots] = {};
};

#endif  // PLAYER_CORE_SOUND_COMPLETE_LIST_H_
