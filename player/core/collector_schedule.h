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
  // Collections a frame may start at most.
  static constexpr int32_t kMaxPassesPerFrame = 3;
  bool frame_passes_used() const { return passes_this_frame_ >= kMaxPassesPerFrame; }
  // A collection starts: the demand is met and the low-memory run ends.
  void Start() {
    demanded_ = 0;
    refused_ = false;
    deferrals_ = 0;
    ++passes_this_frame_;
  }
  // Collections started for low memory in a row at most.
  static constexpr int32_t kMaxDeferrals = 2;
  bool deferrals_used() const { return deferrals_ >= kMaxDeferrals; }
  // A collection started because memory is low.
  void StartForLowMemory() {
    ++passes_this_frame_;
    ++deferrals_;
  }
  // The collection in progress is given up; the next one begins anew.
  void Abandon() {
    phase_ = 0;
    interruptions_ = 0;
  }
  // A step ended unfinished, to resume at the phase.
  void Interrupt(int32_t phase) {
    phase_ = phase;
    ++interruptions_;
  }
  // More than this since the last collection starts one anyway.
  static constexpr uint32_t kMaxQuietMs = 60000;

  // Low memory, in K: free memory below low_memory_k, or free memory times
  // the divisor below the memory in use.
  int32_t low_memory_k() const { return low_memory_k_; }
  int32_t low_memory_divisor() const { return low_memory_divisor_; }
  void SetLowMemorySettings(int32_t k, int32_t divisor) {
    low_memory_k_ = k;
    low_memory_divisor_ = divisor;
  }
  int32_t passes_this_frame() const { return passes_this_frame_; }
  int32_t deferrals() const { return deferrals_; }
  // A script asked for a collection.
  bool demanded() const { return demanded_ != 0; }
  void set_demanded(bool demanded) { demanded_ = demanded ? 1 : 0; }
  // An allocation of a movie's work was refused: the next step that may
  // collect starts a collection.
  bool refused() const { return refused_; }
  void set_refused(bool refused) { refused_ = refused; }
  // Stress mode: every step that may collect starts a collection, with no
  // threshold, quiet time or per-frame limit.
  bool stress() const { return stress_; }
  void set_stress(bool stress) { stress_ = stress; }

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
  int32_t low_memory_k_ = 128;
  int32_t low_memory_divisor_ = 64;
  bool stress_ = false;
  bool refused_ = false;
};

#endif  // PLAYER_CORE_COLLECTOR_SCHEDULE_H_
