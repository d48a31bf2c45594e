/*
 * Turns a gradient's colour stops into a ramp of premultiplied colours and looks pixels up in it.
 * Preparing a fill takes a counted reference to a ramp from the cache, where fills with the same
 * type and stops share one. The span and pixel samplers then map device positions through the
 * fill's inverse, turn the result into a ramp index and read the colour. Releasing the fill gives
 * the reference back and frees the record, while an unused ramp waits in the cache for
 * ClearUnused.
 */
#include "player/display/gradient_fill.h"

#include <cmath>
#include <cstring>
#include <new>

#include "player/display/pixel_routines.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/fixed_point.h"
#include "player/runtime/point_math.h"

namespace {

// Loops over stops use this capped count, so a larger count in a record cannot take them past
// kMaxGradientStops.
inline int32_t StopCount(const GradientRecord& g) {
  return g.stop_count > kMaxGradientStops ? kMaxGradientStops : g.stop_count;
}

// Colour words hold red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
inline int32_t Channel(uint32_t color, int shift) { return static_cast<int32_t>((color >> shift) & 0xFF); }

inline uint16_t ClampByte(int64_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// 16.16 product with FixedMul's rounding, in 64 bits (callers keep the
// operands small enough for the product).
inline int64_t Mul64(int64_t a, int64_t b) { return (a * b + 0x8000) >> 16; }

// VectorLength is handed 32-bit values here; a far pixel is pinned at the limit instead of
// wrapping to a point near the centre.
inline int32_t Saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Where a row of a gradient starts: the inverse matrix applied to
// (x * 256, y * 256), and the change per pixel. 64-bit, so that pixels far
// outside a small gradient do not wrap around into it.
struct GradientWalk {
  int64_t x, y;
  int64_t dx, dy;
};

inline GradientWalk StartWalk(const FixedMatrix& m, int32_t px, int32_t py) {
  const int64_t sx = static_cast<int64_t>(px) * 256;
  const int64_t sy = static_cast<int64_t>(py) * 256;
  GradientWalk w;
  w.x = Mul64(m.a, sx) + Mul64(m.c, sy) + m.tx;
  w.y = Mul64(m.b, sx) + Mul64(m.d, sy) + m.ty;
  // One pixel is 256 input units, so the step is m.a * 256 >> 16. With m.a at 1.0 the walk moves
  // 256 per pixel, the same as raising px by one.
  w.dx = m.a >> 8;
  w.dy = m.b >> 8;
  return w;
}

// The focal gradient's constants: f = focal ratio in 16.16, K = 1 / (1 - f^2).
struct FocalTerms {
  int64_t f64;  // 64 * f: the focal point on the x axis
  int64_t fk;   // FixedMul(f, K)
  int64_t k;
  double fd, kd;
};

inline FocalTerms MakeFocalTerms(int16_t focal_ratio) {
  // The ratio is 8.8 and becomes 16.16. A ratio of 128 gives f = 0.5, K = 1 / 0.75, about 1.333,
  // and a focal point at x = 32.
  const int32_t f = static_cast<int32_t>(focal_ratio) * 256;
  const int32_t k = FixedDiv(0x10000, 0x10000 - FixedMul(f, f));
  FocalTerms t;
  t.f64 = 64 * static_cast<int64_t>(f);
  t.k = k;
  t.fk = FixedMul(f, k);
  t.fd = f / 65536.0;
  t.kd = k / 65536.0;
  return t;
}

// Raw ramp index of a focal gradient at (x, y):
//   dx = x - 64f, e = dx * f * K, r = e^2 + (y^2 + dx^2) * K, t = e + sqrt(r).
// Exact 16.16 arithmetic wherever the terms fit 32 bits (the whole square
// and some way around it); beyond, where 32-bit terms would wrap, the same
// formula in floating point.
inline int64_t FocalIndex(const FocalTerms& ft, int64_t x, int64_t y) {
  const int64_t dx = x - ft.f64;
  // Below 2^30 the squares stay under 2^60, so the 64-bit products in this branch cannot overflow.
  if (Abs64(dx) < (int64_t{1} << 30) && Abs64(y) < (int64_t{1} << 30)) {
    const int64_t e = Mul64(dx, ft.fk);
    const int64_t sum = Mul64(y, y) + Mul64(dx, dx);
    if (Abs64(e) < (int64_t{1} << 31) && sum < (int64_t{1} << 31)) {
      const int64_t r = Mul64(e, e) + Mul64(sum, ft.k);
      // FixedSqrt takes a 32-bit value, so a larger r falls through to the floating-point form.
      if (r <= INT32_MAX) {
        const int64_t s = r >= 1 ? FixedSqrt(static_cast<int32_t>(r)) : 0;
        const int64_t t = e + s;
        // The shift maps a distance of 64.0 to index 256. With f = 0, x = 32.0 and y = 0, r is
        // 1024.0, its root is 32.0 and the index is 128. A negative t takes the ramp's start.
        return t < 0 ? 0 : t >> 14;
      }
    }
  }
  const double dxd = static_cast<double>(dx) / 65536.0;
  const double yd = static_cast<double>(y) / 65536.0;
  const double e = dxd * ft.fd * ft.kd;
  const double r = e * e + (yd * yd + dxd * dxd) * ft.kd;
  const double t = e + (r > 0 ? std::sqrt(r) : 0.0);
  if (t < 0) return 0;
  const double raw = t * 4.0;  // t * 65536 >> 14
  // Converting a double beyond the int64_t range is undefined, so the value is capped first; 1e15
  // is far past the ramp's end already.
  return raw > 1e15 ? static_cast<int64_t>(1e15) : static_cast<int64_t>(raw);
}

// The spread mode is a template argument, so it is chosen once per span rather than looked up in
// the record for each pixel.
template <uint8_t kSpread>
inline int32_t Fold(int64_t raw) {
  return SpreadIndex(raw, kSpread);
}

template <uint8_t kSpread>
void LinearRun(const RasterColor* ramp, GradientWalk w, RasterColor* colors, int32_t count) {
  // Adding the half size moves the square's left edge to zero, so the shifted value counts ramp
  // entries from the start of the ramp.
  int64_t x = w.x + kGradientHalfSize;
  const int64_t step = w.dx;
  for (int32_t i = 0; i < count; ++i) {
    colors[i] = ramp[Fold<kSpread>(x >> 15)];
    x += step;
  }
}

void SampleLinearGradient(const GradientFillRecord& rec, GradientWalk w, RasterColor* colors,
                          int32_t count) {
  const RasterColor* ramp = rec.ramp->ramp;
  // Besides a gradient that does not vary along the row, this takes one whose change is too small
  // to survive the shift in StartWalk, such as an m.a of 200.
  if (w.dx == 0) {
    // No change across the span: one colour.
    const RasterColor c = ramp[SpreadIndex((w.x + kGradientHalfSize) >> 15, rec.flags)];
    for (int32_t i = 0; i < count; ++i) colors[i] = c;
    return;
  }
  switch (rec.flags & kSpreadMask) {
    case kSpreadRepeat: LinearRun<kSpreadRepeat>(ramp, w, colors, count); break;
    case kSpreadReflect: LinearRun<kSpreadReflect>(ramp, w, colors, count); break;
    default: LinearRun<0>(ramp, w, colors, count); break;
  }
}

// Radial spans find the distance without a square root: the index k with
// k^2 next to the squared distance is searched in the squares table from the
// previous pixel's index plus its last change, usually a step or two away.
// Radial spans always pad.
void SampleRadialGradient(const GradientFillRecord& rec, const uint16_t* squares, GradientWalk w,
                          RasterColor* colors, int32_t count) {
  const RasterColor* ramp = rec.ramp->ramp;
  int64_t x = w.x, y = w.y;
  // Without the squares table each pixel pays for a full vector length; the colours still come
  // from the same ramp indices, held to 0..256.
  if (!squares) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = VectorLength(Saturate32(x), Saturate32(y)) >> 14;
      colors[i] = ramp[k < 0 ? 0 : (k > 256 ? 256 : k)];
      x += w.dx;
      y += w.dy;
    }
    return;
  }
  // The first pixel starts from the vector length, each later one from the
  // previous index plus its change.
  int32_t k = VectorLength(Saturate32(x), Saturate32(y)) >> 14;
  int32_t previous = k < 0 ? 0 : (k > 256 ? 256 : k);
  int32_t change = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The guess assumes the index keeps changing at the same rate: after 40 and 43 the search
    // starts at 46. The clamp keeps it inside the table.
    k = previous + change;
    k = k < 0 ? 0 : (k > 256 ? 256 : k);
    // The shift puts both coordinates in ramp-index units, so the sum compares directly with the
    // table. For gx 30 and gy 40 the sum is 2500; the search stops at 50 coming from above and at
    // 49 coming from below, because the upward walk needs an entry strictly less than the sum.
    const int64_t gx = x >> 14, gy = y >> 14;
    const int64_t sum = gx * gx + gy * gy;
    // The cap matches the table's last entries. A larger value would let the upward walk run past
    // them.
    const uint32_t v = sum > 65535 ? 65535u : static_cast<uint32_t>(sum);
    // Entry 0 is 0 and entries 256 and 257 are 65535: both walks stop
    // inside 0..256.
    if (squares[k] > v) {
      while (squares[k] > v) --k;
    } else {
      while (squares[k + 1] < v) ++k;
    }
    colors[i] = ramp[k];
    // The change must be taken before previous is overwritten.
    change = k - previous;
    previous = k;
    x += w.dx;
    y += w.dy;
  }
}

