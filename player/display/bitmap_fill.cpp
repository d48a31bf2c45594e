#include "player/display/bitmap_fill.h"

#include <cstring>

#include "player/display/bitmap_smoothing.h"
#include "player/display/pixel_routines.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/allocator.h"

namespace {

// Pixels are read as 16- and 32-bit words from memory that decoders fill
// byte by byte.
typedef uint16_t __attribute__((may_alias)) Pixel16;
typedef uint32_t __attribute__((may_alias)) Pixel32;

constexpr int kFormats = kBitmap4444 + 1;

inline uint16_t WordTo565(uint32_t w) {
  return static_cast<uint16_t>(((w >> 8) & 0xF800) | ((w >> 5) & 0x7E0) | ((w >> 3) & 0x1F));
}

// 0xAARRGGBB to a colour.
inline RasterColor WordToColor(uint32_t w) {
  RasterColor c;
  c.blue = static_cast<uint16_t>(w & 0xFF);
  c.green = static_cast<uint16_t>((w >> 8) & 0xFF);
  c.red = static_cast<uint16_t>((w >> 16) & 0xFF);
  c.alpha = static_cast<uint16_t>(w >> 24);
  return c;
}

inline uint32_t Expand565ToWord(uint32_t p) {
  return 0xFF000000u | Expand5(p >> 11) << 16 | Expand6((p >> 5) & 0x3F) << 8 | Expand5(p & 0x1F);
}

inline const uint8_t* RowAt(const BitmapSamplerParams* p, int32_t row) {
  return p->pixels + static_cast<intptr_t>(row) * p->row_bytes;
}

// Any format's pixel as a premultiplied 0xAARRGGBB word: the slow path of the
// formats without a dedicated sampler.
uint32_t FetchWord(const BitmapSamplerParams* p, const uint8_t* row, int32_t x) {
  switch (p->format) {
    case kBitmapPal1: return p->palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case kBitmapPal2: return p->palette[(row[x >> 2] >> ((3 - (x & 3)) * 2)) & 3];
    case kBitmapPal4: return p->palette[(x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4)];
    case kBitmapPal8: return p->palette[row[x]];
    case kBitmap565: return Expand565ToWord(reinterpret_cast<const Pixel16*>(row)[x]);
    case kBitmap32:
    case kBitmap32External: return reinterpret_cast<const Pixel32*>(row)[x];
    case kBitmap666: {
      const uint8_t* q = row + 3 * x;
      const uint32_t r6 = q[0] >> 2;
      const uint32_t g6 = (q[0] & 3) << 4 | q[1] >> 4;
      const uint32_t b6 = (q[1] & 0xF) << 2 | (q[2] & 3);
      return 0xFF000000u | Expand6(r6) << 16 | Expand6(g6) << 8 | Expand6(b6);
    }
    case kBitmap4444: {
      const uint32_t w = reinterpret_cast<const Pixel16*>(row)[x];
      return ((w >> 12) & 0xF) * 17 << 24 | ((w >> 8) & 0xF) * 17 << 16 | ((w >> 4) & 0xF) * 17 << 8 |
             (w & 0xF) * 17;
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Nearest samplers: column u >> 16, row v >> 16.

struct Pal8To565 {
  using Out = uint16_t;
  static Out At(const BitmapSamplerParams* p, const uint8_t* row, int32_t x) {
    return WordTo565(p->palette[row[x]]);
  }
};
struct Src565To565 {
  using Out = uint16_t;
  static Out At(const BitmapSamplerParams*, const uint8_t* row, int32_t x) {
    return reinterpret_cast<const Pixel16*>(row)[x];
  }
};
struct Src32To565 {
  using Out = uint16_t;
  static Out At(const BitmapSamplerParams*, const uint8_t* row, int32_t x) {
    return WordTo565(reinterpret_cast<const Pixel32*>(row)[x]);
  }
};
struct Pal8ToColors {
  using Out = RasterColor;
  static Out At(const BitmapSamplerParams* p, const uint8_t* row, int32_t x) {
    return WordToColor(p->palette[row[x]]);
  }
};
struct Src565ToColors {
  using Out = RasterColor;
  static Out At(const BitmapSamplerParams*, const uint8_t* row, int32_t x) {
    return ExpandPixel565(reinterpret_cast<const Pixel16*>(row)[x]);
  }
};
struct Src32ToColors {
  using Out = RasterColor;
  static Out At(const BitmapSamplerParams*, const uint8_t* row, int32_t x) {
    return WordToColor(reinterpret_cast<const Pixel32*>(row)[x]);
  }
};
struct AnyToColors {
  using Out = RasterColor;
  static Out At(const BitmapSamplerParams* p, const uint8_t* row, int32_t x) {
    return WordToColor(FetchWord(p, row, x));
  }
};

template <class Op>
void SampleNearest(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                   typename Op::Out* out) {
  const int32_t du = p->du, dv = p->dv;
  const int64_t u0 = *u, v0 = *v;
  *u = u0 + static_cast<int64_t>(count) * du;
  *v = v0 + static_cast<int64_t>(count) * dv;
  if (count <= 0) return;
  // Every sampled position lies in the bitmap, so it fits 32 bits; the step
  // after the last one may not, hence the unsigned walk.
  uint32_t uu = static_cast<uint32_t>(u0);
  if (dv == 0) {
    const uint8_t* row = RowAt(p, static_cast<int32_t>(v0 >> 16));
    const int32_t column = static_cast<int32_t>(u0 >> 16);
    if (column + count == static_cast<int32_t>(*u >> 16)) {
      // One column per pixel: a straight copy.
      for (int32_t i = 0; i < count; ++i) out[i] = Op::At(p, row, column + i);
      return;
    }
    for (int32_t i = 0; i < count; ++i) {
      out[i] = Op::At(p, row, static_cast<int32_t>(uu) >> 16);
      uu += static_cast<uint32_t>(du);
    }
    return;
  }
  uint32_t vv = static_cast<uint32_t>(v0);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = Op::At(p, RowAt(p, static_cast<int32_t>(vv) >> 16), static_cast<int32_t>(uu) >> 16);
    uu += static_cast<uint32_t>(du);
    vv += static_cast<uint32_t>(dv);
  }
}

// The 1:1 copy of the RGB565 direct sampler needs no conversion at all.
void Sample565To565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                    uint16_t* out) {
  if (p->dv == 0 && count > 0) {
    const int32_t column = static_cast<int32_t>(*u >> 16);
    const int64_t u_end = *u + static_cast<int64_t>(count) * p->du;
    if (column + count == static_cast<int32_t>(u_end >> 16)) {
      memcpy(out, RowAt(p, static_cast<int32_t>(*v >> 16)) + 2 * static_cast<intptr_t>(column),
             sizeof(uint16_t) * static_cast<size_t>(count));
      *u = u_end;
      return;
    }
  }
  SampleNearest<Src565To565>(p, u, v, count, out);
}

void SamplePal8To565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count, uint16_t* out) {
  SampleNearest<Pal8To565>(p, u, v, count, out);
}
void Sample32To565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count, uint16_t* out) {
  SampleNearest<Src32To565>(p, u, v, count, out);
}
void SamplePal8ToColors(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                        RasterColor* out) {
  SampleNearest<Pal8ToColors>(p, u, v, count, out);
}
void Sample565ToColors(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                       RasterColor* out) {
  SampleNearest<Src565ToColors>(p, u, v, count, out);
}
void Sample32ToColors(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                      RasterColor* out) {
  SampleNearest<Src32ToColors>(p, u, v, count, out);
}
void SampleAnyToColors(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                       RasterColor* out) {
  SampleNearest<AnyToColors>(p, u, v, count, out);
}
// ---------------------------------------------------------------------------
// Bilinear samplers: the four pixels around (u, v) weighted by the 8-bit
// fractions. At the last column the right neighbour is wrap_x pixels away (the
// first column of a repeating fill, the pixel itself for a clipped one);
// likewise the row below the last row.

