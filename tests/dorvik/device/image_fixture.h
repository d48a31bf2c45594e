// Image objects under test: pictures made at test time by ImageMagick from
// pixels the test chose, and a stand-in for the engine's image entry points
// that hands out a destination of a given format and a padded pitch (like
// the engine, it refuses an empty picture), keeps a guard zone after it and
// records every call.
#ifndef TESTS_DORVIK_DEVICE_IMAGE_FIXTURE_H_
#define TESTS_DORVIK_DEVICE_IMAGE_FIXTURE_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dorvik/device/image_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "tests/media/jpeg_test_support.h"

namespace imagetest {

// ---- pictures ----

// Pixels as the test chose them: width × height × channels bytes.
struct Pixels {
  int width = 0, height = 0, channels = 3;
  std::vector<uint8_t> bytes;
  const uint8_t* at(int x, int y) const {
    return &bytes[(static_cast<size_t>(y) * width + x) * channels];
  }
};

// A picture of `colors` flat colours in bands and blocks (few colours, so
// palette formats keep it exactly), or a smooth pattern when colors is 0.
inline Pixels Pattern(int width, int height, int channels, int colors, uint32_t seed = 1) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.bytes.resize(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* o = &p.bytes[(static_cast<size_t>(y) * width + x) * channels];
      uint32_t v[4];
      if (colors > 0) {
        const uint32_t k = ((x / 3) + (y / 2) * 7 + seed) % colors;
        v[0] = (k * 53 + 17) & 0xFF;
        v[1] = (k * 97 + 91) & 0xFF;
        v[2] = (k * 151 + 33) & 0xFF;
        v[3] = (k * 37 + 120) & 0xFF;
      } else {
        v[0] = (x * 255) / (width > 1 ? width - 1 : 1);
        v[1] = (y * 255) / (height > 1 ? height - 1 : 1);
        v[2] = ((x + y) * 4 + seed * 40) & 0xFF;
        v[3] = 255 - ((x * 3 + y) & 0xFF);
      }
      if (channels == 1) {
        o[0] = static_cast<uint8_t>(v[0]);
      } else {
        for (int c = 0; c < channels; ++c) o[c] = static_cast<uint8_t>(v[c]);
      }
    }
  }
  return p;
}

inline std::string Dir() { return jpegtest::TempDir(); }

// ImageMagick reads the raw pixels and writes `out` (a name in the test
// folder, with its format prefix, e.g. "PNG8:a.png") with `options` before
// it. The file's bytes, empty when convert failed.
inline std::vector<uint8_t> Make(const Pixels& p, const std::string& options,
                                 const std::string& out) {
  static int serial = 0;
  const std::string raw = Dir() + "/in" + std::to_string(++serial) + ".raw";
  std::vector<uint8_t> bytes;
  if (!jpegtest::WriteFile(raw, p.bytes)) return bytes;
  const char* kind = p.channels == 1 ? "gray" : p.channels == 4 ? "rgba" : "rgb";
  const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
  std::string name = out;
  std::string prefix;
  const size_t colon = out.find(':');
  if (colon != std::string::npos) {
    prefix = out.substr(0, colon + 1);
    name = out.substr(colon + 1);
  }
  const std::string path = Dir() + "/" + name;
  const std::string cmd = jpegtest::Convert() + " -size " + size + " -depth 8 " + kind + ":" + raw +
                          " " + options + " " + prefix + path + " 2>/dev/null";
  if (jpegtest::Run(cmd) != 0) return bytes;
  jpegtest::ReadFile(path, &bytes);
  return bytes;
}

// ImageMagick from its own inputs (several frames, built-in pictures).
inline std::vector<uint8_t> MakeFrom(const std::string& inputs, const std::string& out) {
  std::vector<uint8_t> bytes;
  const std::string path = Dir() + "/" + out;
  if (jpegtest::Run(jpegtest::Convert() + " " + inputs + " " + path + " 2>/dev/null") != 0)
    return bytes;
  jpegtest::ReadFile(path, &bytes);
  return bytes;
}

// ---- the engine's side ----

// Where a picture was asked for, and what came back.
struct BufferCall {
  ZQ_Object* handle;
  int32_t image;
  uint16_t width, height, has_alpha;
};

// Hands out destinations. Format -1 chooses as the engine does (ARGB8888
// for pictures with alpha, else RGB565); padding bytes follow each row.
class DestinationDouble {
 public:
  static constexpr uint8_t kFill = 0xA5;
  static constexpr size_t kGuard = 64;

  DestinationDouble() {
    memset(&table_, 0, sizeof table_);
    memset(&record_, 0, sizeof record_);
    memset(&handle_, 0, sizeof handle_);
    table_.GetImageBuffer = &GetImageBuffer;
    table_.ImageComplete = &ImageComplete;
    record_.image = &table_;
    handle_.interface = &record_;
    current_ = this;
    ImageObject::SetDirectBufferEntryForTest(&GetImageBuffer);
  }
  ~DestinationDouble() {
    ImageObject::SetDirectBufferEntryForTest(nullptr);
    current_ = nullptr;
  }
  DestinationDouble(const DestinationDouble&) = delete;
  DestinationDouble& operator=(const DestinationDouble&) = delete;

  // A handle whose record has only the image table, leading here.
  ZQ_Object* handle() { return &handle_; }
  // The engine's own image table of a real player's record, swapped for
  // this one's until Restore.
  void TakeOver(ZQ_Object* real) {
    taken_ = real;
    saved_ = real->interface;
    copy_ = *real->interface;
    copy_.image = &table_;
    real->interface = &copy_;
  }
  void Restore() {
    if (taken_) taken_->interface = saved_;
    taken_ = nullptr;
  }

