#include "player/display/raster_bitmap.h"

#include <cstring>

#include "player/display/pixel_surface.h"
#include "player/runtime/allocator.h"

namespace {

// Bits per pixel by format; format 8 is left out on purpose (its rows are
// sized, but nothing counts it as a pixel depth).
constexpr uint8_t kBitsPerPixel[] = {1, 2, 4, 8, 16, 32, 32, 24, 0};
constexpr int kFormatCount = static_cast<int>(sizeof(kBitsPerPixel));
static_assert(kFormatCount == kBitmap4444 + 1, "one entry per bitmap format");

inline bool HasPalette(int format) { return format >= kBitmapPal1 && format <= kBitmapPal8; }

}  // namespace

int BitmapBitsPerPixel(int format) {
  return format >= 0 && format < kFormatCount ? kBitsPerPixel[format] : 0;
}

int32_t BitmapRowBytes(int format, int32_t width) {
  switch (format) {
    case kBitmapPal1: return ((width + 31) >> 3) & ~3;
    case kBitmapPal2: return ((width + 15) >> 2) & ~3;
    case kBitmapPal4: return ((width + 7) >> 1) & ~3;
    case kBitmapPal8: return (width + 3) & ~3;
    case kBitmap565: return (2 * width + 3) & ~3;
    case kBitmap32:
    case kBitmap32External: return 4 * width;
    case kBitmap666: return (3 * width + 3) & ~3;
    case kBitmap4444: return (2 * width + 3) & ~3;
    default: return 0;
  }
}

bool PaletteHasAlpha(const uint32_t* palette) {
  if (!palette) return false;
  uint32_t count = palette[0];
  if (count > kPaletteMaxEntries) count = kPaletteMaxEntries;
  for (uint32_t i = 1; i <= count; ++i) {
    if ((palette[i] >> 24) != 0xFF) return true;
  }
  return false;
}

void SwapPixelBytes(uint8_t* pixels, size_t byte_count, int format) {
  if (!pixels) return;
  const size_t whole = byte_count & ~static_cast<size_t>(3);
  if (format == kBitmap565) {
    for (size_t i = 0; i < whole; i += 4) {
      uint8_t t = pixels[i];
      pixels[i] = pixels[i + 1];
      pixels[i + 1] = t;
      t = pixels[i + 2];
      pixels[i + 2] = pixels[i + 3];
      pixels[i + 3] = t;
    }
  } else if (format == kBitmap32 || format == kBitmap32External) {
    for (size_t i = 0; i < whole; i += 4) {
      uint8_t t = pixels[i];
      pixels[i] = pixels[i + 3];
      pixels[i + 3] = t;
      t = pixels[i + 1];
      pixels[i + 1] = pixels[i + 2];
      pixels[i + 2] = t;
    }
  }
}

// ---------------------------------------------------------------------------
// RasterBitmap

RasterBitmap::RasterBitmap() {
  format = 0;
  cache = nullptr;
  surface_format = 0;
  allocator = nullptr;
  Clear();
}

void RasterBitmap::Clear() {
  pixels = nullptr;
  render_view = nullptr;
  data_view = nullptr;
  palette = nullptr;
  width = 0;
  height = 0;
  row_bytes = 0;
  lock_count = 0;
  transparent = 0;
  stamp = 0;
  more_recent = nullptr;
  less_recent = nullptr;
  smoothing = 0;
}

void RasterBitmap::FreeBlock(void* block) {
  if (block && allocator) allocator->Free(block);
}

void RasterBitmap::DropOwned() {
  if (pixels || palette) FreePixels();
  if (cache) cache->Remove(this);
}

int RasterBitmap::Create(int player_surface_format, Allocator* alloc, int format_in, int32_t w,
                         int32_t h, const uint32_t* palette_in) {
  // Setting up a record that still holds memory would leak it, and a record
  // still linked into the cache would be linked twice.
  DropOwned();
  pixels = render_view = data_view = nullptr;
  palette = nullptr;
  allocator = alloc;
  lock_count = 0;
  transparent = PaletteHasAlpha(palette_in) ? 1 : 0;
  format = static_cast<uint8_t>(format_in);
  width = static_cast<int16_t>(w);
  height = static_cast<int16_t>(h);
  surface_format = static_cast<uint8_t>(player_surface_format);
  row_bytes = BitmapRowBytes(format_in, width);
  if (format_in == kBitmap32External) return 1;
  if (!alloc) return 0;
  // The record keeps 16-bit sizes: a size that does not fit would wrap, and
  // two negative sizes would multiply into a plausible byte count.
  if (w < 1 || h < 1 || w > 0x7FFF || h > 0x7FFF) return 0;

  if (HasPalette(format_in)) {
    palette = static_cast<uint32_t*>(alloc->Alloc(sizeof(uint32_t) * (kPaletteMaxEntries + 1)));
    if (!palette) return 0;
    // The count comes from a movie: never more entries than the copy holds.
    uint32_t count = palette_in ? palette_in[0] : 0;
    if (count > kPaletteMaxEntries) count = kPaletteMaxEntries;
    palette[0] = count;
    if (count) memcpy(palette + 1, palette_in + 1, sizeof(uint32_t) * count);
    // Indices past the count read as clear rather than as stale memory.
    memset(palette + 1 + count, 0, sizeof(uint32_t) * (kPaletteMaxEntries - count));
  }

  // Sizes are 16-bit, so the product can pass what 32 bits hold: work in 64
  // bits and refuse what no byte count of the engine could describe.
  const int64_t bytes = ByteSize();
  if (bytes < 1 || bytes > kBitmapMaxBytes) return 0;
  if (!pixels) {
    pixels = static_cast<uint8_t*>(alloc->Alloc(static_cast<size_t>(bytes)));
    if (!pixels) return 0;
  }
  if (cache) cache->Add(this);
  return pixels ? 1 : 0;
}