struct Neighbours {
  const uint8_t* row;
  const uint8_t* below;
  int32_t x, x1;
  uint32_t w00, w01, w10, w11;
};

inline Neighbours Around(const BitmapSamplerParams* p, uint32_t uu, uint32_t vv) {
  Neighbours n;
  n.x = static_cast<int32_t>(uu) >> 16;
  const int32_t r = static_cast<int32_t>(vv) >> 16;
  const uint32_t fx = (uu >> 8) & 0xFF, fy = (vv >> 8) & 0xFF;
  n.row = RowAt(p, r);
  n.below = r == p->height - 1 ? n.row + p->wrap_y : n.row + p->row_bytes;
  n.x1 = n.x == p->width - 1 ? n.x + p->wrap_x : n.x + 1;
  n.w00 = (256 - fx) * (256 - fy) >> 8;
  n.w01 = fx * (256 - fy) >> 8;
  n.w10 = (256 - fx) * fy >> 8;
  n.w11 = 256 - n.w00 - n.w01 - n.w10;
  return n;
}

// Two channels per multiply in 5/6-bit precision: red alone in its place,
// green moved up above blue.
inline uint16_t Mix565(const Neighbours& n) {
  const uint32_t p00 = reinterpret_cast<const Pixel16*>(n.row)[n.x];
  const uint32_t p01 = reinterpret_cast<const Pixel16*>(n.row)[n.x1];
  const uint32_t p10 = reinterpret_cast<const Pixel16*>(n.below)[n.x];
  const uint32_t p11 = reinterpret_cast<const Pixel16*>(n.below)[n.x1];
  const uint32_t red = ((n.w00 * (p00 & 0xF800) + n.w01 * (p01 & 0xF800) + n.w10 * (p10 & 0xF800) +
                         n.w11 * (p11 & 0xF800)) >> 8) & 0xF800;
  auto gb = [](uint32_t q) { return (q & 0x7E0) << 8 | (q & 0x1F); };
  const uint32_t s = n.w00 * gb(p00) + n.w01 * gb(p01) + n.w10 * gb(p10) + n.w11 * gb(p11);
  return static_cast<uint16_t>(red | ((s >> 16) & 0x7E0) | ((s >> 8) & 0x1F));
}

