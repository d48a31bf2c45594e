// Decoded images in the rasterizer's pixel formats, and the per-player list
// that gives their memory back, least recently used first, when the engine
// heap runs short.
//
// A bitmap's pixels are published through two views while it is locked: the
// render view (fills) and the data view (decoders, scripts). A purge only
// touches bitmaps with a lock count of 0, so pixels in use stay valid; the
// views of an unlocked bitmap that owns its memory are null. External bitmaps
// (pixels owned by someone else) keep their render view and are never cached.
//
// Rows are stored top to bottom, each padded to a multiple of 4 bytes.
#ifndef PLAYER_DISPLAY_RASTER_BITMAP_H_
#define PLAYER_DISPLAY_RASTER_BITMAP_H_

#include <cstddef>
#include <cstdint>

class Allocator;
class BitmapCache;
class PixelSurface;

enum BitmapFormat : uint8_t {
  kBitmapPal1 = 0,      // palette index, 1 bit, most significant bit first
  kBitmapPal2 = 1,      // palette index, 2 bits, leftmost pixel in the top bits
  kBitmapPal4 = 2,      // palette index, 4 bits, even x in the high nibble
  kBitmapPal8 = 3,      // palette index, one byte
  kBitmap565 = 4,       // RGB565
  kBitmap32 = 5,        // 0xAARRGGBB premultiplied (bytes blue, green, red, alpha)
  kBitmap32External = 6,
  kBitmap666 = 7,       // three bytes, 6 bits per channel, opaque
  kBitmap4444 = 8,      // alpha 12-15, red 8-11, green 4-7, blue 0-3
};

// Palette: a count word followed by up to 256 words 0xAARRGGBB (premultiplied).
constexpr int kPaletteMaxEntries = 256;

// Bytes of one bitmap at most: sizes are 16-bit, but a movie could ask for
// more than 32-bit byte counts hold.
constexpr int64_t kBitmapMaxBytes = 0x7FFFFFFF;

int BitmapBitsPerPixel(int format);
int32_t BitmapRowBytes(int format, int32_t width);
// True when one of the palette's entries has alpha other than 255.
bool PaletteHasAlpha(const uint32_t* palette);
// Converts decoded pixels from the file's byte order in place, four bytes at
// a time: format 4 swaps the bytes of each 16-bit pixel, 5 and 6 reverse the
// four bytes of each pixel.
void SwapPixelBytes(uint8_t* pixels, size_t byte_count, int format);

struct RasterBitmap {
  uint8_t* pixels;       // owned memory; null for external bitmaps and after a purge
  uint8_t* render_view;  // published while locked, for fills
  uint8_t* data_view;    // published while locked, for decoders and scripts
  uint32_t* palette;     // owned copy, formats 0-3
  int16_t width;
  int16_t height;
  int32_t row_bytes;
  int16_t lock_count;
  uint8_t transparent;   // some palette entry or the surface has alpha
  uint8_t format;
  BitmapCache* cache;    // set by the owner; null when not cached
  uint8_t surface_format;  // the player's surface pixel format at creation
  uint32_t stamp;        // cache counter when last added or touched
  RasterBitmap* more_recent;
  RasterBitmap* less_recent;
  uint8_t smoothing;     // kept for the owner (a host picture's smoothing byte)
  Allocator* allocator;  // where the pixels and the palette came from

  // Everything zero: no pixels, no cache, format 0.
  RasterBitmap();
  ~RasterBitmap() {}

  // Clears the memory pointers, views, palette, sizes, lock count, flags,
  // stamp and links; the format, the cache and the surface format stay.
  // Owned memory is not freed: the record is being (re)initialised.
  void Clear();

  // Sets up a bitmap with its own pixels from the allocator and enters it in
  // its cache: 1 when pixel memory exists, 0 otherwise. Format 6 only records
  // its sizes and answers 1. Memory the record still owned is freed first.
  int Create(int player_surface_format, Allocator* alloc, int format, int32_t width,
             int32_t height, const uint32_t* palette_in);
  // Wraps pixels that the caller owns (formats above 3; 0-3 are refused).
  // Always answers 0.
  int InitExternal(int format, int32_t width, int32_t height, uint8_t* external_pixels);
  // Wraps a pixel surface without copying: format 5 when transparent, else 4;
  // never cached. Rows follow the surface's own stride.
  void InitForSurface(PixelSurface* surface, int32_t width, int32_t height, bool is_transparent);

  void LockPixels();
  void LockData();
  void Unlock();
  // Frees the palette and the pixel memory.
  void FreePixels();
  // FreePixels, then out of the cache.
  void Purge();

  // height * row bytes, in 64 bits.
  int64_t ByteSize() const { return static_cast<int64_t>(height) * row_bytes; }
  bool HasPixels() const { return pixels || render_view || data_view; }
  bool IsExternal() const { return format == kBitmap32External; }

 private:
  RasterBitmap(const RasterBitmap&) = delete;
  RasterBitmap& operator=(const RasterBitmap&) = delete;

  void FreeBlock(void* block);
  // Frees owned memory and leaves the cache: a record being set up again.
  void DropOwned();
};

class BitmapCache {
 public:
  BitmapCache() {}
  ~BitmapCache() {}

  // Puts bm at the most recent end and stamps it.
  void Add(RasterBitmap* bm);
  // Unlinks bm; nothing when it is not in this cache.
  void Remove(RasterBitmap* bm);
  // Moves bm to the most recent end unless it is first or second already, and
  // stamps it.
  void Touch(RasterBitmap* bm);
  // Frees unlocked bitmaps from the least recently used end. With a target of
  // 0 every unlocked bitmap goes; otherwise bitmaps used in this frame or the
  // previous one are spared, and the purge ends once one bitmap of at least
  // the target has been freed. Answers the bytes freed.
  int64_t Purge(int64_t target);
  // One played frame.
  void AdvanceFrame() { ++counter_; }

  bool Contains(const RasterBitmap* bm) const;
  uint32_t counter() const { return counter_; }
  void set_counter(uint32_t counter) { counter_ = counter; }
  RasterBitmap* most_recent() const { return most_recent_; }
  RasterBitmap* least_recent() const { return least_recent_; }

 private:
  BitmapCache(const BitmapCache&) = delete;
  BitmapCache& operator=(const BitmapCache&) = delete;

  uint32_t counter_ = 0;
  RasterBitmap* most_recent_ = nullptr;
  RasterBitmap* least_recent_ = nullptr;
};

#endif  // PLAYER_DISPLAY_RASTER_BITMAP_H_
