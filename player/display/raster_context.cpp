/*
 * Scan-converts filed edges into pixels. SetTarget fixes the clip and the sampling factor, Reset
 * sizes and clears one bucket per row, AddEdges files edges under their first row, and Flush
 * paints them and resets. For each row, starting edges join a list sorted by x, and each crossing
 * puts a fill into or takes it out of active_fills_, the stack of fills covering the current x. A
 * change in what is visible ends the span begun at span_start_. At factor 1 spans go straight to
 * pixels; at 2 or 4 they are collected per sub-row and resolved once per pixel row.
 */
#include "player/display/raster_context.h"

#include <cstring>

#include "player/display/gradient_fill.h"
#include "player/display/pixel_surface.h"
#include "player/runtime/allocator.h"
#include "player/runtime/dv_assert.h"

namespace {

constexpr int32_t kMaxInt32 = 0x7FFFFFFF;

inline int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }

// 0x80000000 in xmin marks an empty rectangle whatever the other members hold, so it is tested
// apart from the ordering of the sides.
inline bool RectHasPixels(const IntRect& r) {
  return r.xmin != static_cast<int32_t>(0x80000000u) && r.xmin < r.xmax && r.ymin < r.ymax;
}

// 0x1000000 / n for the step counts of curves the edge builder makes (at
// most twice its tallest piece), worked out once.
constexpr int32_t kCurveStepTableSize = 512;
// t[n] is 1/n with 24 fraction bits, so t[2] is 0x800000. Entry 0 stays 0 and is not a usable step
// count; InitActiveEdge divides for itself when n is above the table size.
struct CurveStepTable {
  int64_t t[kCurveStepTableSize + 1];
  constexpr CurveStepTable() : t() {
    for (int32_t n = 1; n <= kCurveStepTableSize; ++n) t[n] = 0x1000000 / n;
  }
};
constexpr CurveStepTable kCurveSteps;

// Rounds a 16.16 value to the nearest whole unit, halves upwards.
inline int32_t Round16(int64_t v) { return static_cast<int32_t>((v + 0x8000) >> 16); }

// One forward-difference step of a curve.
inline void StepCurve(ActiveEdge* a) {
  // Position has 16 fraction bits and the differences have 24, hence the shift by 8. The position
  // must move before its difference is updated, or each step would use the slope of the one after
  // it.
  a->y += a->dy >> 8;
  a->dy += a->ddy;
  a->x += a->dx >> 8;
  a->dx += a->ddx;
  // The stepping loops run while steps >= 0, so a curve set up with n steps moves at most n + 1
  // times. This bounds the loops even when y never reaches their target.
  a->steps -= 1;
}

// Steps a curve to the target y (16.16), then interpolates x back along the
// last step to the target row, so that reaching a row from far above gives the
// same x as scanning every row on the way. 64-bit throughout: the product of
// two 16.16 distances does not fit 32 bits on wide edges.
inline void StepCurveTo(ActiveEdge* a, int64_t target) {
  int64_t x_before = a->x, y_before = a->y;
  bool moved = false;
  while (a->steps >= 0 && a->y < target) {
    x_before = a->x;
    y_before = a->y;
    StepCurve(a);
    moved = true;
  }
  // The step that reached the target usually went past it, so the correction is negative. With y
  // going from 9.5 to 10.5, x from 4 to 6 and a target of 10, it is -0.5 * 2 / 1 = -1 and the row
  // gets x = 5. The second test keeps a step that left y unchanged from dividing by zero.
  if (moved && a->y != y_before) {
    const int64_t product = ((target - a->y) * (a->x - x_before) + 0x8000) >> 16;
    const int64_t c = product ? (product * 65536) / (a->y - y_before) : 0;
    a->current_x = static_cast<int32_t>((a->x + 0x8000 + c) >> 16);
  } else {
    a->current_x = Round16(a->x);
  }
}

// The link is tested before it is followed, so a value that IsClipFillLink rejects ends a walk up
// the clips just as null does.
inline ClipFill* EnclosingClip(ClipFill* c) {
  return IsClipFillLink(reinterpret_cast<RasterFill*>(c->enclosing)) ? c->enclosing : nullptr;
}

}  // namespace

// Squares saturate to fit 16 bits: 255 gives 65025, while 256 would give 65536 and is stored as
// 65535, like any larger index.
void BuildSquaresTable(uint16_t table[kSquaresTableSize]) {
  for (uint32_t i = 0; i < kSquaresTableSize; ++i) {
    const uint32_t sq = i * i;
    table[i] = static_cast<uint16_t>(sq > 65535 ? 65535 : sq);
  }
}

// ---------------------------------------------------------------------------
// Construction and target

RasterContext::RasterContext(RasterEnvironment* env) : env_(env), routines_(env->routines) {
  edge_pool_.Init(env->pool_heap, sizeof(ActiveEdge));
  run_pool_.Init(env->pool_heap, sizeof(CoverageRun));
  stack_pool_.Init(env->pool_heap, sizeof(FillStack));
  // The table of squares belongs to the environment, so the first context to find it unbuilt fills
  // it and later ones reuse it.
  if (env->squares && !env->squares->built) {
    BuildSquaresTable(env->squares->entries);
    env->squares->built = 1;
  }
  device_clip_.xmin = device_clip_.xmax = device_clip_.ymin = device_clip_.ymax = 0;
  read_destination_ = ReadPixelsBlank;
  GrowFillTable(kFillTableInitial);
  gradient_cache_ = GradientRampCache::Create(env->allocator);
}

// Edges and runs go back to their pools before the pools give up their memory. The environment has
// to outlive the context, because its allocator takes the tables back here.
RasterContext::~RasterContext() {
  FreeActiveEdges();
  ReleaseRuns();
  edge_pool_.ReleaseAll();
  run_pool_.ReleaseAll();
  stack_pool_.ReleaseAll();
  if (buckets_) env_->allocator->Free(buckets_);
  if (fill_table_) env_->allocator->Free(fill_table_);
  if (solid_sums_) env_->allocator->Free(solid_sums_);
  GradientRampCache::Destroy(gradient_cache_);
}

// Reports the error and nothing more; when the handler returns, the caller carries on, so callers
// must still back out by themselves.
void RasterContext::FatalError(EngineError code) {
  if (env_->fatal_error) env_->fatal_error(env_->player, code, 0);
}

