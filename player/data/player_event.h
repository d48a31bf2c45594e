// Events that host callbacks and engine parts post on a player's queue, and
// the queue itself.
//
// A host callback may arrive while the engine is in the middle of anything,
// so it never runs scripts or touches a timeline: it posts a PlayerEvent, and
// the next frame drains the queue in order. The queue is a singly linked FIFO
// with a tail pointer (posting is constant time).
//
// An event that the drain has begun handling is marked taken. A handler that
// wants its event handled again marks it re-run; an event that is taken and
// not marked re-run is finished, and is freed when the drain meets it again.
// So an event whose handler left a script suspended stays at the head until
// the next frame, where it is freed rather than handled twice.
#ifndef PLAYER_DATA_PLAYER_EVENT_H_
#define PLAYER_DATA_PLAYER_EVENT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

// Event codes. The ten input codes belong to the input router's event
// objects, which travel through the same queue.
enum PlayerEventCode : uint32_t {
  kEventMouseMove = 8,
  kEventMouseDown = 16,
  kEventMouseUp = 32,
  kEventKeyDownEvent = 64,
  kEventKeyUpEvent = 128,
  kEventMouseDragOver = 0x8000,
  kEventMouseDragOut = 0x10000,
  kEventKeyPressEvent = 0x20000,
  kEventMouseDrag = 0x80000,
  kEventDelayedSelection = 0x100000,

  kEventFirstNavigationEvent = 0x8000,
  kEventLastNavigationEvent = 0x8FFF,

  kEventTimerTick = 0xF000,
  kEventURLStreamOpened = 0xF001,
  kEventURLStreamCheckFinalURL = 0xF002,
  kEventURLStreamWrite = 0xF003,
  // The end of a load whose data is an image to decode; it has no debug name.
  kEventURLStreamImageClosed = 0xF005,
  kEventURLStreamClosed = 0xF006,
  kEventURLStreamDestroyed = 0xF007,
  kEventSocketConnected = 0xF008,
  kEventSocketReceived = 0xF009,
  kEventSocketClosed = 0xF00A,
  kEventXMLParseRequest = 0xF00B,
  kEventGotoFrame = 0xF00C,
  kEventPlay = 0xF00D,
  kEventSharedObjectOnStatus = 0xF00E,
  kEventVideoObjectOnStatus = 0xF00F,
  kEventOnStageResize = 0xF010,
  kExtendedEvent = 0xF011,
  kMMI1Event = 0xF012,
  kEventFileManagerProgress = 0xF013,
  kEventFileManagerDownloadComplete = 0xF014,
  kEventFileManagerCancelComplete = 0xF015,
  kEventDataRequestComplete = 0xF016,
  kEventDataRequestNotify = 0xF017,
};

// True exactly for the ten input codes.
bool IsInputEventCode(uint32_t code);

class PlayerEvent {
 public:
  // Name of every code without one of its own.
  static constexpr const char* kUnknownName = "kEvent<?>";

  // vtable, code and subject; every other field zero.
  PlayerEvent(uint32_t event_code, uintptr_t event_subject);
  // Frees a non-null payload through the payload allocator when one is set.
  virtual ~PlayerEvent();
  PlayerEvent(const PlayerEvent&) = delete;
  PlayerEvent& operator=(const PlayerEvent&) = delete;

  // Debug name of the event's code.
  virtual const char* GetName() const;

  // The debug name of a code as a plain event reads it.
  static const char* NameOfCode(uint32_t code);

  // A plain event from the allocator (freed by delete), or null.
  static PlayerEvent* Create(Allocator* allocator, uint32_t code, uintptr_t subject);

  // Frees what the event carries that is not released by its destructor,
  // before an event is dropped undispatched: the final-URL copy and a
  // received socket text (through the allocator that made them, unless
  // the payload allocator frees them with the event), the
  // argument values of an extended event and their array (an engine array
  // made by AllocatorNewArray), the text of an
  // MMI event. A written data chunk is not the event's: only the reference
  // is cleared. Request and socket counts are the player's business.
  void ReleaseContents(Allocator* allocator);

  uint32_t code;
  // Stream id, frame number, request handle, or an owned text (kMMI1Event).
  uintptr_t subject;
  // Byte count of a write; the socket object of socket events.
  intptr_t value;
  // Delivery mode of a write; the argument count of an extended event.
  uint16_t extra;
  // Final-URL text, written data, received text or argument array.
  void* payload;
  uint32_t taken;
  uint32_t rerun;
  PlayerEvent* next;
  // When set, the destructor frees a non-null payload through it.
  Allocator* payload_allocator;
};

// The player's FIFO of events.
struct PlayerEventQueue {
  PlayerEvent* head = nullptr;
  PlayerEvent* tail = nullptr;

  bool empty() const { return head == nullptr; }
  void Append(PlayerEvent* event);
  // Unlinks and returns the head (null when empty); the tail becomes null
  // when it was the last.
  PlayerEvent* TakeHead();
  // True when an event with the code is queued (walks the queue).
  bool Contains(uint32_t code) const;
  size_t Count() const;
};

// The stage size that the last resize event was owed for, in pixels.
struct StageSizeRecord {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t forced = 0;  // the next check posts even when the size is unchanged

  // Stores the new size; true when a resize event is owed: the size changed,
  // was not known yet (a zero side), or a resize was forced.
  bool Update(int32_t new_width, int32_t new_height);
};

// What a drain hands each event to.
class PlayerEventDispatcher {
 public:
  // Handles one event; 1 when no script frame is left active, 0 otherwise.
  virtual int DispatchEvent(PlayerEvent* event) = 0;

 protected:
  ~PlayerEventDispatcher() {}
};

// How many times one drain dispatches an event that keeps asking to be run
// again. A handler that re-marks its event without progress (a walk held by
// the host's interrupt flag) would otherwise hold the frame forever; the rest
// waits for the next frame.
constexpr int kMaxEventRerunsPerDrain = 64;

// Handles the queued events in order. An event taken earlier and not marked
// re-run is unlinked and deleted; any other head is marked taken, its re-run
// mark cleared, and dispatched. Returns 1 when the queue is empty; 0 when a
// dispatch left a script active (the event stays at the head) or the head
// asked to be re-run more than the bound allows (it stays, still marked).
int DrainPlayerEvents(PlayerEventQueue* queue, PlayerEventDispatcher* dispatcher);

#endif  // PLAYER_DATA_PLAYER_EVENT_H_
