// Helpers of the engine JPEG adapter's tests: a player around the bitmap
// character, an allocator with a byte budget, the expected bitmap pixels
// computed from the decoder's own rows (or djpeg's), and SWF movies that
// carry JPEG data in bitmap tags.
#ifndef TESTS_MEDIA_JPEG_DECODER_SUPPORT_H_
#define TESTS_MEDIA_JPEG_DECODER_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "player/display/pixel_surface.h"
#include "player/display/raster_bitmap.h"
#include "player/media/jpeg_decoder.h"
#include "player/runtime/block_heap.h"
#include "player/script/swf_reader.h"
#include "tests/media/jpeg_test_support.h"

namespace jpegadapt {

using jpegtest::CountingAllocator;

// malloc blocks with the owner word in front, refused once the live bytes
// would pass the budget (or when a request has exactly the refused size).
class BudgetAllocator : public Allocator {
 public:
  void* Alloc(size_t n) override {
    requests.push_back(n);
    if (n == refuse_size) return nullptr;
    if (budget && live_bytes + n > budget) return nullptr;
    char* raw = static_cast<char*>(malloc(n + kAllocWord + sizeof(size_t)));
    if (!raw) return nullptr;
    memcpy(raw, &n, sizeof(size_t));
    Allocator* self = this;
    memcpy(raw + sizeof(size_t), &self, sizeof(self));
    ++live_blocks;
    live_bytes += n;
    return raw + sizeof(size_t) + kAllocWord;
  }
  void Free(void* p) override {
    char* raw = static_cast<char*>(p) - kAllocWord - sizeof(size_t);
    size_t n;
    memcpy(&n, raw, sizeof(size_t));
    --live_blocks;
    live_bytes -= n;
    free(raw);
  }
  size_t budget = 0;              // 0: no budget
  size_t refuse_size = SIZE_MAX;  // a request of exactly this size fails
  long live_blocks = 0;
  size_t live_bytes = 0;
  std::vector<size_t> requests;
};

// The player around a bitmap character, recording what Decode asked of it.
class TestPlayer : public JpegBitmapPlayer {
 public:
  bool InLowMemoryMode() override { return low_memory; }
  void EnterLowMemoryMode() override {
    low_memory = true;
    ++low_memory_entries;
  }
  PixelSurface* DisplaySurface() override { return surface; }
  int DisplaySurfaceFormat() override { return surface_format; }
  BitmapCache* GetBitmapCache() override {
    if (on_cache) on_cache();
    return &cache;
  }
  BlockHeap* ImageHeap() override { return heap; }
  Allocator* HeapAllocator() override { return &pixels; }
  void PurgeMovieBitmaps(Movie* movie) override {
    ++purges;
    purged_movie = movie;
    cache.Purge(0);
  }
  void AddImageDecodeTime(uint32_t ms) override {
    ++decode_time_reports;
    decode_time += ms;
  }