// Sets the clip twice: device_clip_ in pixels, and clip_xmin_ to clip_ymax_ in sub-samples, the
// unit of the edges. It does not resize the buckets, so Reset must follow before edges are added:
// FileEdges drops them while bucket_capacity_ is below row_count_.
void RasterContext::SetTarget(PixelSurface* surface, const IntRect* clip, int factor) {
  // Only the three grids exist; anything else keeps the current factor.
  if (factor == 1 || factor == 2 || factor == 4) {
    factor_ = static_cast<uint8_t>(factor);
    // For the three grids factor >> 1 is also the base-2 logarithm: 1, 2 and 4 give shifts of 0, 1
    // and 2.
    shift_ = static_cast<uint8_t>(factor >> 1);
  }
  surface_ = surface;
  if (!surface) {
    pixel_base_ = nullptr;
    return;
  }
  const int format = surface->format();
  pixel_format_ = static_cast<uint8_t>(format);
  bytes_per_pixel_ = static_cast<uint8_t>(PixelFormatDepth(format) / 8);
  // A format without routines paints nothing.
  pixel_base_ = format < kRasterFormatCount ? surface->pixels() : nullptr;
  // Format 0 keeps the index into the routine tables in range, while the null pixel_base_ from the
  // line above makes PaintRows skip its loops.
  if (format >= kRasterFormatCount) pixel_format_ = 0;
  bytes_per_row_ = surface->bytes_per_row();
  surface_height_ = surface->height();
  read_destination_ = routines_->read_pixels[pixel_format_];
  swf_above_7_ = env_->active_swf_version && env_->active_swf_version(env_->player) > 7;

  IntRect whole;
  whole.xmin = 0;
  whole.xmax = surface->width();
  whole.ymin = 0;
  whole.ymax = surface->height();
  if (clip) {
    RectIntersect(&whole, clip, &device_clip_);
  } else {
    device_clip_ = whole;
  }
  // No overlap comes back as the empty marker, which must not reach the multiplications below.
  // With row_count_ at 0, FileEdges turns every edge away.
  if (device_clip_.xmin == static_cast<int32_t>(0x80000000u)) {
    device_clip_.xmin = device_clip_.xmax = device_clip_.ymin = device_clip_.ymax = 0;
    clip_xmin_ = clip_xmax_ = clip_ymin_ = clip_ymax_ = 0;
    row_count_ = 0;
    return;
  }
  clip_xmin_ = device_clip_.xmin * factor_;
  clip_xmax_ = device_clip_.xmax * factor_;
  clip_ymin_ = device_clip_.ymin * factor_;
  clip_ymax_ = device_clip_.ymax * factor_;
  // The extra row gives a bucket to edges starting exactly at clip_ymax_, which FileEdges still
  // accepts. A clip from y 10 to 20 at factor 4 spans sub-rows 40 to 80 and needs 41 buckets,
  // indexes 0 to 40.
  row_count_ = Max32(clip_ymax_ - clip_ymin_ + 1, 0);
}

// Replaces the base address alone. Format, row stride and clip stay as SetTarget left them, so the
// surface must still have the same layout.
void RasterContext::SetPixelBase(PixelSurface* surface) {
  if (surface && pixel_format_ < kRasterFormatCount) pixel_base_ = surface->pixels();
}

// The shift rounds down rather than towards zero: at factor 4, x = -3 becomes pixel -1, not 0, so
// samples left of the origin do not fall into the first pixel.
void RasterContext::PointToPixels(IntPoint* point) const {
  const int s = shift_ < 31 ? shift_ : 31;
  point->x >>= s;
  point->y >>= s;
}

// ---------------------------------------------------------------------------
// Fill table

RasterFill* RasterContext::FillAt(uint32_t index) const {
  // An entry is either a fill's address, whose low bit is clear, or a free-list link with the low
  // bit set. Index 0 stands for no fill, so an edge side without one yields null here.
  if (index == 0 || index >= fill_capacity_) return nullptr;
  const uintptr_t slot = fill_table_[index];
  return (slot & 1) ? nullptr : reinterpret_cast<RasterFill*>(slot);
}

// Fails when the table is at its limit or memory runs out, and then either raises the fatal error
// or just notes it in refused_slot_, depending on fill_table_fatal_. The old table stays in use
// until the new one is complete, so a failure loses nothing.
bool RasterContext::GrowFillTable(int by) {
  if (fill_capacity_ >= kFillTableMax) {
    if (fill_table_fatal_) {
      FatalError(EI_OutOfMemoryError);
    } else {
      refused_slot_ = 1;
    }
    return false;
  }
  const int old_capacity = fill_capacity_;
  const int capacity = old_capacity + by < kFillTableMax ? old_capacity + by : kFillTableMax;
  uintptr_t* table = static_cast<uintptr_t*>(
      env_->allocator ? env_->allocator->Alloc(sizeof(uintptr_t) * capacity) : nullptr);
  if (!table) {
    if (fill_table_fatal_) {
      FatalError(EI_OutOfMemoryError);
    } else {
      refused_slot_ = 1;
    }
    return false;
  }
  // Entry 0 is never handed out: as an index it means no fill, and as a link it ends the free
  // list.
  table[0] = 0;
  for (int i = 1; i < old_capacity; ++i) table[i] = fill_table_[i];
  // The added entries join the free list; the last one links to whatever was
  // free before.
  const int first_new = old_capacity > 1 ? old_capacity : 1;
  for (int i = first_new; i < capacity; ++i) {
    // Links hold the next index shifted left by one, with the low bit as the tag. Growing an empty
    // table to 4 entries stores 5, 7 and 1 in entries 1 to 3: next is 2, next is 3, end of list.
    const uintptr_t next = i + 1 < capacity ? static_cast<uintptr_t>(i + 1) : fill_first_free_;
    table[i] = next << 1 | 1;
  }
  if (capacity > first_new) {
    fill_first_free_ = static_cast<uint16_t>(first_new);
    fill_free_count_ = static_cast<uint16_t>(fill_free_count_ + capacity - first_new);
  }
  if (fill_table_) env_->allocator->Free(fill_table_);
  fill_table_ = table;
  fill_capacity_ = static_cast<uint16_t>(capacity);
  return true;
}

// The table keeps the fill's address and edges refer to it by index, so the fill must not move
// while it holds a slot. When no slot can be had, table_index stays 0 and FillAt will not find the
// fill.
void RasterContext::AddFill(RasterFill* fill) {
  if (!fill) return;
  fill->table_index = 0;
  if (fill_first_free_ == 0 && !GrowFillTable(kFillTableGrowth)) return;
  if (fill_first_free_ == 0) return;
  const uint16_t index = fill_first_free_;
  // Taking a slot pops the head of the free list; the shift drops the tag, so a stored 5 makes
  // entry 2 the new head.
  fill_first_free_ = static_cast<uint16_t>(fill_table_[index] >> 1);
  fill_table_[index] = reinterpret_cast<uintptr_t>(fill);
  fill->table_index = index;
  --fill_free_count_;
}

// The entry must still hold this very fill before it is freed, so a second release, or an index
// that has since gone to another fill, changes nothing in the table. A freed slot becomes the list
// head and is the next one handed out.
void RasterContext::ReleaseFillSlot(RasterFill* fill) {
  const uint16_t index = fill->table_index;
  if (index != 0 && index < fill_capacity_ &&
      fill_table_[index] == reinterpret_cast<uintptr_t>(fill)) {
    fill_table_[index] = static_cast<uintptr_t>(fill_first_free_) << 1 | 1;
    fill_first_free_ = index;
    ++fill_free_count_;
  }
  fill->table_index = 0;
}

// Takes a table slot as its last step, so a fill that was initialised with a context has to go
// through Release even if it was never prepared.
void RasterFill::Init(RasterContext* ctx) {
  next_active = nullptr;
  next_in_shape = nullptr;
  inside = 0;
  transparent = 0;
  kind = kFillSolid;
  prepared = 0;
  clip_chain = nullptr;
  data.record = nullptr;
  owns_data = 0;
  table_index = 0;
  // The routine slots index tables: never leave them as whatever the pool
  // element held before.
  replace_sampler = blend_sampler = SamplerSlot::kSolidOver;
  painter = PainterSlot::kSolidPair;
  sample_stamp = kNoSampleStamp;
  context = ctx;
  if (ctx) ctx->AddFill(this);
}

