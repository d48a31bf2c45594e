// The script bitmap record: storage, pixel words, the surface operations
// (set, fill, copy) and the counts that clips and fills hold.
#include "player/core/bitmaps/bitmap_data.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/pixel_surface.h"
#include "player/runtime/allocator.h"
#include "player/runtime/hash_table.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"

namespace {

// Buckets of the attachment table.
constexpr uint32_t kAttachmentBuckets = 31;

// Nothing is checked here: a caller must know that the surface has pixels, that y is one of its
// rows and that its words are 32 bits wide.
inline uint32_t* Row32(const PixelSurface* s, int32_t y) {
  return reinterpret_cast<uint32_t*>(s->pixels() + static_cast<intptr_t>(y) * s->bytes_per_row());
}
// With rows of 0 bytes each y gives the same address and there is no room for a row, so callers
// first make sure that the rows have bytes.
inline uint16_t* Row16(const PixelSurface* s, int32_t y) {
  return reinterpret_cast<uint16_t*>(s->pixels() + static_cast<intptr_t>(y) * s->bytes_per_row());
}

// Opaque storage exists on RGB565 hosts only.
inline bool Has565(const PixelSurface* s) { return s->format() == 0 && s->bytes_per_row() > 0; }

// Divides v * alpha by 255 with rounding and no division. For v = 200 and alpha = 128, x is 25600
// and the sum 25600 + 128 + 100 gives 100. A v of 255 gives exactly alpha, so a channel cannot
// come out above its alpha.
inline uint32_t PremultiplyByte(uint32_t v, uint32_t alpha) {
  const uint32_t x = v * alpha;
  return (x + 128 + ((x + 127) >> 8)) >> 8;
}

// Rectangles of script values may reach beyond 32 bits when shifted.
inline int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// The edge comparisons also turn away rectangles that have no width or height or whose edges are
// reversed, whatever IsEmpty says of them.
bool HasArea(const IntRect& r) { return !r.IsEmpty() && r.xmax > r.xmin && r.ymax > r.ymin; }

// Clips r to {0, w, 0, h} and moves the other rectangle's edges by the same
// amounts (both have one size).
bool ClipFollowing(IntRect* r, int32_t w, int32_t h, IntRect* other) {
  // All four amounts are taken before an edge moves, and in 64 bits, since negating INT32_MIN does
  // not fit 32. With w = 8, r from -5 to 10 and other from 0 to 15, dx0 is 5 and dx1 is 2: r
  // becomes 0 to 8 and other 5 to 13.
  const int64_t dx0 = r->xmin < 0 ? -int64_t{r->xmin} : 0;
  const int64_t dy0 = r->ymin < 0 ? -int64_t{r->ymin} : 0;
  const int64_t dx1 = r->xmax > w ? int64_t{r->xmax} - w : 0;
  const int64_t dy1 = r->ymax > h ? int64_t{r->ymax} - h : 0;
  r->xmin = Clamp32(r->xmin + dx0);
  r->ymin = Clamp32(r->ymin + dy0);
  r->xmax = Clamp32(r->xmax - dx1);
  r->ymax = Clamp32(r->ymax - dy1);
  other->xmin = Clamp32(other->xmin + dx0);
  other->ymin = Clamp32(other->ymin + dy0);
  other->xmax = Clamp32(other->xmax - dx1);
  other->ymax = Clamp32(other->ymax - dy1);
  // A rectangle wholly outside ends up reversed and fails here: -10 to -4 becomes 0 to -4.
  return r->xmax > r->xmin && r->ymax > r->ymin;
}

// The attachment table stores the instance's address both as key and as value (see AddRef), so the
// value can be cast straight back.
void InvalidateAttached(uintptr_t value, void*) {
  reinterpret_cast<CharacterInstance*>(value)->Invalidate();
}

}  // namespace

// ---------------------------------------------------------------------------
// Pixel words

uint32_t PremultiplyColor(uint32_t color, uint32_t alpha) {
  // The top byte is scaled like the colour channels. Callers therefore pass a word whose top byte
  // is FF, and the result carries alpha itself there: 0xFFFF0000 with alpha 128 gives 0x80800000.
  alpha &= 0xFF;
  if (alpha == 0) return 0;
  if (alpha == 255) return color;
  return PremultiplyByte(color >> 24, alpha) << 24 | PremultiplyByte((color >> 16) & 0xFF, alpha) << 16 |
         PremultiplyByte((color >> 8) & 0xFF, alpha) << 8 | PremultiplyByte(color & 0xFF, alpha);
}

