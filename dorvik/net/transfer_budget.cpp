/*
 * Keeps process-wide byte counts of the receive buffers and works out how far one may grow;
 * GrownCapacity only computes, and the counts change when a caller reports the new size to
 * Recount.
 */
#include "dorvik/net/transfer_budget.h"

#include "dorvik/process/port_assert.h"

namespace {

uint32_t g_limit = TransferBudget::kDefaultBytes;
uint32_t g_held = 0;
uint32_t g_peak = 0;

}  // namespace

void TransferBudget::SetLimit(uint32_t bytes) { g_limit = bytes < kLeastBytes ? kLeastBytes : bytes; }

uint32_t TransferBudget::Limit() { return g_limit; }
uint32_t TransferBudget::Held() { return g_held; }
uint32_t TransferBudget::Peak() { return g_peak; }
void TransferBudget::ResetPeak() { g_peak = g_held; }
uint32_t TransferBudget::Room() { return g_held < g_limit ? g_limit - g_held : 0; }

uint32_t TransferBudget::GrownCapacity(uint32_t capacity, uint32_t needed, bool floor) {
  if (needed <= capacity) return capacity;
  const uint32_t room = Room();
  if (needed - capacity > room) return floor ? needed : 0;
  // Doubling keeps a long transfer's copies linear; near the limit the
  // buffer takes what is left rather than twice its size.
  uint64_t grown = capacity ? uint64_t{capacity} * 2 : kPiece;
  if (grown < needed) grown = needed;
  // With capacity 16384, needed 20000 and room 10000, doubling to 32768 would add 16384, so the
  // result is 26384. The 64-bit type keeps the doubling from wrapping.
  if (grown - capacity > room) grown = uint64_t{capacity} + room;
  return static_cast<uint32_t>(grown);
}

void TransferBudget::Recount(uint32_t from, uint32_t to) {
  DORVIK_ASSERT(from <= g_held);
  g_held = g_held - from + to;
  if (g_held > g_peak) g_peak = g_held;
}