// Chooses the painter and samplers for the fill's kind and lets the kind's own prepare set up its
// data. It does nothing without a target surface, and once prepared is set it does nothing until
// Release clears it, so later changes to color or transparent do not alter the choice made here.
void RasterFill::Prepare() {
  if (prepared || !context || !context->surface()) return;
  const RasterRoutines* routines = context->routines();
  switch (kind) {
    case kFillBitmap: {
      const RasterFillKindOps& ops = routines->bitmap_ops;
      if (ops.prepare && ops.prepare(this)) {
        painter = PainterSlot::kBitmap;
        replace_sampler = SamplerSlot::kBitmapReplace;
        blend_sampler = transparent ? SamplerSlot::kBitmapOver : SamplerSlot::kBitmapReplace;
      } else {
        // Nothing to sample: painted with the fill's own colour.
        kind = kFillSolid;
        painter = PainterSlot::kFillColor;
        blend_sampler = SamplerSlot::kSolidOver;
        replace_sampler = SamplerSlot::kBitmapReplace;
      }
      break;
    }
    case kFillGradient: {
      painter = PainterSlot::kGradient;
      blend_sampler = transparent ? SamplerSlot::kGradientOver : SamplerSlot::kGradientReplace;
      replace_sampler = SamplerSlot::kGradientReplace;
      const RasterFillKindOps& ops = routines->gradient_ops;
      if (!ops.prepare || !ops.prepare(this)) {
        painter = PainterSlot::kFillColor;
        blend_sampler = SamplerSlot::kSolidOver;
        return;  // stays unprepared: a later Prepare tries again
      }
      break;
    }
    default: {
      painter = PainterSlot::kSolidPair;
      blend_sampler = SamplerSlot::kSolidOver;
      const uint32_t v = PackColor565(color);
      // Holds the 565 pixel twice so that a painter can store two pixels with one word: opaque
      // red, 0xF800, becomes 0xF800F800.
      data.pixel_pair = v | v << 16;
      break;
    }
  }
  prepared = 1;
  sample_stamp = kNoSampleStamp;
}

// Kinds with their own release routine clean up through it; for the others an owned block is freed
// here. Both flags and the table index end up cleared, so calling it twice is harmless.
void RasterFill::Release() {
  if (prepared || owns_data) {
    prepared = 0;
    const RasterRoutines* routines = context ? context->routines() : nullptr;
    if (kind == kFillBitmap) {
      if (routines && routines->bitmap_ops.release) routines->bitmap_ops.release(this);
    } else if (kind == kFillGradient) {
      if (routines && routines->gradient_ops.release) routines->gradient_ops.release(this);
    } else if (owns_data && data.record && context && !(kind == kFillSolid && painter == PainterSlot::kSolidPair)) {
      // (A prepared solid fill's data is its pixel pair, never a block.)
      context->environment()->allocator->Free(data.record);
      data.record = nullptr;
    }
  }
  owns_data = 0;
  if (context) context->ReleaseFillSlot(this);
}

// ---------------------------------------------------------------------------
// Batch

void RasterContext::Reset() {
  // The buckets only grow. The old array is freed before the new one is allocated because its
  // contents are dropped anyway. If that allocation fails the capacity becomes 0 and FileEdges
  // ignores edges until a later Reset succeeds.
  if (bucket_capacity_ < row_count_) {
    if (buckets_) env_->allocator->Free(buckets_);
    buckets_ = static_cast<RasterEdge**>(
        env_->allocator->Alloc(sizeof(RasterEdge*) * static_cast<size_t>(row_count_)));
    bucket_capacity_ = buckets_ ? row_count_ : 0;
  }
  if (buckets_) memset(buckets_, 0, sizeof(RasterEdge*) * static_cast<size_t>(bucket_capacity_));
  ReleaseActiveEdges();
  for (RasterFill* f = active_fills_; f; f = f->next_active) f->inside = 0;
  active_fills_ = nullptr;
  // Opposite extremes, so that the first edge filed sets both ends of the range of rows to scan.
  lowest_start_ = kMaxInt32;
  highest_end_ = 0;
  edges_pending_ = 0;
  layer_ = 0;
  unaligned_edges_ = aligned_edges_ = 0;
  whole_pixel_shift_ = 0;
  // Assumed until AddEdges or BucketEdges meets something other than unclipped, opaque solid
  // fills; PaintRows then knows whether the cheaper solid rows may be used.
  solid_batch_ = 1;
}

// Files one shape as a layer in front of all layers added since the last Reset. A shape whose
// fills are all solid with zero alpha is dropped whole and uses up no layer.
void RasterContext::AddEdges(RasterEdge* edges, RasterFill* fills, RasterFill* clip) {
  if (fills) {
    bool all_clear = true;
    for (RasterFill* f = fills; f; f = f->next_in_shape) {
      if (f->kind != kFillSolid || f->color.alpha != 0) {
        all_clear = false;
        break;
      }
    }
    if (all_clear) return;
  }
  if (clip || (edges && !fills)) solid_batch_ = 0;
  for (RasterFill* f = fills; f; f = f->next_in_shape) {
    // The layer takes the upper half of order and the fill's own rank keeps the lower half. In the
    // third layer, a fill of rank 5 gets 0x20005 and so sorts in front of everything in the first
    // two.
    f->order = (f->order & 0xFFFF) | layer_;
    f->clip_chain = clip;
    if (f->kind != kFillSolid || f->transparent) solid_batch_ = 0;
  }
  FileEdges(edges);
  layer_ += 0x10000;
}

void RasterContext::BucketEdges(RasterEdge* edges) {
  // Edges filed on their own may name any fill.
  if (edges) solid_batch_ = 0;
  FileEdges(edges);
}

// Buckets are linked through the edges themselves, so the edges must stay alive and unchanged
// until the batch has been painted, and one edge cannot be filed twice in a batch.
void RasterContext::FileEdges(RasterEdge* edges) {
  if (!buckets_ || bucket_capacity_ < row_count_ || row_count_ == 0) return;
  bool filed = false;
  for (RasterEdge* e = edges; e; e = e->next) {
    // An edge covers rows y0 <= row < y1: a horizontal (or inverted) one
    // covers none and must not toggle any fill.
    if (e->y0 >= e->y1) continue;
    if (e->y0 > clip_ymax_ || e->y1 <= clip_ymin_) continue;
    lowest_start_ = Min32(lowest_start_, e->y0);
    highest_end_ = Max32(highest_end_, e->y1);
    // An edge starting above the clip goes into the first bucket, and InitActiveEdge moves it down
    // to the first row. With clip_ymin_ at 40 and y0 at 25, it is filed at index 0 and advanced by
    // 15 rows.
    const int32_t index = Max32(0, e->y0 - clip_ymin_);
    e->next_in_bucket = buckets_[index];
    buckets_[index] = e;
    filed = true;
  }
  if (filed) edges_pending_ = 1;
}

