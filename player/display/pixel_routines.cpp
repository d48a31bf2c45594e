/*
 * Reads, writes, blends and fills rows of 16-bit 565 pixels, and composites arrays of RasterColor.
 * InitRasterRoutines enters the routines in tables by pixel format, fill rule, painter and
 * sampler. A sampled painter goes through WriteSampledSpan, which has a sampler fill a small
 * colour buffer and hands it to the write_colors routine of the context's format. Spans run from
 * start up to but not including end, and the element 0 of a colour array belongs to pixel start.
 */
#include "player/display/pixel_routines.h"

#include "player/display/bitmap_fill.h"
#include "player/display/gradient_fill.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"

namespace {

// Pixel pairs are stored as one word; the alias attribute lets a word store
// into memory that is otherwise read as 16-bit pixels.
typedef uint32_t __attribute__((may_alias)) PixelPair;

inline uint16_t* RowPixels(RasterContext* ctx) {
  return reinterpret_cast<uint16_t*>(ctx->row_address());
}

// Writes `count` copies of a value whose pair word is `pair`: a first pixel
// on an address that is 2 modulo 4 alone, then words four at a time, then
// an odd last pixel.
inline void WriteRun(uint16_t* p, uint16_t value, uint32_t pair, int32_t count) {
  // Has to come before the alignment step, which writes one pixel without looking at count again.
  if (count <= 0) return;
  // Twelve pixels starting at 2 modulo 4 become one single pixel, five words (four in one round,
  // then one) and one last pixel.
  if (reinterpret_cast<uintptr_t>(p) & 2) {
    *p++ = value;
    --count;
  }
  PixelPair* w = reinterpret_cast<PixelPair*>(p);
  int32_t pairs = count >> 1;
  while (pairs >= 4) {
    w[0] = pair;
    w[1] = pair;
    w[2] = pair;
    w[3] = pair;
    w += 4;
    pairs -= 4;
  }
  while (pairs-- > 0) *w++ = pair;
  // The word loops leave count alone, so its low bit still tells whether a pixel remains.
  if (count & 1) *reinterpret_cast<uint16_t*>(w) = value;
}

}  // namespace

// A depth of 0 marks a format these routines do not handle.
int PixelFormatDepth(int format) { return format == kPixelFormat565 ? 16 : 0; }

void ReadPixels565(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors) {
  const uint16_t* p = RowPixels(ctx) + start;
  for (int32_t i = 0, n = end - start; i < n; ++i) {
    uint32_t w0, w1;
    ExpandPixel565(p[i], &w0, &w1);
    colors[i] = ColorFromWords(w0, w1);
  }
}

// Touches no pixel memory; the context is ignored.
void ReadPixelsBlank(RasterContext*, int32_t start, int32_t end, RasterColor* colors) {
  for (int32_t i = 0, n = end - start; i < n; ++i) colors[i] = RasterColor{255, 255, 255, 0};
}

// Alpha does not choose between storing and blending here; the old pixel is overwritten without
// being read.
void WriteColors565(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors) {
  uint16_t* p = RowPixels(ctx) + start;
  for (int32_t i = 0, n = end - start; i < n; ++i) p[i] = PackColor565(colors[i]);
}

void BlendColors565(RasterContext* ctx, int32_t start, int32_t end, RasterColor* colors) {
  uint16_t* p = RowPixels(ctx) + start;
  for (int32_t i = 0, n = end - start; i < n; ++i) {
    const RasterColor& c = colors[i];
    // For alpha 255 the factor 256 - alpha would be 1, not 0, so opaque colours are stored
    // directly instead of blended. Alpha 0 leaves the pixel as it is.
    if (c.alpha == 255) {
      p[i] = PackColor565(c);
    } else if (c.alpha != 0) {
      p[i] = BlendPixelWords(p[i], ColorWord0(c), ColorWord1(c), 256u - c.alpha);
    }
  }
}

