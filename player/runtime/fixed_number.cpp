// Arithmetic of the 48.48 script number.
//
// Values are handled as 128-bit integers holding the sign-extended 96-bit
// pattern. Products of two 96-bit magnitudes need 190 bits and the fraction
// of a quotient needs the remainder scaled by 2^48, so multiplication and
// division work on 64-bit limbs; every other operation fits in 128 bits.
#include "player/runtime/fixed_number.h"

#include <cstring>

namespace {

typedef __int128 Int128;
typedef unsigned __int128 UInt128;

const UInt128 kOne = 1;
const Int128 kInfinityBits = static_cast<Int128>((kOne << 95) - 2);     // 2^47 - 2^-47
const Int128 kMinusInfinityBits = -static_cast<Int128>(kOne << 95);     // -2^47
const UInt128 kMask96 = (kOne << 96) - 1;
const Int128 kUnit = static_cast<Int128>(kOne << 48);                   // 1.0
const Int128 kHalf = static_cast<Int128>(kOne << 47);                   // 0.5
const Int128 kFractionMask = kUnit - 1;

// The pattern as a signed value.
Int128 Bits(const FixedNumber& x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The halves lie in memory as the low 96 bits of the value.
  UInt128 u = 0;
  std::memcpy(&u, x.h, sizeof x.h);
#else
  UInt128 u = static_cast<UInt128>(x.Word(2)) << 64 | static_cast<UInt128>(x.Word(1)) << 32 | x.Word(0);
#endif
  // Move bit 95 to bit 127, then shift back arithmetically.
  return static_cast<Int128>(u << 32) >> 32;
}

void SetBits(FixedNumber& x, Int128 v) {
  // Everything above bit 95 is dropped, so a value out of range wraps silently instead of
  // saturating. Arithmetic callers check the range first; the integer constructors and AssignInt
  // rely on the wrap to take the low 48 bits of n.
  UInt128 u = static_cast<UInt128>(v) & kMask96;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(x.h, &u, sizeof x.h);
#else
  for (int i = 0; i < 6; ++i) x.h[i] = static_cast<uint16_t>(u >> (16 * i));
#endif
}

// The negation cannot overflow: a value from Bits is never below -2^95, far inside the 128-bit
// range.
UInt128 Magnitude128(Int128 v) { return v < 0 ? static_cast<UInt128>(-v) : static_cast<UInt128>(v); }

// Stores a magnitude with a sign; magnitudes of 2^95 and more saturate.
void SetSigned(FixedNumber& x, UInt128 magnitude, bool negative) {
  // Callers pass an even magnitude, because an odd one would set the NaN bit. A positive 2^95 - 2
  // passes this test and is stored as the pattern of +infinity itself.
  if (magnitude >= (kOne << 95)) {
    x.SetInfinity(negative);
    return;
  }
  Int128 v = static_cast<Int128>(magnitude);
  SetBits(x, negative ? -v : v);
}

// __builtin_clzll is undefined for 0, hence the separate case.
int Clz64(uint64_t v) { return v ? __builtin_clzll(v) : 64; }

int BitLength(UInt128 v) {
  uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi) return 128 - Clz64(hi);
  return 64 - Clz64(static_cast<uint64_t>(v));
}

// (p * q + 2^47) >> 48 for 96-bit p and q, or false when the result is
// 2^95 or more.
bool RoundedProduct(UInt128 p, UInt128 q, UInt128* out) {
  // Schoolbook multiplication on 64-bit limbs. The upper limbs p1 and q1 are below 2^32, which
  // keeps the two cross products in one 128-bit sum. For 1.0 * 1.0 both inputs are 2^48: low is
  // 2^96, r1 becomes 2^32, r2 stays 0, and r1 << 16 gives back 2^48.
  uint64_t p0 = static_cast<uint64_t>(p), p1 = static_cast<uint64_t>(p >> 64);
  uint64_t q0 = static_cast<uint64_t>(q), q1 = static_cast<uint64_t>(q >> 64);
  UInt128 low = static_cast<UInt128>(p0) * q0;
  UInt128 mid = static_cast<UInt128>(p0) * q1 + static_cast<UInt128>(p1) * q0;  // < 2^97
  UInt128 high = static_cast<UInt128>(p1) * q1;                                 // < 2^64
  // Limbs r0..r2 of the 192-bit product, with the rounding half added to r0.
  UInt128 acc = static_cast<UInt128>(static_cast<uint64_t>(low)) + (kOne << 47);
  uint64_t r0 = static_cast<uint64_t>(acc);
  // acc >> 64 is the carry out of the limb below. It has to be read before acc is overwritten, so
  // the limbs are built strictly from low to high.
  acc = (acc >> 64) + (low >> 64) + static_cast<uint64_t>(mid);
  uint64_t r1 = static_cast<uint64_t>(acc);
  acc = (acc >> 64) + (mid >> 64) + high;
  uint64_t r2 = static_cast<uint64_t>(acc);
  // The result is bits 48 and up; 2^95 there is bit 143, bit 15 of r2.
  if ((acc >> 64) != 0 || (r2 >> 15) != 0) return false;
  *out = static_cast<UInt128>(r2) << 80 | static_cast<UInt128>(r1) << 16 | (r0 >> 48);
  return true;
}

