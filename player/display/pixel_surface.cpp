#include "player/display/pixel_surface.h"

#include <cstring>

#include "player/display/pixel_routines.h"

PixelSurface::PixelSurface(SurfaceHost* player, uint8_t* pixels, int format, int32_t width,
                           int32_t height, int32_t bytes_per_row)
    : format_(static_cast<uint16_t>(format)),
      width_(width),
      height_(height),
      bytes_per_row_(bytes_per_row),
      bytes_per_pixel_(PixelFormatDepth(format) / 8),
      player_(player),
      pixels_(pixels),
      lock_count_(pixels ? 1 : 0),
      own_pixels_(pixels ? 1 : 0) {
  bounds_.xmin = 0;
  bounds_.xmax = width;
  bounds_.ymin = 0;
  bounds_.ymax = height;
}

// ---------------------------------------------------------------------------
// Locking

bool PixelSurface::Lock() {
  // While the host buffer is let go there is nothing to draw into.
  if (relock_pending_) return false;
  ++lock_count_;
  if (lock_count_ == 1 && !own_pixels_) {
    pixels_ = player_ ? player_->GetLockedFrameBuffer() : nullptr;
  }
  // A failed lock holds nothing, so the caller has nothing to unlock.
  if (!pixels_) --lock_count_;
  return pixels_ != nullptr;
}

void PixelSurface::Unlock() {
  if (lock_count_ <= 0) return;
  --lock_count_;
  if (lock_count_ == 0 && !own_pixels_) {
    // A buffer let go by UnlockHostBuffer is not released a second time.
    if (pixels_ && !relock_pending_ && player_) player_->UnlockFrameBuffer(pixels_);
    pixels_ = nullptr;
    relock_pending_ = 0;
  }
}

void PixelSurface::UnlockHostBuffer() {
  if (own_pixels_ || lock_count_ <= 0 || relock_pending_ || !pixels_) return;
  if (player_) player_->UnlockFrameBuffer(pixels_);
  relock_pending_ = 1;
}

void PixelSurface::RelockHostBuffer() {
  if (!relock_pending_) return;
  relock_pending_ = 0;
  uint8_t* pixels = player_ ? player_->GetLockedFrameBuffer() : nullptr;
  if (!pixels) {
    // Nothing to draw into any more: the surface holds nothing, and the
    // raster context must not go on writing into the released buffer.
    lock_count_ = 0;
    pixels_ = nullptr;
    if (player_) player_->RepointRasterTarget(this);
    return;
  }
  if (pixels == pixels_) return;
  pixels_ = pixels;
  if (player_) player_->RepointRasterTarget(this);
}

// ---------------------------------------------------------------------------
// Drawing

bool PixelSurface::CanDraw() const {
  if (!pixels_ || relock_pending_) return false;
  // Without a player the surface's own format decides.
  const int display_format = player_ ? player_->DisplaySurfaceFormat() : format_;
  return display_format == 0 && format_ == 0;
}

void PixelSurface::SetPixel(int32_t x, int32_t y, uint16_t pixel) const { Row(y)[x] = pixel; }

void PixelSurface::FillRow(uint16_t* first, int32_t count, uint16_t pixel) {
  const uint32_t pair = static_cast<uint32_t>(pixel) | static_cast<uint32_t>(pixel) << 16;
  uint16_t* p = first;
  // Groups of four: two words from an aligned start, else four stores.
  if ((reinterpret_cast<uintptr_t>(p) & 3) == 0) {
    for (; count >= 4; count -= 4, p += 4) {
      std::memcpy(p, &pair, 4);
      std::memcpy(p + 2, &pair, 4);
    }
  } else {
    for (; count >= 4; count -= 4, p += 4) {
      p[0] = pixel;
      p[1] = pixel;
      p[2] = pixel;
      p[3] = pixel;
    }
  }
  if (count > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
    *p++ = pixel;
    --count;
  }
  for (; count >= 2; count -= 2, p += 2) std::memcpy(p, &pair, 4);
  if (count > 0) *p = pixel;
}

