// ClientTimingObject: the frame-time samples of a timing run
// (TimingCollectionRunLength): the millisecond clock at every step, up to
// twelve a second of the run, printed with a summary when the object goes.
#ifndef DORVIK_CLIENT_TIMING_OBJECT_H_
#define DORVIK_CLIENT_TIMING_OBJECT_H_

#include <cstdint>

class ClientTimingObject {
 public:
  explicit ClientTimingObject(int seconds);
  ~ClientTimingObject();
  ClientTimingObject(const ClientTimingObject&) = delete;
  ClientTimingObject& operator=(const ClientTimingObject&) = delete;

  // Records the clock now: 1, or 0 when the samples are full (the run has
  // ended) or there is no room at all.
  int AddSample();
  // The samples with their intervals and the summary, into the log.
  void Dump();

  int master = 0;
  int runLength;
  int elapsed = 0;
  uint32_t startTime;
  uint32_t endTime = 0;
  int capacity;
  int count = 0;
  uint32_t* samples;
  bool dumped = false;
};

#endif  // DORVIK_CLIENT_TIMING_OBJECT_H_