// floor(r * 2^bits / d) for r < d < 2^96, in chunks that keep r << k within
// 128 bits.
UInt128 FractionBits(UInt128 r, UInt128 d, int bits) {
  UInt128 q = 0;
  // The free bits above d. Since r < d, r can be shifted by this much without losing a bit. With d
  // below 2^96 there are at least 32, so 48 fraction bits take at most two rounds.
  int room = 128 - BitLength(d);
  while (bits > 0 && r != 0) {
    int k = bits < room ? bits : room;
    r <<= k;
    // r < d before the shift, so r / d is below 2^k and fits exactly into the k bits just opened
    // in q.
    q = q << k | r / d;
    r %= d;
    bits -= k;
  }
  // A remainder of 0 ends the loop early; the bits not yet produced are all zero and are appended
  // here.
  return bits > 0 ? q << bits : q;
}

}  // namespace

FixedNumber::FixedNumber(int64_t n) { SetBits(*this, static_cast<Int128>(n) * kUnit); }

FixedNumber::FixedNumber(int64_t n, uint32_t fraction) {
  // fraction / 2^32 in units of 2^-48 is fraction * 2^16, which leaves the NaN bit clear. The
  // fraction is added upwards for a negative n too: -1 with 0x80000000 is -0.5.
  SetBits(*this, static_cast<Int128>(n) * kUnit + static_cast<Int128>(fraction) * 65536);
}

FixedNumber::FixedNumber(uint16_t h5, uint16_t h4, uint16_t h3, uint16_t h2, uint16_t h1, uint16_t h0)
    : h{static_cast<uint16_t>(h0 & 0xfffe), h1, h2, h3, h4, h5} {}

FixedNumber& FixedNumber::Assign(const FixedNumber& other) {
  *this = other;
  return *this;
}

FixedNumber& FixedNumber::AssignInt(int64_t n) {
  // An n outside 48 signed bits wraps: 2^47 becomes the pattern 2^95, which reads as -infinity.
  SetBits(*this, static_cast<Int128>(n) * kUnit);
  return *this;
}

FixedNumber& FixedNumber::SetInfinity(int negative) {
  SetBits(*this, negative ? kMinusInfinityBits : kInfinityBits);
  return *this;
}

FixedNumber& FixedNumber::SetZero() {
  for (uint16_t& half : h) half = 0;
  return *this;
}

FixedNumber& FixedNumber::SetNaN() {
  SetZero();
  h[0] = 1;
  return *this;
}

// Both tests compare the exact pattern with bit 0 clear, so an infinity that was turned into NaN
// in place no longer counts as infinite.
int FixedNumber::IsInfinite() const {
  if (h[5] == 0x7fff && h[4] == 0xffff && h[3] == 0xffff && h[2] == 0xffff && h[1] == 0xffff &&
      h[0] == 0xfffe)
    return 1;
  if (h[5] == 0x8000 && (h[4] | h[3] | h[2] | h[1] | h[0]) == 0) return -1;
  return 0;
}

int FixedNumber::CountLeadingZeros() const {
  for (int i = 5; i >= 0; --i) {
    // __builtin_clz counts in a 32-bit word, so the 16 zeros above the half are taken off. For 1.0
    // the first non-zero half is h[3] = 1: 2 * 16 + 31 - 16 = 47.
    if (h[i]) return (5 - i) * 16 + __builtin_clz(h[i]) - 16;
  }
  return 96;
}