uint32_t UnpremultiplyColor(uint32_t pixel) {
  const uint32_t alpha = pixel >> 24;
  if (pixel == 0 || alpha == 0) return 0;
  if (alpha == 255) return pixel;
  // The reciprocal of alpha in 8.8 fixed point, one division for three channels. The way back is
  // not exact: 200 stored at alpha 128 is 100, and here q = 510 gives (51000 + 127) >> 8 = 199.
  const uint32_t q = 0xFF00 / alpha;
  auto channel = [q](uint32_t v) {
    const uint32_t c = (q * v + 127) >> 8;
    // Storage keeps channels at most alpha; a word that does not cannot
    // spill into its neighbour.
    return c > 255 ? 255u : c;
  };
  return (pixel & 0xFF000000u) | channel((pixel >> 16) & 0xFF) << 16 |
         channel((pixel >> 8) & 0xFF) << 8 | channel(pixel & 0xFF);
}

uint32_t UnpackRgb565(uint32_t w) {
  // Each channel is widened by repeating its top bits below it, so that 0 stays 0 and the largest
  // value becomes 255. A blue of 16 becomes 128 | 4 = 132.
  const uint32_t blue = ((w << 3) & 0xFF) | ((w >> 2) & 7);
  const uint32_t green = ((w & 0x7E0) >> 3) | ((w >> 9) & 3);
  const uint32_t red = ((w >> 8) & 0xF8) | ((w >> 13) & 7);
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

// The low bits of each channel are cut off without rounding and the alpha is dropped. The bits
// that UnpackRgb565 repeats are among those cut, so a word unpacked and packed again is unchanged.
uint16_t PackRgb565(uint32_t v) {
  return static_cast<uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x7E0) | ((v >> 3) & 0x1F));
}

// ---------------------------------------------------------------------------
// Surface operations

void SurfaceSetPixel(PixelSurface* s, int32_t x, int32_t y, bool transparent, uint32_t red,
                     uint32_t green, uint32_t blue, uint32_t alpha, IntRect* out) {
  // A position outside the surface writes nothing and leaves out as it was, so a caller that reads
  // out must set it beforehand.
  if (!s || !s->pixels() || x < 0 || y < 0 || x >= s->width() || y >= s->height()) return;
  if (transparent) {
    // The channels are masked here, so callers may pass shifted words such as c >> 16 without
    // clearing the higher bits.
    const uint32_t word = 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    Row32(s, y)[x] = PremultiplyColor(word, alpha);
  } else if (Has565(s)) {
    Row16(s, y)[x] = static_cast<uint16_t>(((red & 0xFF) >> 3) << 11 | ((green & 0xFF) >> 2) << 5 |
                                           (blue & 0xFF) >> 3);
  }
  if (out) *out = IntRect{x, x + 1, y, y + 1};
}

void SurfaceFillRect32(PixelSurface* s, const IntRect& rect, uint32_t word) {
  // The test for 4 bytes a pixel keeps 32-bit words out of RGB565 rows, which are half as long.
  if (!s || !s->pixels() || s->bytes_per_pixel() != 4 || !HasArea(rect)) return;
  const IntRect whole{0, s->width(), 0, s->height()};
  IntRect r;
  RectIntersect(&rect, &whole, &r);
  if (!HasArea(r)) return;
  for (int32_t y = r.ymin; y < r.ymax; ++y) {
    uint32_t* p = Row32(s, y);
    for (int32_t x = r.xmin; x < r.xmax; ++x) p[x] = word;
  }
}

bool ClipCopyRects(const PixelSurface* source, const PixelSurface* target, IntRect* src,
                   IntRect* dst) {
  // The first call cuts the source to its surface and moves the target along; the second cuts the
  // target and moves the source back. The second only shrinks the source, so it stays inside its
  // surface and both keep one size.
  if (!ClipFollowing(src, source->width(), source->height(), dst)) return false;
  if (!ClipFollowing(dst, target->width(), target->height(), src)) return false;
  return HasArea(*src);
}

