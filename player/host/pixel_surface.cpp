#include "player/host/pixel_surface.h"

#include "player/display/pixel_routines.h"

PixelSurface::PixelSurface(CorePlayer* player, uint8_t* pixels, int format, int32_t width,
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

bool PixelSurface::Lock() {
  ++lock_count_;
  if (!pixels_ && !own_pixels_) {
    // A screen surface would borrow the host's frame buffer here; the host
    // gives none, so the lock fails and the caller skips drawing.
    --lock_count_;
  }
  return pixels_ != nullptr;
}

void PixelSurface::Unlock() {
  if (lock_count_ > 0) --lock_count_;
}
