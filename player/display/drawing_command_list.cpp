/*
 * Records drawing calls as commands and later replays them as raster fills and edges. The drawing
 * methods clamp or copy their arguments and hand them to Append, which makes room, widens the
 * bounds and invalidates the owner. ToEdges walks the array under a transform pair, links new
 * fills to the owner and feeds segments to an EdgeBuilder for the stroke and the open fill. Memory
 * comes from the allocator of the owner's display list, so the owner has to outlive the list.
 * Replaying can change the array too, since closing lines are stored in it.
 */
#include "player/display/drawing_command_list.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "player/display/bitmap_data_fill.h"
#include "player/display/character_edges.h"
#include "player/display/character_instance.h"
#include "player/display/curve_segment.h"
#include "player/display/display_bitmap_ref.h"
#include "player/display/display_list.h"
#include "player/display/edge_builder.h"
#include "player/display/gradient_fill.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/allocator.h"
#include "player/runtime/dv_assert.h"

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t SaturateToInt32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// Grows [lo, hi] to the extreme of one coordinate of the quadratic through
// p0, c, p1 when that extreme lies strictly inside the curve.
void AddCurveExtreme(int64_t p0, int64_t c, int64_t p1, int64_t* lo, int64_t* hi) {
  // The extreme sits at t = num / denom, and putting that t into the curve gives (p0 * p1 - c * c)
  // / denom. With p0 = 0, c = 100, p1 = 0: denom is -200, num is -100, t is one half and the value
  // is -10000 / -200 = 50, half as far out as the control point.
  const int64_t denom = p0 - 2 * c + p1;
  const int64_t num = p0 - c;
  if (denom == 0) return;
  // Tests 0 < t < 1 without dividing; the comparisons turn round with the sign of denom.
  const bool inside = denom > 0 ? (num > 0 && num < denom) : (num < 0 && num > denom);
  if (!inside) return;
  const int64_t v = (p0 * p1 - c * c) / denom;
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

}  // namespace

DrawingCommandList* DrawingCommandList::Create(CharacterInstance* owner) {
  if (!owner || !owner->display_list) return nullptr;
  void* mem = AllocatorNew(sizeof(DrawingCommandList), owner->display_list->allocator(), 1);
  return mem ? new (mem) DrawingCommandList(owner) : nullptr;
}

// Counterpart of the placement new in Create: the destructor has to be run by hand before the
// memory goes. It calls Clear, which still uses the owner.
void DrawingCommandList::Destroy(DrawingCommandList* list) {
  if (!list) return;
  list->~DrawingCommandList();
  operator delete(list);
}

DrawingCommandList::DrawingCommandList(CharacterInstance* owner) : owner_(owner) {
  bounds_.SetEmpty();
  Clear();
}

void* DrawingCommandList::AllocBytes(size_t n) const {
  Allocator* a = owner_ && owner_->display_list ? owner_->display_list->allocator() : nullptr;
  return a ? a->Alloc(n) : nullptr;
}

// The allocator is looked up again on each call, so a block has to be freed while the owner is on
// the display list whose allocator gave it.
void DrawingCommandList::FreeBytes(void* p) const {
  if (!p) return;
  Allocator* a = owner_ && owner_->display_list ? owner_->display_list->allocator() : nullptr;
  if (a) a->Free(p);
}

