/*
 * Checks the arguments, then streams the image through libpng row by row, reusing one RGB row
 * buffer that the caller of the encoder owns.
 */
#include "tools/fb2png/rgb565_png_writer.h"

#include <png.h>

#include <vector>

namespace {

// The libpng calls live in a function of their own so that nothing the error
// jump could clobber is in its frame besides the handles.
bool Encode(FILE* out, const uint8_t* pixels, int32_t width, int32_t height, size_t bytes_per_row,
            uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error in any later call jumps back here with a nonzero result, so this branch frees
  // the handles for those failures too.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * bytes_per_row;
    for (int32_t x = 0; x < width; ++x) {
      // Low byte first: bytes 00 F8 give 0xF800, full red.
      const unsigned p = src[2 * x] | src[2 * x + 1] << 8;
      const unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
      // Full scale must reach 255: red 31 gives 248 | 7 = 255, where the shift alone would stop at
      // 248.
      rgb[3 * x] = static_cast<uint8_t>(r << 3 | r >> 2);
      rgb[3 * x + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
      rgb[3 * x + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
    png_write_row(png, rgb);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteRgb565Png(FILE* out, const uint8_t* pixels, int32_t width, int32_t height,
                    size_t bytes_per_row) {
  if (!out || !pixels || width <= 0 || height <= 0 ||
      bytes_per_row < static_cast<size_t>(width) * 2) {
    return false;
  }
  // Held outside the frame that libpng's jump returns to, so the buffer is released on failure as
  // well.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  return Encode(out, pixels, width, height, bytes_per_row, rgb.data());
}
