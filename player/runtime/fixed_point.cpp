// 16.16 arithmetic and the trigonometry in degrees. Sine and cosine come
// from a quarter-degree table with linear interpolation; the arc tangent is a
// short polynomial. Everything is integer only.
#include "player/runtime/fixed_point.h"

namespace {

// Entry i = floor(sin(i * 0.25 degrees) * 2^31); entry 360 is sin 90 = 1.0.
const uint32_t kSineTable[512] = {
#include "sine_table.inc"
};
static_assert(sizeof(kSineTable) / sizeof(kSineTable[0]) == 512, "quarter degrees up to 127.75");

// Goes through unsigned types so that the upper half is dropped without signed overflow, and the
// low 32 bits are reread as signed.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t Saturate(int64_t v, int* saturated) {
  if (v > INT32_MAX) {
    *saturated = 1;
    return INT32_MAX;
  }
  if (v < INT32_MIN) {
    *saturated = 1;
    return INT32_MIN;
  }
  *saturated = 0;
  return static_cast<int32_t>(v);
}

// Interpolated table value of a folded angle h (0 to 90 degrees), 2^-31 units.
uint32_t SineOfFolded(int64_t h, int bits) {
  int64_t index;
  int64_t remainder = 0;
  if (bits >= 2) {
    // One table step is 2^(bits - 2) units. With 16 bits, 30.125 degrees is 1974272, giving index
    // 120 and remainder 8192, half a step of 16384.
    index = h >> (bits - 2);
    remainder = h - (index << (bits - 2));
  } else {
    // Whole and half degrees always fall on a table entry, so nothing is left to interpolate: 61
    // at one bit (30.5 degrees) is index 122.
    index = h << (2 - bits);
  }
  if (index < 0) index = 0;
  if (index > 360) index = 360;
  uint32_t r = kSineTable[index];
  if (bits <= 2 || remainder == 0) return r;
  uint32_t o = kSineTable[index + 1];
  int32_t rem = static_cast<int32_t>(remainder);
  if (o >= r) return r + static_cast<uint32_t>(FixedMulShift(static_cast<int32_t>(o - r), rem, bits - 2));
  return r - static_cast<uint32_t>(FixedMulShift(static_cast<int32_t>(r - o), rem, bits - 2));
}

int32_t ScaleSine(uint32_t value, bool negative, int result_bits) {
  if (result_bits < 0) result_bits = 0;
  // 1.0 with 31 fraction bits would be 2^31, which int32_t cannot hold.
  if (result_bits > 30) result_bits = 30;
  // Adds half of the last kept bit before shifting. For 16 result bits, 2^31 + 2^14 shifted right
  // by 15 gives 65536, exactly 1.0. The sign is applied afterwards, so opposite angles give
  // exactly opposite values.
  uint32_t scaled = (value + (uint32_t{1} << (30 - result_bits))) >> (31 - result_bits);
  int32_t v = static_cast<int32_t>(scaled);
  return negative ? -v : v;
}

// The angle reduced into [0, full circle).
int64_t ReduceAngle(int64_t angle, int64_t full) {
  if (angle >= full) return angle % full;
  // Adds enough whole circles in one step: -450 degrees gets two and becomes 270. An exact
  // negative multiple of the circle comes out as full, which sine and cosine fold to the same
  // results as 0.
  if (angle < 0) angle += full * (-angle / full + 1);
  return angle;
}

int ClampBits(int bits) { return bits < 0 ? 0 : (bits > 20 ? 20 : bits); }

}  // namespace

int32_t FixedMulShift(int32_t a, int32_t b, int shift) {
  int64_t p = static_cast<int64_t>(a) * b;
  if (shift <= 0) return Low32(p);
  // The product can reach 2^62; adding 2^61 still fits in int64_t, while the 2^62 needed for a
  // shift of 63 would not.
  if (shift > 62) shift = 62;
  return Low32((p + (int64_t{1} << (shift - 1))) >> shift);
}

int32_t FixedDiv(int32_t a, int32_t b) {
  // Tested before the divisor, so 0 / 0 is 0 and not an extreme.
  if (a == 0) return 0;
  if (b == 0) return a > 0 ? INT32_MAX : INT32_MIN;
  if (b == INT32_MAX || b == INT32_MIN) return 0;
  // Magnitudes are taken in 64 bits because that of INT32_MIN, 2^31, has no int32_t form.
  uint64_t ma = a < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
  uint64_t mb = b < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(b)) : static_cast<uint64_t>(b);
  // Nearest, halves up on the magnitude: floor((2 * ma * 65536 + mb) / (2 * mb)).
  uint64_t q = ((ma << 17) + mb) / (mb << 1);
  uint32_t r = static_cast<uint32_t>(q);
  // The sign goes onto the rounded magnitude, so halves move away from zero: raw 1 divided by 2.0
  // gives 1, and raw -1 gives -1. Unsigned negation keeps a wrapped quotient well defined.
  if ((a < 0) != (b < 0)) r = 0 - r;
  return static_cast<int32_t>(r);
}

