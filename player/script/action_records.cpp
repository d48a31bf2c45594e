/*
 * Decodes a Try payload in place, sharing its bounded NUL search with Push string entries.
 */
#include "player/script/action_records.h"

namespace {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

int64_t RecordTextLength(const uint8_t* data, int64_t p, int64_t end) {
  for (int64_t q = p; q < end; ++q) {
    // The NUL counts, so empty text gives 1, never 0.
    if (data[q] == 0) return q - p + 1;
  }
  return -1;
}

bool ReadTryPayload(const uint8_t* data, int32_t position, int32_t end, TryPayload* out) {
  int64_t p = position;
  // One flags byte and three 16-bit sizes; 64-bit p keeps the sum from overflowing.
  if (p + 7 > end) return false;
  out->flags = data[p];
  out->try_size = U16(data + p + 1);
  out->catch_size = U16(data + p + 3);
  out->finally_size = U16(data + p + 5);
  out->catch_register = 0;
  out->catch_name = nullptr;
  p += 7;
  if (out->flags & TryPayload::kCatchInRegister) {
    if (p + 1 > end) return false;
    out->catch_register = data[p];
    return true;
  }
  if (RecordTextLength(data, p, end) < 0) return false;
  // Not copied: the name points into data and lives no longer.
  out->catch_name = reinterpret_cast<const char*>(data + p);
  return true;
}
