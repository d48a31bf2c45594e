// Rectangle operations. Sums wrap at 32 bits rather than overflow.
#include "player/runtime/int_rect.h"

#include "player/runtime/fixed_point.h"

namespace {

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a < b ? b : a; }
// The sum is taken in 64 bits, so two far-out edges cannot overflow it. The shift rounds down, not
// toward zero: edges -3 and 0 give -2.
int32_t Centre(int32_t lo, int32_t hi) { return static_cast<int32_t>((static_cast<int64_t>(lo) + hi) >> 1); }
bool Near(int32_t a, int32_t b, int32_t tolerance) {
  // Two 32-bit values can lie up to 2^32 - 1 apart, hence the wider difference. A negative
  // tolerance matches nothing, not even equal values.
  int64_t d = static_cast<int64_t>(a) - b;
  return (d < 0 ? -d : d) <= tolerance;
}

}  // namespace

void IntRect::SetHuge() {
  xmin = ymin = -0x400000;
  xmax = ymax = 0x3fffff;
}

void IntRect::Validate() {
  if (xmax < xmin || ymax < ymin) SetEmpty();
}

void RectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntRect* out) {
  out->xmin = Min(x1, x2);
  out->xmax = Max(x1, x2);
  out->ymin = Min(y1, y2);
  out->ymax = Max(y1, y2);
}

void RectFromPoint(const IntPoint& p, IntRect* out) {
  out->xmin = out->xmax = p.x;
  out->ymin = out->ymax = p.y;
}

void RectOffset(int32_t dx, int32_t dy, IntRect* rect) {
  // Moving the empty marker in xmin would turn an empty rectangle into one that counts as present.
  if (!RectPresent(rect)) return;
  rect->xmin = WrapAdd(rect->xmin, dx);
  rect->xmax = WrapAdd(rect->xmax, dx);
  rect->ymin = WrapAdd(rect->ymin, dy);
  rect->ymax = WrapAdd(rect->ymax, dy);
}

void RectOutset(int32_t d, IntRect* rect) {
  if (!RectPresent(rect)) return;
  rect->xmin = WrapSub(rect->xmin, d);
  rect->xmax = WrapAdd(rect->xmax, d);
  rect->ymin = WrapSub(rect->ymin, d);
  rect->ymax = WrapAdd(rect->ymax, d);
  // Needed for a negative d, which shrinks: 0..10 with d = -6 becomes 6..4 and is emptied.
  rect->Validate();
}

void RectInset(int32_t d, IntRect* rect) {
  if (!RectPresent(rect)) return;
  rect->xmin = WrapAdd(rect->xmin, d);
  rect->xmax = WrapSub(rect->xmax, d);
  rect->ymin = WrapAdd(rect->ymin, d);
  rect->ymax = WrapSub(rect->ymax, d);
  rect->Validate();
}

void RectUnion(const IntRect* a, const IntRect* b, IntRect* out) {
  if (!RectPresent(a)) {
    // b is copied even when it is itself empty, so two empty inputs give an empty result.
    if (b) *out = *b;
    else out->SetEmpty();
    return;
  }
  if (!RectPresent(b)) {
    *out = *a;
    return;
  }
  // The result is complete before out is written, so out may be a or b.
  IntRect r = {Min(a->xmin, b->xmin), Max(a->xmax, b->xmax), Min(a->ymin, b->ymin), Max(a->ymax, b->ymax)};
  *out = r;
}

void RectAddPoint(const IntPoint& p, IntRect* rect) {
  if (!rect) return;
  // Widening cannot revive an empty rectangle: its xmin is already the lowest value, so no point
  // would ever replace it.
  if (rect->IsEmpty()) {
    RectFromPoint(p, rect);
    return;
  }
  if (p.x < rect->xmin) rect->xmin = p.x;
  if (p.x > rect->xmax) rect->xmax = p.x;
  if (p.y < rect->ymin) rect->ymin = p.y;
  if (p.y > rect->ymax) rect->ymax = p.y;
}

void RectIntersect(const IntRect* a, const IntRect* b, IntRect* out) {
  if (!RectPresent(a) || !RectPresent(b)) {
    out->SetEmpty();
    return;
  }
  IntRect r = {Max(a->xmin, b->xmin), Min(a->xmax, b->xmax), Max(a->ymin, b->ymin), Min(a->ymax, b->ymax)};
  // Disjoint spans come out reversed: 0..10 and 20..30 give 20..10, which is emptied here.
  r.Validate();
  *out = r;
}

bool RectsOverlap(const IntRect* a, const IntRect* b) {
  // b needs no emptiness test of its own: after SetEmpty its xmax is INT32_MIN, below the xmin of
  // a present a, so the first comparison fails.
  if (!RectPresent(a) || !b) return false;
  return b->xmax >= a->xmin && a->xmax >= b->xmin && b->ymax >= a->ymin && a->ymax >= b->ymin;
}

bool RectContainsPoint(const IntRect* rect, const IntPoint& p) {
  if (!RectPresent(rect)) return false;
  return rect->xmin <= p.x && p.x <= rect->xmax && rect->ymin <= p.y && p.y <= rect->ymax;
}

bool RectNearlyEqual(const IntRect* a, const IntRect* b, int32_t tolerance) {
  bool pa = RectPresent(a), pb = RectPresent(b);
  // Two absent rectangles are equal whatever their other fields hold; an absent one never equals a
  // present one.
  if (!pa || !pb) return pa == pb;
  return Near(a->xmin, b->xmin, tolerance) && Near(a->xmax, b->xmax, tolerance) &&
         Near(a->ymin, b->ymin, tolerance) && Near(a->ymax, b->ymax, tolerance);
}

void RectAnchorPoint(const IntRect& rect, int anchor, IntPoint* out) {
  int32_t cx = Centre(rect.xmin, rect.xmax), cy = Centre(rect.ymin, rect.ymax);
  IntPoint p;
  switch (anchor) {
    case 0: p = {rect.xmin, rect.ymax}; break;
    case 1: p = {rect.xmax, rect.ymax}; break;
    case 2: p = {rect.xmax, rect.ymin}; break;
    case 3: p = {rect.xmin, rect.ymin}; break;
    case 4: p = {cx, rect.ymax}; break;
    case 5: p = {rect.xmax, cy}; break;
    case 6: p = {cx, rect.ymin}; break;
    case 7: p = {rect.xmin, cy}; break;
    default: p = {cx, cy}; break;
  }
  *out = p;
}

int32_t RectDiagonalLength(const IntRect& rect) {
  return VectorLength(WrapSub(rect.xmax, rect.xmin), WrapSub(rect.ymax, rect.ymin));
}

void RectLerp(const IntRect& r1, const IntRect& r2, int32_t t, IntRect* out) {
  IntRect r;
  // With t = 0x8000, a half, 100 and 300 give 100 + 100 = 200. t is not clamped here, so values
  // outside 0..0x10000 go beyond the two rectangles.
  r.xmin = WrapAdd(r1.xmin, FixedMul(t, WrapSub(r2.xmin, r1.xmin)));
  r.xmax = WrapAdd(r1.xmax, FixedMul(t, WrapSub(r2.xmax, r1.xmax)));
  r.ymin = WrapAdd(r1.ymin, FixedMul(t, WrapSub(r2.ymin, r1.ymin)));
  r.ymax = WrapAdd(r1.ymax, FixedMul(t, WrapSub(r2.ymax, r1.ymax)));
  *out = r;
}
