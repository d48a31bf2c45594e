// 16.16 fixed point: a signed 32-bit value whose unit is 1/65536. Geometry,
// scale factors, ratios and angles in degrees use it; twips multiplied by a
// 16.16 factor give twips. 0x7fffffff and 0x80000000 are the saturated
// extremes of the checked operations and the results of division by zero.
#ifndef PLAYER_RUNTIME_FIXED_POINT_H_
#define PLAYER_RUNTIME_FIXED_POINT_H_

#include <cstdint>

constexpr int32_t kFixedOne = 0x10000;
constexpr int32_t kFixedMax = INT32_MAX;
constexpr int32_t kFixedMin = INT32_MIN;
// 360 degrees.
constexpr int32_t kFixedFullCircle = 360 * kFixedOne;

// (a * b + 0x8000) >> 16 on the exact product, low 32 bits; not saturated.
inline int32_t FixedMul(int32_t a, int32_t b) {
  int64_t p = static_cast<int64_t>(a) * b + 0x8000;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)));
}

// (a * b + 2^(shift-1)) >> shift on the exact product, low 32 bits; shift 1
// to 32 (0 or less gives the plain product, more than 62 counts as 62).
int32_t FixedMulShift(int32_t a, int32_t b, int shift);
// a / b rounded to nearest, halves away from zero; b = 0 gives the extreme of
// a's sign; b = 0x7fffffff or 0x80000000 gives 0. A quotient beyond 32 bits
// wraps.
int32_t FixedDiv(int32_t a, int32_t b);
// out = a + b saturated; 1 when it saturated.
int FixedAddChecked(int32_t a, int32_t b, int32_t* out);
// out = FixedMul(a, b) saturated; 1 when it saturated.
int FixedMulChecked(int32_t a, int32_t b, int32_t* out);
// Square root by eight Newton steps; 0 for a <= 0.
int32_t FixedSqrt(int32_t a);
// Angle of the vector (x, y) in 16.16 degrees, -180 to 180.
int32_t FixedAtan2(int32_t y, int32_t x);
// Sine and cosine of an angle in degrees with angle_bits fraction bits
// (0 to 20), as a value with result_bits fraction bits (0 to 30).
int32_t FixedSin(int32_t angle, int angle_bits, int result_bits);
int32_t FixedCos(int32_t angle, int angle_bits, int result_bits);

#endif  // PLAYER_RUNTIME_FIXED_POINT_H_