inline RasterColor MixWords(const Neighbours& n, uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11) {
  const uint32_t lo = ((n.w00 * (p00 & kLaneMask) + n.w01 * (p01 & kLaneMask) + n.w10 * (p10 & kLaneMask) +
                        n.w11 * (p11 & kLaneMask)) >> 8) & kLaneMask;
  const uint32_t hi = ((n.w00 * ((p00 >> 8) & kLaneMask) + n.w01 * ((p01 >> 8) & kLaneMask) +
                        n.w10 * ((p10 >> 8) & kLaneMask) + n.w11 * ((p11 >> 8) & kLaneMask)) >> 8) & kLaneMask;
  RasterColor c;
  c.blue = static_cast<uint16_t>(lo & 0xFF);
  c.red = static_cast<uint16_t>(lo >> 16);
  c.green = static_cast<uint16_t>(hi & 0xFF);
  c.alpha = static_cast<uint16_t>(hi >> 16);
  return c;
}

struct Bilinear565To565 {
  using Out = uint16_t;
  static Out Mix(const BitmapSamplerParams*, const Neighbours& n) { return Mix565(n); }
};
struct Bilinear565ToColors {
  using Out = RasterColor;
  static Out Mix(const BitmapSamplerParams*, const Neighbours& n) {
    const uint32_t p00 = reinterpret_cast<const Pixel16*>(n.row)[n.x];
    const uint32_t p01 = reinterpret_cast<const Pixel16*>(n.row)[n.x1];
    const uint32_t p10 = reinterpret_cast<const Pixel16*>(n.below)[n.x];
    const uint32_t p11 = reinterpret_cast<const Pixel16*>(n.below)[n.x1];
    auto sum = [&](int shift, uint32_t mask) {
      return (n.w00 * ((p00 >> shift) & mask) + n.w01 * ((p01 >> shift) & mask) +
              n.w10 * ((p10 >> shift) & mask) + n.w11 * ((p11 >> shift) & mask)) >> 8;
    };
    RasterColor c;
    c.red = static_cast<uint16_t>(Expand5(sum(11, 0x1F)));
    c.green = static_cast<uint16_t>(Expand6(sum(5, 0x3F)));
    c.blue = static_cast<uint16_t>(Expand5(sum(0, 0x1F)));
    c.alpha = 255;
    return c;
  }
};
struct Bilinear32ToColors {
  using Out = RasterColor;
  static Out Mix(const BitmapSamplerParams*, const Neighbours& n) {
    return MixWords(n, reinterpret_cast<const Pixel32*>(n.row)[n.x], reinterpret_cast<const Pixel32*>(n.row)[n.x1],
                    reinterpret_cast<const Pixel32*>(n.below)[n.x],
                    reinterpret_cast<const Pixel32*>(n.below)[n.x1]);
  }
};