// Room is made before anything else changes, so a dropped command leaves the bounds, the pen and
// the line width as they were. Capacity runs 0, 50, 100, 150, 225: at 100 half is not above 50, so
// the step is still 50, and at 150 it becomes 75.
bool DrawingCommandList::Append(int32_t code, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4) {
  if (count_ >= capacity_) {
    // Half again as large once past two steps, so that a long drawing
    // is not copied over and over.
    const int32_t step = capacity_ / 2 > kGrowth ? capacity_ / 2 : kGrowth;
    // Written as a subtraction because capacity_ + step could itself overflow.
    if (capacity_ > INT32_MAX - step) return false;
    const int32_t grown = capacity_ + step;
    DrawingCommand* bigger =
        static_cast<DrawingCommand*>(AllocBytes(sizeof(DrawingCommand) * static_cast<size_t>(grown)));
    // Out of memory: the commands so far stay; only this one is lost.
    if (!bigger) return false;
    if (count_) memcpy(static_cast<void*>(bigger), commands_, sizeof(DrawingCommand) * static_cast<size_t>(count_));
    FreeBytes(commands_);
    commands_ = bigger;
    capacity_ = grown;
  }
  UpdateBounds(code, a1, a2, a3, a4);
  DrawingCommand& c = commands_[count_++];
  c.code = code;
  c.args[0] = a1;
  c.args[1] = a2;
  c.args[2] = a3;
  c.args[3] = a4;
  // ToEdges turns this off while it stores a closing line, as the owner's edges are then half
  // built.
  if (invalidate_on_append_ && owner_) {
    owner_->Invalidate();
    owner_->FreeCachedEdges();
  }
  return true;
}

// The whole line width is passed, not half of it, and a style with the no-line flag counts as
// well, so the bounds can be larger than what is painted.
void DrawingCommandList::AddBox(IntRect box) {
  RectOutset(line_width_, &box);
  RectUnion(&bounds_, &box, &bounds_);
}

void DrawingCommandList::UpdateBounds(int32_t code, intptr_t a1, intptr_t a2, intptr_t a3,
                                      intptr_t a4) {
  switch (code) {
    case kDrawMoveTo:
      pen_x_ = static_cast<int32_t>(a1);
      pen_y_ = static_cast<int32_t>(a2);
      break;
    case kDrawLineTo: {
      const int32_t x = static_cast<int32_t>(a1), y = static_cast<int32_t>(a2);
      IntRect box;
      RectFromCorners(pen_x_, pen_y_, x, y, &box);
      AddBox(box);
      pen_x_ = x;
      pen_y_ = y;
      break;
    }
    case kDrawCurveTo: {
      const int64_t cx = static_cast<int32_t>(a1), cy = static_cast<int32_t>(a2);
      const int64_t ax = static_cast<int32_t>(a3), ay = static_cast<int32_t>(a4);
      // Starts from the two end points and then adds the inner extremes; taking in the control
      // point itself could make the box too large.
      int64_t xlo = pen_x_ < ax ? pen_x_ : ax, xhi = pen_x_ < ax ? ax : pen_x_;
      int64_t ylo = pen_y_ < ay ? pen_y_ : ay, yhi = pen_y_ < ay ? ay : pen_y_;
      AddCurveExtreme(pen_x_, cx, ax, &xlo, &xhi);
      AddCurveExtreme(pen_y_, cy, ay, &ylo, &yhi);
      IntRect box = {SaturateToInt32(xlo), SaturateToInt32(xhi), SaturateToInt32(ylo),
                     SaturateToInt32(yhi)};
      AddBox(box);
      pen_x_ = static_cast<int32_t>(ax);
      pen_y_ = static_cast<int32_t>(ay);
      break;
    }
    case kDrawLineStyle:
      line_width_ = static_cast<int32_t>(a1);
      break;
    default:
      break;
  }
}

void DrawingCommandList::BeginFill(uint32_t color, int32_t alpha, bool no_fill) {
  Append(kDrawClosePath, 0, 0, 0, 0);
  Append(kDrawBeginFill, no_fill ? 1 : 0, static_cast<intptr_t>(color & 0xFFFFFF),
         Clamp(alpha, 0, 100), 0);
}

