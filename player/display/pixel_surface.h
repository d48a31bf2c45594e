// A rectangle of 16-bit RGB565 pixels that the engine draws into: pixels
// given at construction (the host's display buffer, a BitmapData's store),
// or, for a screen surface, the host's frame buffer borrowed while locked.
//
// An owning surface starts locked once and never reaches the host. A screen
// surface holds the host's frame buffer from its first lock to its last
// unlock; between UnlockHostBuffer and RelockHostBuffer it holds nothing
// although its lock count stays.
//
// The fill and line routines take colours as 0x00BBGGRR words and draw only
// while the player's display surface is RGB565 (format 0).
#ifndef PLAYER_DISPLAY_PIXEL_SURFACE_H_
#define PLAYER_DISPLAY_PIXEL_SURFACE_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class PixelSurface;

// What a surface needs of the player it belongs to. The player answers
// through the host's frame-buffer functions.
class SurfaceHost {
 public:
  // Pixel format of the player's display surface (0 = RGB565).
  virtual int DisplaySurfaceFormat() { return 0; }
  // The host's frame buffer, locked for the engine, or null.
  virtual uint8_t* GetLockedFrameBuffer() = 0;
  virtual void UnlockFrameBuffer(uint8_t* pixels) = 0;
  // The frame buffer moved while drawing into the surface: the player's
  // raster context must follow it.
  virtual void RepointRasterTarget(PixelSurface* /*surface*/) {}

 protected:
  ~SurfaceHost() = default;
};

// 0x00BBGGRR (red in the lowest byte) to RGB565.
inline uint16_t ColorWordToRgb565(uint32_t color) {
  const uint32_t r = color & 0xFF;
  const uint32_t g = (color >> 8) & 0xFF;
  const uint32_t b = (color >> 16) & 0xFF;
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

class PixelSurface {
 public:
  // With pixels the surface owns them and starts locked once; without it is a
  // screen surface. The player may be null (no host: screen locks fail).
  PixelSurface(SurfaceHost* player, uint8_t* pixels, int format, int32_t width, int32_t height,
               int32_t bytes_per_row);

  // True when the surface has a pixel address after raising the lock count.
  bool Lock();
  void Unlock();
  // Lets the host frame buffer go for a while (the lock count stays) and
  // takes it back; a moved buffer re-points the player's raster context.
  void UnlockHostBuffer();
  void RelockHostBuffer();
  // Forgets the pixel address (pixels that belong to someone else).
  void ClearPixels() { pixels_ = nullptr; }
  // A script bitmap's 32-bit storage over a surface of the host format.
  void set_bytes_per_pixel(int32_t n) { bytes_per_pixel_ = n; }

  // Drawing; the caller holds a lock. Rectangles are {xmin, xmax, ymin, ymax}
  // with exclusive maxima; the line end points are inclusive.
  void FillRect(const IntRect& rect, uint32_t color);
  void DrawHorizontalLine(int32_t x0, int32_t x1, int32_t y, uint32_t color);
  void DrawVerticalLine(int32_t y0, int32_t y1, int32_t x, uint32_t color);
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
  // The text engine's entry: draws only over an RGB565 display surface.
  void DrawLineChecked(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);

  int format() const { return format_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bytes_per_row() const { return bytes_per_row_; }
  int32_t bytes_per_pixel() const { return bytes_per_pixel_; }
  const IntRect& bounds() const { return bounds_; }
  uint8_t* pixels() const { return pixels_; }
  int32_t lock_count() const { return lock_count_; }
  bool owns_pixels() const { return own_pixels_ != 0; }
  bool relock_pending() const { return relock_pending_ != 0; }
  SurfaceHost* player() const { return player_; }

 private:
  PixelSurface(const PixelSurface&) = delete;
  PixelSurface& operator=(const PixelSurface&) = delete;

  bool CanDraw() const;
  uint16_t* Row(int32_t y) const {
    return reinterpret_cast<uint16_t*>(pixels_ + static_cast<intptr_t>(y) * bytes_per_row_);
  }
  void SetPixel(int32_t x, int32_t y, uint16_t pixel) const;
  static void FillRow(uint16_t* first, int32_t count, uint16_t pixel);

  uint16_t format_;
  int32_t width_, height_;
  int32_t min_x_ = 0, min_y_ = 0;  // lower bounds of the line routine
  int32_t bytes_per_row_;
  int32_t bytes_per_pixel_;
  IntRect bounds_;
  SurfaceHost* player_;
  uint8_t* pixels_;
  int32_t lock_count_;
  uint8_t own_pixels_;
  uint8_t relock_pending_ = 0;
};

#endif  // PLAYER_DISPLAY_PIXEL_SURFACE_H_