template <class Op>
void SampleBilinear(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                    typename Op::Out* out) {
  uint32_t uu = static_cast<uint32_t>(*u), vv = static_cast<uint32_t>(*v);
  const uint32_t du = static_cast<uint32_t>(p->du), dv = static_cast<uint32_t>(p->dv);
  *u += static_cast<int64_t>(count) * p->du;
  *v += static_cast<int64_t>(count) * p->dv;
  for (int32_t i = 0; i < count; ++i) {
    out[i] = Op::Mix(p, Around(p, uu, vv));
    uu += du;
    vv += dv;
  }
}

void SampleBilinear565To565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                            uint16_t* out) {
  SampleBilinear<Bilinear565To565>(p, u, v, count, out);
}
void SampleBilinear565ToColors(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                               RasterColor* out) {
  SampleBilinear<Bilinear565ToColors>(p, u, v, count, out);
}
void SampleBilinear32ToColors(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count,
                              RasterColor* out) {
  SampleBilinear<Bilinear32ToColors>(p, u, v, count, out);
}

// ---------------------------------------------------------------------------
// Blending samplers of the rectangle blit: premultiplied colours over the
// destination pixels, alpha 0 skipped and 255 written.

inline void BlendWordInto(uint16_t* d, uint32_t w) {
  const uint32_t a = w >> 24;
  if (a == 0) return;
  if (a == 255) {
    *d = WordTo565(w);
    return;
  }
  uint32_t d0, d1;
  ExpandPixel565(*d, &d0, &d1);
  const uint32_t s0 = (w & 0xFF) | ((w >> 8) & 0xFF) << 16;
  const uint32_t s1 = ((w >> 16) & 0xFF) | a << 16;
  *d = PackWords565(BlendLanes(s0, d0, 256 - a), BlendLanes(s1, d1, 256 - a));
}

template <bool kPalette>
void BlitAlpha565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count, uint16_t* out) {
  uint32_t uu = static_cast<uint32_t>(*u), vv = static_cast<uint32_t>(*v);
  *u += static_cast<int64_t>(count) * p->du;
  *v += static_cast<int64_t>(count) * p->dv;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* row = RowAt(p, static_cast<int32_t>(vv) >> 16);
    const int32_t x = static_cast<int32_t>(uu) >> 16;
    BlendWordInto(out + i, kPalette ? p->palette[row[x]] : reinterpret_cast<const Pixel32*>(row)[x]);
    uu += static_cast<uint32_t>(p->du);
    vv += static_cast<uint32_t>(p->dv);
  }
}

void Blit32Alpha565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count, uint16_t* out) {
  BlitAlpha565<false>(p, u, v, count, out);
}
void BlitPal8Alpha565(const BitmapSamplerParams* p, int64_t* u, int64_t* v, int32_t count, uint16_t* out) {
  BlitAlpha565<true>(p, u, v, count, out);
}

// ---------------------------------------------------------------------------
// Sampler tables by bitmap format. The formats the movie decoders produce
// (3, 4, 5) have dedicated samplers; 6 is 5 in memory of someone else's; the
// rest are read pixel by pixel.

const DirectSampler kDirectNearest[kFormats] = {
    nullptr, nullptr, nullptr, SamplePal8To565, Sample565To565, Sample32To565, Sample32To565, nullptr, nullptr};
const DirectSampler kDirectSmoothed[kFormats] = {
    nullptr, nullptr, nullptr, nullptr, SampleBilinear565To565, nullptr, nullptr, nullptr, nullptr};
const ColorSampler kColorsNearest[kFormats] = {
    SampleAnyToColors, SampleAnyToColors, SampleAnyToColors, SamplePal8ToColors, Sample565ToColors,
    Sample32ToColors, Sample32ToColors, SampleAnyToColors, SampleAnyToColors};
const ColorSampler kColorsSmoothed[kFormats] = {
    nullptr, nullptr, nullptr, nullptr, SampleBilinear565ToColors, SampleBilinear32ToColors,
    SampleBilinear32ToColors, nullptr, nullptr};

// ---------------------------------------------------------------------------
// Spans

inline BitmapFillRecord* SampledRecord(const RasterFill* fill) {
  BitmapFillRecord* rec = static_cast<BitmapFillRecord*>(fill->data.record);
  return rec && rec->sampler && rec->params.pixels ? rec : nullptr;
}