// Once it returns, the edges filed so far are no longer referred to. destination_valid_ is set
// even when nothing was pending: from then on translucent fills blend with the real pixels instead
// of the blank ones.
int RasterContext::Flush() {
  if (edges_pending_) {
    PaintRows();
    Reset();
  }
  destination_valid_ = 1;
  return 1;
}

void RasterContext::ReleaseActiveEdges() {
  ActiveEdge* a = active_edges_;
  while (a) {
    ActiveEdge* next = a->next;
    edge_pool_.Free(a);
    a = next;
  }
  active_edges_ = nullptr;
  last_inserted_ = nullptr;
  unaligned_edges_ = aligned_edges_ = 0;
}

void RasterContext::FreeActiveEdges() {
  ReleaseActiveEdges();
  edge_pool_.ReleaseAll();
}

// ---------------------------------------------------------------------------
// Active edges

// Forced inline into its one caller: an edge of text is set up in about a
// hundred instructions, and the call would add a tenth.
__attribute__((always_inline)) inline void RasterContext::InitActiveEdge(ActiveEdge* a, const RasterEdge* e,
                                                                           int32_t row) {
  // For a power-of-two factor this masks the sub-sample position within a pixel; at factor 1 it is
  // 0 and each vertical edge counts as aligned.
  const int32_t m = factor_ - 1;
  const int32_t x0 = e->x0, y0 = e->y0, x1 = e->x1, y1 = e->y1;
  const uint32_t flags = e->flags;
  a->fill_a = FillAt(flags & kEdgeFillMask);
  a->fill_b = FillAt((flags >> kEdgeFillBShift) & kEdgeFillMask);
  a->end_row = y1;
  a->direction = (flags & kEdgeDown) ? 1 : -1;
  // Bits above the rule may come along with the shift, so the scan masks this with 3 before using
  // it as an index.
  a->rule = static_cast<uint8_t>(flags >> kEdgeRuleShift);
  a->pixel_aligned = 0;
  a->dy = a->ddx = a->ddy = 0;
  a->steps = 0;
  if (flags & kEdgeStraight) {
    a->x = static_cast<int64_t>(x0) * 65536;
    a->y = static_cast<int64_t>(y0) * 65536;
    if (x0 == x1) {
      a->kind = ActiveEdge::kVertical;
      a->dx = 0;
      // Aligned means that the edge looks the same on all sub-rows of each pixel it touches; an
      // end beyond the clip is cut off and need not be on the grid. At factor 4, x = 8 from y = 12
      // to 20 qualifies, x = 9 does not.
      a->pixel_aligned = (x0 & m) == 0 && (y0 < clip_ymin_ || (y0 & m) == 0) &&
                         (y1 >= clip_ymax_ || (y1 & m) == 0);
    } else {
      a->kind = ActiveEdge::kLine;
      // A one-row edge never steps.
      a->dx = y1 - y0 != 1 ? (static_cast<int64_t>(x1 - x0) * 65536) / (y1 - y0) : 0;
      if (y0 < row) a->x += a->dx * (row - y0);
    }
    a->current_x = Round16(a->x);
    return;
  }
  a->kind = factor_ == 1 ? ActiveEdge::kCurveInterpolated : ActiveEdge::kCurve;
  const int32_t cx = e->cx, cy = e->cy;
  // Two steps per row of height. The height is at least 1, so n is at least 2 and the division
  // below is defined.
  const int32_t n = 2 * (y1 - y0);
  const int64_t t = n <= kCurveStepTableSize ? kCurveSteps.t[n] : 0x1000000 / n;
  // t is 1/n and u is 1/n squared, both with 24 fraction bits. For n = 8, t is 0x200000 and u is
  // 0x40000, which is 1/64.
  const int64_t u = (t * t + 0x800000) >> 24;
  // First differences of the quadratic curve, with the constant second differences in ddx and ddy.
  // With the control point 4 to the right of the start and n = 8, dx is 0x1000000, and StepCurve's
  // shift by 8 turns it into one whole sample for the first step.
  a->dx = 2 * static_cast<int64_t>(cx - x0) * t;
  a->ddx = 2 * static_cast<int64_t>(x0 - 2 * cx + x1) * u;
  a->dy = 2 * static_cast<int64_t>(cy - y0) * t;
  a->ddy = 2 * static_cast<int64_t>(y0 - 2 * cy + y1) * u;
  a->x = static_cast<int64_t>(x0) * 65536;
  a->y = static_cast<int64_t>(y0) * 65536;
  a->steps = n;
  a->current_x = x0;
  if (y0 < row) {
    const int64_t target = static_cast<int64_t>(row) * 65536;
    if (a->kind == ActiveEdge::kCurve) {
      while (a->steps >= 0 && a->y < target) StepCurve(a);
      a->current_x = Round16(a->x);
    } else {
      StepCurveTo(a, target);
    }
  }
}

// Must run once for each row, in rising order and before that row is scanned; a second call would
// insert the same edges again. Rows outside the bucket array are ignored.
void RasterContext::ActivateRow(int32_t row) {
  const int32_t index = row - clip_ymin_;
  if (index < 0 || index >= bucket_capacity_) return;
  last_inserted_ = nullptr;
  for (RasterEdge* e = buckets_[index]; e; e = e->next_in_bucket) {
    ActiveEdge* a = static_cast<ActiveEdge*>(edge_pool_.Alloc());
    if (!a) {
      // The rest of the bucket cannot be drawn in this batch: the picture
      // is wrong, which the player hears of once per batch.
      if (!out_of_edges_) FatalError(EI_OutOfMemoryError);
      out_of_edges_ = 1;
      break;
    }
    InitActiveEdge(a, e, row);
    if (a->pixel_aligned) {
      ++aligned_edges_;
    } else {
      ++unaligned_edges_;
    }
    // Edges of one bucket tend to arrive near each other: search from the
    // one inserted last.
    ActiveEdge* p = last_inserted_ ? last_inserted_ : active_edges_;
    // Goes forward past edges lying further left. When the new edge lies left of the starting
    // point instead, LinkActiveEdge does the walking back.
    if (p && a->current_x >= p->current_x) {
      while (p->next && p->next->current_x < a->current_x) p = p->next;
    }
    LinkActiveEdge(a, p);
    last_inserted_ = a;
  }
}

// Inserts after the nearest edge, from the given one backwards, that is not to the right of the
// new one. The caller must make sure that nothing after that starting edge lies left of the new
// one, since the search never goes forward. If no such edge exists, the new one becomes the list
// head.
void RasterContext::LinkActiveEdge(ActiveEdge* a, ActiveEdge* from) {
  ActiveEdge* p = from;
  while (p && p->current_x > a->current_x) p = p->prev;
  a->prev = p;
  a->next = p ? p->next : active_edges_;
  if (a->next) a->next->prev = a;
  if (p) {
    p->next = a;
  } else {
    active_edges_ = a;
  }
  // Sorted by current x among the edges the scan has stepped.
  DV_ASSERT(!a->prev || a->prev->current_x <= a->current_x);
  DV_ASSERT(!a->next || a->next->current_x >= a->current_x);
}

