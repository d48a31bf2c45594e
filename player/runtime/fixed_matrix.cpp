// Matrix operations.
#include "player/runtime/fixed_matrix.h"

#include "player/runtime/fixed_point.h"

namespace {

int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max32(int32_t a, int32_t b) { return a < b ? b : a; }
int32_t WrapNeg(int32_t v) { return WrapSub(0, v); }
int32_t Truncate32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Unsigned, so INT32_MIN yields 0x80000000 without overflowing.
uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
bool WithinTolerance(int32_t a, int32_t b, int32_t tolerance) {
  // The 64-bit difference stays correct for values at opposite ends of the range; the tolerance
  // itself is included.
  int64_t d = static_cast<int64_t>(a) - b;
  return (d < 0 ? -d : d) <= tolerance;
}

// 2^32 / v: the 16.16 reciprocal, truncated towards zero.
int32_t Reciprocal(int32_t v) {
  // The caller must rule out zero. For 2.0, or 0x20000, the quotient is 0x8000, which is 0.5.
  if (v == INT32_MAX || v == INT32_MIN) return 0;
  return Truncate32((int64_t{1} << 32) / v);
}

}  // namespace

void FixedMatrix::SetIdentity() {
  a = d = kFixedOne;
  b = c = tx = ty = 0;
}

// Skew up to 16/65536, about 0.00024, counts as none. Both scales must be positive, so mirrored
// and half-turned matrices are refused.
bool FixedMatrix::IsAxisAligned() const { return b >= -16 && b <= 16 && c >= -16 && c <= 16 && a >= 1 && d >= 1; }

void MatrixFromTranslation(int32_t tx, int32_t ty, FixedMatrix* out) {
  out->SetIdentity();
  out->tx = tx;
  out->ty = ty;
}

void MatrixFromScale(int32_t sx, int32_t sy, FixedMatrix* out) {
  FixedMatrix m = {sx, 0, 0, sy, 0, 0};
  *out = m;
}

void MatrixFromRotation(int32_t angle, FixedMatrix* out) {
  int32_t cosine = FixedCos(angle, 16, 16), sine = FixedSin(angle, 16, 16);
  // Points map as x' = a*x + c*y and y' = b*x + d*y, so a quarter turn takes (1, 0) to (0, 1).
  FixedMatrix m = {cosine, sine, WrapNeg(sine), cosine, 0, 0};
  *out = m;
}

void MatrixFromRotationAbout(int32_t angle, int32_t cx, int32_t cy, FixedMatrix* out) {
  FixedMatrix m;
  MatrixFromRotation(angle, &m);
  // The translation is the centre minus its rotated image, which leaves the centre fixed. For a
  // half turn about x = 100, tx is 200 and 100 maps to -100 + 200.
  m.tx = WrapSub(WrapSub(cx, FixedMul(m.a, cx)), FixedMul(m.c, cy));
  m.ty = WrapSub(WrapSub(cy, FixedMul(m.b, cx)), FixedMul(m.d, cy));
  *out = m;
}

bool MatrixLinearNearlyEqual(const FixedMatrix& m1, const FixedMatrix& m2, int32_t tolerance) {
  return WithinTolerance(m1.a, m2.a, tolerance) && WithinTolerance(m1.b, m2.b, tolerance) && WithinTolerance(m1.c, m2.c, tolerance) &&
         WithinTolerance(m1.d, m2.d, tolerance);
}

bool MatrixNearlyEqual(const FixedMatrix& m1, const FixedMatrix& m2, int32_t tolerance) {
  return MatrixLinearNearlyEqual(m1, m2, tolerance) && WithinTolerance(m1.tx, m2.tx, tolerance) &&
         WithinTolerance(m1.ty, m2.ty, tolerance);
}