// ---- addition and subtraction ----

FixedNumber& FixedNumber::Add(const FixedNumber& other) {
  if (other.IsZero()) return *this;
  if (IsNaN() || IsInfinite()) return *this;
  // A NaN operand is copied whole, upper halves included, whereas Sub sets the NaN bit and keeps
  // its own upper halves.
  if (other.IsInfinite() || other.IsNaN()) return Assign(other);
  // Two 96-bit values cannot overflow 128 bits, so the exact sum is formed first and its range
  // tested afterwards. A sum equal to either limit needs no branch, since that pattern already is
  // the infinity.
  Int128 sum = Bits(*this) + Bits(other);
  if (sum > kInfinityBits) return SetInfinity(0);
  if (sum < kMinusInfinityBits) return SetInfinity(1);
  SetBits(*this, sum);
  return *this;
}

FixedNumber& FixedNumber::Sub(const FixedNumber& other) {
  if (other.IsZero()) return *this;
  if (IsNaN() || IsInfinite()) return *this;
  if (int inf = other.IsInfinite()) return SetInfinity(inf > 0);
  if (other.IsNaN()) {
    h[0] = 1;
    return *this;
  }
  Int128 diff = Bits(*this) - Bits(other);
  if (diff > kInfinityBits) return SetInfinity(0);
  if (diff < kMinusInfinityBits) return SetInfinity(1);
  SetBits(*this, diff);
  return *this;
}

FixedNumber& FixedNumber::AddInt(int32_t n) {
  if (n == 0 || IsNaN() || IsInfinite()) return *this;
  Int128 sum = Bits(*this) + static_cast<Int128>(n) * kUnit;
  if (sum > kInfinityBits) return SetInfinity(0);
  if (sum < kMinusInfinityBits) return SetInfinity(1);
  SetBits(*this, sum);
  return *this;
}

FixedNumber& FixedNumber::SubInt(int32_t n) {
  if (n == 0 || IsNaN() || IsInfinite()) return *this;
  Int128 diff = Bits(*this) - static_cast<Int128>(n) * kUnit;
  if (diff > kInfinityBits) return SetInfinity(0);
  if (diff < kMinusInfinityBits) return SetInfinity(1);
  SetBits(*this, diff);
  return *this;
}

// ---- multiplication ----

FixedNumber& FixedNumber::Mul(const FixedNumber& other) {
  if (IsNaN()) return *this;
  int this_inf = IsInfinite(), other_inf = other.IsInfinite();
  if (other.IsNaN()) {
    if (this_inf) {
      h[0] = 1;
      return *this;
    }
    return Assign(other);
  }
  bool this_zero = IsZero(), other_zero = other.IsZero();
  // Must come before the plain zero and infinity cases below, which would otherwise turn zero
  // times infinity into zero.
  if ((this_zero && other_inf) || (this_inf && other_zero)) {
    h[0] = 1;
    return *this;
  }
  if (this_zero || other_zero) return SetZero();
  bool negative = IsNegative() != other.IsNegative();
  if (this_inf || other_inf) return SetInfinity(negative);
  UInt128 product;
  if (!RoundedProduct(Magnitude128(Bits(*this)), Magnitude128(Bits(other)), &product))
    return SetInfinity(negative);
  // The product was rounded to 2^-48; clearing bit 0 keeps it from reading as NaN and moves an odd
  // result toward zero. The smallest step times 0.5 is 2 * 2^47, which rounds to 1 and ends as 0.
  SetSigned(*this, product & ~kOne, negative);
  return *this;
}

// ---- division ----

