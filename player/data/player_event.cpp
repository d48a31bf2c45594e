/*
 * Carries events from creation through a linked FIFO to dispatch and release. A drain dispatches
 * the head in place and unlinks it only on a later pass, once it is taken and not marked re-run.
 * An event dropped undispatched needs ReleaseContents before its delete, because the destructor
 * frees only a payload that has its own allocator.
 */
#include "player/data/player_event.h"

#include <new>

#include "player/script/as_value.h"

namespace {

struct CodeName {
  uint32_t code;
  const char* name;
};

// Every code with a name of its own. 0xF004 and 0xF005 have none.
constexpr CodeName kCodeNames[] = {
    {kEventFirstNavigationEvent, "kEventFirstNavigationEvent"},
    {kEventLastNavigationEvent, "kEventLastNavigationEvent"},
    {kEventTimerTick, "kEventTimerTick"},
    {kEventURLStreamOpened, "kEventURLStreamOpened"},
    {kEventURLStreamCheckFinalURL, "kEventURLStreamCheckFinalURL"},
    {kEventURLStreamWrite, "kEventURLStreamWrite"},
    {kEventURLStreamClosed, "kEventURLStreamClosed"},
    {kEventURLStreamDestroyed, "kEventURLStreamDestroyed"},
    {kEventSocketConnected, "kEventSocketConnected"},
    {kEventSocketReceived, "kEventSocketReceived"},
    {kEventSocketClosed, "kEventSocketClosed"},
    {kEventXMLParseRequest, "kEventXMLParseRequest"},
    {kEventGotoFrame, "kEventGotoFrame"},
    {kEventPlay, "kEventPlay"},
    {kEventSharedObjectOnStatus, "kEventSharedObjectOnStatus"},
    {kEventVideoObjectOnStatus, "kEventVideoObjectOnStatus"},
    {kEventOnStageResize, "kEventOnStageResize"},
    {kExtendedEvent, "kExtendedEvent"},
    {kMMI1Event, "kMMI1Event"},
    {kEventFileManagerProgress, "kEventFileManagerProgress"},
    {kEventFileManagerDownloadComplete, "kEventFileManagerDownloadComplete"},
    {kEventFileManagerCancelComplete, "kEventFileManagerCancelComplete"},
    {kEventDataRequestComplete, "kEventDataRequestComplete"},
    {kEventDataRequestNotify, "kEventDataRequestNotify"},
};

}  // namespace

// Whole codes are compared, not bits: 24 is no input code, though 8 and 16 are.
bool IsInputEventCode(uint32_t code) {
  switch (code) {
    case kEventMouseMove:
    case kEventMouseDown:
    case kEventMouseUp:
    case kEventKeyDownEvent:
    case kEventKeyUpEvent:
    case kEventMouseDragOver:
    case kEventMouseDragOut:
    case kEventKeyPressEvent:
    case kEventMouseDrag:
    case kEventDelayedSelection:
      return true;
    default:
      return false;
  }
}

PlayerEvent::PlayerEvent(uint32_t event_code, uintptr_t event_subject)
    : code(event_code),
      subject(event_subject),
      value(0),
      extra(0),
      payload(nullptr),
      taken(0),
      rerun(0),
      next(nullptr),
      payload_allocator(nullptr) {}

PlayerEvent::~PlayerEvent() {
  if (payload_allocator && payload) payload_allocator->Free(payload);
}

const char* PlayerEvent::GetName() const { return NameOfCode(code); }

const char* PlayerEvent::NameOfCode(uint32_t code) {
  // The first match wins, so 0x8000, which kEventMouseDragOver shares with the first navigation
  // event, reads as the navigation name. A code between the two navigation bounds, such as 0x8001,
  // gives kUnknownName.
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return kUnknownName;
}

PlayerEvent* PlayerEvent::Create(Allocator* allocator, uint32_t code, uintptr_t subject) {
  void* block = AllocatorNew(sizeof(PlayerEvent), allocator, 1);
  if (!block) return nullptr;
  return new (block) PlayerEvent(code, subject);
}

void PlayerEvent::ReleaseContents(Allocator* allocator) {
  switch (code) {
    case kEventURLStreamCheckFinalURL:
    case kEventSocketReceived:
      // With a payload allocator the destructor frees the text.
      if (payload_allocator) break;
      if (payload && allocator) allocator->Free(payload);
      payload = nullptr;
      break;
    // Cleared so that the destructor cannot free the chunk if a payload allocator is set.
    case kEventURLStreamWrite:
      payload = nullptr;
      break;
    case kExtendedEvent: {
      AsValue* args = static_cast<AsValue*>(payload);
      if (args && allocator) {
        // The values go before the array, since they cannot be reached once it is deleted.
        for (uint16_t i = 0; i < extra; ++i) args[i].Release(allocator);
      }
      // The array is an engine array (AllocatorNewArray): its header names
      // the allocator that frees it.
      if (args) ::operator delete(args);
      payload = nullptr;
      extra = 0;
      break;
    }
    case kMMI1Event:
      // The owned text is in subject here, which the destructor does not look at.
      if (subject && allocator) allocator->Free(reinterpret_cast<void*>(subject));
      subject = 0;
      break;
    default:
      break;
  }
}

void PlayerEventQueue::Append(PlayerEvent* event) {
  event->next = nullptr;
  if (tail) {
    tail->next = event;
  } else {
    head = event;
  }
  tail = event;
}

PlayerEvent* PlayerEventQueue::TakeHead() {
  PlayerEvent* event = head;
  if (!event) return nullptr;
  head = event->next;
  // Otherwise the next Append would link through the removed event and leave head null.
  if (!head) tail = nullptr;
  event->next = nullptr;
  return event;
}

bool PlayerEventQueue::Contains(uint32_t code) const {
  for (const PlayerEvent* e = head; e; e = e->next) {
    if (e->code == code) return true;
  }
  return false;
}

size_t PlayerEventQueue::Count() const {
  size_t n = 0;
  for (const PlayerEvent* e = head; e; e = e->next) ++n;
  return n;
}

bool StageSizeRecord::Update(int32_t new_width, int32_t new_height) {
  // A zero side counts as unknown, so storing 0 by 0 again still returns true. After 550 by 400,
  // the same size returns false unless forced is set; forced is only read here and stays set.
  bool known = width != 0 && height != 0;
  bool same = known && width == new_width && height == new_height;
  width = new_width;
  height = new_height;
  return !(same && !forced);
}

int DrainPlayerEvents(PlayerEventQueue* queue, PlayerEventDispatcher* dispatcher) {
  int reruns = 0;
  const PlayerEvent* last = nullptr;
  while (PlayerEvent* event = queue->head) {
    // A finished event is met here on the pass after its dispatch returned 1, or in the next drain
    // after it returned 0.
    if (event->taken && !event->rerun) {
      delete queue->TakeHead();
      continue;
    }
    if (event == last && event->rerun) {
      // The first dispatch leaves reruns at 0 and 64 more bring it to 64; the next request stops
      // the drain before the mark is cleared. The following drain starts with last null, so it
      // counts afresh.
      if (++reruns > kMaxEventRerunsPerDrain) return 0;
    } else {
      reruns = 0;
      last = event;
    }
    // Both marks are set before the call so that a re-run mark made by the handler survives it.
    // Clearing rerun afterwards would get the event deleted on the next pass.
    event->taken = 1;
    event->rerun = 0;
    if (dispatcher->DispatchEvent(event) == 0) return 0;
  }
  return 1;
}