// (u, v) of device pixel (x, y): the inverse matrix applied to (x << 16,
// y << 16), exactly, in 64 bits.
inline void SpanOrigin(const BitmapFillRecord& rec, int32_t x, int32_t y, int64_t* u, int64_t* v) {
  const FixedMatrix& m = rec.place.inverse();
  *u = static_cast<int64_t>(m.a) * x + static_cast<int64_t>(m.c) * y + m.tx;
  *v = static_cast<int64_t>(m.b) * x + static_cast<int64_t>(m.d) * y + m.ty;
  if (rec.smoothing) {
    *u += rec.offset_x;
    *v += rec.offset_y;
  }
}

inline int64_t SizeU(const BitmapFillRecord& rec) { return static_cast<int64_t>(rec.params.width) << 16; }
inline int64_t SizeV(const BitmapFillRecord& rec) { return static_cast<int64_t>(rec.params.height) << 16; }

inline void SampleClamped(const BitmapFillRecord& rec, int64_t u, int64_t v, RasterColor* color) {
  if (rec.smoothing) {
    SampleBilinearClamped(&rec.params, u, v, color);
  } else {
    SampleNearestClamped(&rec.params, u >> 16, v >> 16, color);
  }
}

// Pieces of a repeating span inside which (u, v) stays in the bitmap; piece
// (u, v, n, offset) samples n pixels and advances u and v.
template <class Piece>
void RepeatingPieces(const BitmapFillRecord& rec, int64_t u, int64_t v, int32_t count, Piece&& piece) {
  const int64_t su = SizeU(rec), sv = SizeV(rec);
  u = WrapCoordinate(u, su);
  v = WrapCoordinate(v, sv);
  int32_t done = 0;
  while (done < count) {
    int32_t n = count - done;
    ClipRunToWrap(&n, &u, rec.params.du, su);
    ClipRunToWrap(&n, &v, rec.params.dv, sv);
    if (n < 1) break;
    piece(&u, &v, n, done);
    done += n;
  }
}

// A clipped span: outside(u, v, i) for the pixels outside the bitmap at both
// ends, inside(u, v, n, offset) for the stretch between them.
template <class Outside, class Inside>
void ClippedPieces(const BitmapFillRecord& rec, int64_t u, int64_t v, int32_t count, Outside&& outside,
                   Inside&& inside) {
  const int64_t su = SizeU(rec), sv = SizeV(rec);
  const int64_t du = rec.params.du, dv = rec.params.dv;
  auto in = [&](int32_t i) {
    const int64_t pu = u + i * du, pv = v + i * dv;
    return pu >= 0 && pu < su && pv >= 0 && pv < sv;
  };
  int32_t lead = 0;
  while (lead < count && !in(lead)) {
    outside(u + lead * du, v + lead * dv, lead);
    ++lead;
  }
  int32_t tail = count;
  while (tail > lead && !in(tail - 1)) {
    --tail;
    outside(u + tail * du, v + tail * dv, tail);
  }
  if (tail > lead) {
    int64_t pu = u + lead * du, pv = v + lead * dv;
    inside(&pu, &pv, tail - lead, lead);
  }
}

