// One colour of the rasterizer: four 16-bit channels holding 0..255 in the
// order blue, green, red, alpha. Code that handles two channels at once views
// it as the words blue | green << 16 and red | alpha << 16.
#ifndef PLAYER_DISPLAY_RASTER_COLOR_H_
#define PLAYER_DISPLAY_RASTER_COLOR_H_

#include <cstdint>

struct RasterColor {
  uint16_t blue;
  uint16_t green;
  uint16_t red;
  uint16_t alpha;
};

static_assert(sizeof(RasterColor) == 8, "four 16-bit channels");

#endif  // PLAYER_DISPLAY_RASTER_COLOR_H_
