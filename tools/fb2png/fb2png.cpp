// fb2png: turns an RGB565 frame-buffer file (little-endian pixels, rows of
// width * 2 bytes) into a PNG, so that a person or a test can look at what the
// player drew.
//
//   fb2png <frame-buffer file> <width> <height> <out.png>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool ParseSize(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end || v <= 0 || v > 8192) return false;
  *out = v;
  return true;
}

// Encodes the frame as 8-bit RGB. Kept apart from main so that nothing the
// error jump could clobber lives in this frame besides the libpng handles.
bool WritePng(FILE* out, const unsigned char* fb, long width, long height, unsigned char* rgb) {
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
  const size_t row_bytes = static_cast<size_t>(width) * 2;
  for (long y = 0; y < height; ++y) {
    const unsigned char* src = fb + y * row_bytes;
    for (long x = 0; x < width; ++x) {
      unsigned p = src[2 * x] | (src[2 * x + 1] << 8);
      unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
      // Widen by replicating the high bits, as the display does.
      rgb[3 * x] = static_cast<unsigned char>(r << 3 | r >> 2);
      rgb[3 * x + 1] = static_cast<unsigned char>(g << 2 | g >> 4);
      rgb[3 * x + 2] = static_cast<unsigned char>(b << 3 | b >> 2);
    }
    png_write_row(png, rgb);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long width = 0, height = 0;
  if (argc != 5 || !ParseSize(argv[2], &width) || !ParseSize(argv[3], &height)) {
    fprintf(stderr, "usage: fb2png <frame-buffer file> <width> <height> <out.png>\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    fprintf(stderr, "fb2png: can't open %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  const size_t row_bytes = static_cast<size_t>(width) * 2;
  std::vector<unsigned char> fb(row_bytes * height);
  size_t got = fread(fb.data(), 1, fb.size(), in);
  fclose(in);
  if (got != fb.size()) {
    fprintf(stderr, "fb2png: %s holds %zu bytes, %zu needed for %ldx%ld\n", argv[1], got,
            fb.size(), width, height);
    return 1;
  }

  FILE* out = fopen(argv[4], "wb");
  if (!out) {
    fprintf(stderr, "fb2png: can't create %s: %s\n", argv[4], strerror(errno));
    return 1;
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * 3);
  if (!WritePng(out, fb.data(), width, height, rgb.data())) {
    fprintf(stderr, "fb2png: PNG encoding failed\n");
    fclose(out);
    return 1;
  }
  if (fclose(out) != 0) {
    fprintf(stderr, "fb2png: writing %s failed: %s\n", argv[4], strerror(errno));
    return 1;
  }
  return 0;
}