void BlendPixel565(RasterContext* ctx, int32_t x, const RasterColor* color) {
  uint16_t* p = RowPixels(ctx) + x;
  if (color->alpha == 255) {
    *p = PackColor565(*color);
  } else if (color->alpha != 0) {
    *p = BlendPixelWords(*p, ColorWord0(*color), ColorWord1(*color), 256u - color->alpha);
  }
}

// Unlike BlendPixel565 this has no shortcut for alpha 0 or 255: one colour covers the span, so its
// words and factor are worked out once and every pixel is blended. It takes a row address, not a
// context.
void BlendSpan565(uint8_t* row, int32_t x, const RasterColor* color, int32_t count) {
  uint16_t* p = reinterpret_cast<uint16_t*>(row) + x;
  const uint32_t s0 = ColorWord0(*color), s1 = ColorWord1(*color);
  const uint32_t k = 256u - color->alpha;
  for (int32_t i = 0; i < count; ++i) p[i] = BlendPixelWords(p[i], s0, s1, k);
}

void FillSpan565(RasterContext* ctx, int32_t start, int32_t end, const RasterColor* color) {
  // Both halves of the pair word hold the same pixel, so it does not matter which half lands first
  // in memory.
  const uint16_t v = PackColor565(*color);
  WriteRun(RowPixels(ctx) + start, v, v | static_cast<uint32_t>(v) << 16, end - start);
}

void FillSpanPair565(RasterFill* fill, int32_t start, int32_t end) {
  // The pair comes ready-made in the fill; its low half serves as the single first or last pixel.
  const uint32_t pair = fill->data.pixel_pair;
  uint16_t* p = RowPixels(fill->context) + start;
  if (end - start == 1) {
    *p = static_cast<uint16_t>(pair);
    return;
  }
  WriteRun(p, static_cast<uint16_t>(pair), pair, end - start);
}

void FillHalfwords(uint16_t* address, uint16_t value, int32_t count) {
  WriteRun(address, value, value | static_cast<uint32_t>(value) << 16, count);
}

void FillPixelRows(uint32_t red, uint32_t green, uint32_t blue, uint8_t* first, int32_t width,
                   int32_t height, int32_t bytes_per_row, int format) {
  // Any other format, or a null address, leaves memory untouched.
  if (format != kPixelFormat565 || !first) return;
  const uint16_t v = PackRGB565(red, green, blue);
  for (int32_t y = 0; y < height; ++y) {
    // The row offset is widened before multiplying, and a negative bytes_per_row walks upwards
    // through memory. width counts pixels, not bytes.
    FillHalfwords(reinterpret_cast<uint16_t*>(first + static_cast<intptr_t>(y) * bytes_per_row),
                  v, width);
  }
}

// Works in pieces of at most kRasterChunk so the buffer can live on the stack. The sampler gets
// true span positions, while colors moves on by n to stay matched with start.
void SamplesOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors,
                       SamplerRoutine sample) {
  RasterColor buffer[kRasterChunk];
  while (start < end) {
    const int32_t n = end - start < kRasterChunk ? end - start : kRasterChunk;
    sample(fill, start, start + n, buffer);
    CompositeColorsOver(buffer, colors, n);
    colors += n;
    start += n;
  }
}

void WriteSampledSpan(RasterFill* fill, int32_t start, int32_t end, SamplerRoutine sample) {
  RasterContext* ctx = fill->context;
  // The routine is looked up once per span, since the format is that of the one context being
  // written.
  const ColorsRoutine write = ctx->routines()->write_colors[ctx->pixel_format()];
  RasterColor buffer[kRasterChunk];
  while (start < end) {
    const int32_t n = end - start < kRasterChunk ? end - start : kRasterChunk;
    sample(fill, start, start + n, buffer);
    write(ctx, start, start + n, buffer);
    start += n;
  }
}

void PaintColorSpan(RasterFill* fill, int32_t start, int32_t end) {
  WriteSampledSpan(fill, start, end, SampleFillColor);
}

void SolidOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors) {
  BlendColorOver(fill->color, colors, end - start);
}

