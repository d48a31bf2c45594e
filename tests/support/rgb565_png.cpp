#include "tests/support/rgb565_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

// The libpng calls live in functions of their own so that nothing the error
// jump could clobber is in their frames besides the handles.
bool Encode(FILE* out, const uint8_t* base, int32_t width, int32_t height, int32_t bytes_per_row,
            uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(y) * bytes_per_row);
    for (int32_t x = 0; x < width; ++x) {
      const unsigned p = row[x];
      const unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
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

bool Decode(FILE* in, std::vector<uint16_t>* pixels, int32_t* width, int32_t* height,
            std::vector<uint8_t>* row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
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
  if (!pixels || width <= 0 || height <= 0 || bytes_per_row < width * 2) return false;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  const bool ok = Encode(out, reinterpret_cast<const uint8_t*>(pixels), width, height,
                         bytes_per_row, rgb.data());
  return std::fclose(out) == 0 && ok;
}

bool ReadPngAsRgb565(const std::string& path, std::vector<uint16_t>* pixels, int32_t* width,
                     int32_t* height) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::vector<uint8_t> row;
  const bool ok = Decode(in, pixels, width, height, &row);
  std::fclose(in);
  return ok;
}
