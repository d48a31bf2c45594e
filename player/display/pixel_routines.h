// Every pixel the rasterizer reads or writes goes through these routines,
// reached through the per-player RasterRoutines table: chosen once per span
// (per format, per fill), never per pixel. Runs are [start, end) in pixels of
// the context's current row; colour buffers hold one RasterColor per pixel
// from start on. Pixels are 16-bit RGB565 in native byte order.
#ifndef PLAYER_DISPLAY_PIXEL_ROUTINES_H_
#define PLAYER_DISPLAY_PIXEL_ROUTINES_H_

#include <cstddef>
#include <cstdint>

#include "player/display/raster_color.h"
#include "player/display/raster_edge.h"

class RasterContext;
struct RasterFill;
struct ActiveEdge;

// Pixel formats with routines: only 0, RGB565.
constexpr int kPixelFormat565 = 0;
constexpr int kRasterFormatCount = 1;
// Colour buffers and compositing work in chunks of at most this many pixels.
constexpr int kRasterChunk = 320;

// Bits per pixel of a format: 16 for RGB565, 0 for any format without routines.
int PixelFormatDepth(int format);

using ColorsRoutine = void (*)(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors);
using BlendPixelRoutine = void (*)(RasterContext* ctx, int32_t x, const RasterColor* color);
using BlendSpanRoutine = void (*)(uint8_t* row, int32_t x, const RasterColor* color, int32_t count);
using FillSpanRoutine = void (*)(RasterContext* ctx, int32_t start, int32_t end, const RasterColor* color);
using CrossingRoutine = void (*)(RasterContext* ctx, ActiveEdge* edge);
using PainterRoutine = void (*)(RasterFill* fill, int32_t start, int32_t end);
using SamplerRoutine = void (*)(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);

// What the rasterizer needs of the bitmap and gradient fill kinds, whose
// records and samplers live with those fills.
struct RasterFillKindOps {
  // Readies the fill's record for sampling; false when it cannot be sampled
  // (no bitmap or pixels, no ramp).
  bool (*prepare)(RasterFill* fill);
  // Gives back what prepare took and frees the fill's record.
  void (*release)(RasterFill* fill);
  // Paints the fill over a pixel rectangle of an axis-aligned shape directly;
  // false when it cannot (the shape is then filed normally).
  bool (*blit_rect)(RasterFill* fill, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
  // The colour at pixel x of the current row, for antialiased resolution;
  // without it the replacing sampler takes one pixel.
  void (*sample_pixel)(RasterFill* fill, int32_t x, RasterColor* color);
};

// The per-player routine table, filled once when the player is created and
// only read afterwards. Grouped by the index that selects an entry: the pixel
// format, the fill rule, or the painter and sampler slots stored in a fill.
struct RasterRoutines {
  // Per pixel format.
  ColorsRoutine read_pixels[kRasterFormatCount];       // destination pixels into colours
  BlendSpanRoutine blend_span[kRasterFormatCount];     // one colour over a run
  ColorsRoutine write_colors[kRasterFormatCount];      // colours packed, unblended
  BlendPixelRoutine blend_pixel[kRasterFormatCount];   // one colour into one pixel
  ColorsRoutine blend_colors[kRasterFormatCount];      // colours blended over pixels
  FillSpanRoutine fill_span[kRasterFormatCount];       // one colour written to a run
  // Crossing handlers by fill rule (the fourth, unused rule acts as rule 1).
  CrossingRoutine cross[4];
  // Painters of a span whose only visible fill is opaque, and samplers of a
  // fill's colours, by the slots a prepared fill names (raster_edge.h).
  RoutineSlots<PainterRoutine, PainterSlot> painters;
  RoutineSlots<SamplerRoutine, SamplerSlot> samplers;
  // Fill kinds 1 (bitmap) and 2 (gradient).
  RasterFillKindOps bitmap_ops;
  RasterFillKindOps gradient_ops;
};

// Fills the table for format 0, bitmap and gradient fills included.
void InitRasterRoutines(RasterRoutines* table);

// Format-0 routines.
void ReadPixels565(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors);
void ReadPixelsBlank(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors);
void WriteColors565(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors);
void BlendColors565(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors);
void BlendPixel565(RasterContext* ctx, int32_t x, const RasterColor* color);
void BlendSpan565(uint8_t* row, int32_t x, const RasterColor* color, int32_t count);
void FillSpan565(RasterContext* ctx, int32_t start, int32_t end, const RasterColor* color);
void FillSpanPair565(RasterFill* fill, int32_t start, int32_t end);
void PaintColorSpan(RasterFill* fill, int32_t start, int32_t end);
void SolidOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);
// The stand-in replacing sampler: the fill's own colour into every colour.
void SampleFillColor(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);

// A fill's samples (from `sample`, a replacing sampler) in chunks through a
// buffer: composited over colours, or written to the current row unblended.
void SamplesOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors,
                       SamplerRoutine sample);
void WriteSampledSpan(RasterFill* fill, int32_t start, int32_t end, SamplerRoutine sample);

// Colour-buffer operations, two colours per loop pass.
void CompositeColorsOver(const RasterColor* src, RasterColor* dst, int32_t count);  // src over dst
void BlendColorOver(const RasterColor& color, RasterColor* dst, int32_t count);      // colour over dst
void ColorsOverColor(const RasterColor& color, RasterColor* dst, int32_t count);     // dst over colour

// Writes a 16-bit value count times, pairs as 32-bit words where aligned.
void FillHalfwords(uint16_t* address, uint16_t value, int32_t count);
// Packs the colour and fills height rows of width pixels.
void FillPixelRows(uint32_t red, uint32_t green, uint32_t blue, uint8_t* first, int32_t width,
                   int32_t height, int32_t bytes_per_row, int format);

#endif  // PLAYER_DISPLAY_PIXEL_ROUTINES_H_
