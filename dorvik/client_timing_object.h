// ClientTimingObject: the frame-time samples of a timing run
// (TimingCollectionRunLength; built with the frame timing service).
#ifndef DORVIK_CLIENT_TIMING_OBJECT_H_
#define DORVIK_CLIENT_TIMING_OBJECT_H_

class ClientTimingObject {
 public:
  // Records the time of the step that just ended; false when the run's
  // samples are full (the run has ended).
  bool AddSample();

 private:
  ClientTimingObject() = delete;
};

#endif  // DORVIK_CLIENT_TIMING_OBJECT_H_
