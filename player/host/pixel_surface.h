// A rectangle of 16-bit RGB565 pixels that the engine draws into: pixels
// given at construction (the host's display buffer, a BitmapData's store),
// or, for a screen surface, the host's frame buffer borrowed while locked.
#ifndef PLAYER_HOST_PIXEL_SURFACE_H_
#define PLAYER_HOST_PIXEL_SURFACE_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class CorePlayer;

class PixelSurface {
 public:
  // With pixels the surface owns them and starts locked once; without it is a
  // screen surface.
  PixelSurface(CorePlayer* player, uint8_t* pixels, int format, int32_t width, int32_t height,
               int32_t bytes_per_row);

  // True when the surface has a pixel address after raising the lock count.
  bool Lock();
  void Unlock();

  int format() const { return format_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bytes_per_row() const { return bytes_per_row_; }
  int32_t bytes_per_pixel() const { return bytes_per_pixel_; }
  const IntRect& bounds() const { return bounds_; }
  uint8_t* pixels() const { return pixels_; }
  int32_t lock_count() const { return lock_count_; }

 private:
  PixelSurface(const PixelSurface&) = delete;
  PixelSurface& operator=(const PixelSurface&) = delete;

  uint16_t format_;
  int32_t width_, height_;
  int32_t min_x_ = 0, min_y_ = 0;  // lower bounds of the line routine
  int32_t bytes_per_row_;
  int32_t bytes_per_pixel_;
  IntRect bounds_;
  CorePlayer* player_;
  uint8_t* pixels_;
  int32_t lock_count_;
  uint8_t own_pixels_;
  uint8_t relock_pending_ = 0;
};

#endif  // PLAYER_HOST_PIXEL_SURFACE_H_
