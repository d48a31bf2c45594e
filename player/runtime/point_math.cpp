// Points, vector lengths and interpolations.
#include "player/runtime/point_math.h"

#include "player/runtime/fixed_point.h"

namespace {

// Entry i = round(sqrt(1 + (i / 64)^2) * 2^20); entry 65 repeats entry 64 so
// that the interpolation at a ratio of exactly 1.0 stays inside the table.
const int32_t kVectorLengthTable[66] = {
#include "vector_length_table.inc"
};
static_assert(sizeof(kVectorLengthTable) / sizeof(kVectorLengthTable[0]) == 66, "65 steps and a repeat");

// Widens before negating, since the magnitude of INT32_MIN does not fit in 32 bits.
int64_t Abs64(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// Returns from at t = 0 and to at t = 0x10000; from 0 to 200 at 0x8000 gives 100.
int32_t Lerp(int32_t from, int32_t to, int32_t t) { return WrapAdd(from, FixedMul(t, WrapSub(to, from))); }

}  // namespace

// Needs no division or table but runs long off the axes: (3, 4) gives 3 + 4 - 1 = 6, where
// VectorLength gives 5.
int32_t ApproxVectorLength(const IntPoint& v) {
  int64_t ax = Abs64(v.x), ay = Abs64(v.y);
  int64_t lo = ax < ay ? ax : ay;
  int64_t len = ax + ay - (lo >> 1);
  return len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
}

int32_t ApproxPointDistance(const IntPoint& p, const IntPoint& q) {
  IntPoint d = {WrapSub(p.x, q.x), WrapSub(p.y, q.y)};
  return ApproxVectorLength(d);
}

int32_t VectorLength(int32_t dx, int32_t dy) {
  int64_t ax = Abs64(dx), ay = Abs64(dy);
  int64_t hi = ax < ay ? ay : ax;
  int64_t lo = ax < ay ? ax : ay;
  if (hi == 0) return 0;
  // The ratio is 16.16 and at most 0x10000, because lo never exceeds hi. For (3, 4) it is 49152,
  // so i = 48 and w = 0; the entry for 1.25 becomes the factor 81920, and 4 * 81920, rounded and
  // shifted, is 5. A ratio of 0 makes the length hi itself.
  int64_t r = (lo == 0 || hi >= INT32_MAX) ? 0 : (lo * 65536) / hi;
  int64_t i = r >> 10, w = r & 0x3ff;
  // The weights add up to 1024 (10 bits) and the entries carry 20 fraction bits, so shifting by 14
  // leaves a 16.16 factor.
  int64_t factor = ((1024 - w) * kVectorLengthTable[i] + w * kVectorLengthTable[i + 1]) >> 14;
  // The length of a vector near the corners of the range does not fit in
  // 32 bits; it saturates rather than wrapping to a negative length.
  int64_t len = (hi * factor + 0x8000) >> 16;
  return len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
}

int32_t PointDistance(const IntPoint& p, const IntPoint& q) {
  return VectorLength(WrapSub(p.x, q.x), WrapSub(p.y, q.y));
}

// Scales both coordinates by the 16.16 quotient k of the wanted and present lengths: (3, 4) set to
// 10 has n = 5 and k = 0x20000, giving (6, 8). A vector whose measured length saturated becomes
// (0, 0).
void VectorSetLength(IntPoint* v, int32_t length) {
  int32_t n = VectorLength(v->x, v->y);
  if (n < 1) return;
  int32_t k = (length == 0 || n == INT32_MAX)
                  ? 0
                  : static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(length) * 65536) / n));
  v->x = FixedMul(k, v->x);
  v->y = FixedMul(k, v->y);
}

void PointScale(const IntPoint& p, int32_t factor, IntPoint* out) {
  out->x = FixedMul(p.x, factor);
  out->y = FixedMul(p.y, factor);
}

// Both sums are finished before out is written, so out may be the same point as origin.
void PolarToPoint(int32_t radius, int32_t angle, const IntPoint* origin, IntPoint* out) {
  int32_t x = FixedMul(radius, FixedCos(angle, 16, 16));
  int32_t y = FixedMul(radius, FixedSin(angle, 16, 16));
  if (origin) {
    x = WrapAdd(x, origin->x);
    y = WrapAdd(y, origin->y);
  }
  out->x = x;
  out->y = y;
}

int32_t PointAngle(const IntPoint& p, const IntPoint* origin) {
  if (!origin) return FixedAtan2(p.y, p.x);
  return FixedAtan2(WrapSub(p.y, origin->y), WrapSub(p.x, origin->x));
}

// The base is q, the second argument, unlike in LerpShorts4 and ColorLerp, which start from their
// first. With p.x = 0, q.x = 8 and t = 0x4000 the result is 8 - 2 = 6.
void PointLerp(const IntPoint& p, const IntPoint& q, int32_t t, IntPoint* out) {
  IntPoint r = {Lerp(q.x, p.x, t), Lerp(q.y, p.y, t)};
  *out = r;
}

void LerpShorts4(const Shorts4& a, const Shorts4& b, int32_t t, Shorts4* out) {
  Shorts4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = static_cast<uint16_t>(Lerp(a.v[i], b.v[i], t));
  *out = r;
}

// The early returns keep t strictly between 0 and 1, so each channel stays between its two ends
// and the casts to a byte lose nothing.
void ColorLerp(const RgbaColor& c1, const RgbaColor& c2, int32_t t, RgbaColor* out) {
  if (t <= 0) {
    *out = c1;
    return;
  }
  if (t >= kFixedOne) {
    *out = c2;
    return;
  }
  RgbaColor r;
  r.red = static_cast<uint8_t>(Lerp(c1.red, c2.red, t));
  r.green = static_cast<uint8_t>(Lerp(c1.green, c2.green, t));
  r.blue = static_cast<uint8_t>(Lerp(c1.blue, c2.blue, t));
  r.alpha = static_cast<uint8_t>(Lerp(c1.alpha, c2.alpha, t));
  *out = r;
}
