// Bitmap fills: a RasterBitmap painted through an affine matrix, repeated
// (tiled) or clipped (edge pixels extended), sampled nearest-pixel or
// bilinear, optionally through a colour transform's lookup table.
//
// The inverse matrix maps a device pixel (x << 16, y << 16) to the bitmap
// position (u, v) in 16.16 bitmap pixels. A span is cut into pieces inside
// which (u, v) stays in the bitmap, so the samplers never test bounds per
// pixel: repeating fills wrap once per piece, clipped fills sample their
// outside pixels one by one with clamped samplers.
#ifndef PLAYER_DISPLAY_BITMAP_FILL_H_
#define PLAYER_DISPLAY_BITMAP_FILL_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/display/fill_placement.h"
#include "player/display/raster_bitmap.h"
#include "player/display/raster_color.h"
#include "player/runtime/fixed_matrix.h"

class RasterContext;
struct RasterFill;
struct RasterRoutines;

// SWF bitmap fill types 0x40..0x43: bit 0 clipped (else repeating), bit 1
// not smoothed (the creator's; not read here).
constexpr uint16_t kBitmapFillClipped = 1;

// What the samplers read of a fill and its bitmap.
struct BitmapSamplerParams {
  RasterFill* fill;
  int32_t du, dv;            // 16.16 change of u and v per device pixel
  const uint8_t* pixels;     // the bitmap's render view
  int32_t row_bytes;
  const uint32_t* palette;   // first entry (after the count word), or null
  int16_t width, height;
  uint8_t format;
  int32_t wrap_x;  // pixels from the last column to its right neighbour: 1 - width repeating, 0 clipped
  int32_t wrap_y;  // bytes from the last row to the row below it: (1 - height) * row bytes, or 0
};

// A run of count samples from (u, v), advancing (u, v) by count * (du, dv):
// into RGB565 values (direct samplers) or into colours. Every sampled
// position lies inside the bitmap.
using DirectSampler = void (*)(const BitmapSamplerParams* p, int64_t* u, int64_t* v,
                               int32_t count, uint16_t* out);
using ColorSampler = void (*)(const BitmapSamplerParams* p, int64_t* u, int64_t* v,
                              int32_t count, RasterColor* out);

struct BitmapFillRecord {
  RasterBitmap* bitmap;
  uint16_t fill_type;     // 0x40..0x43
  uint8_t smoothing;      // set by preparation
  uint8_t locked;         // preparation locked the bitmap's pixels
  FixedMatrix matrix;     // the creator's
  FillPlace place;        // the inverse: device (x << 16, y << 16) to bitmap (u, v), 16.16
  CxForm cxform;
  ColorTable* color_table;  // null without a transform
  ColorSampler sampler;     // into colours
  DirectSampler direct;     // into RGB565, or null
  BitmapSamplerParams params;
  int32_t offset_x, offset_y;  // sample offsets, 16.16

  bool Repeating() const { return (fill_type & kBitmapFillClipped) == 0; }
};

// Keeps value inside [0, size): the non-negative remainder.
int64_t WrapCoordinate(int64_t value, int64_t size);
// Cuts count so that every sample of the piece keeps 0 <= u < size, and
// brings u back inside first.
void ClipRunToWrap(int32_t* count, int64_t* u, int32_t du, int64_t size);

// Routines of the bitmap fill kind.
void SampleBitmapSpan(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);
void BitmapOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);
void PaintBitmapSpan(RasterFill* fill, int32_t start, int32_t end);
void SampleBitmapPixel(RasterFill* fill, int32_t x, RasterColor* color);
// Paints an axis-aligned pixel rectangle [xmin, xmax) x [ymin, ymax)
// directly; false when the fill cannot be blitted (the shape is then filled
// the normal way).
bool BlitBitmapRect(RasterContext* ctx, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                    RasterFill* fill);

// Single samples at a clamped position.
void SampleNearestClamped(const BitmapSamplerParams* p, int64_t column, int64_t row,
                          RasterColor* color);
void SampleBilinearClamped(const BitmapSamplerParams* p, int64_t u, int64_t v, RasterColor* color);

// Puts the bitmap painter, samplers and fill operations into the table.
void InstallBitmapFillRoutines(RasterRoutines* table);

#endif  // PLAYER_DISPLAY_BITMAP_FILL_H_