void DrawingCommandList::BeginGradientFill(int32_t type, int32_t count, const uint32_t* colors,
                                           int32_t* alphas, const int32_t* ratios,
                                           const int32_t matrix[6], bool no_fill) {
  // The count is cut before the arrays are read, so of 20 stops only the first 16 are clamped,
  // checked and stored.
  if (count < 0) count = 0;
  if (count > kMaxGradientStops) count = kMaxGradientStops;
  for (int32_t i = 0; i < count; ++i) alphas[i] = Clamp(alphas[i], 0, 100);
  for (int32_t i = 0; i < count; ++i) {
    // The unsigned cast catches both ends at once: -1 turns into 4294967295. Leaving here, before
    // the placeholder is stored, keeps the previous fill open.
    if (static_cast<uint32_t>(ratios[i]) > 255) return;
  }
  FixedMatrix* m = static_cast<FixedMatrix*>(AllocBytes(sizeof(FixedMatrix)));
  if (!m) return;
  m->a = matrix[0];
  m->b = matrix[1];
  m->c = matrix[2];
  m->d = matrix[3];
  m->tx = matrix[4];
  m->ty = matrix[5];
  DrawingGradient* g = static_cast<DrawingGradient*>(AllocBytes(sizeof(DrawingGradient)));
  if (!g) {
    FreeBytes(m);
    return;
  }
  memset(g, 0, sizeof(*g));
  g->count = static_cast<uint8_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    g->ratios[i] = static_cast<uint8_t>(ratios[i]);
    g->stops[i][0] = static_cast<uint8_t>(colors[i] >> 16);
    g->stops[i][1] = static_cast<uint8_t>(colors[i] >> 8);
    g->stops[i][2] = static_cast<uint8_t>(colors[i]);
    // Percent to byte, rounded down: alpha 50 is stored as 127, 100 as 255.
    g->stops[i][3] = static_cast<uint8_t>(alphas[i] * 255 / 100);
  }
  Append(kDrawClosePath, 0, 0, 0, 0);
  // Once stored, the matrix and the gradient belong to the command and go in FreeOwned; if the
  // command is dropped they are still this method's to free.
  if (!Append(kDrawBeginGradientFill, no_fill ? 1 : 0, reinterpret_cast<intptr_t>(m),
              type == 1 ? 1 : 0, reinterpret_cast<intptr_t>(g))) {
    FreeBytes(m);
    FreeBytes(g);
  }
}

void DrawingCommandList::LineStyle(int32_t thickness, uint32_t color, int32_t alpha, bool no_line) {
  // A pixel is 20 twips, so a thickness of 3 is stored as 60 and the largest, 255, as 5100. No
  // placeholder comes first, since a new style does not close the path.
  Append(kDrawLineStyle, Clamp(thickness, 0, 255) * 20, static_cast<intptr_t>(color & 0xFFFFFF),
         Clamp(alpha, 0, 100), no_line ? 1 : 0);
}

void DrawingCommandList::MoveTo(int32_t x, int32_t y) {
  Append(kDrawClosePath, 0, 0, 0, 0);
  Append(kDrawMoveTo, x, y, 0, 0);
}

void DrawingCommandList::LineTo(int32_t x, int32_t y, bool move_pen) {
  Append(kDrawLineTo, x, y, move_pen ? 1 : 0, 0);
}

void DrawingCommandList::CurveTo(int32_t control_x, int32_t control_y, int32_t anchor_x,
                                 int32_t anchor_y) {
  Append(kDrawCurveTo, control_x, control_y, anchor_x, anchor_y);
}

void DrawingCommandList::BeginBitmapFill(DisplayBitmapRef* bitmap, const FixedMatrix& matrix, bool clip,
                                         bool smoothing) {
  if (!bitmap) return;
  FixedMatrix* copy = static_cast<FixedMatrix*>(AllocBytes(sizeof(FixedMatrix)));
  if (!copy) {
    // The list takes the reference: one it cannot keep goes at once.
    bitmap->Destroy();
    return;
  }
  *copy = matrix;
  Append(kDrawClosePath, 0, 0, 0, 0);
  // Either the command keeps the reference or it is destroyed below, so the caller has nothing to
  // release in both cases.
  if (!Append(kDrawBeginBitmapFill, reinterpret_cast<intptr_t>(copy), reinterpret_cast<intptr_t>(bitmap),
              clip ? 1 : 0, smoothing ? 1 : 0)) {
    FreeBytes(copy);
    bitmap->Destroy();
  }
}