bool RasterContext::ActiveEdgesSorted() const {
  for (const ActiveEdge* a = active_edges_; a && a->next; a = a->next) {
    if (a->next->prev != a || a->next->current_x < a->current_x) return false;
  }
  return true;
}

// pixel_aligned picks the counter to lower, so it must keep the value it had when the edge was
// activated. The edge is gone afterwards, so callers read its next link first. last_inserted_ may
// still point at it, which is why ActivateRow clears that before searching.
void RasterContext::RemoveActiveEdge(ActiveEdge* a) {
  if (a->prev) {
    a->prev->next = a->next;
  } else {
    active_edges_ = a->next;
  }
  if (a->next) a->next->prev = a->prev;
  if (a->pixel_aligned) {
    --aligned_edges_;
  } else {
    --unaligned_edges_;
  }
  edge_pool_.Free(a);
}

// ---------------------------------------------------------------------------
// Scanning

namespace {

// The crossing table holds the context's own handlers: the non-zero one is
// called directly (and inlined) rather than through the table.
bool DefaultCrossings(const CrossingRoutine* cross) {
  return cross[kRuleNonZero] == RasterContext::CrossNonZero;
}

}  // namespace

// Does two jobs in one pass from left to right: each edge first acts on its fills at this row's x,
// then moves to its place on the next row. Edges that start on this row must already have been
// activated.
void RasterContext::ScanRow(int32_t row) {
  current_row_ = row;
  if (factor_ == 1) {
    row_address_ = pixel_base_ + static_cast<intptr_t>(row) * bytes_per_row_;
    pixel_row_ = row;
  } else if (!solid_rows_ && !StartSubRow()) {
    return;
  }
  // A shape left open at the end of the previous row must not spill into this one, so each row
  // starts outside all fills.
  for (RasterFill* f = active_fills_; f; f = f->next_active) f->inside = 0;
  active_fills_ = nullptr;

  const CrossingRoutine* cross = routines_->cross;
  const bool direct = DefaultCrossings(cross);
  const int64_t next_target = static_cast<int64_t>(row + 1) * 65536;
  ActiveEdge* a = active_edges_;
  while (a) {
    // Taken before the edge is handled, because the edge may be freed or moved back in the list.
    // One that moves back has already had its crossing and is not visited again.
    ActiveEdge* next = a->next;
    if (direct && (a->rule & 3) == kRuleNonZero) {
      CrossNonZeroEdge(a);
    } else {
      cross[a->rule & 3](this, a);
    }
    // end_row is the first row the edge no longer covers: with end_row at 10, the edge is removed
    // after row 9 without being stepped.
    if (row + 1 < a->end_row) {
      switch (a->kind) {
        case ActiveEdge::kLine:
          a->x += a->dx;
          a->current_x = Round16(a->x);
          break;
        case ActiveEdge::kCurve:
          while (a->steps >= 0 && a->y < next_target) StepCurve(a);
          a->current_x = Round16(a->x);
          break;
        case ActiveEdge::kCurveInterpolated:
          StepCurveTo(a, next_target);
          break;
        default:
          break;
      }
      // Keep the list sorted: an edge that passed its predecessors moves back.
      if (a->prev && a->current_x < a->prev->current_x) {
        ActiveEdge* p = a->prev;
        p->next = a->next;
        if (a->next) a->next->prev = p;
        LinkActiveEdge(a, p);
      }
    } else {
      RemoveActiveEdge(a);
    }
    a = next;
  }
  DV_ASSERT(ActiveEdgesSorted());
}

// Handles one pixel row in a single pass when all active edges are pixel-aligned verticals, so no
// x needs stepping. PaintRows must have set factor_ to 1 and whole_pixel_shift_ first. limit is
// the first sub-row of the next pixel row, and edges ending by then are removed.
void RasterContext::ScanWholePixelRow(int32_t limit) {
  pixel_row_ = current_row_ >> shift_;
  row_address_ = pixel_base_ + static_cast<intptr_t>(pixel_row_) * bytes_per_row_;
  for (RasterFill* f = active_fills_; f; f = f->next_active) f->inside = 0;
  active_fills_ = nullptr;
  const CrossingRoutine* cross = routines_->cross;
  ActiveEdge* a = active_edges_;
  while (a) {
    ActiveEdge* next = a->next;
    cross[a->rule & 3](this, a);
    if (a->end_row <= limit) RemoveActiveEdge(a);
    a = next;
  }
}

// Paints the filed rows from top to bottom, or nothing if there is no pixel base or too few
// buckets. The cleanup after the loops runs in all cases, also after an interruption, so no active
// edge, run or fill state reaches the next batch.
int RasterContext::PaintRows() {
  if (pixel_base_ && buckets_ && row_count_ > 0 && bucket_capacity_ >= row_count_) {
    read_destination_ =
        destination_valid_ ? routines_->read_pixels[pixel_format_] : ReadPixelsBlank;
    const int32_t factor = factor_;
    // The range widens to whole pixel rows so that each resolve sees all its sub-rows. At factor
    // 4, rows 45 to 50 become 44 to 52. The clip limits are multiples of the factor, so clamping
    // keeps that alignment.
    const int32_t first = Max32(clip_ymin_, lowest_start_ & -factor);
    const int32_t end = Min32(clip_ymax_, (highest_end_ + factor - 1) & -factor);
    if (factor == 1) {
      for (int32_t r = first; r < end; ++r) {
        current_row_ = r;
        ActivateRow(r);
        if (Interrupted()) break;
        ScanRow(r);
        if (Interrupted()) break;
      }
    } else {
      // ReadySolidRows is asked last, so it is called only for a batch that could use its buffers.
      solid_rows_ = solid_rows_allowed_ && solid_batch_ && ReadySolidRows() ? 1 : 0;
      solid_batches_ += solid_rows_;
      const int32_t bucket_end = clip_ymin_ + row_count_;
      int32_t r = first;
      while (r < end) {
        current_row_ = r;
        ActivateRow(r);
        if (Interrupted()) break;
        if (unaligned_edges_ == 0 && aligned_edges_ > 0) {
          // Only pixel-aligned verticals: until the next edge starts, every
          // sub-row looks the same, so whole pixel rows are painted directly.
          int32_t next = r + 1;
          while (next < bucket_end && !buckets_[next - clip_ymin_]) ++next;
          // Rounded down to a pixel row, so that a row in which an edge starts partway is still
          // sampled in full. At factor 4 with r = 40 and the next edge at 54, limit is 52: three
          // pixel rows are painted directly, and sub-rows 52 to 55 take the usual path.
          const int32_t limit = Min32(next, end) & -factor;
          if (limit > r) {
            bool stop = false;
            // With factor_ at 1 the crossings paint their spans at once instead of recording them,
            // while this shift turns the edges' sub-sample x into pixels. Both must be restored
            // before any sub-row is scanned again.
            whole_pixel_shift_ = shift_;
            factor_ = 1;
            while (r < limit) {
              current_row_ = r;
              ScanWholePixelRow(r + factor);
              r += factor;
              if (Interrupted()) {
                stop = true;
                break;
              }
            }
            whole_pixel_shift_ = 0;
            factor_ = static_cast<uint8_t>(factor);
            if (stop) break;
            continue;
          }
        }
        for (int32_t sub = 0; sub < factor; ++sub) {
          // Sub-row 0 was activated at the top of the loop, and doing it again would insert its
          // edges twice.
          if (sub > 0) {
            current_row_ = r + sub;
            ActivateRow(r + sub);
          }
          ScanRow(r + sub);
        }
        if (solid_rows_) {
          ResolveSolidRow();
        } else {
          ResolveRow();
        }
        r += factor;
      }
    }
  }
  ReleaseActiveEdges();
  ReleaseRuns();
  if (solid_rows_) {
    // An interrupted row leaves its sums: the next batch starts clear.
    const size_t width = static_cast<size_t>(device_clip_.xmax - device_clip_.xmin);
    memset(solid_sums_, 0, width * 2 * sizeof(uint32_t));
    memset(solid_cut_, 0, width);
    solid_rows_ = 0;
  }
  for (RasterFill* f = active_fills_; f; f = f->next_active) f->inside = 0;
  active_fills_ = nullptr;
  out_of_edges_ = 0;
  edge_pool_.ReleaseAll();
  run_pool_.ReleaseAll();
  stack_pool_.ReleaseAll();
  return 1;
}