template <uint8_t kSpread>
void FocalRun(const RasterColor* ramp, const FocalTerms& ft, GradientWalk w, RasterColor* colors,
              int32_t count) {
  int64_t x = w.x, y = w.y;
  for (int32_t i = 0; i < count; ++i) {
    colors[i] = ramp[Fold<kSpread>(FocalIndex(ft, x, y))];
    x += w.dx;
    y += w.dy;
  }
}

void SampleFocalGradient(const GradientFillRecord& rec, GradientWalk w, RasterColor* colors,
                         int32_t count) {
  const RasterColor* ramp = rec.ramp->ramp;
  // The focal constants include a division, so they are worked out once per span and shared by its
  // pixels.
  const FocalTerms ft = MakeFocalTerms(rec.focal_ratio);
  switch (rec.flags & kSpreadMask) {
    case kSpreadRepeat: FocalRun<kSpreadRepeat>(ramp, ft, w, colors, count); break;
    case kSpreadReflect: FocalRun<kSpreadReflect>(ramp, ft, w, colors, count); break;
    default: FocalRun<0>(ramp, ft, w, colors, count); break;
  }
}

// Gives null for a missing record and for one without a ramp, so callers need a single test before
// they sample.
inline const GradientFillRecord* SampledRecord(const RasterFill* fill) {
  const GradientFillRecord* rec = static_cast<const GradientFillRecord*>(fill->data.record);
  return rec && rec->ramp ? rec : nullptr;
}

