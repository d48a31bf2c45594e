// Integer points and vectors, the table-based vector length, and the linear
// interpolations used when morph shapes are drawn at a ratio. Every product
// with a 16.16 factor is FixedMul (rounded, not saturated).
#ifndef PLAYER_RUNTIME_POINT_MATH_H_
#define PLAYER_RUNTIME_POINT_MATH_H_

#include <cstdint>

struct IntPoint {
  int32_t x;
  int32_t y;
};

// Four unsigned 16-bit values (morph-shape records).
struct Shorts4 {
  uint16_t v[4];
};

// Four bytes in memory order red, green, blue, alpha.
struct RgbaColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

static_assert(sizeof(IntPoint) == 8 && sizeof(Shorts4) == 8 && sizeof(RgbaColor) == 4,
              "plain value layouts");

// |x| + |y| - (min(|x|, |y|) >> 1).
int32_t ApproxVectorLength(const IntPoint& v);
int32_t ApproxPointDistance(const IntPoint& p, const IntPoint& q);
// Length from the ratio of the smaller to the larger magnitude through a
// 65-step table of sqrt(1 + r^2); saturates at 0x7fffffff.
int32_t VectorLength(int32_t dx, int32_t dy);
int32_t PointDistance(const IntPoint& p, const IntPoint& q);
// Rescales v in place to the length; unchanged when its length is below 1.
void VectorSetLength(IntPoint* v, int32_t length);
void PointScale(const IntPoint& p, int32_t factor, IntPoint* out);
// (radius * cos, radius * sin) of a 16.16 angle in degrees, plus the origin
// when one is given.
void PolarToPoint(int32_t radius, int32_t angle, const IntPoint* origin, IntPoint* out);
// Angle in 16.16 degrees of the point seen from the origin (or from (0, 0)).
int32_t PointAngle(const IntPoint& p, const IntPoint* origin);

// Interpolations with a 16.16 ratio t from 0 to 0x10000.
// out = q + t * (p - q): t = 0 gives q.
void PointLerp(const IntPoint& p, const IntPoint& q, int32_t t, IntPoint* out);
void LerpShorts4(const Shorts4& a, const Shorts4& b, int32_t t, Shorts4* out);
// t <= 0 gives c1, t >= 0x10000 gives c2 exactly.
void ColorLerp(const RgbaColor& c1, const RgbaColor& c2, int32_t t, RgbaColor* out);

// 32-bit two's-complement sum and difference that wrap instead of
// overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

#endif  // PLAYER_RUNTIME_POINT_MATH_H_
