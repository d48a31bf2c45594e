// Script bitmaps: the record behind a vorla.display.BitmapData object, its
// pixel storage and the pixel operations of its methods, and the references
// through which clips (attachBitmap) and bitmap fills (beginBitmapFill)
// share it.
//
// Storage is a PixelSurface over a buffer of the engine allocator, rows top
// to bottom. A transparent bitmap holds one 32-bit word 0xAARRGGBB a pixel,
// colour channels premultiplied (no channel exceeds its alpha); an opaque
// one holds RGB565 words in rows of (2 * width + 3) & ~3 bytes, but only
// while the host's screen format is 0 (RGB565): on any other host its rows
// have 0 bytes, every read gives 0xFF000000 and every write is dropped.
//
// A record lives while its count is above 0: one count for the script
// object, one per BitmapDataRef. dispose frees the storage and keeps the
// record; every user then finds it without a surface.
#ifndef PLAYER_CORE_BITMAP_DATA_H_
#define PLAYER_CORE_BITMAP_DATA_H_

#include <cstdint>

#include "player/core/bitmaps/bitmap_data_ref_factory.h"
#include "player/display/cx_form.h"
#include "player/display/display_bitmap_ref.h"
#include "player/display/raster_bitmap.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class CharacterInstance;
class CorePlayer;
class HashTable;
class PixelSurface;
class SecurityContext;
struct CharacterEntry;

// Sides of a bitmap: 1 to 2880 pixels.
constexpr int32_t kBitmapDataMaxSide = 2880;
// Segments a flood fill keeps pending at most (its stack holds one more).
constexpr int32_t kFloodStackSize = 256;

// Pixel words (bit-exact).
uint32_t PremultiplyColor(uint32_t color, uint32_t alpha);
uint32_t UnpremultiplyColor(uint32_t pixel);
uint32_t UnpackRgb565(uint32_t word);
uint16_t PackRgb565(uint32_t color);

// Surface operations; rectangles are {xmin, xmax, ymin, ymax} with
// exclusive maxima. Nothing is touched outside the surface.
void SurfaceSetPixel(PixelSurface* surface, int32_t x, int32_t y, bool transparent, uint32_t red,
                     uint32_t green, uint32_t blue, uint32_t alpha, IntRect* out = nullptr);
void SurfaceFillRect32(PixelSurface* surface, const IntRect& rect, uint32_t word);
// Copy modes: the source's transparency minus the target's.
enum SurfaceCopyMode : int { kCopyOpaqueToTransparent = -1, kCopySame = 0, kCopyBlendOnto565 = 1 };
void SurfaceCopy(PixelSurface* source, PixelSurface* target, const IntRect& source_rect,
                 const IntPoint& point, IntRect* out, int mode);
// The source rectangle clipped to the source, the target rectangle (same
// size) following it, then clipped to the target with the source following
// back. False when nothing is left.
bool ClipCopyRects(const PixelSurface* source, const PixelSurface* target, IntRect* source_rect,
                   IntRect* target_rect);

// A surface over a new buffer of the engine allocator (not cleared), which
// it owns; null without memory. Rows of 0 bytes still get a buffer.
PixelSurface* NewOwnedSurface(CorePlayer* player, int format, int32_t width, int32_t height,
                              int32_t row_bytes);
// Frees such a surface with its buffer (null is ignored).
void FreeOwnedSurface(CorePlayer* player, PixelSurface* surface);

// What draw maps a source through: the matrix takes source twips to target
// sub-pixels.
struct DrawTransform {
  FixedMatrix matrix;
  CxForm cxform;
};

class BitmapData {
 public:
  // A record with count 1 and no storage (engine allocator); null without
  // memory.
  static BitmapData* New(CorePlayer* player, bool transparent);

  // Storage of width x height filled with the colour (0xAARRGGBB, straight
  // alpha); sizes outside 1..2880 or no memory leave it without a surface.
  void Init(int32_t width, int32_t height, bool transparent, uint32_t fill);
  // A copy of a valid source's storage.
  void InitClone(const BitmapData* source);
  // A copy of a bitmap character's pixels (decoded for the purpose when
  // they are not present; dropped again afterwards).
  void InitFromCharacter(CharacterEntry* entry);
  bool IsValid() const;

  // Counts: with an instance, the instance is recorded so that pixel
  // changes redraw it. Release may free the record.
  void AddRef(CharacterInstance* instance);
  static void Release(BitmapData* bitmap, CharacterInstance* instance);
  // Frees the storage; the record, its count and its attachments stay.
  void FreeSurface();
  // Every attached instance is drawn again.
  void NotifyChanged();