bool PrepareGradientFill(RasterFill* fill) {
  GradientFillRecord* rec = static_cast<GradientFillRecord*>(fill->data.record);
  if (!rec || !fill->context) return false;
  // A ramp already held is kept, so preparing the same fill twice does not take a second
  // reference.
  if (!rec->ramp) rec->ramp = fill->context->GetGradientRamp(rec);
  return rec->ramp != nullptr;
}

void ReleaseGradientFill(RasterFill* fill) {
  GradientFillRecord* rec = static_cast<GradientFillRecord*>(fill->data.record);
  if (!rec) return;
  // The reference goes back before the record that holds it is freed. The ramp's own memory stays
  // with the cache.
  if (rec->ramp) {
    rec->ramp->Release();
    rec->ramp = nullptr;
  }
  if (fill->context) fill->context->environment()->allocator->Free(rec);
  // With the pointer cleared, a second release returns at the top.
  fill->data.record = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ramp

void BuildGradientRamp(const GradientRecord& gradient, RasterColor ramp[kRampEntries]) {
  // A gradient without stops becomes a fully transparent ramp.
  const int32_t n = StopCount(gradient);
  if (n == 0) {
    memset(ramp, 0, sizeof(RasterColor) * kRampEntries);
    return;
  }
  // Both ends start as the first colour and k starts at 0, so the entries up to the first ratio
  // are flat.
  uint32_t previous = gradient.colors[0];
  uint32_t next = gradient.colors[0];
  int32_t next_ratio = gradient.ratios[0];
  int32_t previous_ratio = 0;
  int32_t k = 0;
  int32_t stop = 1;
  for (int32_t j = 0; j < kRampEntries; ++j) {
    // At most one stop is taken per entry. With ratios 100, 100, 200, entry 101 takes the second
    // stop with k = 0 and entry 102 takes the third, so a repeated ratio gives a sharp change of
    // colour.
    if (next_ratio < j) {
      previous = next;
      // Past the last stop the range runs to 256 with both ends the same colour, which makes k
      // zero and the tail flat.
      int32_t ratio = 256;
      if (stop < n) {
        ratio = gradient.ratios[stop];
        next = gradient.colors[stop];
        ++stop;
      }
      // k is the reciprocal of the gap in 16.16, and the tests keep a zero gap from dividing. From
      // black at 0 to white at 255, k is 257; at entry 128 the weights are 127 and 128, and each
      // channel comes to (257 * 128 * 255 + 0x8000) >> 16 = 128.
      k = (previous == next || ratio == next_ratio) ? 0 : 0x10000 / (ratio - next_ratio);
      previous_ratio = next_ratio;
      next_ratio = ratio;
    }
    int32_t r, g, b, a;
    if (k != 0) {
      // Stops out of order (a corrupt movie) give weights outside 0..1: the
      // channels are kept to bytes.
      const int64_t wp = next_ratio - j, wn = j - previous_ratio;
      auto mix = [&](int shift) {
        return ClampByte((k * (wp * Channel(previous, shift) + wn * Channel(next, shift)) + 0x8000) >> 16);
      };
      r = mix(0);
      g = mix(8);
      b = mix(16);
      a = mix(24);
    } else {
      r = Channel(previous, 0);
      g = Channel(previous, 8);
      b = Channel(previous, 16);
      a = Channel(previous, 24);
    }
    RasterColor& c = ramp[j];
    c.alpha = static_cast<uint16_t>(a);
    // Channels are blended unmultiplied and multiplied by alpha only here. Full alpha needs no
    // multiplication, and zero alpha forces the colour to zero.
    if (a == 255) {
      c.red = static_cast<uint16_t>(r);
      c.green = static_cast<uint16_t>(g);
      c.blue = static_cast<uint16_t>(b);
    } else if (a == 0) {
      c.red = c.green = c.blue = 0;
    } else {
      c.red = Premultiply(static_cast<uint32_t>(r), static_cast<uint32_t>(a));
      c.green = Premultiply(static_cast<uint32_t>(g), static_cast<uint32_t>(a));
      c.blue = Premultiply(static_cast<uint32_t>(b), static_cast<uint32_t>(a));
    }
  }
}

// ---------------------------------------------------------------------------
// Ramp cache

void* GradientRampCacheOwner::AllocHashEntry() {
  return allocator_ ? allocator_->Alloc(sizeof(HashTable::Entry)) : nullptr;
}

void GradientRampCacheOwner::FreeHashEntry(void* entry) {
  if (entry && allocator_) allocator_->Free(entry);
}

GradientRampCache::GradientRampCache(Allocator* allocator)
    : GradientRampCacheOwner(allocator), HashTable(this, kBuckets) {}

// Clears while allocator_ is still alive, since removing an entry frees its ramp through it.
GradientRampCache::~GradientRampCache() { Clear(); }

GradientRampCache* GradientRampCache::Create(Allocator* allocator) {
  if (!allocator) return nullptr;
  void* block = allocator->Alloc(sizeof(GradientRampCache));
  if (!block) return nullptr;
  // Built in place in the allocator's block, so it must end through Destroy and not through
  // delete.
  return new (block) GradientRampCache(allocator);
}

void GradientRampCache::Destroy(GradientRampCache* cache) {
  if (!cache) return;
  // The allocator is copied out first because the member is gone once the destructor has run.
  Allocator* allocator = cache->allocator_;
  cache->~GradientRampCache();
  allocator->Free(cache);
}

// The key is a record's address but the hash comes from its contents, so two records with the same
// gradient meet in one bucket. It uses only fields that Equal also compares, which keeps equal
// records on equal hashes; middle stops are left for Equal to tell apart.
bool GradientRampCache::Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) {
  const GradientFillRecord* rec = reinterpret_cast<const GradientFillRecord*>(key);
  if (!rec || bucket_count == 0) return false;
  const int32_t n = StopCount(rec->gradient);
  const uint32_t ends = n ? (rec->gradient.colors[n - 1] ^ rec->gradient.colors[0]) : 0;
  const uint32_t h = (static_cast<uint32_t>(n) + static_cast<uint32_t>(rec->fill_type) * 32) |
                     (ends & 0x3FFFFFFF);
  *bucket = h % bucket_count;
  return true;
}