// ---------------------------------------------------------------------------
// Fill rules

void RasterContext::EnterFill(RasterFill* fill, int32_t x) {
  // With no fill active there is no span to finish; the new fill simply starts one.
  if (!active_fills_) {
    fill->next_active = nullptr;
    active_fills_ = fill;
    span_start_ = x;
    return;
  }
  // Nearest the viewer first; a new fill goes after every fill whose order is
  // not below its own. It changes nothing visible when an unclipped opaque
  // fill lies in front of it.
  bool hidden = false;
  RasterFill** link = &active_fills_;
  while (*link && (*link)->order >= fill->order) {
    if (!(*link)->transparent && !(*link)->clip_chain) hidden = true;
    link = &(*link)->next_active;
  }
  // Painted before the fill is linked in, because the list as it stands describes what is visible
  // up to x. When the fill is hidden, span_start_ stays put and the front fill's span runs on in
  // one piece.
  if (!hidden) PaintSpanTo(x);
  fill->next_active = *link;
  *link = fill;
  // Nearest the viewer first.
  DV_ASSERT(!fill->next_active || fill->next_active->order < fill->order);
}

// The reverse of EnterFill: the span up to x is painted while the fill is still in the list, and
// only then is it unlinked. Leaving from behind an unclipped opaque fill paints nothing.
void RasterContext::LeaveFill(RasterFill* fill, int32_t x) {
  bool hidden = false;
  RasterFill** link = &active_fills_;
  while (*link && *link != fill) {
    if (!(*link)->transparent && !(*link)->clip_chain) hidden = true;
    link = &(*link)->next_active;
  }
  if (!hidden) {
    if (active_fills_) {
      PaintSpanTo(x);
    } else {
      span_start_ = x;
    }
  }
  if (*link) *link = fill->next_active;
  fill->next_active = nullptr;
}

// Each crossing flips the fill between outside and inside, so overlapping parts of one shape
// cancel out. A null fill means that the edge has nothing on that side.
void RasterContext::ToggleFill(RasterFill* fill, int32_t x) {
  if (!fill) return;
  if (fill->inside == 0) {
    DV_ASSERT(fill != active_fills_);
    EnterFill(fill, x);
    fill->inside = 1;
  } else {
    LeaveFill(fill, x);
    fill->inside = 0;
  }
}

void RasterContext::CrossEvenOdd(RasterContext* ctx, ActiveEdge* edge) {
  ctx->ToggleFill(edge->fill_a, edge->current_x);
}

// The edge is a border between two areas. Where fill_a ends and fill_b begins at x = 30, the first
// toggle finishes the span at 30 and the second starts from there, so no gap or overlap arises.
void RasterContext::CrossTwoFills(RasterContext* ctx, ActiveEdge* edge) {
  ctx->ToggleFill(edge->fill_a, edge->current_x);
  ctx->ToggleFill(edge->fill_b, edge->current_x);
}

void RasterContext::CrossNonZero(RasterContext* ctx, ActiveEdge* edge) { ctx->CrossNonZeroEdge(edge); }

// Forced inline: the compiler keeps it out of ScanRow's loop otherwise, and
// every crossing pays a call.
__attribute__((always_inline)) inline void RasterContext::CrossNonZeroEdge(ActiveEdge* edge) {
  // inside sums the directions of the edges crossed so far, and the fill is active while it is not
  // zero. Crossings of +1, +1, -1, -1 give 1, 2, 1, 0: the fill enters at the first and leaves at
  // the fourth, and the two between paint nothing.
  RasterFill* f = edge->fill_a;
  if (!f) return;
  const int32_t d = edge->direction;
  if (f->inside == 0) {
    if (!active_fills_) {
      // EnterFill into an empty list.
      f->next_active = nullptr;
      active_fills_ = f;
      span_start_ = edge->current_x;
    } else {
      EnterFill(f, edge->current_x);
    }
    f->inside = d;
  } else if (f->inside == -d) {
    if (active_fills_ == f) {
      // LeaveFill of the nearest fill: nothing hides it.
      if (solid_rows_ && factor_ != 1) {
        RecordSolidSpan(span_start_, edge->current_x);
        span_start_ = edge->current_x;
      } else if (factor_ == 1 && !f->transparent && !f->clip_chain && f->kind != kFillClip) {
        // What PaintSpan does for a head fill that nothing shows through.
        const int32_t x0 = Max32(span_start_ >> whole_pixel_shift_, device_clip_.xmin);
        const int32_t x1 = Min32(edge->current_x >> whole_pixel_shift_, device_clip_.xmax);
        if (x0 < x1) routines_->painters[f->painter](f, x0, x1);
        span_start_ = edge->current_x;
      } else {
        PaintSpanTo(edge->current_x);
      }
      active_fills_ = f->next_active;
      f->next_active = nullptr;
    } else {
      LeaveFill(f, edge->current_x);
    }
    f->inside = 0;
  } else {
    f->inside += d;
  }
}

// ---------------------------------------------------------------------------
// Spans