void PixelSurface::FillRect(const IntRect& rect, uint32_t color) {
  if (!CanDraw()) return;
  IntRect r;
  RectIntersect(&rect, &bounds_, &r);
  if (r.IsEmpty() || r.xmax <= r.xmin || r.ymax <= r.ymin) return;
  const uint16_t pixel = ColorWordToRgb565(color);
  for (int32_t y = r.ymin; y < r.ymax; ++y) FillRow(Row(y) + r.xmin, r.xmax - r.xmin, pixel);
}

void PixelSurface::DrawHorizontalLine(int32_t x0, int32_t x1, int32_t y, uint32_t color) {
  if (!CanDraw() || y < 0 || y >= height_ || x0 > x1 || width_ <= 0) return;
  if (x1 < 0 || x0 >= width_) return;
  x0 = x0 < 0 ? 0 : x0;
  x1 = x1 >= width_ ? width_ - 1 : x1;
  FillRow(Row(y) + x0, x1 - x0 + 1, ColorWordToRgb565(color));
}

void PixelSurface::DrawVerticalLine(int32_t y0, int32_t y1, int32_t x, uint32_t color) {
  if (!CanDraw() || x < 0 || x >= width_ || y0 > y1 || height_ <= 0) return;
  if (y1 < 0 || y0 >= height_) return;
  y0 = y0 < 0 ? 0 : y0;
  y1 = y1 >= height_ ? height_ - 1 : y1;
  const uint16_t pixel = ColorWordToRgb565(color);
  for (int32_t y = y0; y <= y1; ++y) SetPixel(x, y, pixel);
}

void PixelSurface::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) {
  if (!CanDraw()) return;
  if (x1 < x0) {
    int32_t t = x0;
    x0 = x1;
    x1 = t;
    t = y0;
    y0 = y1;
    y1 = t;
  }
  const int64_t dx = static_cast<int64_t>(x1) - x0;
  const int64_t dy = static_cast<int64_t>(y1) - y0;
  // Row of step i; the division truncates toward zero. |dy| < 2^32, so the
  // product fits 64 bits while i < 2^31; beyond, it takes 128.
  auto row_at = [&](int64_t i) -> int64_t {
    if (dx == 0) return y0;
    if (i <= INT32_MAX) return y0 + i * dy / dx;
    return y0 + static_cast<int64_t>(static_cast<__int128>(i) * dy / dx);
  };
  // Only the steps whose column lies on the surface are walked, so a line
  // with far-away end points costs no more than one across the surface.
  int64_t first = static_cast<int64_t>(min_x_) - x0;
  if (first < 0) first = 0;
  int64_t last = static_cast<int64_t>(width_) - 1 - x0;
  if (last > dx) last = dx;
  if (first > last) return;
  const uint16_t pixel = ColorWordToRgb565(color);
  const int64_t row_min = min_y_;
  const int64_t row_max = static_cast<int64_t>(height_) - 1;
  // The row of the step before, carried from one step to the next.
  int64_t previous = first > 0 ? row_at(first - 1) : 0;
  for (int64_t i = first; i <= last; ++i) {
    const int32_t x = static_cast<int32_t>(x0 + i);
    const int64_t r = row_at(i);
    int64_t from = r, to = r;
    if (i > 0) {
      if (r > previous) {
        from = previous + 1;
      } else if (r < previous) {
        from = r;
        to = previous - 1;
      }
    }
    if (from < row_min) from = row_min;
    if (to > row_max) to = row_max;
    // The lower bounds are inclusive: row and column 0 are drawn.
    for (int64_t y = from; y <= to; ++y) SetPixel(x, static_cast<int32_t>(y), pixel);
    previous = r;
  }
}

void PixelSurface::DrawLineChecked(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   uint32_t color) {
  if (player_ && player_->DisplaySurfaceFormat() != 0) return;
  DrawLine(x0, y0, x1, y1, color);
}