// The result applies m1 first, then m2: a shift by 100 followed by a scale of 2.0 has tx = 200. It
// is built in a local, so out may be either input.
void MatrixConcat(const FixedMatrix& m1, const FixedMatrix& m2, FixedMatrix* out) {
  FixedMatrix r;
  // Without skew the cross products are all zero, so four of the multiplications per axis pair can
  // be left out.
  if (m1.b == 0 && m1.c == 0 && m2.b == 0 && m2.c == 0) {
    r.a = FixedMul(m1.a, m2.a);
    r.d = FixedMul(m1.d, m2.d);
    r.b = r.c = 0;
    r.tx = WrapAdd(FixedMul(m1.tx, m2.a), m2.tx);
    r.ty = WrapAdd(FixedMul(m1.ty, m2.d), m2.ty);
  } else {
    r.a = WrapAdd(FixedMul(m1.a, m2.a), FixedMul(m1.b, m2.c));
    r.b = WrapAdd(FixedMul(m1.a, m2.b), FixedMul(m1.b, m2.d));
    r.c = WrapAdd(FixedMul(m1.c, m2.a), FixedMul(m1.d, m2.c));
    r.d = WrapAdd(FixedMul(m1.c, m2.b), FixedMul(m1.d, m2.d));
    r.tx = WrapAdd(WrapAdd(FixedMul(m1.tx, m2.a), FixedMul(m1.ty, m2.c)), m2.tx);
    r.ty = WrapAdd(WrapAdd(FixedMul(m1.tx, m2.b), FixedMul(m1.ty, m2.d)), m2.ty);
  }
  *out = r;
}

void MatrixTransformPoint(const FixedMatrix& m, const IntPoint& p, IntPoint* out) {
  int32_t x = WrapAdd(FixedMul(m.a, p.x), m.tx);
  int32_t y = WrapAdd(FixedMul(m.d, p.y), m.ty);
  if (m.c) x = WrapAdd(x, FixedMul(m.c, p.y));
  if (m.b) y = WrapAdd(y, FixedMul(m.b, p.x));
  // Stored only after both coordinates are computed, so out may be the same object as p.
  out->x = x;
  out->y = y;
}

void MatrixTransformVector(const FixedMatrix& m, const IntPoint& p, IntPoint* out) {
  int32_t x = FixedMul(m.a, p.x);
  int32_t y = FixedMul(m.d, p.y);
  if (m.c) x = WrapAdd(x, FixedMul(m.c, p.y));
  if (m.b) y = WrapAdd(y, FixedMul(m.b, p.x));
  out->x = x;
  out->y = y;
}

bool MatrixTransformPointChecked(const FixedMatrix& m, const IntPoint& p, IntPoint* out) {
  // Copied because out->x is written before in.x is used again for y. On a true return, out may be
  // partly written.
  IntPoint in = p;
  int32_t term;
  if (FixedMulChecked(m.a, in.x, &out->x)) return true;
  if (FixedAddChecked(out->x, m.tx, &out->x)) return true;
  if (m.c) {
    if (FixedMulChecked(m.c, in.y, &term)) return true;
    if (FixedAddChecked(out->x, term, &out->x)) return true;
  }
  if (FixedMulChecked(m.d, in.y, &out->y)) return true;
  if (FixedAddChecked(out->y, m.ty, &out->y)) return true;
  if (m.b) {
    if (FixedMulChecked(m.b, in.x, &term)) return true;
    if (FixedAddChecked(out->y, term, &out->y)) return true;
  }
  return false;
}