int RasterBitmap::InitExternal(int format_in, int32_t w, int32_t h, uint8_t* external_pixels) {
  if (HasPalette(format_in)) return 0;
  DropOwned();
  pixels = render_view = data_view = nullptr;
  lock_count = 1;
  transparent = 0;
  format = static_cast<uint8_t>(format_in);
  width = static_cast<int16_t>(w);
  height = static_cast<int16_t>(h);
  row_bytes = BitmapRowBytes(format_in, width);
  render_view = external_pixels;
  return 0;
}

void RasterBitmap::InitForSurface(PixelSurface* surface, int32_t w, int32_t h, bool is_transparent) {
  const int f = is_transparent ? kBitmap32 : kBitmap565;
  InitExternal(f, w, h, surface ? surface->pixels() : nullptr);
  transparent = is_transparent ? 1 : 0;
  if (!surface) return;
  // Samplers walk rows by the row bytes: take the surface's stride, and
  // read nothing from a surface too small for the size asked.
  if (surface->bytes_per_row() >= row_bytes && w <= surface->width() && h <= surface->height()) {
    row_bytes = surface->bytes_per_row();
  } else {
    render_view = nullptr;
  }
}

void RasterBitmap::LockPixels() {
  if (format == kBitmap32External) return;
  if (lock_count++ == 0 || !render_view) {
    if (pixels) render_view = pixels;
  }
}

void RasterBitmap::LockData() {
  if (format == kBitmap32External) return;
  if (lock_count++ == 0 || !data_view) {
    if (pixels) data_view = pixels;
  }
}

void RasterBitmap::Unlock() {
  if (format == kBitmap32External) return;
  // An unbalanced unlock would leave the count negative, and the bitmap
  // could never be purged again.
  if (lock_count <= 0) return;
  if (--lock_count == 0 && pixels) {
    render_view = nullptr;
    data_view = nullptr;
  }
}

void RasterBitmap::FreePixels() {
  const bool had_pixels = pixels != nullptr;
  FreeBlock(palette);
  palette = nullptr;
  FreeBlock(pixels);
  pixels = nullptr;
  if (lock_count == 0 || had_pixels) {
    render_view = nullptr;
    data_view = nullptr;
  }
}

void RasterBitmap::Purge() {
  FreePixels();
  if (cache) cache->Remove(this);
}

// ---------------------------------------------------------------------------
// BitmapCache

bool BitmapCache::Contains(const RasterBitmap* bm) const {
  return bm && bm->cache == this && (bm->more_recent || bm->less_recent || most_recent_ == bm);
}

void BitmapCache::Add(RasterBitmap* bm) {
  if (!bm) return;
  if (Contains(bm)) Remove(bm);
  if (bm->cache && bm->cache != this) bm->cache->Remove(bm);
  // A bitmap entered directly (a script's view) must find its way out again.
  bm->cache = this;
  bm->less_recent = most_recent_;
  bm->more_recent = nullptr;
  if (most_recent_) most_recent_->more_recent = bm;
  most_recent_ = bm;
  if (!least_recent_) least_recent_ = bm;
  bm->stamp = counter_;
}

void BitmapCache::Remove(RasterBitmap* bm) {
  if (!Contains(bm)) return;
  if (bm->more_recent) {
    bm->more_recent->less_recent = bm->less_recent;
  } else {
    most_recent_ = bm->less_recent;
  }
  if (bm->less_recent) {
    bm->less_recent->more_recent = bm->more_recent;
  } else {
    least_recent_ = bm->more_recent;
  }
  bm->more_recent = nullptr;
  bm->less_recent = nullptr;
}

void BitmapCache::Touch(RasterBitmap* bm) {
  if (!Contains(bm)) return;
  if (bm != most_recent_ && bm != most_recent_->less_recent) {
    Remove(bm);
    Add(bm);
  }
  bm->stamp = counter_;
}

int64_t BitmapCache::Purge(int64_t target) {
  int64_t freed = 0;
  // Bitmaps stamped in this frame or the previous one are spared; the
  // comparison is unsigned so that it holds across the counter's wrap.
  const uint32_t recent = counter_ - 1;
  RasterBitmap* bm = least_recent_;
  while (bm) {
    RasterBitmap* next = bm->more_recent;
    if (target != 0 && !(bm->stamp < recent)) break;
    if (bm->HasPixels() && bm->lock_count == 0) {
      const int64_t size = bm->ByteSize();
      bm->Purge();
      freed += size;
      if (target != 0 && size >= target) break;
    }
    bm = next;
  }
  return freed;
}