void SurfaceCopy(PixelSurface* source, PixelSurface* target, const IntRect& source_rect,
                 const IntPoint& point, IntRect* out, int mode) {
  if (!source || !target || !HasArea(source_rect) || !source->pixels() || !target->pixels()) return;
  IntRect src = source_rect;
  // The target takes the source's size before clipping. The sums are made in 64 bits because a
  // script's point may lie near the 32-bit limits.
  IntRect dst{point.x, Clamp32(int64_t{point.x} + (int64_t{src.xmax} - src.xmin)), point.y,
              Clamp32(int64_t{point.y} + (int64_t{src.ymax} - src.ymin))};
  if (!ClipCopyRects(source, target, &src, &dst)) return;
  if (out) *out = dst;
  const int32_t w = dst.xmax - dst.xmin;
  const int32_t h = dst.ymax - dst.ymin;
  if (mode == kCopySame) {
    const int32_t bpp = source->bytes_per_pixel();
    if (bpp != target->bytes_per_pixel() || bpp <= 0) return;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
    // Source and target rows are located with their own strides, so the two surfaces may differ in
    // row length as long as their pixels have one size.
    for (int32_t y = 0; y < h; ++y) {
      memmove(target->pixels() + static_cast<intptr_t>(dst.ymin + y) * target->bytes_per_row() +
                  static_cast<intptr_t>(dst.xmin) * bpp,
              source->pixels() + static_cast<intptr_t>(src.ymin + y) * source->bytes_per_row() +
                  static_cast<intptr_t>(src.xmin) * bpp,
              bytes);
    }
    return;
  }
  if (mode == kCopyOpaqueToTransparent) {
    if (target->bytes_per_pixel() != 4) return;
    const bool has565 = Has565(source);
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* t = Row32(target, dst.ymin + y) + dst.xmin;
      // Opaque storage without RGB565 rows reads as opaque black, the same answer ReadPixel gives
      // for it.
      if (!has565) {
        for (int32_t x = 0; x < w; ++x) t[x] = 0xFF000000u;
        continue;
      }
      const uint16_t* s = Row16(source, src.ymin + y) + src.xmin;
      for (int32_t x = 0; x < w; ++x) t[x] = UnpackRgb565(s[x]);
    }
    return;
  }
  if (mode != kCopyBlendOnto565 || source->bytes_per_pixel() != 4 || !Has565(target)) return;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* s = Row32(source, src.ymin + y) + src.xmin;
    uint16_t* t = Row16(target, dst.ymin + y) + dst.xmin;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = s[x];
      // A zero word is fully transparent and would leave the target as it is, so the blend is
      // skipped.
      if (p == 0) continue;
      const uint32_t alpha = p >> 24;
      if (alpha == 255) {
        t[x] = PackRgb565(p);
        continue;
      }
      // Two channels at a time: red and blue, then alpha and green.
      const uint32_t d = UnpackRgb565(t[x]);
      // The source is already premultiplied, so only the target is scaled. At alpha 128, a source
      // channel of 100 over a target of 200 gives 100 + (200 * 128 >> 8) = 200. As long as no
      // source channel exceeds its alpha, the sum stays within 255 and cannot carry into the
      // neighbouring channel.
      const uint32_t k = 256 - alpha;
      const uint32_t rb = ((p & 0x00FF00FFu) + ((((d & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu));
      const uint32_t ag = (((p >> 8) & 0x00FF00FFu) + (((((d >> 8) & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu));
      t[x] = PackRgb565((rb & 0x00FF00FFu) | (ag & 0x00FF00FFu) << 8);
    }
  }
}

// ---------------------------------------------------------------------------
// Record

BitmapData* BitmapData::New(CorePlayer* player, bool transparent) {
  // The memory is raw and no constructor runs, so each field must be set here; a new field needs
  // its line too. The count of 1 belongs to the script object.
  if (!player) return nullptr;
  void* memory = AllocatorNew(sizeof(BitmapData), player->HeapAllocator(), 1);
  if (!memory) return nullptr;
  BitmapData* b = static_cast<BitmapData*>(memory);
  b->player = player;
  b->surface = nullptr;
  b->attachments = nullptr;
  b->ref_count = 1;
  b->transparent = transparent ? 1 : 0;
  b->flood_stack_size = kFloodStackSize;
  return b;
}

PixelSurface* NewOwnedSurface(CorePlayer* player, int format, int32_t w, int32_t h, int32_t row_bytes) {
  Allocator* heap = player->HeapAllocator();
  // The size is computed in size_t; a size of 0 asks for 4 bytes, so that null can only mean a
  // lack of memory to the callers.
  const size_t bytes = static_cast<size_t>(row_bytes) * static_cast<size_t>(h);
  uint8_t* buffer = static_cast<uint8_t*>(heap->Alloc(bytes ? bytes : sizeof(uint32_t)));
  if (!buffer) return nullptr;
  void* memory = AllocatorNew(sizeof(PixelSurface), heap, 1);
  if (!memory) {
    // The buffer has no owner until the surface exists, so it must be given back here.
    heap->Free(buffer);
    return nullptr;
  }
  return ::new (memory) PixelSurface(player, buffer, format, w, h, row_bytes);
}

void FreeOwnedSurface(CorePlayer* player, PixelSurface* s) {
  if (!s) return;
  // The buffer goes first and the surface then forgets it, so that its destructor finds no pointer
  // to freed memory.
  if (uint8_t* pixels = s->pixels()) player->HeapAllocator()->Free(pixels);
  s->ClearPixels();
  s->~PixelSurface();
  operator delete(static_cast<void*>(s));
}

// Rows of 0 bytes (opaque storage on a host of another format) still get a
// buffer, so that the bitmap counts as made.
bool BitmapData::MakeStorage(int32_t w, int32_t h, int32_t row_bytes) {
  // The old surface pointer is overwritten without being freed, so a record that has storage needs
  // FreeSurface first. The transparent flag must be set before the call, since it decides the
  // pixel size below.
  surface = NewOwnedSurface(player, player->DisplaySurfaceFormat(), w, h, row_bytes);
  if (!surface) return false;
  // The surface was made with the host's format number even for 32-bit words. That is why pixel
  // access asks the transparent flag before it asks Has565.
  if (transparent) surface->set_bytes_per_pixel(4);
  return true;
}

void BitmapData::Init(int32_t w, int32_t h, bool is_transparent, uint32_t fill) {
  transparent = is_transparent ? 1 : 0;
  // The unsigned comparison tests both limits at once: 0 wraps to 0xFFFFFFFF and is refused, 2880
  // becomes 2879 and passes.
  if (static_cast<uint32_t>(w - 1) >= kBitmapDataMaxSide ||
      static_cast<uint32_t>(h - 1) >= kBitmapDataMaxSide) {
    return;
  }
  const bool depth16 = player->DisplaySurfaceFormat() == 0;
  // Opaque rows are rounded up to 4 bytes: a width of 3 needs 6 and gets 8.
  const int32_t row_bytes = transparent ? w * 4 : (depth16 ? ((2 * w + 3) & ~3) : 0);
  if (!MakeStorage(w, h, row_bytes)) return;
  uint32_t f = fill | 0xFF000000u;
  if (transparent) {
    // The colour is made opaque first and then scaled by the fill's own alpha: 0x80FF0000 is
    // stored as 0x80800000.
    f = PremultiplyColor(f, fill >> 24);
    SurfaceFillRect32(surface, Bounds(), f);
  } else if (depth16) {
    const uint16_t word = PackRgb565(f);
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* row = Row16(surface, y);
      for (int32_t x = 0; x < w; ++x) row[x] = word;
    }
  }
}

void BitmapData::InitClone(const BitmapData* source) {
  if (!source || !source->IsValid()) return;
  transparent = source->transparent;
  const PixelSurface* s = source->surface;
  // The stride is taken over from the source, so both storages have one layout and the copy needs
  // no conversion.
  if (!MakeStorage(s->width(), s->height(), s->bytes_per_row())) return;
  SurfaceCopy(source->surface, surface, source->Bounds(), IntPoint{0, 0}, nullptr, kCopySame);
}

void BitmapData::InitFromCharacter(CharacterEntry* entry) {
  if (!entry || entry->type != kCharacterBitmap) return;
  // Noted before decoding: a raster that this call brought in is purged again on each way out
  // after the decode, one that had its pixels keeps them.
  const bool had_pixels = entry->u.bitmap.raster && entry->u.bitmap.raster->HasPixels();
  RasterBitmap* raster = player->DecodeBitmap(entry, entry->id);
  if (!raster || !raster->HasPixels()) return;
  // A 32-bit raster gets 32-bit storage even when it is not marked transparent, because RGB565
  // rows could not take its words.
  transparent = (raster->transparent || raster->format == kBitmap32) ? 1 : 0;
  const int32_t w = raster->width, h = raster->height;
  const bool depth16 = player->DisplaySurfaceFormat() == 0;
  const int32_t row_bytes = transparent ? w * 4 : (depth16 ? ((2 * w + 3) & ~3) : 0);
  if (w <= 0 || h <= 0 || !MakeStorage(w, h, row_bytes)) {
    if (!had_pixels) raster->Purge();
    return;
  }
  // White is laid down first, and pixels that the loops below skip keep it.
  if (transparent) {
    SurfaceFillRect32(surface, Bounds(), 0xFFFFFFFFu);
  } else {
    surface->FillRect(Bounds(), 0xFFFFFFFFu);
  }
  // The lock must span all reads through render_view and end before the purge.
  raster->LockPixels();
  const uint8_t* pixels = raster->render_view;
  if (pixels) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = pixels + static_cast<intptr_t>(y) * raster->row_bytes;
      if (raster->format == kBitmap32) {
        if (transparent) memcpy(Row32(surface, y), row, static_cast<size_t>(w) * 4);
      } else if (raster->format == kBitmapPal8) {
        // The first palette word is the number of entries and the colours start at index 1.
        // Without a palette the count is 0 and the whole row stays white.
        const uint32_t count = raster->palette ? raster->palette[0] : 0;
        for (int32_t x = 0; x < w; ++x) {
          // Indexes beyond the table keep the white; table entries are
          // premultiplied, so they are set straight again.
          if (row[x] >= count) continue;
          const uint32_t c = UnpremultiplyColor(raster->palette[1 + row[x]]);
          SurfaceSetPixel(surface, x, y, transparent, c >> 16, c >> 8, c, c >> 24);
        }
      } else if (raster->format == kBitmap565) {
        // Equal strides allow the whole row, padding included, to be copied as it stands;
        // otherwise each pixel is converted.
        if (!transparent && surface->bytes_per_row() == raster->row_bytes) {
          memcpy(Row16(surface, y), row, static_cast<size_t>(raster->row_bytes));
          continue;
        }
        const uint16_t* words = reinterpret_cast<const uint16_t*>(row);
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t c = UnpackRgb565(words[x]);
          SurfaceSetPixel(surface, x, y, transparent, c >> 16, c >> 8, c, 255);
        }
      }
    }
  }
  raster->Unlock();
  if (!had_pixels) raster->Purge();
}