// The matrix, spread flags and focal ratio are not compared because the ramp does not depend on
// them. Fills that differ only in those share one ramp.
bool GradientRampCache::Equal(uintptr_t a, uintptr_t b) {
  const GradientFillRecord* x = reinterpret_cast<const GradientFillRecord*>(a);
  const GradientFillRecord* y = reinterpret_cast<const GradientFillRecord*>(b);
  if (x == y) return true;
  if (!x || !y) return false;
  if (x->fill_type != y->fill_type || x->gradient.stop_count != y->gradient.stop_count) return false;
  const int32_t n = StopCount(x->gradient);
  for (int32_t i = 0; i < n; ++i) {
    if (x->gradient.colors[i] != y->gradient.colors[i] ||
        x->gradient.ratios[i] != y->gradient.ratios[i]) {
      return false;
    }
  }
  return true;
}

// The key lives inside the ramp, so this single free covers both key and value.
void GradientRampCache::OnRemove(uintptr_t, uintptr_t value) {
  if (value && allocator_) allocator_->Free(reinterpret_cast<void*>(value));
}

GradientRamp* GradientRampCache::GetRamp(const GradientFillRecord& record) {
  uintptr_t found = 0;
  // The caller's record serves as the key for the lookup only; it is never stored in the table.
  if (Find(reinterpret_cast<uintptr_t>(&record), &found) && found) {
    GradientRamp* ramp = reinterpret_cast<GradientRamp*>(found);
    ++ramp->references;
    return ramp;
  }
  GradientRamp* ramp = static_cast<GradientRamp*>(allocator_->Alloc(sizeof(GradientRamp)));
  if (!ramp) return nullptr;
  // The table keeps the key's address, so the ramp carries its own copy of the record, which stays
  // valid after the caller's record is freed.
  ramp->key = record;
  ramp->key.ramp = ramp;
  BuildGradientRamp(ramp->key.gradient, ramp->ramp);
  // The first reference belongs to the caller, just as the lookup above adds one for each later
  // caller.
  ramp->references = 1;
  if (!Set(reinterpret_cast<uintptr_t>(&ramp->key), reinterpret_cast<uintptr_t>(ramp))) {
    // Not in the cache, nobody could free it later.
    allocator_->Free(ramp);
    return nullptr;
  }
  return ramp;
}