void FixedNumber::Divide(const FixedNumber& other, bool integer_quotient) {
  // The special cases depend on their order: NaN first, then a zero dividend, then the infinities,
  // then a zero divisor. Past them both operands are finite and non-zero, so the divisions below
  // never see b = 0.
  if (IsNaN()) return;
  if (other.IsNaN()) {
    h[0] = 1;
    return;
  }
  if (IsZero()) {
    if (other.IsZero()) h[0] = 1;
    return;
  }
  int this_inf = IsInfinite(), other_inf = other.IsInfinite();
  if (this_inf && other_inf) {
    h[0] = 1;
    return;
  }
  // Zero counts as positive here.
  bool negative = IsNegative() != other.IsNegative();
  if (this_inf) {
    SetInfinity(negative);
    return;
  }
  if (other_inf) {
    SetZero();
    return;
  }
  if (other.IsZero()) {
    SetInfinity(IsNegative());
    return;
  }
  UInt128 a = Magnitude128(Bits(*this)), b = Magnitude128(Bits(other));
  if (!integer_quotient && (b & kFractionMask) == 0) {
    // A whole divisor B: |a| * 2^48 / (B * 2^48) is |a| / B, one division
    // instead of three (the series of the Math functions divide by n a lot).
    UInt128 m = a / static_cast<uint64_t>(b >> 48);
    if ((m >> 48) >= (kOne << 47)) {
      SetInfinity(negative);
      return;
    }
    // Keeps the NaN bit clear by going up, the same rule as the general path. 1 / 3 gives
    // 93824992236885 units, which is odd, and is stored as 93824992236886.
    if (m & 1) m += 1;
    SetSigned(*this, m, negative);
    return;
  }
  // Both magnitudes carry the same 2^48 scale, so q is the integer part of the quotient and r / b
  // its fraction.
  UInt128 q = a / b, r = a % b;
  if (q >= (kOne << 47)) {
    SetInfinity(negative);
    return;
  }
  if (integer_quotient) {
    Int128 v = static_cast<Int128>(q) * kUnit;
    SetBits(*this, negative ? -v : v);
    // q was cut toward zero, while a floor goes toward -infinity. For -7 / 2, q is 3 with a
    // remainder, so -3 becomes -4.
    if (negative && r != 0) SubInt(1);
    return;
  }
  // 48 fraction bits, truncated, then raised to the next even pattern.
  UInt128 fraction = FractionBits(r, b, 48);
  if (fraction & 1) fraction += 1;
  // The parts are added, not ORed: a fraction of all ones is raised to 2^48 and has to carry into
  // the integer part.
  SetSigned(*this, (q << 48) + fraction, negative);
}

FixedNumber& FixedNumber::Div(const FixedNumber& other) {
  Divide(other, false);
  return *this;
}

void FixedNumber::Quotient(FixedNumber& dst, const FixedNumber& a, const FixedNumber& b) {
  // dst may be b, and the copy of a into dst would then destroy the divisor. SetQuotient,
  // SetProduct and SetDifference keep a copy for the same reason.
  FixedNumber divisor = b;
  dst = a;
  dst.Divide(divisor, true);
}

FixedNumber& FixedNumber::Mod(const FixedNumber& other) {
  if (IsZero() || IsNaN() || IsInfinite()) return *this;
  if (other.IsInfinite()) return SetZero();
  if (other.IsZero() || other.IsNaN()) {
    h[0] = 1;
    return *this;
  }
  bool negative = IsNegative();
  // Works on magnitudes and restores the sign of the dividend, so -7 mod 3 is -1. Both magnitudes
  // are even, hence the remainder is too, and the NaN bit stays clear.
  UInt128 r = Magnitude128(Bits(*this)) % Magnitude128(Bits(other));
  SetSigned(*this, r, negative);
  return *this;
}

FixedNumber& FixedNumber::SetQuotient(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber divisor = b;
  *this = a;
  return Div(divisor);
}

FixedNumber& FixedNumber::SetProduct(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber factor = b;
  *this = a;
  return Mul(factor);
}

FixedNumber& FixedNumber::SetDifference(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber subtrahend = b;
  *this = a;
  return Sub(subtrahend);
}

// ---- negation and rounding ----

FixedNumber& FixedNumber::Negate() {
  if (IsNaN()) return *this;
  // The infinities are not mirror images as patterns: -(-2^95) would wrap back to -infinity, and
  // the negated +infinity would be a finite value two units above -infinity.
  if (int inf = IsInfinite()) return SetInfinity(inf > 0);
  SetBits(*this, -Bits(*this));
  return *this;
}

void FixedNumber::Negated(FixedNumber& dst, const FixedNumber& src) {
  dst = src;
  dst.Negate();
}

void FixedNumber::Floor(FixedNumber& dst, const FixedNumber& src) {
  dst = src;
  if (src.IsNaN() || src.IsInfinite()) return;
  // Clearing the fraction of a two's-complement value moves it down for either sign: -2.5 becomes
  // -3.
  SetBits(dst, Bits(src) & ~kFractionMask);
}