bool PrepareBitmapFill(RasterFill* fill) {
  BitmapFillRecord* rec = static_cast<BitmapFillRecord*>(fill->data.record);
  if (!rec) return false;
  RasterBitmap* bm = rec->bitmap;
  rec->locked = 0;
  rec->sampler = nullptr;
  rec->direct = nullptr;
  rec->params.pixels = nullptr;
  if (!bm || (!bm->HasPixels() && !bm->IsExternal())) return false;
  bm->LockPixels();
  rec->locked = 1;
  // Nothing to read (an external bitmap without pixels, a palette format
  // without its palette, a size no sampler can walk): painted as a colour.
  const bool palette_format = bm->format <= kBitmapPal8;
  if (!bm->render_view || bm->width < 1 || bm->height < 1 || bm->format >= kFormats ||
      (palette_format && !bm->palette)) {
    bm->Unlock();
    rec->locked = 0;
    return false;
  }

  BitmapSamplerParams& p = rec->params;
  p.fill = fill;
  p.du = rec->place.inverse().a;
  p.dv = rec->place.inverse().b;
  p.pixels = bm->render_view;
  p.row_bytes = bm->row_bytes;
  p.palette = bm->palette ? bm->palette + 1 : nullptr;
  p.width = bm->width;
  p.height = bm->height;
  p.format = bm->format;

  const FixedMatrix& m = rec->place.inverse();
  const bool translation_only = m.a == 0x10000 && m.d == 0x10000 && m.b == 0 && m.c == 0;
  rec->smoothing = GetBitmapSmoothing() == 1 && !translation_only ? 1 : 0;
  if (rec->smoothing) rec->offset_x = rec->offset_y = 0;
  if (rec->Repeating()) {
    p.wrap_x = 1 - p.width;
    p.wrap_y = (1 - p.height) * p.row_bytes;
  } else {
    p.wrap_x = 0;
    p.wrap_y = 0;
  }

  Allocator* allocator = fill->context ? fill->context->environment()->allocator : nullptr;
  if (rec->cxform.flags != 0) {
    if (!rec->color_table && allocator) {
      rec->color_table = static_cast<ColorTable*>(allocator->Alloc(sizeof(ColorTable)));
    }
    // Without memory for the table the samples go untransformed.
    if (rec->color_table) rec->color_table->Build(rec->cxform, fill->transparent != 0);
  } else if (rec->color_table) {
    if (allocator) allocator->Free(rec->color_table);
    rec->color_table = nullptr;
  }

  const int f = bm->format;
  if (!rec->color_table) {
    rec->direct = rec->smoothing ? kDirectSmoothed[f] : kDirectNearest[f];
    if (rec->smoothing) rec->sampler = kColorsSmoothed[f];
  } else if (rec->smoothing) {
    rec->sampler = kColorsSmoothed[f];
  }
  if (!rec->sampler) rec->sampler = kColorsNearest[f];
  return true;
}

void ReleaseBitmapFill(RasterFill* fill) {
  BitmapFillRecord* rec = static_cast<BitmapFillRecord*>(fill->data.record);
  if (!rec) return;
  // Only a lock this fill took is given back.
  if (rec->locked && rec->bitmap && rec->bitmap->HasPixels()) rec->bitmap->Unlock();
  rec->locked = 0;
  Allocator* allocator = fill->context ? fill->context->environment()->allocator : nullptr;
  if (allocator) {
    if (rec->color_table) allocator->Free(rec->color_table);
    rec->color_table = nullptr;
    allocator->Free(rec);
  }
  fill->data.record = nullptr;
}

bool BlitRectOp(RasterFill* fill, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  return fill->context && BlitBitmapRect(fill->context, xmin, xmax, ymin, ymax, fill);
}

}  // namespace

// ---------------------------------------------------------------------------
// Coordinates

int64_t WrapCoordinate(int64_t value, int64_t size) {
  if (size <= 0) return 0;
  if (value >= 0 && value < size) return value;
  const int64_t r = value % size;
  return r < 0 ? r + size : r;
}

void ClipRunToWrap(int32_t* count, int64_t* u, int32_t du, int64_t size) {
  if (du == 0 || size <= 0) return;
  const int64_t n = *count;
  if (du > 0) {
    if (*u + du * n >= size) {
      *u = WrapCoordinate(*u, size);
      const int64_t room = (size - *u + du - 1) / du;  // ceiling
      if (room < n) *count = static_cast<int32_t>(room);
    }
  } else {
    *u = WrapCoordinate(*u, size);
    if (*u + du * n < 0) {
      const int64_t room = *u / -static_cast<int64_t>(du) + 1;  // floor, plus the sample at u
      if (room < n) *count = static_cast<int32_t>(room);
    }
  }
}

// ---------------------------------------------------------------------------
// Single samples

void SampleNearestClamped(const BitmapSamplerParams* p, int64_t column, int64_t row, RasterColor* color) {
  if (!p->pixels || p->width < 1 || p->height < 1) return;
  if ((p->format <= kBitmapPal8 && !p->palette) || p->format >= kFormats) return;
  const int32_t x = static_cast<int32_t>(column < 0 ? 0 : (column >= p->width ? p->width - 1 : column));
  const int32_t y = static_cast<int32_t>(row < 0 ? 0 : (row >= p->height ? p->height - 1 : row));
  *color = WordToColor(FetchWord(p, RowAt(p, y), x));
}

