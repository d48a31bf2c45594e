// The player's queue of events, in the order they were posted, and the
// stage size that the last resize event was owed for. The player decides
// what may be posted (before the player runs only forced events are kept)
// and drains the queue once per frame.
#ifndef PLAYER_CORE_EVENT_QUEUE_H_
#define PLAYER_CORE_EVENT_QUEUE_H_

#include <cstddef>
#include <cstdint>

#include "player/data/player_event.h"

class EventQueue {
 public:
  bool empty() const { return queue_.empty(); }
  size_t Count() const { return queue_.Count(); }
  // True when an event with the code is queued (walks the queue).
  bool Contains(uint32_t code) const { return queue_.Contains(code); }
  PlayerEvent* head() const { return queue_.head; }
  void Append(PlayerEvent* event) { queue_.Append(event); }
  // Unlinks and returns the head; null when empty.
  PlayerEvent* TakeHead() { return queue_.TakeHead(); }
  // Dispatches the queued events in order (DrainPlayerEvents); 1 when the
  // queue was emptied.
  int Drain(PlayerEventDispatcher* dispatcher) { return DrainPlayerEvents(&queue_, dispatcher); }

  // ---- Stage resize ----
  const StageSizeRecord& stage_size() const { return stage_size_; }
  // Stores the stage size (pixels); true when a resize event is owed.
  bool NoteStageSize(int32_t width, int32_t height) { return stage_size_.Update(width, height); }
  // The next check owes a resize event even when the size is unchanged.
  void ForceStageResize() { stage_size_.forced = 1; }
  // A resize event was queued: a forced one is no longer owed.
  void ResizePosted() { stage_size_.forced = 0; }

 private:
  PlayerEventQueue queue_;
  StageSizeRecord stage_size_;
};

#endif  // PLAYER_CORE_EVENT_QUEUE_H_
