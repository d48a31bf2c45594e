// Random numbers and the 31-bit clock.
#include "player/runtime/random.h"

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

uint32_t ClockMillis31() { return GetRawTime() & 0x7fffffff; }
