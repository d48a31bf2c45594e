/*
 * Collects clock readings into an array sized once by the constructor, and reports them when the
 * object is destroyed. AddSample fills the array until it is full and marks the data as not yet
 * printed; Dump clears that mark, so the destructor prints only what no earlier Dump has shown.
 */
#include "dorvik/instance/client_timing_object.h"

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/si_time.h"

namespace {

constexpr int kSamplesPerSecond = 12;
// A run longer than a day is cut to one: the array stays bounded.
constexpr int kMaxSeconds = 86400;

}  // namespace

ClientTimingObject::ClientTimingObject(int seconds)
    : runLength(0), startTime(SI_GetRawTime()), capacity(0), samples(nullptr) {
  if (seconds < 0) seconds = 0;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  // In milliseconds. For 10 seconds runLength is 10000 and there is room for 120 samples; without
  // memory capacity is 0 and AddSample refuses from the start.
  runLength = seconds * 1000;
  const int wanted = seconds * kSamplesPerSecond;
  if (wanted > 0) samples = static_cast<uint32_t*>(DV_MALLOC(sizeof(uint32_t) * static_cast<size_t>(wanted)));
  capacity = samples ? wanted : 0;
}

ClientTimingObject::~ClientTimingObject() {
  // elapsed is set before Dump, which prints it.
  endTime = SI_GetRawTime();
  elapsed = static_cast<int>(endTime - startTime);
  if (!dumped) Dump();
  if (samples) DV_FREE(samples);
}

int ClientTimingObject::AddSample() {
  if (count >= capacity) return 0;
  samples[count++] = SI_GetRawTime();
  dumped = false;
  return 1;
}

void ClientTimingObject::Dump() {
  dumped = true;
  if (count == 0) {
    DorvikDebug::Print("ClientTimingObject::Dump() - nothing to display\n");
    return;
  }
  DorvikDebug::Print("ClientTimingObject::Dump() - begin summary for %d timing slots over %d.%03ds%s\n", count,
                     elapsed / 1000, elapsed % 1000, master ? " (MASTER)" : "");
  uint32_t lowest = 0xFFFFFFFFu, highest = 0;
  uint32_t previous = startTime;
  for (int i = 0; i < count; ++i) {
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32.
    const uint32_t interval = samples[i] - previous;
    previous = samples[i];
    if (interval < lowest) lowest = interval;
    if (interval > highest) highest = interval;
    DorvikDebug::Print("[%d] time %ld interval %ld\n", i, static_cast<long>(samples[i]), static_cast<long>(interval));
  }
  // The intervals add up to last minus start: from 1000, samples 1080 and 1170 give 170 / 2 = 85.
  const double average = static_cast<double>(static_cast<uint32_t>(samples[count - 1] - startTime)) / count;
  DorvikDebug::Print("=== end dump - min = %ldms, max = %ldms, avg = %.3fms / frame ===\n", static_cast<long>(lowest),
                     static_cast<long>(highest), average);
}
