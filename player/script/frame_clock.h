// The player's frame clock and time limits: when the last frame advanced,
// when the next one is due and how far behind the player runs, the host's
// frame timer, the lateness of the last frames that stream-sound
// synchronisation averages, and the limits a frame and a script may run.
//
// Times are the host's millisecond clock masked to 31 bits; differences of
// two times are taken modulo 2^31 and read as signed, so the clock may wrap.
// The period P is the level-0 frame interval, which the caller passes in.
#ifndef PLAYER_SCRIPT_FRAME_CLOCK_H_
#define PLAYER_SCRIPT_FRAME_CLOCK_H_

#include <cstdint>

class FrameClock {
 public:
  static constexpr uint32_t kClockMask = 0x7FFFFFFF;
  // A frame that runs longer lets long loops yield.
  static constexpr int32_t kFrameTimeLimitMs = 10000;
  // A top-level script suspends at a method call after this long; nested
  // runs are reported stuck after the longer limit.
  static constexpr int32_t kTopLevelCallLimitMs = 3000;
  static constexpr int32_t kNestedCallLimitMs = 13000;
  // Until the movie's ScriptLimits tag lowers it.
  static constexpr int32_t kDefaultScriptTimeoutMs = 15000;
  static constexpr int kLatenessSlots = 5;

  // a - b on the 31-bit clock, read as signed.
  static int32_t Diff(uint32_t a, uint32_t b);
  // t + d on the 31-bit clock.
  static uint32_t Add(uint32_t t, int64_t d);

  // ---- The clock ----
  uint32_t last_frame_time() const { return last_frame_time_; }
  uint32_t next_frame_due() const { return next_frame_due_; }
  int32_t frame_lag() const { return frame_lag_; }
  void set_frame_lag(int32_t lag) { frame_lag_ = lag; }
  // Everything zero: the bookkeeping of a frame timer that starts again.
  void Clear();
  // The last frame and the next one at now.
  void RestartAt(uint32_t now);
  // The first frame: shown now, the next one due a period later.
  void StartAt(uint32_t now, uint32_t period);
  // After a frame advanced at now; true when the player runs more than a
  // period late. A lag over two periods is forgotten, and the next frame is
  // never due sooner than 7/8 of a period from now.
  bool Advance(uint32_t now, int64_t period);
  // Whether now lies before the next frame is due.
  bool IsBeforeDue(uint32_t now) const;
  // Puts this frame's lateness (now against the due time) into the ring of
  // the last frames. True with their average, the largest left out, when it
  // is usable for a correction (11 to 999 ms); otherwise a ring whose
  // largest entry is positive starts afresh.
  bool RecordLateness(uint32_t now, int64_t* average);

  // ---- The host's frame timer and the frame's outcome ----
  bool timer_started() const { return timer_started_ != 0; }
  void set_timer_started(bool started) { timer_started_ = started ? 1 : 0; }
  // The last frame entry did not advance (not due, or stream sound behind).
  uint8_t frame_skipped() const { return frame_skipped_; }
  void set_frame_skipped(bool skipped) { frame_skipped_ = skipped ? 1 : 0; }
  int32_t played_frames() const { return played_frames_; }
  void CountPlayedFrame() { ++played_frames_; }
  // Levels advance by wall-clock time instead of one frame per step.
  bool catch_up_mode() const { return catch_up_mode_ != 0; }
  void set_catch_up_mode(bool on) { catch_up_mode_ = on ? 1 : 0; }
  uint32_t creation_time() const { return creation_time_; }
  void set_creation_time(uint32_t now) { creation_time_ = now; }

  // ---- Limits ----
  int32_t script_timeout_ms() const { return script_timeout_ms_; }
  void set_script_timeout_ms(int32_t ms) { script_timeout_ms_ = ms; }

 private:
  uint32_t last_frame_time_ = 0;
  uint32_t next_frame_due_ = 0;
  int32_t frame_lag_ = 0;
  int32_t timer_started_ = 0;
  int32_t lateness_[kLatenessSlots] = {};
  int32_t lateness_index_ = 0;
  uint8_t frame_skipped_ = 0;
  int32_t catch_up_mode_ = 0;
  int32_t played_frames_ = 0;
  uint32_t creation_time_ = 0;
  int32_t script_timeout_ms_ = kDefaultScriptTimeoutMs;
};

#endif  // PLAYER_SCRIPT_FRAME_CLOCK_H_
