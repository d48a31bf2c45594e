/*
 * Builds lines and quadratic segments and does the geometry on them: bounds, flatness, splitting,
 * reversing, offsetting and counting ray crossings. Lines and curves share one layout, and the
 * straight flag, which splits and reversal pass on, lets some methods skip work that only a curve
 * needs. Splits and reversal read from a copy of the segment, so they can write over it.
 */
#include "player/display/curve_segment.h"

#include "player/runtime/fixed_point.h"

namespace {

// Halves of sums in 64 bits: coordinates near the 32-bit limits do not wrap.
inline int32_t Mid(int32_t a, int32_t b) {
  // The shift rounds down, not toward zero: the middle of -3 and 0 is -2.
  return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
}
inline int32_t Abs32(int64_t v) {
  const int64_t a = v < 0 ? -v : v;
  // The difference of two 32-bit coordinates can exceed 32 bits, so the result is clamped.
  return a > INT32_MAX ? INT32_MAX : static_cast<int32_t>(a);
}
inline int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }

constexpr int kMaxCrossingDepth = 11;
constexpr int32_t kFarCoordinate = 32000;

}  // namespace

void CurveFromLine(const IntPoint& p0, const IntPoint& p1, CurveSegment* out) {
  out->x0 = p0.x;
  out->y0 = p0.y;
  out->cx = Mid(p0.x, p1.x);
  out->cy = Mid(p0.y, p1.y);
  out->x1 = p1.x;
  out->y1 = p1.y;
  out->straight = 1;
}

void CurveFromPoints(const IntPoint& p0, const IntPoint& control, const IntPoint& p1,
                     CurveSegment* out) {
  out->x0 = p0.x;
  out->y0 = p0.y;
  out->cx = control.x;
  out->cy = control.y;
  out->x1 = p1.x;
  out->y1 = p1.y;
  out->straight = 0;
}

void CurveSegment::Bounds(IntRect* out) const {
  out->xmin = Min32(x0, x1);
  out->xmax = Max32(x0, x1);
  out->ymin = Min32(y0, y1);
  out->ymax = Max32(y0, y1);
  if (!straight) {
    out->xmin = Min32(out->xmin, cx);
    out->xmax = Max32(out->xmax, cx);
    out->ymin = Min32(out->ymin, cy);
    out->ymax = Max32(out->ymax, cy);
  }
}

int32_t CurveSegment::FlatnessEstimate() const {
  if (straight) return 0;
  const int32_t a = Abs32(static_cast<int64_t>(Mid(x0, x1)) - cx);
  const int32_t b = Abs32(static_cast<int64_t>(Mid(y0, y1)) - cy);
  // Approximates the length of (a, b) without a square root: 8 and 6 give 8 + 6 - 3 = 11, where
  // the exact length is 10.
  const int64_t e = static_cast<int64_t>(a) + b - (Min32(a, b) >> 1);
  return e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
}

void CurveSegment::SplitHalf(CurveSegment* first, CurveSegment* second) const {
  const CurveSegment s = *this;  // either output may be this segment
  const int32_t ax = Mid(s.x0, s.cx), ay = Mid(s.y0, s.cy);
  const int32_t bx = Mid(s.cx, s.x1), by = Mid(s.cy, s.y1);
  const int32_t mx = Mid(ax, bx), my = Mid(ay, by);
  *first = CurveSegment{s.x0, s.y0, ax, ay, mx, my, s.straight};
  *second = CurveSegment{mx, my, bx, by, s.x1, s.y1, s.straight};
}

void CurveSegment::SplitAt(int32_t t, CurveSegment* first, CurveSegment* second) const {
  const CurveSegment s = *this;
  IntPoint a, b, m;
  // PointLerp(p, q, t) = q + t * (p - q).
  PointLerp(s.Control(), s.Start(), t, &a);
  PointLerp(s.End(), s.Control(), t, &b);
  PointLerp(b, a, t, &m);
  *first = CurveSegment{s.x0, s.y0, a.x, a.y, m.x, m.y, s.straight};
  *second = CurveSegment{m.x, m.y, b.x, b.y, s.x1, s.y1, s.straight};
}

void CurveSegment::Reverse(CurveSegment* out) const {
  const CurveSegment s = *this;
  *out = CurveSegment{s.x1, s.y1, s.cx, s.cy, s.x0, s.y0, s.straight};
}

void CurveSegment::OffsetControl(const IntPoint& start, const IntPoint& end,
                                 CurveSegment* out) const {
  const int32_t chord = PointDistance(Start(), End());
  const int32_t offset_chord = PointDistance(start, end);
  int32_t k;
  if (chord < 1) {
    // A chord of zero length has no ratio, so the control leg keeps its size.
    k = kFixedOne;
  } else if (offset_chord == 0) {
    k = 0;
  } else {
    k = FixedDiv(offset_chord, chord);
  }
  const IntPoint leg_start = {WrapSub(cx, x0), WrapSub(cy, y0)};
  const IntPoint leg_end = {WrapSub(cx, x1), WrapSub(cy, y1)};
  IntPoint control;
  if (ApproxVectorLength(leg_start) <= ApproxVectorLength(leg_end)) {
    PointScale(leg_start, k, &control);
    control.x = WrapAdd(control.x, start.x);
    control.y = WrapAdd(control.y, start.y);
  } else {
    PointScale(leg_end, k, &control);
    control.x = WrapAdd(control.x, end.x);
    control.y = WrapAdd(control.y, end.y);
  }
  CurveFromPoints(start, control, end, out);
}

bool CurveSegment::NeedsStrokeSplit() const {
  if (straight) return false;
  const IntPoint m = {Mid(x0, x1), Mid(y0, y1)};
  const int32_t a = ApproxPointDistance(Control(), m);
  // Splits when the control point is farther from the chord's midpoint than half the chord: at
  // distance 20, a chord of 10 splits and one of 100 does not. Distances up to 6 never split.
  return a > 6 && static_cast<int64_t>(ApproxPointDistance(Start(), End())) < 2 * static_cast<int64_t>(a);
}

int CurveSegment::CountCrossings(const IntPoint& p, int depth) const {
  IntRect bounds;
  Bounds(&bounds);
  // The y range is half-open, so a ray through the joint of two rising pieces counts once.
  if (bounds.xmax < p.x || p.y < bounds.ymin || p.y >= bounds.ymax) return 0;
  // Halving is needed only while p is within the box's x range. With p left of the box the ends
  // decide alone: a curve that passes p.y and comes back counts 0 instead of 2, which keeps the
  // parity.
  if (p.x >= bounds.xmin && depth <= kMaxCrossingDepth && RectDiagonalLength(bounds) > 4) {
    CurveSegment first, second;
    SplitHalf(&first, &second);
    return first.CountCrossings(p, depth + 1) + second.CountCrossings(p, depth + 1);
  }
  if (y0 == y1) return 0;
  return p.y >= Min32(y0, y1) && p.y < Max32(y0, y1) ? 1 : 0;
}

void CurveSegment::FlattenToVertical(int32_t x) {
  x0 = cx = x1 = x;
  // Only the low side of y0 and the high side of y1 are clamped, which fits segments that run
  // toward larger y.
  if (y0 < -kFarCoordinate) y0 = -kFarCoordinate;
  if (y1 > kFarCoordinate) y1 = kFarCoordinate;
  cy = static_cast<int32_t>((static_cast<int64_t>(y0) + y1) / 2);
  straight = 1;
}