int FixedAddChecked(int32_t a, int32_t b, int32_t* out) {
  int saturated;
  *out = Saturate(static_cast<int64_t>(a) + b, &saturated);
  return saturated;
}

int FixedMulChecked(int32_t a, int32_t b, int32_t* out) {
  int saturated;
  *out = Saturate((static_cast<int64_t>(a) * b + 0x8000) >> 16, &saturated);
  return saturated;
}

int32_t FixedSqrt(int32_t a) {
  if (a <= 0) return 0;
  // Averages are taken in 64 bits: near the top of the range the first one
  // would not fit in 32.
  int64_t estimate = a;
  // 1.0 is a / a, the quotient that belongs to the first estimate.
  int64_t companion = kFixedOne;
  // The estimate and a / estimate lie on either side of the root, and averaging closes the gap:
  // for 4.0 the pairs run 2.5 and 1.6, then 2.05 and 1.95. The number of steps is fixed, with no
  // convergence test.
  for (int step = 0; step < 8; ++step) {
    estimate = (estimate + companion) >> 1;
    companion = FixedDiv(a, static_cast<int32_t>(estimate));
  }
  return static_cast<int32_t>((estimate + companion) >> 1);
}

int32_t FixedAtan2(int32_t y, int32_t x) {
  int64_t ay = y < 0 ? -static_cast<int64_t>(y) : y;
  int64_t ax = x < 0 ? -static_cast<int64_t>(x) : x;
  int32_t angle;
  // Equal magnitudes skip the polynomial and give an exact diagonal. The zero vector also lands
  // here and yields 45 degrees.
  if (ay == ax) {
    angle = 45 * kFixedOne;
  } else {
    int64_t lo = ay < ax ? ay : ax;
    int64_t hi = ay < ax ? ax : ay;
    int32_t base = 0;
    // A divisor of 0x7fffffff or more divides to 0, as in FixedDiv.
    if (lo != 0 && hi < INT32_MAX) {
      // Dividing the smaller magnitude by the larger keeps t between 0 and 1, where the polynomial
      // is used. It is evaluated in t squared from the innermost coefficient outwards, then
      // multiplied by t and converted from radians to degrees.
      int32_t t = FixedDiv(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
      int32_t f = FixedMul(t, t);
      // Truncating products of 32-bit values (none of them overflows).
      int32_t p = Low32(static_cast<int64_t>(f) * 7281) >> 16;
      p = Low32(static_cast<int64_t>(f) * (p - 9362)) >> 16;
      p = Low32(static_cast<int64_t>(f) * (p + 13107)) >> 16;
      p = Low32(static_cast<int64_t>(f) * (p - 21845)) >> 16;
      p += kFixedOne;
      base = FixedMul(FixedMul(p, t), 3754936);  // 180 / pi
    }
    angle = ax < ay ? 90 * kFixedOne - base : base;
  }
  // The mirror in x must come before the sign of y: (-1, -1) goes from 45 to 135 and then to -135.
  // The other order would give 225.
  if (x < 0) angle = 180 * kFixedOne - angle;
  if (y < 0) angle = -angle;
  return angle;
}

int32_t FixedSin(int32_t angle, int angle_bits, int result_bits) {
  int bits = ClampBits(angle_bits);
  int64_t full = int64_t{360} << bits, half = int64_t{180} << bits, right = int64_t{90} << bits;
  int64_t a = ReduceAngle(angle, full);
  bool negative = a >= half;
  int64_t g = negative ? a - half : a;
  // Folds the second quarter back onto the first: 150 degrees becomes 30, and 210 becomes 30 with
  // the negative flag set.
  int64_t folded = g > right ? half - g : g;
  return ScaleSine(SineOfFolded(folded, bits), negative, result_bits);
}

int32_t FixedCos(int32_t angle, int angle_bits, int result_bits) {
  int bits = ClampBits(angle_bits);
  int64_t full = int64_t{360} << bits, half = int64_t{180} << bits, right = int64_t{90} << bits;
  int64_t three_quarters = int64_t{270} << bits;
  int64_t a = ReduceAngle(angle, full);
  int64_t folded;
  bool negative;
  // Each quarter uses the distance to 90 or 270 degrees, where the cosine is zero, as the sine's
  // angle: 120 degrees folds to 30 with a negative sign, giving -0.5.
  if (a < right) {
    folded = right - a;
    negative = false;
  } else if (a < half) {
    folded = a - right;
    negative = true;
  } else if (a < three_quarters) {
    folded = three_quarters - a;
    negative = true;
  } else {
    folded = a - three_quarters;
    negative = false;
  }
  return ScaleSine(SineOfFolded(folded, bits), negative, result_bits);
}