void DrawingCommandList::EndFill() {
  Append(kDrawClosePath, 0, 0, 0, 0);
  Append(kDrawEndFill, 0, 0, 0, 0);
}

// The slots differ by command: a gradient has its matrix in args[1] and its stops in args[3], a
// bitmap fill its matrix in args[0] and its reference in args[1]. A change to the argument order
// in the Append calls has to be made here, in CopyFor and in ToEdges too.
void DrawingCommandList::FreeOwned(DrawingCommand* command) {
  if (command->code == kDrawBeginGradientFill) {
    FreeBytes(reinterpret_cast<void*>(command->args[1]));
    FreeBytes(reinterpret_cast<void*>(command->args[3]));
  } else if (command->code == kDrawBeginBitmapFill) {
    FreeBytes(reinterpret_cast<void*>(command->args[0]));
    if (auto* ref = reinterpret_cast<DisplayBitmapRef*>(command->args[1])) ref->Destroy();
  }
  // As a placeholder the command owns nothing, so a second call cannot free the records twice.
  command->code = kDrawClosePath;
}

// With no array and zero capacity left, the next Append allocates afresh. The owner is invalidated
// whatever invalidate_on_append_ says, and that flag keeps its value.
void DrawingCommandList::Clear() {
  for (int32_t i = 0; i < count_; ++i) FreeOwned(&commands_[i]);
  FreeBytes(commands_);
  commands_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  bounds_.SetEmpty();
  if (owner_) {
    owner_->Invalidate();
    owner_->FreeCachedEdges();
  }
  pen_x_ = pen_y_ = 0;
  line_width_ = 0;
}

