// The player's random numbers: a Galois shift register seeded from the
// millisecond clock on first use, its state scrambled by an integer noise
// function. Also the 31-bit millisecond time stamp of the engine.
#ifndef PLAYER_RUNTIME_RANDOM_H_
#define PLAYER_RUNTIME_RANDOM_H_

#include <cstdint>

struct RandomGenerator {
  uint32_t state;    // 0 = not seeded
  uint32_t mask;     // feedback mask, 0x48000000
  uint32_t maximum;  // 0x7fffffff, kept for its readers; the generator ignores it

  // Seeds from the clock (low 31 bits). A clock whose low 31 bits are 0
  // leaves the state 0, so the next draw seeds again.
  void Seed();
  // Seed with a given raw clock value.
  void SeedWith(uint32_t raw_time);
  // 0 to 0x7fffffff.
  int32_t Next();
};

static_assert(sizeof(RandomGenerator) == 12, "three 32-bit words");

// 0 to n - 1; 0 without drawing when n < 1.
int32_t RandomBelow(int32_t n, RandomGenerator* generator);
// Integer noise in wrapping 32-bit arithmetic.
int32_t IntegerNoise(int32_t x);
// The host's millisecond clock masked to 31 bits.
uint32_t ClockMillis31();
// The same clock for checks made often (time limits inside loops, sorts and
// the interpreter's slices): the host's clock is read again only once the
// process's monotonic clock has moved on by 5 ms since the last reading of
// either; in between that reading stands. Reading the host's clock may cost
// a system call (a read of the timer device); this costs a C library call.
uint32_t CheapClockMillis31();
// Makes the next cheap reading read the host's clock: for a clock that is
// moved by hand (a test's), where the monotonic clock does not move with it.
void ForgetClockReading();

#endif  // PLAYER_RUNTIME_RANDOM_H_