  // The straight-alpha word of a pixel; callers check the position.
  static uint32_t ReadPixel(const PixelSurface* surface, int32_t x, int32_t y, bool transparent);

  void ApplyColorTransform(const IntRect& rect, const CxForm& cx);
  void Merge(BitmapData* source, const IntRect& rect, const IntPoint& point, int32_t red,
             int32_t green, int32_t blue, int32_t alpha);
  void CopyChannel(BitmapData* source, const IntRect& rect, const IntPoint& point,
                   int32_t source_channel, int32_t target_channel);
  bool GetColorBounds(uint32_t mask, uint32_t color, IntRect* out, bool find);
  bool FloodFill(int32_t x, int32_t y, uint32_t color, IntRect* changed);
  bool HitTestPoint(int32_t threshold, const IntPoint& first, const IntPoint& point);
  bool HitTestRect(int32_t threshold, const IntPoint& first, const IntRect& rect);
  static bool HitTestBitmap(BitmapData* b1, int32_t t1, const IntPoint& p1, BitmapData* b2,
                            int32_t t2, const IntPoint& p2);

  // Drawing into the bitmap (bitmap_drawing.cpp): 0, or -2 when the clip
  // may not be read or memory runs out.
  int32_t DrawClip(SecurityContext* context, CharacterInstance* instance,
                   const DrawTransform& transform, const IntRect& clip);
  int32_t DrawBitmap(BitmapData* source, const DrawTransform& transform, const IntRect& clip,
                     bool smoothing);

  int32_t width() const;
  int32_t height() const;
  bool HasPixels() const;
  // The whole bitmap as a rectangle.
  IntRect Bounds() const { return IntRect{0, width(), 0, height()}; }

  CorePlayer* player;
  PixelSurface* surface;
  HashTable* attachments;
  int32_t ref_count;
  uint8_t transparent;
  int32_t flood_stack_size;

 private:
  // Storage of the host format; false without memory.
  bool MakeStorage(int32_t width, int32_t height, int32_t row_bytes);
};

// A clip's or a bitmap fill's hold on a bitmap, and the raster view through
// which the renderer reads its storage without copying.
struct BitmapDataRef final : public DisplayBitmapRef {
  BitmapData* bitmap;
  uint8_t counted;  // holds a count of the bitmap (attached once)
  RasterBitmap view;

  // A reference of the bitmap (engine allocator), attached to the instance
  // when one is given; null without memory.
  static BitmapDataRef* New(BitmapData* bitmap, CharacterInstance* instance);
  // Release, then the ref's memory.
  static void Destroy(BitmapDataRef* ref);
  void Attach(CharacterInstance* instance);
  // The instance goes; the count stays until Release.
  void Detach() override;
  void Release();
  // The view over the bitmap's current storage, or null when it has none.
  RasterBitmap* View() override;

  // ---- DisplayBitmapRef ----
  void Destroy() override { Destroy(this); }
  DisplayBitmapRef* NewFor(CharacterInstance* target) const override { return New(bitmap, target); }
  bool Transparent() const override { return bitmap && bitmap->transparent != 0; }
  const PixelSurface* Surface() const override { return bitmap ? bitmap->surface : nullptr; }
};

// Drawing into bitmaps (bitmap_drawing.cpp).
// Every clip of the tree must be readable by the context's code.
bool CanDrawTree(CorePlayer* player, SecurityContext* context, CharacterInstance* instance);
// The four sides of a quadrilateral as straight even-odd edges of the fill,
// horizontal sides left out; the count made (out has room for four).
struct RasterEdge;
struct RasterFill;
int BuildQuadEdges(const IntPoint corners[4], const RasterFill* fill, RasterEdge* out);
// The bitmap painted into the target through one bitmap-filled
// quadrilateral under the transform, within the clip (pixels).
void RenderRasterBitmap(CorePlayer* player, PixelSurface* target, RasterBitmap* bitmap,
                        const DrawTransform& transform, const IntRect& clip, bool smoothing);
// The same for a surface wrapped without copying.
void RenderSurfaceInto(CorePlayer* player, PixelSurface* target, PixelSurface* source,
                       const DrawTransform& transform, const IntRect& clip, bool smoothing,
                       bool source_transparent);

// The BitmapData of a BitmapData object, or null.
BitmapData* BitmapDataOfObject(AsObject* object);

#endif  // PLAYER_CORE_BITMAP_DATA_H_