bool BitmapData::IsValid() const {
  return surface && surface->width() > 0 && surface->height() > 0 && surface->pixels();
}

bool BitmapData::HasPixels() const { return surface && surface->pixels(); }
int32_t BitmapData::width() const { return surface ? surface->width() : 0; }
int32_t BitmapData::height() const { return surface ? surface->height() : 0; }

void BitmapData::AddRef(CharacterInstance* instance) {
  // The count goes up even when the table cannot be made. Without the table the bitmap still lives
  // as long as it should, but its changes do not redraw the instance.
  ++ref_count;
  if (!instance) return;
  if (!attachments) {
    EngineContext* context = player->GetEngineContext();
    void* memory = context ? AllocatorNew(sizeof(IntHashTable), player->HeapAllocator(), 1) : nullptr;
    if (memory) {
      attachments = ::new (memory) IntHashTable(context, kAttachmentBuckets);
      // No buckets means the table got no memory of its own; it is dropped, and the next AddRef
      // with an instance tries again.
      if (attachments->bucket_count() == 0) {
        attachments->~HashTable();
        operator delete(memory);
        attachments = nullptr;
      }
    }
  }
  if (attachments) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(instance);
    attachments->Set(key, key);
  }
}

void BitmapData::Release(BitmapData* bitmap, CharacterInstance* instance) {
  if (!bitmap) return;
  // The instance leaves the table before the count is tested, so that a record that lives on does
  // not invalidate a clip that has let go.
  if (instance && bitmap->attachments) bitmap->attachments->Remove(reinterpret_cast<uintptr_t>(instance));
  if (--bitmap->ref_count > 0) return;
  bitmap->FreeSurface();
  if (bitmap->attachments) {
    bitmap->attachments->~HashTable();
    operator delete(static_cast<void*>(bitmap->attachments));
    bitmap->attachments = nullptr;
  }
  operator delete(static_cast<void*>(bitmap));
}

