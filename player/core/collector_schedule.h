// When the script collector runs and where an incremental collection stands:
// the phase to resume (0 when idle), the steps in a row that ended
// unfinished, the collections started in this frame and for low memory, a
// script's demand for one, and the time and live-object count after which
// the next one starts. The collection itself walks the player's objects;
// this keeps what survives from one step to the next.
#ifndef PLAYER_CORE_COLLECTOR_SCHEDULE_H_
#define PLAYER_CORE_COLLECTOR_SCHEDULE_H_

#include <cstdint>

class CollectorSchedule {
 public:
  // Interrupted steps in a row before the script is reported stuck.
  static constexpr int32_t kMaxInterruptions = 200;

  // A collection is in progress: the phase to resume, else 0.
  bool in_progress() const { return phase_ != 0; }
  int32_t phase() const { return phase_; }
  void set_phase(int32_t phase) { phase_ = phase; }
  int32_t interruptions() const { return interruptions_; }
  void set_interruptions(int32_t count) { interruptions_ = count; }
  // Too many steps in a row ended unfinished.
  bool stuck() const { return interruptions_ >= kMaxInterruptions; }

  // A frame begins: no collection started in it yet.
  void StartFrame() { passes_this_frame_ = 0; }
  int32_t passes_this_frame() const { return passes_this_frame_; }
  int32_t deferrals() const { return deferrals_; }
  // A script asked for a collection.
  bool demanded() const { return demanded_ != 0; }
  void set_demanded(bool demanded) { demanded_ = demanded ? 1 : 0; }

  // The next collection is due after a while or when the live objects grew
  // by a quarter over this count.
  void SetBaseline(uint32_t now, int32_t live_objects) {
    last_time_ = now;
    object_threshold_ = (live_objects * 5) >> 2;
  }
  uint32_t last_time() const { return last_time_; }
  int32_t object_threshold() const { return object_threshold_; }

 private:
  int32_t demanded_ = 0;
  uint32_t last_time_ = 0;
  int32_t object_threshold_ = 0;
  int32_t interruptions_ = 0;
  int32_t phase_ = 0;
  int32_t passes_this_frame_ = 0;
  int32_t deferrals_ = 0;
};

#endif  // PLAYER_CORE_COLLECTOR_SCHEDULE_H_