  bool low_memory = false;
  int low_memory_entries = 0;
  PixelSurface* surface = nullptr;
  int surface_format = 0;
  BitmapCache cache;
  BlockHeap* heap = nullptr;
  BudgetAllocator pixels;
  int purges = 0;
  Movie* purged_movie = nullptr;
  int decode_time_reports = 0;
  uint32_t decode_time = 0;
  void (*on_cache)() = nullptr;
};

// A display surface of the given size; its pixels are never touched.
struct Display {
  Display(int32_t w, int32_t h) : surface(nullptr, nullptr, 0, w, h, 2 * w) {}
  PixelSurface surface;
};

// One bitmap character with its player. The pixels are given back at the
// end, so the pixel allocator can be checked for leaks.
struct Target {
  Target() {
    character.player = &player;
    character.movie = reinterpret_cast<Movie*>(&movie_stand_in);
    character.bitmap = &bitmap;
    character.scale_factor = 0xEE;
  }
  ~Target() { bitmap.Purge(); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  TestPlayer player;
  RasterBitmap bitmap;
  JpegBitmapCharacter character;
  int movie_stand_in = 0;
};

// ---- expected pixels ----

// Decoded samples: width x height pixels of `components` bytes.
struct Samples {
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<uint8_t> bytes;
};

// The decoder's own rows for the bytes (as the adapter sets it up).
inline Samples Reference(const std::vector<uint8_t>& jpeg) {
  jpegtest::Decoded d = jpegtest::Decode(jpeg);
  Samples s;
  if (d.status < 0) return s;
  s.width = d.width;
  s.height = d.height;
  s.components = d.components;
  s.bytes = d.pixels;
  return s;
}

// djpeg's rows for the bytes.
inline Samples Oracle(const std::vector<uint8_t>& jpeg, const std::string& name) {
  jpegtest::Pnm pnm;
  Samples s;
  if (!jpegtest::Djpeg(jpeg, name, &pnm)) return s;
  s.width = static_cast<uint32_t>(pnm.width);
  s.height = static_cast<uint32_t>(pnm.height);
  s.components = pnm.channels;
  s.bytes = pnm.samples;
  return s;
}

// Averages of n x n squares, the sums cut; rows and columns that do not
// fill a square are dropped.
inline Samples Shrink(const Samples& in, int n) {
  if (n <= 1) return in;
  Samples out;
  out.width = in.width / n;
  out.height = in.height / n;
  out.components = in.components;
  out.bytes.resize(static_cast<size_t>(out.width) * out.height * out.components);
  const size_t in_stride = static_cast<size_t>(in.width) * in.components;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      for (int c = 0; c < in.components; ++c) {
        uint32_t sum = 0;
        for (int dy = 0; dy < n; ++dy) {
          for (int dx = 0; dx < n; ++dx) {
            sum += in.bytes[(y * n + dy) * in_stride + (x * n + dx) * in.components + c];
          }
        }
        out.bytes[(static_cast<size_t>(y) * out.width + x) * out.components + c] =
            static_cast<uint8_t>(sum / (n * n));
      }
    }
  }
  return out;
}

// Red, green and blue of a decoded pixel: grey repeats, CMYK turns into
// 255 - ink - black / 2, never below 0.
inline void LightOf(const Samples& s, size_t index, int rgb[3]) {
  const uint8_t* p = &s.bytes[index * s.components];
  if (s.components == 1) {
    rgb[0] = rgb[1] = rgb[2] = p[0];
  } else if (s.components == 3) {
    for (int c = 0; c < 3; ++c) rgb[c] = p[c];
  } else {
    for (int c = 0; c < 3; ++c) rgb[c] = std::max(0, 255 - p[c] - p[3] / 2);
  }
}

inline uint32_t Expected565(int r, int g, int b) {
  return static_cast<uint32_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

inline uint32_t ExpectedArgb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// The bitmap's pixel at x, y as a word.
inline uint32_t PixelAt(const RasterBitmap& bm, int32_t x, int32_t y) {
  const uint8_t* row = bm.pixels + static_cast<size_t>(y) * bm.row_bytes;
  if (bm.format == kBitmap32) {
    uint32_t v;
    memcpy(&v, row + 4 * x, 4);
    return v;
  }
  uint16_t v;
  memcpy(&v, row + 2 * x, 2);
  return v;
}

// Field-wise largest difference between the bitmap and the samples packed
// the same way (5/6/5-bit fields, or 8-bit channels); -1 when the sizes
// differ. Exact packing gives 0.
inline int CompareBitmap(const RasterBitmap& bm, const Samples& s) {
  if (!bm.pixels || static_cast<uint32_t>(bm.width) != s.width ||
      static_cast<uint32_t>(bm.height) != s.height || s.bytes.empty()) {
    return -1;
  }
  int worst = 0;
  for (int32_t y = 0; y < bm.height; ++y) {
    for (int32_t x = 0; x < bm.width; ++x) {
      int rgb[3];
      LightOf(s, static_cast<size_t>(y) * s.width + x, rgb);
      const uint32_t got = PixelAt(bm, x, y);
      int fields_got[3], fields_want[3];
      if (bm.format == kBitmap32) {
        if ((got >> 24) != 0xFF) return 1000;
        const uint32_t want = ExpectedArgb(rgb[0], rgb[1], rgb[2]);
        for (int c = 0; c < 3; ++c) {
          fields_got[c] = (got >> (16 - 8 * c)) & 0xFF;
          fields_want[c] = (want >> (16 - 8 * c)) & 0xFF;
        }
      } else {
        const uint32_t want = Expected565(rgb[0], rgb[1], rgb[2]);
        fields_got[0] = got >> 11;
        fields_got[1] = (got >> 5) & 63;
        fields_got[2] = got & 31;
        fields_want[0] = want >> 11;
        fields_want[1] = (want >> 5) & 63;
        fields_want[2] = want & 31;
      }
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(fields_got[c] - fields_want[c]));
    }
  }
  return worst;
}

