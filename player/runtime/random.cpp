// Random numbers and the 31-bit clock.
#include "player/runtime/random.h"

#include <time.h>

#include "player/runtime/port_services.h"

namespace {

const uint32_t kFeedbackMask = 0x48000000;

// Arithmetic right shift of a 32-bit pattern.
uint32_t Sar(uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); }

}  // namespace

void RandomGenerator::SeedWith(uint32_t raw_time) {
  state = raw_time & 0x7fffffff;
  mask = kFeedbackMask;
  maximum = 0x7fffffff;
}

void RandomGenerator::Seed() { SeedWith(GetRawTime()); }

int32_t RandomGenerator::Next() {
  if (state == 0) Seed();
  if (state & 1)
    state = (state >> 1) ^ mask;
  else
    state >>= 1;
  return IntegerNoise(static_cast<int32_t>(state * 71u)) & 0x7fffffff;
}

int32_t RandomBelow(int32_t n, RandomGenerator* generator) {
  if (n < 1) return 0;
  return generator->Next() % n;
}

int32_t IntegerNoise(int32_t x) {
  uint32_t u = static_cast<uint32_t>(x);
  uint32_t y = (u ^ (u << 13)) - Sar(u, 21);
  uint32_t z = ((y * (y * y * 15731u + 789221u) + 1376312589u) & 0x7fffffff) + y;
  return static_cast<int32_t>((z ^ (z << 13)) - Sar(z, 21));
}

namespace {

// The last reading of the host's clock and the monotonic time it was made
// at, per thread (a stream thread reads the clock too).
struct ClockReading {
  uint32_t millis = 0;
  int64_t taken_ns = 0;
  bool valid = false;
};
thread_local ClockReading t_reading;

// At most 200 reads of the host's clock a second; the time limits this
// serves are seconds long.
constexpr int64_t kReadAgainNs = 5000000;

// The coarse clock is a read of a word the kernel keeps, in steps of a few
// ms at most.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t kCheapClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t kCheapClock = CLOCK_MONOTONIC;
#endif

int64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(kCheapClock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

uint32_t ClockMillis31() {
  const uint32_t now = GetRawTime() & 0x7fffffff;
  ClockReading& r = t_reading;
  r.millis = now;
  r.taken_ns = MonotonicNs();
  r.valid = true;
  return now;
}

uint32_t CheapClockMillis31() {
  const ClockReading& r = t_reading;
  if (r.valid) {
    const int64_t since = MonotonicNs() - r.taken_ns;
    if (since >= 0 && since < kReadAgainNs) return r.millis;
  }
  return ClockMillis31();
}

void ForgetClockReading() { t_reading.valid = false; }