  int format = -1;
  uint32_t padding = 8;  // bytes after each row
  bool refuse = false;
  uint64_t max_pixels = 0;  // larger pictures are refused (0: any size)

  std::vector<BufferCall> calls;
  std::vector<std::pair<int32_t, int32_t>> completions;  // id, status

  uint32_t bytesPerPixel() const { return destination_.format == kImageARGB8888 ? 4 : 2; }
  uint32_t pitch() const { return destination_.bytes_per_line; }
  const EI_ImageDestination& destination() const { return destination_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  uint16_t Pixel565(int x, int y) const {
    uint16_t v;
    memcpy(&v, &buffer_[static_cast<size_t>(y) * pitch() + x * 2u], 2);
    return v;
  }
  uint32_t PixelARGB(int x, int y) const {
    uint32_t v;
    memcpy(&v, &buffer_[static_cast<size_t>(y) * pitch() + x * 4u], 4);
    return v;
  }
  const uint8_t* Row(int y) const { return &buffer_[static_cast<size_t>(y) * pitch()]; }
  // True when no byte outside the asked rows' pixels changed: the padding of
  // every row and the guard zone after the last.
  bool OutsideUntouched() const {
    const size_t used = static_cast<size_t>(width_) * bytesPerPixel();
    for (uint32_t y = 0; y < height_; ++y) {
      for (size_t i = used; i < pitch(); ++i)
        if (buffer_[y * pitch() + i] != kFill) return false;
    }
    for (size_t i = static_cast<size_t>(height_) * pitch(); i < buffer_.size(); ++i)
      if (buffer_[i] != kFill) return false;
    return true;
  }
  // Pixels of the asked area still holding the fill.
  size_t UntouchedPixels() const {
    size_t n = 0;
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t x = 0; x < width_; ++x) {
        const uint8_t* p = &buffer_[y * pitch() + x * bytesPerPixel()];
        bool same = true;
        for (uint32_t k = 0; k < bytesPerPixel(); ++k) same = same && p[k] == kFill;
        n += same;
      }
    return n;
  }

 private:
  static EI_ImageDestination* GetImageBuffer(ZQ_Object* handle, int32_t image,
                                             const EI_ImageRequest* request) {
    DestinationDouble* self = current_;
    if (!self || !request) return nullptr;
    self->calls.push_back({handle, image, request->width, request->height, request->has_alpha});
    ImageBufferLayout layout;
    if (self->refuse || !ComputeImageBufferLayout(*request, &layout)) return nullptr;
    if (self->max_pixels && uint64_t{request->width} * request->height > self->max_pixels)
      return nullptr;
    const uint32_t format = self->format >= 0 ? static_cast<uint32_t>(self->format) : layout.format;
    const uint32_t bpp = format == kImageARGB8888 ? 4 : 2;
    self->width_ = request->width;
    self->height_ = request->height;
    self->destination_.format = format;
    self->destination_.bytes_per_line = request->width * bpp + self->padding;
    self->buffer_.assign(static_cast<size_t>(self->destination_.bytes_per_line) * request->height +
                             kGuard,
                         kFill);
    self->destination_.pixels = self->buffer_.data();
    return &self->destination_;
  }
  static int32_t ImageComplete(ZQ_Object*, int32_t image, int32_t status) {
    if (current_) current_->completions.push_back({image, status});
    return 1;
  }

  static inline DestinationDouble* current_ = nullptr;
  EI_ImageFunctions table_;
  EI_Interface record_;
  ZQ_Object handle_;
  EI_Interface copy_;
  EI_Interface* saved_ = nullptr;
  ZQ_Object* taken_ = nullptr;
  EI_ImageDestination destination_ = {};
  std::vector<uint8_t> buffer_;
  uint32_t width_ = 0, height_ = 0;
};

// What the renderers must write for 8-bit R, G, B.
inline uint16_t Want565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}
inline uint32_t WantARGB(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Counts the pixels of the destination that differ from the expected
// colours (rgb(x, y) gives R, G, B, A), in the destination's format.
template <typename Fn>
int Mismatches(const DestinationDouble& d, int width, int height, Fn rgb) {
  int bad = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t c[4];
      rgb(x, y, c);
      if (d.destination().format == kImageARGB8888) {
        bad += d.PixelARGB(x, y) != WantARGB(c[0], c[1], c[2], c[3]);
      } else {
        bad += d.Pixel565(x, y) != Want565(c[0], c[1], c[2]);
      }
    }
  }
  return bad;
}

// Entries of the heap still in use.
inline size_t HeapInUse(const DorvikMem& heap) {
  size_t used = 0;
  heap.ForEachEntry([&](const DorvikMemEntry& e, void*) {
    used += e.used != DorvikMem::kFree;
    return true;
  });
  return used;
}

// The object as SI_GetImageInfo makes it: created, given its id, its own
// copy of the data.
inline ImageObject* CreateLikeTheHost(const std::vector<uint8_t>& bytes, uint32_t id,
                                      Allocator* allocator, DorvikMem* heap = nullptr) {
  ImageObject* o = ImageObject::Create(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       allocator, heap);
  if (!o) return nullptr;
  o->SetImageId(id);
  if (!o->PersistData()) {
    delete o;
    return nullptr;
  }
  return o;
}

}  // namespace imagetest

#endif  // TESTS_DORVIK_DEVICE_IMAGE_FIXTURE_H_