// ---- files ----

// A JPEG of the given size from ImageMagick's built-in logo; options go
// before the output name.
inline std::vector<uint8_t> MakeImage(int w, int h, const std::string& options = "-quality 85") {
  static std::map<std::string, std::vector<uint8_t>> made;
  const std::string key = std::to_string(w) + "x" + std::to_string(h) + " " + options;
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  std::vector<uint8_t> bytes;
  const std::string name = "adapt" + std::to_string(made.size()) + ".jpg";
  jpegtest::MakeJpeg(name, "logo:", "-resize " + std::to_string(w) + "x" + std::to_string(h) + "! " + options,
                     &bytes);
  made[key] = bytes;
  return bytes;
}

// A JPEG made by cjpeg from a picture ImageMagick draws; cjpeg without
// -optimize writes the same Huffman tables for every image, and the same
// quantisation tables for one quality.
inline std::vector<uint8_t> MakeWithCjpeg(const std::string& source, int w, int h, const std::string& name) {
  const std::string dir = jpegtest::TempDir();
  const std::string ppm = dir + "/" + name + ".ppm";
  const std::string out = dir + "/" + name + ".jpg";
  std::vector<uint8_t> bytes;
  if (jpegtest::Run(jpegtest::Convert() + " " + source + " -resize " + std::to_string(w) + "x" +
                    std::to_string(h) + "! " + ppm) != 0) {
    return bytes;
  }
  if (jpegtest::Run("cjpeg -quality 80 -outfile " + out + " " + ppm) != 0) return bytes;
  jpegtest::ReadFile(out, &bytes);
  return bytes;
}

// Splits a file into what DefineBits movies carry: the tables (SOI, DQT,
// DHT, EOI) for the JPEGTables tag, and the image without its tables.
inline bool SplitTables(const std::vector<uint8_t>& file, std::vector<uint8_t>* tables,
                        std::vector<uint8_t>* image) {
  std::vector<jpegtest::Segment> segments = jpegtest::Segments(file);
  if (segments.empty() || segments.back().marker != 0xDA) return false;
  *tables = {0xFF, 0xD8};
  *image = {0xFF, 0xD8};
  for (const jpegtest::Segment& s : segments) {
    std::vector<uint8_t>* to = (s.marker == 0xDB || s.marker == 0xC4) ? tables : image;
    if (s.marker == 0xDA) {
      to->insert(to->end(), file.begin() + static_cast<long>(s.offset), file.end());
      break;
    }
    to->insert(to->end(), file.begin() + static_cast<long>(s.offset),
               file.begin() + static_cast<long>(s.offset + s.length));
  }
  tables->push_back(0xFF);
  tables->push_back(0xD9);
  return true;
}

// A reader over bytes in memory, ending where they end.
inline SwfReader ReaderOver(const std::vector<uint8_t>& bytes) {
  SwfReader r;
  r.AttachBuffer(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()));
  return r;
}

}  // namespace jpegadapt

#endif  // TESTS_MEDIA_JPEG_DECODER_SUPPORT_H_
