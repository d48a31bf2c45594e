// The host's extended events reach the player's dispatcher, made on the
// first event and destroyed with a reset.
#include <new>

#include "player/core/core_player.h"
#include "player/core/extended_events.h"

bool CorePlayer::PostExtendedEvent(int argc, const char* const* texts) {
  if (argc < 1 || !texts || !texts[0]) return false;
  if (!extendedEvents) {
    Allocator* heap = HeapAllocator();
    void* block = heap ? heap->Alloc(sizeof(ExtendedEvents)) : nullptr;
    if (!block) return false;
    extendedEvents = new (block) ExtendedEvents(this);
  }
  return extendedEvents->Post(argc, texts) > 0;
}

void CorePlayer::DestroyExtendedEvents() {
  if (!extendedEvents) return;
  extendedEvents->~ExtendedEvents();
  HeapAllocator()->Free(extendedEvents);
  extendedEvents = nullptr;
}