void MatrixTransformRect(const FixedMatrix& m, const IntRect* rect, IntRect* out) {
  if (!RectPresent(rect)) {
    out->SetEmpty();
    return;
  }
  IntRect s = *rect;
  // Each output coordinate is a sum of one term in x and one in y, so picking the smaller and
  // larger of each term bounds all four corners. A quarter turn of x 0..10, y 0..20 gives x
  // -20..0, y 0..10.
  int32_t ax0 = FixedMul(m.a, s.xmin), ax1 = FixedMul(m.a, s.xmax);
  int32_t cy0 = FixedMul(m.c, s.ymin), cy1 = FixedMul(m.c, s.ymax);
  int32_t bx0 = FixedMul(m.b, s.xmin), bx1 = FixedMul(m.b, s.xmax);
  int32_t dy0 = FixedMul(m.d, s.ymin), dy1 = FixedMul(m.d, s.ymax);
  out->xmin = WrapAdd(WrapAdd(m.tx, Min32(ax0, ax1)), Min32(cy0, cy1));
  out->xmax = WrapAdd(WrapAdd(m.tx, Max32(ax0, ax1)), Max32(cy0, cy1));
  out->ymin = WrapAdd(WrapAdd(m.ty, Min32(bx0, bx1)), Min32(dy0, dy1));
  out->ymax = WrapAdd(WrapAdd(m.ty, Max32(bx0, bx1)), Max32(dy0, dy1));
}

void MatrixScale(const FixedMatrix& m, int32_t factor, FixedMatrix* out) {
  FixedMatrix r;
  r.a = FixedMul(m.a, factor);
  r.b = m.b ? FixedMul(m.b, factor) : 0;
  r.c = m.c ? FixedMul(m.c, factor) : 0;
  r.d = FixedMul(m.d, factor);
  // The translation is scaled as well, as if the uniform scale were applied after m.
  r.tx = FixedMul(m.tx, factor);
  r.ty = FixedMul(m.ty, factor);
  *out = r;
}

void MatrixInvert(const FixedMatrix& m, FixedMatrix* out) {
  FixedMatrix r = {0, 0, 0, 0, 0, 0};
  if (m.b == 0 && m.c == 0) {
    // A zero scale here leaves the all-zero matrix, whereas a zero determinant in the skewed case
    // below gives the identity.
    if (m.a != 0 && m.d != 0) {
      r.a = Reciprocal(m.a);
      r.d = Reciprocal(m.d);
      r.tx = WrapNeg(FixedMul(r.a, m.tx));
      r.ty = WrapNeg(FixedMul(r.d, m.ty));
    }
    *out = r;
    return;
  }
  // Normalise so that the determinant keeps its precision for small and
  // large coefficients alike.
  uint32_t mag = Magnitude(m.a) | Magnitude(m.b) | Magnitude(m.c) | Magnitude(m.d);
  int e = 0;
  // Ends because b or c is nonzero here. For a quarter turn mag is 0x10000 and e becomes 13, so f
  // is 6.
  while (mag < 0x1000000) {
    mag <<= 6;
    e += 6;
  }
  while (mag < 0x20000000) {
    mag <<= 1;
    e += 1;
  }
  int f = 2 * (16 - e);
  int32_t det;
  if (f <= 0) {
    // Here e is at least 16, so every coefficient is below 2^14 and the products fit in 32 bits
    // unshifted.
    det = WrapSub(Truncate32(static_cast<int64_t>(m.a) * m.d), Truncate32(static_cast<int64_t>(m.b) * m.c));
    f = 0;
  } else {
    det = WrapSub(FixedMulShift(m.a, m.d, f), FixedMulShift(m.b, m.c, f));
  }
  if (det == 0) {
    out->SetIdentity();
    return;
  }
  // Makes up for the shift already taken out of det. In the quarter turn det is 2^26 and s is 10,
  // so scaled(q) returns q itself.
  int s = 16 - f;
  auto scaled = [det, s](int32_t q) -> int32_t {
    if (q == 0 || det == INT32_MAX || det == INT32_MIN) return 0;
    int64_t v = s >= 0 ? static_cast<int64_t>(q) * (int64_t{1} << s) : static_cast<int64_t>(q) >> -s;
    return Truncate32(v * 65536 / det);
  };
  r.a = scaled(m.d);
  r.b = WrapNeg(scaled(m.b));
  r.c = WrapNeg(scaled(m.c));
  r.d = scaled(m.a);
  IntPoint t = {m.tx, m.ty}, v;
  MatrixTransformVector(r, t, &v);
  // The inverse must take the old translation back to the origin, so it is sent through the new
  // linear part and negated.
  r.tx = WrapNeg(v.x);
  r.ty = WrapNeg(v.y);
  *out = r;
}

