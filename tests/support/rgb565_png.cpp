/*
 * Moves RGB565 pictures between memory and PNG files. Writing checks the geometry and passes an
 * open file to the fb2png tool's writer; reading opens the file and has a libpng helper unpack it
 * row by row into 16-bit pixels. Both report failure as false and close the file they opened.
 */
#include "tests/support/rgb565_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "tools/fb2png/rgb565_png_writer.h"

namespace {

// libpng's reading lives in a function of its own so that nothing the error
// jump could clobber is in its frame besides the handles.
bool Decode(FILE* in, std::vector<uint16_t>* pixels, int32_t* width, int32_t* height,
            std::vector<uint8_t>* row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports a fatal error in any later call by jumping back here, where setjmp then returns
  // non-zero.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, in);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB ||
      w == 0 || h == 0 || w > 8192 || h > 8192) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  row->resize(static_cast<size_t>(w) * 3);
  pixels->resize(static_cast<size_t>(w) * h);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, row->data(), nullptr);
    for (png_uint_32 x = 0; x < w; ++x) {
      // Low bits are dropped: (255, 128, 8) becomes 31, 32, 1, packed as 0xFC01.
      const uint8_t* p = row->data() + 3 * x;
      (*pixels)[static_cast<size_t>(y) * w + x] =
          static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

}  // namespace

bool WriteRgb565Png(const std::string& path, const uint16_t* pixels, int32_t width,
                    int32_t height, int32_t bytes_per_row) {
  // The stride counts bytes, two a pixel: width 320 needs at least 640.
  if (!pixels || width <= 0 || height <= 0 || bytes_per_row < width * 2) return false;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = WriteRgb565Png(out, reinterpret_cast<const uint8_t*>(pixels), width, height,
                                 static_cast<size_t>(bytes_per_row));
  // Closing comes first so that it happens even after a failed write; it also flushes, so a late
  // disk error counts.
  return std::fclose(out) == 0 && ok;
}

// On failure width and height stay untouched, but pixels may already be resized and partly filled.
bool ReadPngAsRgb565(const std::string& path, std::vector<uint16_t>* pixels, int32_t* width,
                     int32_t* height) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::vector<uint8_t> row;
  const bool ok = Decode(in, pixels, width, height, &row);
  std::fclose(in);
  return ok;
}
