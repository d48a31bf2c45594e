// What the device-font functions of the host (SI_DeviceFontFunctions)
// exchange with the engine besides texts and font handles. Coordinates are
// device pixels; colours are bytes.
#ifndef PLAYER_TEXT_DEVICE_TEXT_RECORDS_H_
#define PLAYER_TEXT_DEVICE_TEXT_RECORDS_H_

#include <cstdint>

#include "player/runtime/host_records.h"
#include "player/runtime/int_rect.h"

class PixelSurface;

// SI_DrawDeviceText: a run the host draws.
struct DeviceTextDrawRecord {
  int32_t x;
  int32_t y;
  IntRect clip;
  uint8_t red, green, blue, alpha;
  uintptr_t host_font;
  int32_t angle;  // 16.16 degrees
  EI_Text text;
  PixelSurface* surface;
  // The box the run's glyphs may cover, from the pen at the baseline (left
  // offset, width, top, bottom; zero when the run gives none), and whether
  // the host draws the run in its own default colour instead of the bytes
  // above.
  int32_t box_left = 0;
  int32_t box_width = 0;
  int32_t box_top = 0;
  int32_t box_bottom = 0;
  int32_t use_default_colour = 0;
};

// SI_GetGlyphInfo: a glyph's bitmap size and depth (1 or 16 bits), its
// advance and the offset of its top-left pixel from the pen.
struct DeviceGlyphInfo {
  int32_t width;
  int32_t height;
  int32_t depth;
  int32_t advance;
  int32_t origin_x;
  int32_t origin_y;
};

// SI_GetGlyphBitmap: the host writes the glyph into pixels (capacity
// bytes, rows bytes_per_row apart; 1-bit rows most significant bit first)
// and names the 16-bit colour that stands for transparent.
struct DeviceGlyphBitmap {
  uint8_t* pixels;
  int32_t capacity;
  int32_t bytes_per_row;
  uint16_t transparent_key;
};

// SI_GetDeviceFontMetrics.
struct DeviceFontMetrics {
  int32_t ascent;
  int32_t descent;
  int32_t space_width;
};

// SI_MeasureDeviceText: the layout asked for, and the host's glyph codes
// and sub-line lengths (host memory, valid until the next call).
struct DeviceTextMeasure {
  int32_t first_line_indent;
  int32_t available_width;
  int32_t wrap;
  const uint32_t* glyph_codes;
  int32_t glyph_count;
  const uint16_t* line_lengths;
  int32_t line_count;
};

#endif  // PLAYER_TEXT_DEVICE_TEXT_RECORDS_H_