void SampleBilinearClamped(const BitmapSamplerParams* p, int64_t u, int64_t v, RasterColor* color) {
  if (!p->pixels || p->width < 1 || p->height < 1 || p->format >= kFormats ||
      (p->format <= kBitmapPal8 && !p->palette)) {
    *color = RasterColor{0, 0, 0, 0};
    return;
  }
  const int64_t c0 = u >> 16, r0 = v >> 16;
  const int32_t c = static_cast<int32_t>(c0 < 0 ? 0 : (c0 >= p->width ? p->width - 1 : c0));
  const int32_t r = static_cast<int32_t>(r0 < 0 ? 0 : (r0 >= p->height ? p->height - 1 : r0));
  const int32_t c1 = c < p->width - 1 && u >= 0 ? c + 1 : c;
  const int32_t r1 = r < p->height - 1 && v >= 0 ? r + 1 : r;
  const uint32_t fx = static_cast<uint32_t>(u >> 8) & 0xFF, fy = static_cast<uint32_t>(v >> 8) & 0xFF;
  Neighbours n;
  n.w00 = (256 - fx) * (256 - fy) >> 8;
  n.w01 = fx * (256 - fy) >> 8;
  n.w10 = (256 - fx) * fy >> 8;
  n.w11 = 256 - n.w00 - n.w01 - n.w10;
  const uint8_t* row = RowAt(p, r);
  const uint8_t* below = RowAt(p, r1);
  *color = MixWords(n, FetchWord(p, row, c), FetchWord(p, row, c1), FetchWord(p, below, c),
                    FetchWord(p, below, c1));
}

void SampleBitmapPixel(RasterFill* fill, int32_t x, RasterColor* color) {
  const BitmapFillRecord* rec = SampledRecord(fill);
  if (!rec) return;
  int64_t u, v;
  SpanOrigin(*rec, x, fill->context->pixel_row(), &u, &v);
  if (rec->Repeating()) {
    u = WrapCoordinate(u, SizeU(*rec));
    v = WrapCoordinate(v, SizeV(*rec));
    rec->sampler(&rec->params, &u, &v, 1, color);
  } else {
    SampleClamped(*rec, u, v, color);
  }
  if (rec->color_table) *color = rec->color_table->Apply(*color);
}

void SampleBitmapSpan(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors) {
  const BitmapFillRecord* rec = SampledRecord(fill);
  if (!rec || end <= start) return;
  const int32_t count = end - start;
  int64_t u, v;
  SpanOrigin(*rec, start, fill->context->pixel_row(), &u, &v);
  const ColorSampler sampler = rec->sampler;
  const BitmapSamplerParams* p = &rec->params;
  auto piece = [&](int64_t* pu, int64_t* pv, int32_t n, int32_t offset) {
    sampler(p, pu, pv, n, colors + offset);
  };
  if (rec->Repeating()) {
    RepeatingPieces(*rec, u, v, count, piece);
  } else {
    ClippedPieces(
        *rec, u, v, count,
        [&](int64_t pu, int64_t pv, int32_t i) { SampleClamped(*rec, pu, pv, colors + i); }, piece);
  }
  if (rec->color_table) rec->color_table->ApplyArray(colors, count);
}

void BitmapOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors) {
  if (SampledRecord(fill)) SamplesOverColors(fill, start, end, colors, SampleBitmapSpan);
}

void PaintBitmapSpan(RasterFill* fill, int32_t start, int32_t end) {
  const BitmapFillRecord* rec = SampledRecord(fill);
  if (!rec || end <= start) return;
  RasterContext* ctx = fill->context;
  if (rec->direct) {
    // Straight into the row.
    uint16_t* row = reinterpret_cast<uint16_t*>(ctx->row_address()) + start;
    const DirectSampler direct = rec->direct;
    const BitmapSamplerParams* p = &rec->params;
    auto piece = [&](int64_t* pu, int64_t* pv, int32_t n, int32_t offset) { direct(p, pu, pv, n, row + offset); };
    int64_t u, v;
    SpanOrigin(*rec, start, ctx->pixel_row(), &u, &v);
    if (rec->Repeating()) {
      RepeatingPieces(*rec, u, v, end - start, piece);
    } else {
      ClippedPieces(
          *rec, u, v, end - start,
          [&](int64_t pu, int64_t pv, int32_t i) {
            RasterColor c;
            SampleClamped(*rec, pu, pv, &c);
            row[i] = PackColor565(c);
          },
          piece);
    }
    return;
  }
  WriteSampledSpan(fill, start, end, SampleBitmapSpan);
}

// ---------------------------------------------------------------------------
// The rectangle blit