void BitmapData::FreeSurface() {
  FreeOwnedSurface(player, surface);
  surface = nullptr;
}

void BitmapData::NotifyChanged() {
  if (attachments) attachments->ForEach(&InvalidateAttached, nullptr);
}

uint32_t BitmapData::ReadPixel(const PixelSurface* s, int32_t x, int32_t y, bool transparent) {
  // The transparent flag must be asked first, since Has565 looks at the host's format and not at
  // the size of a pixel.
  if (transparent) return UnpremultiplyColor(Row32(s, y)[x]);
  if (Has565(s)) return UnpackRgb565(Row16(s, y)[x]);
  return 0xFF000000u;
}

BitmapData* BitmapDataOfObject(AsObject* object) {
  // The kind is what makes the cast below valid: native_data is taken for a BitmapData only on
  // objects of this kind.
  if (!object || object->kind() != AsObject::kKindBitmapData) return nullptr;
  return reinterpret_cast<BitmapData*>(object->extra()->native_data);
}

// ---------------------------------------------------------------------------
// References

BitmapDataRef* BitmapDataRef::New(BitmapData* bitmap, CharacterInstance* instance) {
  if (!bitmap) return nullptr;
  void* memory = AllocatorNew(sizeof(BitmapDataRef), bitmap->player->HeapAllocator(), 1);
  if (!memory) return nullptr;
  BitmapDataRef* ref = ::new (memory) BitmapDataRef();
  ref->bitmap = bitmap;
  ref->instance = nullptr;
  ref->counted = 0;
  ref->pixel_snapping = kSnapAuto;
  ref->smoothing = 0;
  // Without an instance the reference takes no count, and the bitmap must then be kept alive by
  // someone else.
  if (instance) ref->Attach(instance);
  // The view is pointed at the storage before the cache is given it. A disposed bitmap leaves it
  // empty, which View corrects on a later use.
  ref->View();
  if (BitmapCache* cache = bitmap->player->GetBitmapCache()) cache->Add(&ref->view);
  return ref;
}

