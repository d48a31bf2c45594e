// fb2png: turns an RGB565 frame-buffer file (little-endian pixels, rows of
// width * 2 bytes) into a PNG, so that a person or a test can look at what the
// player drew.
//
//   fb2png <frame-buffer file> <width> <height> <out.png>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/fb2png/rgb565_png_writer.h"

namespace {

bool ParseSize(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end || v <= 0 || v > 8192) return false;
  *out = v;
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
  if (!WriteRgb565Png(out, fb.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                      row_bytes)) {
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