void FixedNumber::Round(FixedNumber& dst, const FixedNumber& src) {
  dst = src;
  if (src.IsNaN() || src.IsInfinite()) return;
  Int128 v = Bits(src) + kHalf;
  if (v > kInfinityBits) {
    dst.SetInfinity(0);
    return;
  }
  SetBits(dst, v & ~kFractionMask);
}

void FixedNumber::Ceil(FixedNumber& dst, const FixedNumber& src) {
  dst = src;
  if (src.IsNaN() || src.IsInfinite()) return;
  Int128 v = Bits(src);
  // A whole value returns here, because the step below would raise it by one. Otherwise the floor
  // plus one is the ceiling: -0.5 goes to -1 and then to 0.
  if ((v & kFractionMask) == 0) return;
  v = (v & ~kFractionMask) + kUnit;
  if (v > kInfinityBits) {
    dst.SetInfinity(0);
    return;
  }
  SetBits(dst, v);
}

void FixedNumber::TimesTwenty(FixedNumber& dst, const FixedNumber& src) {
  if (src.IsNaN()) {
    dst.SetNaN();
    return;
  }
  int16_t top = static_cast<int16_t>(src.h[5]);
  // The top half counts units of 2^32, so this range is -2^43 up to just below 2^43. There src *
  // 16 still fits in the pattern, which matters because ShiftLeft does not saturate; only the
  // final Add can pass the limit. Both infinities fall outside the range and go through Mul.
  if (top >= -2048 && top <= 2047) {
    // Below 2^43 in magnitude: src * 16 + src * 4 with saturating addition.
    FixedNumber times16 = src, times4 = src;
    times16.ShiftLeft(4);
    times4.ShiftLeft(2);
    dst = times16;
    dst.Add(times4);
    return;
  }
  dst = src;
  dst.Mul(FixedNumber(20));
}

// ---- comparison ----

bool FixedNumber::LessThan(const FixedNumber& a, const FixedNumber& b) { return Bits(a) < Bits(b); }

bool FixedNumber::GreaterThan(const FixedNumber& a, const FixedNumber& b) { return Bits(a) > Bits(b); }

// n is whole, so comparing the floor is enough: -0.5 has floor -1 and is below 0.
bool FixedNumber::LessThanInt(int32_t n) const { return (Bits(*this) >> 48) < n; }

bool FixedNumber::GreaterThanInt(int32_t n) const {
  Int128 v = Bits(*this);
  Int128 integer = v >> 48;
  // Equal integer parts still mean greater when a fraction remains: 2.5 has integer part 2 and is
  // above 2.
  return integer > n || (integer == n && (v & kFractionMask) != 0);
}

// ---- conversions ----

FixedNumber& FixedNumber::FromFixed(int32_t fixed) {
  // The two extreme 16.16 values stand for the infinities. ToFixed does not reverse this, since it
  // returns 0 for an infinity.
  if (fixed == INT32_MAX) return SetInfinity(0);
  if (fixed == INT32_MIN) return SetInfinity(1);
  SetBits(*this, static_cast<Int128>(fixed) * (kUnit >> 16));
  return *this;
}

void FixedToNumber(int32_t fixed, FixedNumber* out) { out->FromFixed(fixed); }

int32_t FixedNumber::ToFixed() const {
  if (IsInfinite()) return 0;
  Int128 integer = Bits(*this) >> 48;
  if (integer >= 32768) return INT32_MAX;
  if (integer < -32768) return INT32_MIN;
  // Word 1 holds the low 16 integer bits and the high 16 fraction bits, which is the 16.16 value
  // once the integer part is known to fit in 16 signed bits.
  int32_t word = static_cast<int32_t>(Word(1));
  // The maximum returns before rounding, which could otherwise overflow it.
  if (word == INT32_MAX || word == INT32_MIN) return word;
  // Adds the highest dropped bit, so halves of 2^-16 go up: 1.5 + 2^-17 has word 0x00018000 and
  // gives 0x00018001.
  return word + (h[1] >> 15);
}

int64_t FixedNumber::ToInt() const {
  if (IsInfinite()) return 0;
  Int128 v = Bits(*this);
  Int128 integer = v >> 48;
  // Within 44 units of 2^-48 below the next integer counts as that integer.
  if (v >= 0 && (v & kFractionMask) >= 0xffffffffffd4) integer += 1;
  // Keeps the low 32 bits instead of saturating: 2^32 + 5 gives 5, and 2^31 gives -2^31.
  return static_cast<int32_t>(static_cast<uint32_t>(integer));
}