void SampleFillColor(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors) {
  for (int32_t i = 0, n = end - start; i < n; ++i) colors[i] = fill->color;
}

// dst is both the lower layer and the result. Pixels go in pairs with an odd one last: a count of
// 5 does 0 and 1, 2 and 3, then 4; a count of 0 does nothing.
void CompositeColorsOver(const RasterColor* src, RasterColor* dst, int32_t count) {
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    dst[i] = ColorOver(src[i], dst[i]);
    dst[i + 1] = ColorOver(src[i + 1], dst[i + 1]);
  }
  if (i < count) dst[i] = ColorOver(src[i], dst[i]);
}

void BlendColorOver(const RasterColor& color, RasterColor* dst, int32_t count) {
  // The colour is the same for the whole run, so its words and factor are computed once outside
  // the loop.
  const uint32_t s0 = ColorWord0(color), s1 = ColorWord1(color);
  const uint32_t k = 256u - color.alpha;
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    dst[i] = ColorFromWords(BlendLanes(s0, ColorWord0(dst[i]), k),
                            BlendLanes(s1, ColorWord1(dst[i]), k));
    dst[i + 1] = ColorFromWords(BlendLanes(s0, ColorWord0(dst[i + 1]), k),
                                BlendLanes(s1, ColorWord1(dst[i + 1]), k));
  }
  if (i < count) {
    dst[i] = ColorFromWords(BlendLanes(s0, ColorWord0(dst[i]), k),
                            BlendLanes(s1, ColorWord1(dst[i]), k));
  }
}

// The reverse of BlendColorOver: here dst lies on top and the single colour beneath it.
void ColorsOverColor(const RasterColor& color, RasterColor* dst, int32_t count) {
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    dst[i] = ColorOver(dst[i], color);
    dst[i + 1] = ColorOver(dst[i + 1], color);
  }
  if (i < count) dst[i] = ColorOver(dst[i], color);
}

void InitRasterRoutines(RasterRoutines* t) {
  // These entries fill only the 565 slot of the format tables.
  t->read_pixels[kPixelFormat565] = ReadPixels565;
  t->blend_span[kPixelFormat565] = BlendSpan565;
  t->write_colors[kPixelFormat565] = WriteColors565;
  t->blend_pixel[kPixelFormat565] = BlendPixel565;
  t->blend_colors[kPixelFormat565] = BlendColors565;
  t->fill_span[kPixelFormat565] = FillSpan565;
  t->cross[kRuleTwoFills] = RasterContext::CrossTwoFills;
  t->cross[kRuleEvenOdd] = RasterContext::CrossEvenOdd;
  t->cross[kRuleNonZero] = RasterContext::CrossNonZero;
  // Rule value 3 is handled as even-odd too, so it has a routine to dispatch to.
  t->cross[3] = RasterContext::CrossEvenOdd;
  t->painters[PainterSlot::kSolidPair] = FillSpanPair565;
  t->painters[PainterSlot::kFillColor] = PaintColorSpan;
  // Until a fill kind installs its own routines, bitmap and gradient slots paint the fill's plain
  // colour.
  t->painters[PainterSlot::kBitmap] = PaintColorSpan;
  t->painters[PainterSlot::kGradient] = PaintColorSpan;
  t->samplers[SamplerSlot::kSolidOver] = SolidOverColors;
  t->samplers[SamplerSlot::kBitmapOver] = SolidOverColors;
  t->samplers[SamplerSlot::kBitmapReplace] = SampleFillColor;
  t->samplers[SamplerSlot::kGradientOver] = SolidOverColors;
  t->samplers[SamplerSlot::kGradientReplace] = SampleFillColor;
  t->bitmap_ops = RasterFillKindOps{nullptr, nullptr, nullptr, nullptr};
  t->gradient_ops = RasterFillKindOps{nullptr, nullptr, nullptr, nullptr};
  // The fill kinds with samplers replace the stand-ins above.
  InstallBitmapFillRoutines(t);
  // Both installs must stay last, or the assignments above would overwrite what they set.
  InstallGradientFillRoutines(t);
}