void MatrixMapRect(const IntRect& from, const IntRect& to, FixedMatrix* out) {
  int64_t tw = static_cast<int64_t>(to.xmax) - to.xmin, th = static_cast<int64_t>(to.ymax) - to.ymin;
  int64_t fw = static_cast<int64_t>(from.xmax) - from.xmin, fh = static_cast<int64_t>(from.ymax) - from.ymin;
  // An empty source divides by 1 instead of 0, and an empty target gives scale 0. Mapping 0..100
  // onto 50..250 gives 2.0.
  int32_t sx = (tw == 0 || fw >= INT32_MAX) ? 0 : Truncate32(tw * 65536 / (fw < 1 ? 1 : fw));
  int32_t sy = (th == 0 || fh >= INT32_MAX) ? 0 : Truncate32(th * 65536 / (fh < 1 ? 1 : fh));
  // Anchored at xmin and ymax, so rounding in the scales shows at the opposite edges.
  FixedMatrix r = {sx, 0, 0, sy, WrapSub(to.xmin, FixedMul(from.xmin, sx)), WrapSub(to.ymax, FixedMul(from.ymax, sy))};
  *out = r;
}

// The scales are the lengths of the transformed axes and the angle is that of the x axis alone, so
// a flip of the y axis leaves no trace.
void MatrixDecompose(const FixedMatrix& m, int32_t* scale_x, int32_t* scale_y, int32_t* angle) {
  *scale_x = VectorLength(m.a, m.b);
  *scale_y = VectorLength(m.c, m.d);
  *angle = FixedAtan2(m.b, m.a);
}

int32_t MatrixTransformLineWidth(const FixedMatrix& m, int32_t width, uint16_t* extra) {
  IntPoint w = {width, width}, v;
  MatrixTransformVector(m, w, &v);
  // The width is sent through as a diagonal vector, which is sqrt 2 too long. Width 100 at scale
  // 2.0 becomes (200, 200), length about 283, and returns to about 200.
  int32_t len = FixedMul(46341, VectorLength(v.x, v.y));  // 1 / sqrt 2
  if (extra) {
    // Half the gap between the result and the smaller component. Scales 3.0 and 1.0 with width 100
    // give a result near 223 and an extra near 61.
    int32_t lo = Min32(v.x, v.y);
    *extra = lo < len ? static_cast<uint16_t>((WrapSub(len, lo) >> 1) & 0x7fff) : 0;
  }
  // Keeps a visible line from vanishing when scaled down.
  if (width > 0 && len < 1) return 1;
  return len;
}

// With t in 16.16, 0 gives m1 and 0x10000 gives m2. Coefficients are blended one by one, so
// halfway between the identity and a half turn the linear part is zero.
void MatrixLerp(const FixedMatrix& m1, const FixedMatrix& m2, int32_t t, FixedMatrix* out) {
  FixedMatrix r;
  r.a = WrapAdd(m1.a, FixedMul(t, WrapSub(m2.a, m1.a)));
  r.b = WrapAdd(m1.b, FixedMul(t, WrapSub(m2.b, m1.b)));
  r.c = WrapAdd(m1.c, FixedMul(t, WrapSub(m2.c, m1.c)));
  r.d = WrapAdd(m1.d, FixedMul(t, WrapSub(m2.d, m1.d)));
  r.tx = WrapAdd(m1.tx, FixedMul(t, WrapSub(m2.tx, m1.tx)));
  r.ty = WrapAdd(m1.ty, FixedMul(t, WrapSub(m2.ty, m1.ty)));
  *out = r;
}
