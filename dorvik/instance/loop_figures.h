// The main loop's process-wide figures: steps of all instances, passes, how
// often each play-and-update status came, the seconds left before the
// forced restart, the flush requests soft events leave for the loop, and
// the test hooks of a pass and of a wait. The loop (ClientObject's MainLoop,
// Step, DoUpdate, Pump and sleep_ms) writes them.
#ifndef DORVIK_LOOP_FIGURES_H_
#define DORVIK_LOOP_FIGURES_H_

#include <cstdint>
#include <cstring>

class ClientObject;

class LoopFigures {
 public:
  int StepCounter() const { return step_counter_; }
  int PassCounter() const { return pass_counter_; }
  // How often status (1..31) came; 0 for any other.
  unsigned StatusCount(int status) const {
    return status >= 0 && status < 32 ? status_counts_[status] : 0;
  }
  // The seconds left of MaxSecondsRuntime (0x7FFFFFFF before the first
  // pass).
  int SecondsLeft() const { return seconds_left_; }
  // Sets the seconds left of the forced-restart countdown. For tests.
  void SetSecondsLeftForTest(int seconds) { seconds_left_ = seconds; }

  // Asked by soft events: a flush of the files to disk (which the loop
  // drops) and of the HTTP cache.
  void RequestFlushToDisk() { ++flush_to_disk_requests_; }
  void RequestCacheFlush() { ++cache_flush_requests_; }
  int FlushToDiskRequests() const { return flush_to_disk_requests_; }

  // Called at the end of every pass of the main loop (those that only
  // deleted instances too) with the number of passes so far. For tests.
  void SetPassHookForTest(void (*hook)(int pass)) { pass_hook_ = hook; }
  // Called with every wait the loop asks for, before it waits. For tests.
  void SetSleepHookForTest(void (*hook)(uint32_t ms)) { sleep_hook_ = hook; }

  // The figures back to their start. For tests.
  void ResetForTest() {
    pass_counter_ = 0;
    in_main_loop_ = false;
    link_pump_due_ = false;
    step_counter_ = 0;
    memset(status_counts_, 0, sizeof status_counts_);
    last_status_ = 0;
    seconds_left_ = 0x7FFFFFFF;
    flush_to_disk_requests_ = 0;
    cache_flush_requests_ = 0;
    pass_hook_ = nullptr;
    sleep_hook_ = nullptr;
    end_said_ = 0;
  }

 private:
  // The loop is the one writer; its steps are ClientObject's own.
  friend class ClientObject;

  int pass_counter_ = 0;
  // Read by the log prefix.
  volatile int step_counter_ = 0;
  uint16_t status_counts_[32] = {};
  uint16_t last_status_ = 0;
  int seconds_left_ = 0x7FFFFFFF;
  int flush_to_disk_requests_ = 0;
  int cache_flush_requests_ = 0;
  void (*pass_hook_)(int) = nullptr;
  void (*sleep_hook_)(uint32_t) = nullptr;
  // The media-daemon link is one for the process: inside the main loop its
  // pump runs once a pass, however many instances step in that pass.
  bool in_main_loop_ = false;
  bool link_pump_due_ = false;
  // What the log said of an end that waits for script: 1 that it waits, 2
  // that it cut.
  int end_said_ = 0;
};

#endif  // DORVIK_LOOP_FIGURES_H_
