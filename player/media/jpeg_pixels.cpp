/*
 * Turns one row of decoded JPEG samples into opaque pixels. The colour space picks a loop that
 * steps through the source by its samples per pixel, works out red, green and blue, and hands them
 * to Put, which packs them as 32-bit ARGB or RGB565.
 */
#include "player/media/jpeg_pixels.h"

#include <cstring>

#include "player/display/raster_color.h"
#include "player/media/jpeg_decompress.h"

namespace {

inline uint32_t PackArgb(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// 255 - ink - black/2; ink and black together can pass 255.
inline uint32_t InkToLight(uint32_t ink, uint32_t half_black) {
  // Signed, as the difference can fall below zero: ink 200 with half black 100 gives -45, which
  // becomes 0 instead of wrapping to a huge unsigned value.
  const int32_t v = 255 - static_cast<int32_t>(ink) - static_cast<int32_t>(half_black);
  return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// Stored bytewise, so a destination row need not be aligned.
inline void Put(uint8_t* dest, int32_t i, bool wide, uint32_t r, uint32_t g, uint32_t b) {
  if (wide) {
    const uint32_t v = PackArgb(r, g, b);
    memcpy(dest + static_cast<size_t>(i) * 4, &v, 4);
  } else {
    const uint16_t v = PackRGB565(r, g, b);
    memcpy(dest + static_cast<size_t>(i) * 2, &v, 2);
  }
}

}  // namespace

void JpegSamplesToPixels(uint8_t* dest, const uint8_t* src, int32_t width, int color_space,
                         bool wide) {
  switch (color_space) {
    case kJpegColorGray:
      for (int32_t i = 0; i < width; ++i) {
        const uint32_t g = src[i];
        Put(dest, i, wide, g, g, g);
      }
      break;
    case kJpegColorRgb:
      for (int32_t i = 0; i < width; ++i, src += 3) {
        Put(dest, i, wide, src[0], src[1], src[2]);
      }
      break;
    case kJpegColorCmyk:
      for (int32_t i = 0; i < width; ++i, src += 4) {
        // At most 127, so black alone never gives full darkness: no ink with src[3] at 255 leaves
        // 255 - 127 = 128 in each channel.
        const uint32_t half_black = src[3] >> 1;
        const uint32_t r = InkToLight(src[0], half_black);
        const uint32_t g = InkToLight(src[1], half_black);
        const uint32_t b = InkToLight(src[2], half_black);
        Put(dest, i, wide, r, g, b);
      }
      break;
    default:
      break;
  }
}