// Here, where the span is painted from, so that it is inlined.
__attribute__((always_inline)) inline void RasterContext::RecordSolidSpan(int32_t b, int32_t a) {
  if (b < clip_xmin_) b = clip_xmin_;
  if (a > clip_xmax_) a = clip_xmax_;
  if (b >= a) return;
  // What AddStack adds for an opaque solid head, per sample.
  const RasterColor& c = active_fills_->color;
  // Both channels of a word are scaled and added at once. A pixel has at most 16 samples, so a
  // channel reaches at most 255 * 16 = 4080 and cannot carry into its neighbour.
  const uint32_t w0 = ColorWord0(c), w1 = ColorWord1(c);
  const int s = shift_;
  const int32_t factor = factor_, m = factor - 1;
  const int32_t base = device_clip_.xmin;
  // Splits the span into a partial first pixel, whole pixels and a partial last one. At factor 4
  // with base 0, samples 6 to 17 give pixel 1 two samples, pixels 2 and 3 four each and pixel 4
  // one: 11 in all.
  int32_t ps = (b >> s) - base;
  const int32_t pe = (a >> s) - base;
  const int32_t fs = b & m, fe = a & m;
  // Locals: the stores through them cannot then change what they point at.
  uint32_t* const sums = solid_sums_;
  uint8_t* const cut = solid_cut_;
  if (ps == pe) {
    const uint32_t n = static_cast<uint32_t>(fe - fs);
    sums[2 * ps] += w0 * n;
    sums[2 * ps + 1] += w1 * n;
    cut[ps] = kSolidCut;
    return;
  }
  if (fs) {
    const uint32_t n = static_cast<uint32_t>(factor - fs);
    sums[2 * ps] += w0 * n;
    sums[2 * ps + 1] += w1 * n;
    cut[ps] = kSolidCut;
    ++ps;
  }
  const uint32_t f0 = w0 * static_cast<uint32_t>(factor), f1 = w1 * static_cast<uint32_t>(factor);
  uint32_t* pair = sums + 2 * static_cast<ptrdiff_t>(ps);
  for (int32_t i = ps; i < pe; ++i, pair += 2) {
    pair[0] += f0;
    pair[1] += f1;
    // Combined with the old value rather than stored, so a cut mark from an earlier sub-row of the
    // same pixel survives.
    cut[i] |= kSolidCovered;
  }
  // When the span ends at the right edge of the clip, pe is one past the last pixel and fe is 0,
  // so this test also keeps the write inside the arrays.
  if (fe) {
    const uint32_t n = static_cast<uint32_t>(fe);
    sums[2 * pe] += w0 * n;
    sums[2 * pe + 1] += w1 * n;
    cut[pe] = kSolidCut;
  }
}

// Finishes the current span at x by the means that suit the batch: painted now, added to the solid
// sums, or recorded for ResolveRow. The next span starts at x even when this one turned out empty.
void RasterContext::PaintSpanTo(int32_t x) {
  if (factor_ == 1) {
    PaintSpan(span_start_, x);
  } else if (solid_rows_) {
    RecordSolidSpan(span_start_, x);
  } else {
    RecordSpan(span_start_, x);
  }
  span_start_ = x;
}

void RasterContext::PaintSpan(int32_t b, int32_t a) {
  // The shift is 0 except during whole-pixel rows, where at factor 4 samples 8 to 20 become pixels
  // 2 to 5. The end is exclusive.
  b >>= whole_pixel_shift_;
  a >>= whole_pixel_shift_;
  const int32_t x0 = Max32(b, device_clip_.xmin);
  const int32_t x1 = Min32(a, device_clip_.xmax);
  if (x0 >= x1 || !active_fills_) return;
  RasterFill* const head = active_fills_;
  if (!head->transparent && !head->clip_chain && head->kind != kFillClip) {
    // What the walk below finds first and alone.
    routines_->painters[head->painter](head, x0, x1);
    return;
  }

  RasterFill* stack[kMaxFillStack];
  int n = 0;
  VisibleFills fills(active_fills_);
  while (RasterFill* f = fills.Next()) {
    // Fills beyond kMaxFillStack are left out, but the walk still runs to its end so that
    // corrupt() covers the whole of it.
    if (n < kMaxFillStack) stack[n++] = f;
  }
  if (fills.corrupt()) {
    // A clipped fill must name its clip. Fills are filed by the walk, not
    // read from a movie, so no movie's data is at fault and none can be
    // failed: the span stays unpainted and the player plays on.
    return;
  }
  if (n == 0) return;
  // An opaque fill nearest the viewer hides the rest, so its painter can do the span alone.
  if (!stack[0]->transparent) {
    routines_->painters[stack[0]->painter](stack[0], x0, x1);
    return;
  }
  CompositeSpan(stack, n, x0, x1);
}

// Layers the fills from stack[n - 1], the lowest, up to stack[0], the nearest, in chunks that fit
// the local buffer. While all layers so far are solid, the result is kept as the single colour in
// pending; the buffer is used once a sampled fill or the destination takes part. The pixels are
// written once per chunk.
void RasterContext::CompositeSpan(RasterFill* const* stack, int n, int32_t start, int32_t end) {
  if (n <= 0 || start >= end) return;
  const RasterFill* bottom = stack[n - 1];
  // The old pixels matter only if the lowest fill lets them through. A lone translucent colour is
  // left out because it has its own paths below.
  const bool read_destination = bottom->transparent && (n > 1 || bottom->kind != kFillSolid);
  const int format = pixel_format_;
  RasterColor buffer[kRasterChunk];

  if (n == 1 && bottom->kind == kFillSolid && bottom->transparent && destination_valid_) {
    // One translucent colour: blended over the pixels in one pass.
    if (bottom->color.alpha != 0) {
      routines_->blend_span[format](row_address_, start, &bottom->color, end - start);
    }
    return;
  }

  for (int32_t x = start; x < end;) {
    const int32_t count = end - x < kRasterChunk ? end - x : kRasterChunk;
    const int32_t chunk_end = x + count;
    bool has_colors = false;
    bool has_pending = false;
    RasterColor pending = {0, 0, 0, 0};
    if (read_destination) {
      read_destination_(this, x, chunk_end, buffer);
      has_colors = true;
    }
    if (n == 1) {
      RasterFill* f = stack[0];
      if (f->kind == kFillSolid) {
        if (f->transparent) {
          // Over a destination not yet valid: over white, written unblended.
          read_destination_(this, x, chunk_end, buffer);
          BlendColorOver(f->color, buffer, count);
          has_colors = true;
        } else {
          pending = f->color;
          has_pending = true;
        }
      } else if (has_colors) {
        routines_->samplers[f->blend_sampler](f, x, chunk_end, buffer);
      } else {
        routines_->samplers[f->replace_sampler](f, x, chunk_end, buffer);
        has_colors = true;
      }
    } else {
      int i = n - 1;
      while (i >= 0) {
        RasterFill* f = stack[i];
        if (f->kind != kFillSolid) {
          if (has_colors) {
            routines_->samplers[f->blend_sampler](f, x, chunk_end, buffer);
          } else {
            // Nothing is in the buffer yet, so the fill is sampled unblended, and the solid colour
            // waiting beneath it is then merged in behind it.
            routines_->samplers[f->replace_sampler](f, x, chunk_end, buffer);
            if (has_pending) {
              ColorsOverColor(pending, buffer, count);
              has_pending = false;
            }
            has_colors = true;
          }
          --i;
          continue;
        }
        // A run of solid fills becomes one colour, from the lowest up.
        RasterColor c = f->color;
        --i;
        while (i >= 0 && stack[i]->kind == kFillSolid) {
          // Premultiplied colours can be merged before they meet any pixel. Red 128 with alpha 128
          // over an opaque blue of 200 gives k = 128, so red 128, blue 100 and alpha 128 + 127 =
          // 255: still opaque.
          c = ColorOver(stack[i]->color, c);
          --i;
        }
        if (has_colors) {
          BlendColorOver(c, buffer, count);
        } else {
          pending = c;
          has_pending = true;
        }
      }
    }
    if (has_colors) {
      routines_->write_colors[format](this, x, chunk_end, buffer);
    } else if (has_pending) {
      routines_->fill_span[format](this, x, chunk_end, &pending);
    }
    x = chunk_end;
  }
}