void BitmapDataRef::Destroy(BitmapDataRef* ref) {
  if (!ref) return;
  ref->Release();
  ref->~BitmapDataRef();
  operator delete(static_cast<void*>(ref));
}

void BitmapDataRef::Attach(CharacterInstance* target) {
  instance = target;
  // The flag stands for one count, and Release gives back one, so a reference may be attached only
  // once.
  counted = 1;
  bitmap->AddRef(target);
}

void BitmapDataRef::Detach() {
  // The clip stops being redrawn, but the count stays. Clearing the instance keeps Release from
  // removing it a second time.
  if (bitmap && instance && bitmap->attachments) {
    bitmap->attachments->Remove(reinterpret_cast<uintptr_t>(instance));
  }
  instance = nullptr;
}

void BitmapDataRef::Release() {
  BitmapData* b = bitmap;
  if (!b) return;
  // Cleared first, so that a second Release returns at once. The view leaves the cache while the
  // bitmap still exists, because giving back the count may free the record and its pixels.
  bitmap = nullptr;
  if (view.cache) view.cache->Remove(&view);
  view.cache = nullptr;
  if (counted) BitmapData::Release(b, instance);
  counted = 0;
  instance = nullptr;
}

RasterBitmap* BitmapDataRef::View() {
  if (!bitmap || !bitmap->HasPixels()) return nullptr;
  PixelSurface* s = bitmap->surface;
  // The view is re-pointed on every use: the storage may have been freed
  // and made again, and a cache purge forgets a view's pixels.
  if (view.render_view != s->pixels() || view.width != s->width() || view.height != s->height()) {
    // The cache is read before the view is set up anew, and the view is added again afterwards
    // with its new size.
    BitmapCache* cache = view.cache;
    view.InitForSurface(s, s->width(), s->height(), bitmap->transparent != 0);
    if (cache) cache->Add(&view);
  }
  return view.render_view ? &view : nullptr;
}

DisplayBitmapRef* NewBitmapDataRef(CorePlayer*, AsObject* object, CharacterInstance* instance) {
  return BitmapDataRef::New(BitmapDataOfObject(object), instance);
}
