// The stops of a gradient as read from a movie, after the colour transform.
// Colours are straight (not premultiplied) words with red in bits 0-7, green
// 8-15, blue 16-23 and alpha 24-31 (so the bytes in memory read red, green,
// blue, alpha on the little-endian targets); the ramp cache hashes and compares
// them as words.
#ifndef PLAYER_DISPLAY_GRADIENT_RECORD_H_
#define PLAYER_DISPLAY_GRADIENT_RECORD_H_

#include <cstdint>

constexpr int kMaxGradientStops = 16;

struct GradientRecord {
  uint8_t stop_count;  // 0..16; a larger count read from a movie is cut to 16
  uint8_t ratios[kMaxGradientStops];
  uint32_t colors[kMaxGradientStops];
};

#endif  // PLAYER_DISPLAY_GRADIENT_RECORD_H_