FixedNumber& FixedNumber::FromFloat(uint32_t bits) {
  bool negative = (bits >> 31) != 0;
  int exponent = static_cast<int>((bits >> 23) & 0xff);
  uint32_t mantissa = bits & 0x7fffff;
  if (exponent == 0 && mantissa == 0) return SetZero();
  if (exponent == 255) {
    if (mantissa) return SetNaN();
    return SetInfinity(negative);
  }
  int e = exponent - 127;
  if (e > 46) return SetInfinity(negative);
  // Subnormals have e = -127 and end here too, so the implicit leading bit set below is right for
  // every value that gets that far.
  if (e < -31) return SetZero();
  // 1.mantissa * 2^e in units of 2^-48, bits below 2^-32 dropped.
  UInt128 m = mantissa | 0x800000u;
  // m carries 23 fraction bits and the result 48, hence e + 25. For 1.5, m is 0xC00000 and e is 0,
  // and m << 25 is 1.5 * 2^48.
  int shift = e + 25;
  UInt128 magnitude = shift >= 0 ? m << shift : m >> -shift;
  magnitude &= ~static_cast<UInt128>(0xffff);
  SetSigned(*this, magnitude, negative);
  return *this;
}

FixedNumber& FixedNumber::FromDouble(uint32_t low, uint32_t high) {
  bool negative = (high >> 31) != 0;
  int exponent = static_cast<int>((high >> 20) & 0x7ff);
  uint64_t mantissa = static_cast<uint64_t>(high & 0xfffff) << 32 | low;
  if (exponent == 0 && mantissa == 0) return SetZero();
  if (exponent == 2047) {
    if (mantissa) return SetNaN();
    return SetInfinity(negative);
  }
  int e = exponent - 1023;
  if (e > 46) return SetInfinity(negative);
  // The smallest exponent kept is -47, where the shift of -51 leaves 2 or 3 and clearing bit 0
  // gives 2, the finest step.
  if (e <= -48) return SetZero();
  // 1.mantissa * 2^e in units of 2^-48, truncated to a multiple of 2^-47.
  UInt128 m = mantissa | (uint64_t{1} << 52);
  int shift = e - 4;
  UInt128 magnitude = shift >= 0 ? m << shift : m >> -shift;
  magnitude &= ~kOne;
  SetSigned(*this, magnitude, negative);
  return *this;
}

FixedNumber& FixedNumber::FromTwips(int32_t twips) {
  // Negating in unsigned arithmetic gives the right magnitude, 2^31, for INT32_MIN, where a signed
  // negation would overflow.
  uint32_t n = twips < 0 ? 0u - static_cast<uint32_t>(twips) : static_cast<uint32_t>(twips);
  UInt128 magnitude = (static_cast<UInt128>(n) << 48) / 20;
  if (magnitude & 1) magnitude += 1;
  SetSigned(*this, magnitude, twips < 0);
  return *this;
}

// ---- shifts ----

FixedNumber& FixedNumber::ShiftLeft(int n) {
  if (n <= 0) return *this;
  if (n > 95) return SetZero();
  // Bits pushed past bit 95 are lost and the sign can change. The NaN bit moves up to bit 1 or
  // higher, so a shifted NaN no longer tests as NaN; callers have to check beforehand, as
  // TimesTwenty does.
  SetBits(*this, static_cast<Int128>((static_cast<UInt128>(Bits(*this)) << n) & kMask96));
  return *this;
}

FixedNumber& FixedNumber::ShiftRight(int n) {
  if (n == 0) return *this;
  if (n < 0) {
    // Tested before n is negated, so -n cannot overflow.
    if (n < -95) return SetZero();
    return ShiftLeft(-n);
  }
  if (n > 95) return SetZero();
  // The mask removes the sign extension, so zeros enter at bit 95 and a negative value turns
  // positive: -1.0 shifted by 1 gives 2^47 - 0.5.
  UInt128 u = static_cast<UInt128>(Bits(*this)) & kMask96;
  SetBits(*this, static_cast<Int128>((u >> n) & ~kOne));
  return *this;
}
