// What the input-event devices (touch screen, keys, wheel) share: the record
// they deliver and a bound on repeated warnings.
#ifndef DORVIK_DEVICE_INPUT_EVENT_H_
#define DORVIK_DEVICE_INPUT_EVENT_H_

#include <cstdint>

// The input_event record as the board's 32-bit kernel writes it: a 32-bit
// time stamp pair, type, code and value.
struct InputEventRecord {
  uint32_t seconds;
  uint32_t microseconds;
  uint16_t type;
  uint16_t code;
  int32_t value;
};
static_assert(sizeof(InputEventRecord) == 16, "the device's input_event record");

enum InputEventType : uint16_t {
  kInputSyn = 0,
  kInputKey = 1,
  kInputRel = 2,
  kInputAbs = 3,
  kInputLed = 17,
};

// When a record happened, in microseconds of the clock the kernel stamps
// input with (the wall clock, CLOCK_REALTIME, unless asked otherwise).
inline int64_t InputRecordMicros(const InputEventRecord& r) {
  return int64_t{r.seconds} * 1000000 + r.microseconds;
}

// That clock now: what a sample without a time of its own (a tsdev record)
// is given when it is read.
int64_t InputClockMicros();

// Counts one more occurrence of a repeated warning; true for the first
// `limit`. The count stops past the limit, so it never overflows however long
// the player runs.
inline bool FirstTimes(int* count, int limit) {
  if (*count > limit) return false;
  return ++*count <= limit;
}

#endif  // DORVIK_DEVICE_INPUT_EVENT_H_