bool BlitBitmapRect(RasterContext* ctx, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                    RasterFill* fill) {
  BitmapFillRecord* rec = static_cast<BitmapFillRecord*>(fill->data.record);
  if (!rec) return true;
  const FixedMatrix& m = rec->place.inverse();
  if (rec->color_table || rec->smoothing || !(m.a > 0 && m.d > 0 && m.b == 0 && m.c == 0)) return false;
  const RasterBitmap* bm = rec->bitmap;
  const BitmapSamplerParams* p = &rec->params;
  if (!bm || !p->pixels) return false;
  // The fill's flag, as the scan converter reads it, so both paint alike.
  const bool transparent = fill->transparent != 0;
  DirectSampler sampler = nullptr;
  if (!transparent && rec->direct) {
    sampler = rec->direct;
  } else if (p->format == kBitmap32 || p->format == kBitmap32External) {
    sampler = Blit32Alpha565;
  } else if (p->format == kBitmapPal8) {
    sampler = BlitPal8Alpha565;
  }
  if (!sampler) return false;

  PixelSurface* surface = ctx->surface();
  if (!surface) return false;
  // A surface without pixels takes back its own lock: nothing to draw.
  if (!surface->Lock()) return true;
  uint8_t* base = surface->pixels();
  const int32_t bytes_per_row = surface->bytes_per_row();
  const int32_t width = xmax - xmin;
  const int64_t su = SizeU(*rec), sv = SizeV(*rec);
  const int64_t du = m.a;
  int64_t u0 = static_cast<int64_t>(m.a) * xmin + m.tx;
  int64_t v = static_cast<int64_t>(m.d) * ymin + m.ty;
  const bool repeating = rec->Repeating();
  if (repeating) {
    u0 = WrapCoordinate(u0, su);
    v = WrapCoordinate(v, sv);
  }
  // Columns of a clipped fill: [0, left) left of the bitmap, [left, right)
  // inside, [right, width) right of it.
  int32_t left = 0, right = width;
  if (!repeating) {
    if (u0 < 0) {
      const int64_t n = (-u0 + du - 1) / du;
      left = static_cast<int32_t>(n < width ? n : width);
    }
    const int64_t n = u0 >= su ? 0 : (su - u0 + du - 1) / du;
    right = static_cast<int32_t>(n < width ? n : width);
    if (right < left) right = left;
  }
  for (int32_t y = ymin; y < ymax; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(base + static_cast<intptr_t>(y) * bytes_per_row) + xmin;
    if (repeating) {
      int64_t u = u0;
      int32_t done = 0;
      while (done < width) {
        int32_t n = width - done;
        ClipRunToWrap(&n, &u, p->du, su);
        if (n < 1) break;
        int64_t pv = v;
        sampler(p, &u, &pv, n, row + done);
        done += n;
      }
      v += m.d;
      // Rows steps larger than the bitmap still land inside it.
      if (v >= sv) v = WrapCoordinate(v, sv);
    } else {
      const int64_t r = v >> 16;
      const int32_t sample_row = static_cast<int32_t>(r < 0 ? 0 : (r >= p->height ? p->height - 1 : r));
      int64_t pv = static_cast<int64_t>(sample_row) << 16;
      if (right > left) {
        int64_t u = u0 + left * du;
        sampler(p, &u, &pv, right - left, row + left);
      }
      auto edge = [&](int32_t from, int32_t to, int32_t column) {
        if (from >= to) return;
        RasterColor c;
        SampleNearestClamped(p, column, sample_row, &c);
        if (!transparent) {
          FillHalfwords(row + from, PackColor565(c), to - from);
        } else if (c.alpha == 255) {
          FillHalfwords(row + from, PackColor565(c), to - from);
        } else if (c.alpha != 0) {
          BlendSpan565(reinterpret_cast<uint8_t*>(row), from, &c, to - from);
        }
      };
      edge(0, left, 0);
      edge(right, width, p->width - 1);
      v += m.d;
    }
  }
  surface->Unlock();
  return true;
}

void InstallBitmapFillRoutines(RasterRoutines* table) {
  table->painters[PainterSlot::kBitmap] = PaintBitmapSpan;
  table->samplers[SamplerSlot::kBitmapOver] = BitmapOverColors;
  table->samplers[SamplerSlot::kBitmapReplace] = SampleBitmapSpan;
  table->bitmap_ops.prepare = PrepareBitmapFill;
  table->bitmap_ops.release = ReleaseBitmapFill;
  table->bitmap_ops.blit_rect = BlitRectOp;
  table->bitmap_ops.sample_pixel = SampleBitmapPixel;
}
