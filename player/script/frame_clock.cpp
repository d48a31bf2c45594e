/*
 * Schedules frames on a wrapping 31-bit clock. StartAt or RestartAt sets the last and due times;
 * Advance then moves both and carries leftover lag into its next call. RecordLateness reads the
 * due time that Advance overwrites, so their order matters.
 */
#include "player/script/frame_clock.h"

int32_t FrameClock::Diff(uint32_t a, uint32_t b) {
  const uint32_t d = (a - b) & kClockMask;
  // Bit 30 is the sign: 5 minus 0x7FFFFFFF gives 6, the reverse -6.
  return static_cast<int32_t>((d & 0x40000000u) ? (d | 0x80000000u) : d);
}

uint32_t FrameClock::Add(uint32_t t, int64_t d) {
  return static_cast<uint32_t>(static_cast<int64_t>(t) + d) & kClockMask;
}

void FrameClock::Clear() {
  frame_lag_ = 0;
  last_frame_time_ = 0;
  next_frame_due_ = 0;
}

void FrameClock::RestartAt(uint32_t now) { last_frame_time_ = next_frame_due_ = now; }

void FrameClock::StartAt(uint32_t now, uint32_t period) {
  last_frame_time_ = now;
  next_frame_due_ = Add(now, period);
  frame_lag_ = 0;
}

bool FrameClock::Advance(uint32_t now, int64_t period) {
  last_frame_time_ = now;
  int64_t lag = int64_t{frame_lag_} + Diff(now, next_frame_due_);
  if (lag < -period) lag = -period;
  const bool late = lag > period;
  if (lag > 2 * period) lag = 2 * period;
  // Never earlier than 7/8 of a period from now: a long lag is forgotten.
  const uint32_t soonest = Add(now, (7 * period) >> 3);
  const uint32_t planned = Add(next_frame_due_, period - lag);
  next_frame_due_ = Diff(planned, soonest) > 0 ? planned : soonest;
  // With period 40, due 100, now 130 and no earlier lag, the due time becomes 165 and the stored
  // lag 30 - 5 = 25.
  lag += Diff(next_frame_due_, Add(now, period));
  frame_lag_ = static_cast<int32_t>(lag);
  return late;
}

bool FrameClock::IsBeforeDue(uint32_t now) const {
  const uint32_t since_last = (now - last_frame_time_) & kClockMask;
  // Zero after RestartAt, so no time then counts as before due.
  const uint32_t until_due = (next_frame_due_ - last_frame_time_) & kClockMask;
  return since_last < until_due && last_frame_time_ <= next_frame_due_;
}

bool FrameClock::RecordLateness(uint32_t now, int64_t* average) {
  lateness_[lateness_index_ % kLatenessSlots] = Diff(now, next_frame_due_);
  lateness_index_ = (lateness_index_ + 1) % kLatenessSlots;
  int64_t sum = 0;
  int32_t most = lateness_[0];
  for (int32_t v : lateness_) {
    sum += v;
    if (v > most) most = v;
  }
  *average = (sum - most) / (kLatenessSlots - 1);
  // A single spike cannot cause a correction: 0, 0, 0, 0 and 500 average 0.
  if (*average >= 11 && *average <= 999) return true;
  if (most > 0) {
    for (int32_t& v : lateness_) v = 0;
  }
  return false;
}
