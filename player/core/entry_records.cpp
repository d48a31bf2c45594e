/*
 * Chooses pixel format and line size from the alpha flag once the image's dimensions pass the
 * limits.
 */
#include "player/core/entry_records.h"

#include "player/display/raster_bitmap.h"

namespace {

// Bitmap sides are 16-bit signed.
constexpr uint32_t kMaxImageSide = 0x7FFF;
// Signed 64-bit because the largest sides give 32767 * 4 * 32767 = 4294705156 bytes, past a signed
// 32-bit integer.
constexpr int64_t kWidestPixelBytes = 4;

}  // namespace

bool ComputeImageBufferLayout(const EI_ImageRequest& request, ImageBufferLayout* out) {
  const uint32_t width = request.width;
  const uint32_t height = request.height;
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  // Any format's buffer fits below this one.
  if (int64_t{width} * kWidestPixelBytes * height + kImageBufferTail > kBitmapMaxBytes) {
    return false;
  }
  ImageBufferLayout layout;
  if (request.has_alpha) {
    layout.format = kImageARGB8888;
    layout.bytes_per_line = width * 4;
  } else {
    layout.format = kImageRGB565;
    // An even width keeps 16-bit lines a multiple of four bytes: width 5 becomes 6 pixels, 12
    // bytes.
    layout.bytes_per_line = ((width + 1) & ~1u) * 2;
  }
  layout.total_bytes = int64_t{layout.bytes_per_line} * height + kImageBufferTail;
  *out = layout;
  return true;
}