// Commands go through Append one by one, so the copy works out its own bounds, pen and line width.
// Placeholders are copied as stored, which is why BeginFill and the others are not called here:
// they would add a second one.
DrawingCommandList* DrawingCommandList::CopyFor(CharacterInstance* new_owner) const {
  DrawingCommandList* copy = Create(new_owner);
  if (!copy) return nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    const DrawingCommand& c = commands_[i];
    if (c.code == kDrawBeginGradientFill) {
      FixedMatrix* m = static_cast<FixedMatrix*>(copy->AllocBytes(sizeof(FixedMatrix)));
      DrawingGradient* g = static_cast<DrawingGradient*>(copy->AllocBytes(sizeof(DrawingGradient)));
      if (!m || !g) {
        copy->FreeBytes(m);
        copy->FreeBytes(g);
        continue;
      }
      *m = *reinterpret_cast<const FixedMatrix*>(c.args[1]);
      *g = *reinterpret_cast<const DrawingGradient*>(c.args[3]);
      if (!copy->Append(c.code, c.args[0], reinterpret_cast<intptr_t>(m), c.args[2],
                        reinterpret_cast<intptr_t>(g))) {
        copy->FreeBytes(m);
        copy->FreeBytes(g);
      }
    } else if (c.code == kDrawBeginBitmapFill) {
      // The copy holds its own reference for the new owner.
      const DisplayBitmapRef* ref = reinterpret_cast<const DisplayBitmapRef*>(c.args[1]);
      FixedMatrix* m = static_cast<FixedMatrix*>(copy->AllocBytes(sizeof(FixedMatrix)));
      // The reference is made only once the matrix exists, so a failed allocation leaves no
      // reference to give back.
      DisplayBitmapRef* copied = m && ref ? ref->NewFor(new_owner) : nullptr;
      if (!copied) {
        copy->FreeBytes(m);
        continue;
      }
      copied->pixel_snapping = ref->pixel_snapping;
      copied->smoothing = ref->smoothing;
      *m = *reinterpret_cast<const FixedMatrix*>(c.args[0]);
      if (!copy->Append(c.code, reinterpret_cast<intptr_t>(m), reinterpret_cast<intptr_t>(copied),
                        c.args[2], c.args[3])) {
        copy->FreeBytes(m);
        copied->Destroy();
      }
    } else {
      copy->Append(c.code, c.args[0], c.args[1], c.args[2], c.args[3]);
    }
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Edges

namespace {

// Straight colour 0xRRGGBB at alpha 0..255 through the colour transform.
void SetSolidColor(RasterFill* fill, uint32_t rgb, uint32_t alpha, const CxForm& cx) {
  // The lowest byte goes first: 0xFF8000 is passed as 0x00, 0x80, 0xFF and then alpha.
  SetSolidFill(fill,
               RasterColor{static_cast<uint16_t>(rgb & 0xFF), static_cast<uint16_t>((rgb >> 8) & 0xFF),
                           static_cast<uint16_t>((rgb >> 16) & 0xFF), static_cast<uint16_t>(alpha)},
               cx);
}

}  // namespace

// Order numbers run from 1 as fills are made, while the owner's chain is the reverse, newest
// first. A stroke gets its fill at its first segment, so it ranks after a fill opened before that.
RasterFill* DrawingCommandList::NewFill(uint32_t* counter) {
  DisplayList* list = owner_->display_list;
  RasterFill* fill = list->NewFill();
  if (!fill) return nullptr;
  fill->Init(list->raster());
  fill->order = ++*counter;
  fill->color = RasterColor{0, 0, 0, 0};
  fill->next_in_shape = owner_->fills;
  owner_->fills = fill;
  return fill;
}

// One pass over the commands, with pen held in transformed coordinates and the subpath start in
// twips. False also comes back without an owner or display list, or when a fill cannot be made;
// the fills made up to then stay linked to the owner.
bool DrawingCommandList::ToEdges(const TransformPair& pair, bool clip_mode) {
  if (!owner_ || !owner_->display_list) return false;
  DisplayList* list = owner_->display_list;
  RasterContext* ctx = list->raster();
  EdgeBuilder builder;
  StartEdgeBuilder(&builder, list, &owner_->edges, &owner_->drawn_bounds);
  IntPoint pen;
  MatrixTransformPoint(pair.matrix, IntPoint{0, 0}, &pen);
  int32_t start_x = 0, start_y = 0;  // subpath start, twips
  bool fill_open = false;
  bool closed = true;
  RasterFill* fill = nullptr;
  bool has_line = false;
  uint32_t line_rgb = 0, line_alpha = 0;
  int32_t line_width = 0;
  RasterFill* stroke = nullptr;
  bool stroke_started = false;
  uint32_t counter = 0;

  // EndStroke may run only after BeginStroke, which stroke_started records. The fills and the rule
  // are set again because the same builder may have served the open fill in between.
  auto end_stroke = [&]() {
    if (stroke_started) {
      builder.fill_a = stroke;
      builder.fill_b = nullptr;
      builder.rule = kRuleNonZero;
      builder.EndStroke();
    }
    stroke_started = false;
  };
  auto segment = [&](const DrawingCommand& c) -> bool {
    const bool curve = c.code == kDrawCurveTo;
    const int32_t ex = static_cast<int32_t>(curve ? c.args[2] : c.args[0]);
    const int32_t ey = static_cast<int32_t>(curve ? c.args[3] : c.args[1]);
    // Compared before the transform, so that rounding in the matrix cannot make two different
    // points look equal.
    closed = ex == start_x && ey == start_y;
    IntPoint end;
    MatrixTransformPoint(pair.matrix, IntPoint{ex, ey}, &end);
    CurveSegment seg;
    if (curve) {
      IntPoint control;
      MatrixTransformPoint(pair.matrix,
                           IntPoint{static_cast<int32_t>(c.args[0]), static_cast<int32_t>(c.args[1])},
                           &control);
      CurveFromPoints(pen, control, end, &seg);
    } else {
      CurveFromLine(pen, end, &seg);
    }
    if (has_line && !clip_mode) {
      // The stroke's fill is made at the first segment, not at the line style, so a style that
      // draws nothing costs no fill.
      if (!stroke_started) {
        stroke = NewFill(&counter);
        if (!stroke) return false;
        SetSolidColor(stroke, line_rgb, line_alpha, pair.cxform);
        stroke->Prepare();
        builder.fill_a = stroke;
        builder.fill_b = nullptr;
        builder.rule = kRuleNonZero;
        builder.BeginStroke(MatrixTransformLineWidth(pair.matrix, line_width, nullptr), stroke);
        stroke_started = true;
      }
      builder.fill_a = stroke;
      builder.fill_b = nullptr;
      builder.rule = kRuleNonZero;
      builder.StrokeSegment(seg);
    }
    if (fill_open) {
      builder.fill_a = fill;
      builder.fill_b = nullptr;
      builder.rule = kRuleEvenOdd;
      builder.AddCurve(seg);
    }
    // The curve test has to come first, because args[2] of a curve is the anchor x and not a pen
    // flag. Closing lines carry 0 there, so the pen stays where it was.
    if (curve || c.args[2]) pen = end;
    return true;
  };

  // Runs one step past the end to close a fill still open there. With 5 commands, i = 5 appends
  // the closing line, count_ becomes 6 and commands_[5] is drawn as usual; at i = 6 the path is
  // closed and the loop ends.
  for (int32_t i = 0; i <= count_; ++i) {
    if (i == count_) {
      if (!fill_open || closed) break;
      const uint8_t saved = invalidate_on_append_;
      invalidate_on_append_ = 0;
      const bool appended = Append(kDrawLineTo, start_x, start_y, 0, 0);
      invalidate_on_append_ = saved;
      if (!appended) {
        // No room to keep the closing line: draw it without storing it.
        DrawingCommand close = {kDrawLineTo, {start_x, start_y, 0, 0}};
        if (!segment(close)) return false;
        break;
      }
    }
    // Taken anew in each round, since the Append above may have moved the array.
    DrawingCommand& c = commands_[i];
    const bool opens = c.code == kDrawBeginFill || c.code == kDrawBeginGradientFill ||
                       c.code == kDrawBeginBitmapFill || c.code == kDrawMoveTo || c.code == kDrawEndFill;
    if (opens && fill_open && !closed) {
      // With a moveTo at i = 7 and its placeholder at 6, i drops to 5 and the loop's step brings
      // it to 6: the closing line is drawn, closed turns true, and the moveTo at 7 then gets past
      // the outer test.
      if (i > 0 && commands_[i - 1].code == kDrawClosePath) {
        DrawingCommand& placeholder = commands_[i - 1];
        placeholder.code = kDrawLineTo;
        placeholder.args[0] = start_x;
        placeholder.args[1] = start_y;
        placeholder.args[2] = 0;
        placeholder.args[3] = 0;
        i -= 2;  // resume at the rewritten command
        continue;
      }
      // No placeholder stands before this command, for instance because Append had no room for
      // one, so the line is drawn for this pass only.
      DrawingCommand close = {kDrawLineTo, {start_x, start_y, 0, 0}};
      if (!segment(close)) return false;
    }
    switch (c.code) {
      case kDrawBeginFill:
      case kDrawBeginGradientFill:
      case kDrawBeginBitmapFill: {
        fill_open = false;
        fill = nullptr;
        // A bitmap fill has no such flag: its args[0] is the address of its matrix.
        if (c.code != kDrawBeginBitmapFill && c.args[0]) break;  // no-fill flag
        fill = NewFill(&counter);
        if (!fill) return false;
        if (c.code == kDrawBeginBitmapFill) {
          // Without storage (disposed) the fill stays an empty one.
          const int flags = (c.args[2] ? 1 : 0) | (c.args[3] ? 0 : 2);
          // Bit 0 stands for no repeat and bit 1 for smoothing switched off, so a clipped,
          // unsmoothed fill passes 3.
          SetBitmapDataFill(fill, reinterpret_cast<DisplayBitmapRef*>(c.args[1]),
                            *reinterpret_cast<const FixedMatrix*>(c.args[0]), pair, list->AntialiasFactor(),
                            flags);
        } else if (c.code == kDrawBeginFill) {
          SetSolidColor(fill, static_cast<uint32_t>(c.args[1]), static_cast<uint32_t>(c.args[2]) * 255 / 100,
                        pair.cxform);
        } else {
          GradientFillRecord* g = ctx && list->ChargeGradient() ? ctx->NewGradientFill() : nullptr;
          if (!g) return false;
          fill->data.record = g;
          fill->owns_data = 1;
          fill->kind = kFillGradient;
          fill->color = RasterColor{0, 0, 255, 255};
          g->fill_type = c.args[2] ? kGradientLinear : kGradientRadial;
          g->ramp = nullptr;
          g->flags = 0;
          g->focal_ratio = 0;
          const DrawingGradient* dg = reinterpret_cast<const DrawingGradient*>(c.args[3]);
          // BeginGradientFill keeps at most kMaxGradientStops stops.
          DV_ASSERT(dg->count <= kMaxGradientStops);
          const int n = dg->count;
          g->gradient.stop_count = static_cast<uint8_t>(n);
          fill->transparent = 0;
          for (int k = 0; k < n; ++k) {
            g->gradient.ratios[k] = dg->ratios[k];
            // Red goes lowest and alpha highest: the stop 255, 0, 0, 127 becomes 0x7F0000FF. The
            // opacity test below relies on this when it shifts by 24.
            g->gradient.colors[k] = static_cast<uint32_t>(dg->stops[k][0]) |
                                    static_cast<uint32_t>(dg->stops[k][1]) << 8 |
                                    static_cast<uint32_t>(dg->stops[k][2]) << 16 |
                                    static_cast<uint32_t>(dg->stops[k][3]) << 24;
          }
          // The colour transform can change alpha, so it has to come before the check for stops
          // that are not opaque; one such stop is enough to mark the fill transparent.
          if (pair.cxform.flags) pair.cxform.ApplyToGradient(&g->gradient);
          for (int k = 0; k < g->gradient.stop_count; ++k) {
            if ((g->gradient.colors[k] >> 24) != 255) fill->transparent = 1;
          }
          g->matrix = *reinterpret_cast<const FixedMatrix*>(c.args[1]);
          PlaceGradientFill(g, pair.matrix, FillPlacementRule::kShapeFill, ctx->factor());
        }
        fill->Prepare();
        fill_open = true;
        break;
      }
      case kDrawMoveTo:
        end_stroke();
        MatrixTransformPoint(pair.matrix,
                             IntPoint{static_cast<int32_t>(c.args[0]), static_cast<int32_t>(c.args[1])}, &pen);
        start_x = static_cast<int32_t>(c.args[0]);
        start_y = static_cast<int32_t>(c.args[1]);
        break;
      case kDrawLineTo:
      case kDrawCurveTo:
        if (!segment(c)) return false;
        break;
      case kDrawLineStyle:
        // Ends the running stroke, so the next segment begins a new one with its own fill in the
        // new colour and width.
        end_stroke();
        has_line = c.args[3] == 0;
        line_width = static_cast<int32_t>(c.args[0]);
        line_rgb = static_cast<uint32_t>(c.args[1]);
        line_alpha = static_cast<uint32_t>(c.args[2]) * 255 / 100;
        break;
      case kDrawEndFill:
        // Only the fill stops; a running stroke goes on across endFill.
        fill_open = false;
        fill = nullptr;
        break;
      default:
        break;
    }
  }
  end_stroke();
  return true;
}
