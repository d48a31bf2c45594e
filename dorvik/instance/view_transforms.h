// The view transforms (rotation, pan, zoom, reset) the device natives queue
// for an instance, run just before its next frame, and the configured screen
// rotation still to be applied once the movie is there. The queue is a ring
// of words: an opcode, its arguments and an end word per transform.
#ifndef DORVIK_VIEW_TRANSFORMS_H_
#define DORVIK_VIEW_TRANSFORMS_H_

#include <cstdint>

#include "player/host/host_records.h"

class ViewTransforms {
 public:
  enum { kSlots = 64 };

  explicit ViewTransforms(int rotation) : pending_rotation_(rotation) {
    // Unused slots read as end words.
    for (int32_t& word : queue_) word = -1;
  }

  // 1 queued, 0 when there is no room.
  int PushResetView();
  int PushRotate(int32_t angle, int32_t x, int32_t y);
  int PushScale(int32_t factor, int32_t x, int32_t y);
  int PushPan(int32_t dx, int32_t dy);
  // Runs the queued transforms on the engine's player; how many ran.
  int Drain(ZQ_Object* player);

  int TransformWordsQueued() const { return (head_ - tail_ + kSlots) % kSlots; }
  int32_t transformWord(int index) const { return queue_[index]; }

  // The screen rotation (degrees) still to apply; 0 once applied.
  int pendingRotation() const { return pending_rotation_; }
  void ClearPendingRotation() { pending_rotation_ = 0; }

 private:
  ViewTransforms(const ViewTransforms&) = delete;
  ViewTransforms& operator=(const ViewTransforms&) = delete;

  int Push(int32_t opcode, int argc, const int32_t* args);
  void PushWord(int32_t word);
  int32_t PopWord();

  int head_ = 0;
  int tail_ = 0;
  int32_t queue_[kSlots];
  int pending_rotation_;
};

#endif  // DORVIK_VIEW_TRANSFORMS_H_