void GradientRampCache::ClearUnused() {
  // Only ramps that nobody references go, so a prepared fill keeps the pointer it holds.
  RemoveIf([](uintptr_t, uintptr_t value) -> int {
    return reinterpret_cast<const GradientRamp*>(value)->references < 1 ? 1 : 0;
  });
}

// ---------------------------------------------------------------------------
// RasterContext's side

GradientFillRecord* RasterContext::NewGradientFill() {
  auto* g = static_cast<GradientFillRecord*>(env_->allocator->Alloc(sizeof(GradientFillRecord)));
  // Not placed until its inverse is worked out: a move passes it over.
  if (g) g->place = FillPlace();
  // Null when the allocator has no room. Apart from the placement, the fields are left for the
  // caller to fill in.
  return g;
}

GradientRamp* RasterContext::GetGradientRamp(const GradientFillRecord* record) {
  if (!record || !gradient_cache_) return nullptr;
  return gradient_cache_->GetRamp(*record);
}

void RasterContext::ClearGradientCache() {
  if (gradient_cache_) gradient_cache_->ClearUnused();
}

// ---------------------------------------------------------------------------
// Samplers

void SampleGradientSpan(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors) {
  // The span is half open: colors[0] is the pixel at start, and the pixel at end is not written.
  if (end <= start) return;
  const int32_t count = end - start;
  const GradientFillRecord* rec = SampledRecord(fill);
  if (!rec) {
    // No ramp (no memory for one): the fill shows its own colour. These
    // samples replace the caller's buffer, which holds nothing yet.
    for (int32_t i = 0; i < count; ++i) colors[i] = fill->color;
    return;
  }
  const RasterContext* ctx = fill->context;
  const GradientWalk w = StartWalk(rec->place.inverse(), start, ctx->pixel_row());
  switch (rec->fill_type) {
    case kGradientFocal: SampleFocalGradient(*rec, w, colors, count); break;
    case kGradientRadial: {
      const RasterSquaresTable* sq = ctx->squares();
      // A table that is absent or not yet built is passed as null, which selects the vector-length
      // path.
      SampleRadialGradient(*rec, sq && sq->built ? sq->entries : nullptr, w, colors, count);
      break;
    }
    // A type that is neither focal nor radial is drawn as linear, both here and in the
    // single-pixel sampler.
    default: SampleLinearGradient(*rec, w, colors, count); break;
  }
}

void GradientOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors) {
  // Without a ramp the colours already in the buffer stay as they are, unlike the replacing
  // sampler, which must fill its buffer.
  if (SampledRecord(fill)) SamplesOverColors(fill, start, end, colors, SampleGradientSpan);
}

void PaintGradientSpan(RasterFill* fill, int32_t start, int32_t end) {
  if (SampledRecord(fill)) WriteSampledSpan(fill, start, end, SampleGradientSpan);
}

void SampleGradientPixel(RasterFill* fill, int32_t x, RasterColor* color) {
  const GradientFillRecord* rec = SampledRecord(fill);
  // The caller's colour is left untouched when there is no ramp to read.
  if (!rec) return;
  const GradientWalk w = StartWalk(rec->place.inverse(), x, fill->context->pixel_row());
  int64_t raw;
  switch (rec->fill_type) {
    case kGradientFocal: raw = FocalIndex(MakeFocalTerms(rec->focal_ratio), w.x, w.y); break;
    case kGradientRadial: raw = VectorLength(Saturate32(w.x), Saturate32(w.y)) >> 14; break;
    // An x of 0 is the middle of the ramp, index 128, and an x of -64.0 is index 0.
    default: raw = (w.x >> 15) + 128; break;
  }
  *color = rec->ramp->ramp[SpreadIndex(raw, rec->flags)];
}

void InstallGradientFillRoutines(RasterRoutines* table) {
  table->painters[PainterSlot::kGradient] = PaintGradientSpan;
  table->samplers[SamplerSlot::kGradientOver] = GradientOverColors;
  // The replacing slot takes the span sampler directly, since it overwrites each colour it is
  // given.
  table->samplers[SamplerSlot::kGradientReplace] = SampleGradientSpan;
  table->gradient_ops.prepare = PrepareGradientFill;
  table->gradient_ops.release = ReleaseGradientFill;
  // Gradients offer no rectangle blit, so this entry must be tested for null before it is called.
  table->gradient_ops.blit_rect = nullptr;
  table->gradient_ops.sample_pixel = SampleGradientPixel;
}
