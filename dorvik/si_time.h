// The process's millisecond clock: one 32-bit counter that wraps, read from
// the board's timer device when there is one, else from the system clock.
// Engine and port take all their time from it.
#ifndef DORVIK_SI_TIME_H_
#define DORVIK_SI_TIME_H_

#include <cstdint>

// The millisecond counter (the engine reaches it as GetRawTime).
uint32_t SI_GetRawTime();

// The debug offset added to timer-device readings (DebugTimerOffset).
void SetDebugTimerOffset(int64_t offset);
int64_t DebugTimerOffset();

// Closes the timer device and forgets that it was tried, so the next read
// looks for it again (under the device root in force). For tests.
void ResetRawTimeSource();

#endif  // DORVIK_SI_TIME_H_