// ---------------------------------------------------------------------------
// Rectangles

int RasterContext::FillPixelRect(const IntRect& rect, uint32_t red, uint32_t green,
                                 uint32_t blue, uint32_t /*alpha*/, bool transparent) {
  // Returns 0 only for a transparent fill that has pixels to cover, which tells the caller that
  // nothing was drawn; an empty rectangle or a failed lock returns 1. It clamps to the surface,
  // not to device_clip_, so callers must clip first.
  if (!surface_) return 1;
  const bool locked = surface_->Lock();
  if (locked && pixel_format_ < kRasterFormatCount) pixel_base_ = surface_->pixels();
  int result = 1;
  IntRect r = rect;
  if (RectHasPixels(r)) {
    r.xmin = Max32(r.xmin, 0);
    r.ymin = Max32(r.ymin, 0);
    r.xmax = Min32(r.xmax, surface_->width());
    r.ymax = Min32(r.ymax, surface_->height());
  }
  if (locked && surface_->pixels() && RectHasPixels(r)) {
    if (transparent) {
      result = 0;
    } else if (PixelFormatDepth(surface_->format()) == 16) {
      uint8_t* first = surface_->pixels() + static_cast<intptr_t>(r.ymin) * surface_->bytes_per_row() +
                       static_cast<intptr_t>(r.xmin) * 2;
      FillPixelRows(red, green, blue, first, r.xmax - r.xmin, r.ymax - r.ymin,
                    surface_->bytes_per_row(), surface_->format());
    }
  }
  if (locked) surface_->Unlock();
  return result;
}

// Takes sub-sample coordinates and rounds all four sides down to pixels. At factor 4, x from 5 to
// 11 covers pixel 1 only, and from 5 to 7 covers none, which still counts as done.
int RasterContext::FillRect(const IntRect& rect, uint32_t red, uint32_t green, uint32_t blue,
                            uint32_t alpha, bool transparent) {
  // Tested before the shift, which would turn the empty marker into an ordinary coordinate.
  if (rect.xmin == static_cast<int32_t>(0x80000000u)) return 1;
  const int s = shift_ < 31 ? shift_ : 31;
  IntRect pixels;
  pixels.xmin = rect.xmin >> s;
  pixels.xmax = rect.xmax >> s;
  pixels.ymin = rect.ymin >> s;
  pixels.ymax = rect.ymax >> s;
  IntRect clipped;
  RectIntersect(&pixels, &device_clip_, &clipped);
  if (!RectHasPixels(clipped)) return 1;
  return FillPixelRect(clipped, red, green, blue, alpha, transparent);
}

// Shortcut for lists made of pairs of vertical edges, each pair a rectangle: it writes the pixels
// directly, without buckets or scanning. A result of 0 means that the list was not fully handled
// this way. The first loop checks the shape of the list before anything is painted.
int RasterContext::PaintRectangles(RasterEdge* edges, ClipFill* clip) {
  // Pairs are painted in the order they were built: the list holds them last
  // built first.
  constexpr int kInlinePairs = 32;
  RasterEdge* inline_pairs[kInlinePairs];
  RasterEdge** pairs = inline_pairs;
  int capacity = kInlinePairs;
  int count = 0;
  int result = 1;
  for (RasterEdge* e = edges; e; e = e->next->next) {
    RasterEdge* second = e->next;
    if (!second || !(e->flags & kEdgeStraight) || !(second->flags & kEdgeStraight) ||
        e->x0 != e->x1 || second->x0 != second->x1) {
      result = 0;  // not a list of rectangles: file it normally
      break;
    }
    if (count == capacity) {
      const int grown = count + 8;
      RasterEdge** bigger =
          static_cast<RasterEdge**>(env_->allocator->Alloc(sizeof(RasterEdge*) * grown));
      if (!bigger) {
        result = 0;
        break;
      }
      // Outgrown arrays are copied and then freed, except the first, which lives on the stack.
      memcpy(bigger, pairs, sizeof(RasterEdge*) * count);
      if (pairs != inline_pairs) env_->allocator->Free(pairs);
      pairs = bigger;
      capacity = grown;
    }
    pairs[count++] = e;
  }

  const int s = shift_;
  for (int i = count - 1; result && i >= 0; --i) {
    const RasterEdge* e = pairs[i];
    const RasterEdge* second = e->next;
    RasterFill* fill = FillAt(e->flags & kEdgeFillMask);
    // A rectangle may carry its fill on either side, so the second index is tried when the first
    // names none.
    if (!fill) fill = FillAt((e->flags >> kEdgeFillBShift) & kEdgeFillMask);
    if (!fill || fill->kind == kFillGradient || fill->kind == kFillClip) {
      result = 0;
      break;
    }
    IntRect pixels;
    // The two edges may come in either order from left to right, hence the minimum and maximum.
    pixels.xmin = Min32(e->x0, second->x0) >> s;
    pixels.xmax = Max32(e->x0, second->x0) >> s;
    pixels.ymin = static_cast<int32_t>(e->y0) >> s;
    pixels.ymax = static_cast<int32_t>(e->y1) >> s;
    IntRect r;
    RectIntersect(&pixels, &device_clip_, &r);
    if (clip && clip->rect_only && RectHasPixels(r)) {
      IntRect clip_pixels;
      clip_pixels.xmin = clip->rect.xmin >> s;
      clip_pixels.xmax = clip->rect.xmax >> s;
      clip_pixels.ymin = clip->rect.ymin >> s;
      clip_pixels.ymax = clip->rect.ymax >> s;
      IntRect both;
      RectIntersect(&r, &clip_pixels, &both);
      r = both;
    }
    if (!RectHasPixels(r)) continue;
    // Edges filed earlier belong beneath this rectangle, so they must reach the pixels first.
    // Testing for an empty rectangle above avoids a flush for one that paints nothing.
    if (edges_pending_) {
      Flush();
      // The flush painted and dropped the clip layers filed so far: the
      // display list must add them again before clipped content.
      for (ClipFill* c = clip; c; c = EnclosingClip(c)) c->added = 0;
    }
    if (fill->kind == kFillBitmap) {
      const RasterFillKindOps& ops = routines_->bitmap_ops;
      if (!ops.blit_rect || !ops.blit_rect(fill, r.xmin, r.xmax, r.ymin, r.ymax)) result = 0;
    } else if (!FillPixelRect(r, fill->color.red, fill->color.green, fill->color.blue,
                              fill->color.alpha, fill->transparent != 0)) {
      result = 0;
    }
  }
  if (pairs != inline_pairs) env_->allocator->Free(pairs);
  return result;
}

void ScaleMatrixForRasterLevel(const RasterContext* ctx, const FixedMatrix* matrix,
                               FixedMatrix* out) {
  ScaleMatrixForFactor(ctx->factor(), matrix, out);
}

void ScaleMatrixForFactor(int factor, const FixedMatrix* matrix, FixedMatrix* out) {
  if (factor == 1) {
    *out = *matrix;
  } else {
    // 0x10000 is 1.0 in 16.16, so the scale is one over the factor: 0x8000 for 2 and 0x4000 for 4.
    MatrixScale(*matrix, 0x10000 >> (factor >> 1), out);
  }
}
