/*
 * Checks a 96-bit signed fixed-point number, 48 integer bits above 48 fraction bits, by comparing
 * whole hex patterns instead of values. Bit 0 set means NaN, so finite numbers use even patterns,
 * and both ends of the range stand for the infinities. Table tests copy an operand, run the
 * operation on it and compare the result with a written pattern. Random tests draw operands from
 * RandomFinite with fixed seeds and compare with ModelMul and ModelDiv, which work on unsigned
 * 192-bit magnitudes and put the sign back last. The tests share no mutable state, so they can run
 * in any order.
 */
#include "player/runtime/fixed_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/runtime/fixed_number_values.h"

namespace {

// ---- helpers ----

uint32_t FloatBits(float v) {
  // Copying the bytes is well defined, while reading the float through a uint32_t pointer would
  // break the aliasing rules.
  uint32_t bits;
  memcpy(&bits, &v, sizeof bits);
  return bits;
}

// The largest signed pattern with bit 0 clear. One unit more would set bit 0 and turn it into a
// NaN.
const char* const kPosInfHex = "0x7ffffffffffffffffffffffe";
// The same bits as the integer -2^47, which therefore does not exist as a finite number.
const char* const kNegInfHex = "0x800000000000000000000000";
// A NaN whose upper digits are zero. Operations that mark NaN in place keep the upper digits of
// their operand instead, so the tables tell the two apart.
const char* const kFreshNaNHex = "0x000000000000000000000001";
const char* const kZeroHex = "0x000000000000000000000000";

// ---- an independent model: 16-bit digits, schoolbook product, bitwise
// restoring division ----

struct Big {
  // Twice the width of a number, so that a full product, or a dividend moved up by 48 bits, fits
  // without loss.
  uint16_t d[12] = {0};  // d[0] lowest, 192 bits

  // Absolute value of the pattern. The sign is extended through the upper six digits before
  // negating, so even the lowest pattern, -2^95 units, gives its true magnitude 2^95.
  static Big Magnitude(const FixedNumber& x) {
    Big b;
    for (int i = 0; i < 6; ++i) b.d[i] = x.h[i];
    if (x.IsNegative()) {
      for (int i = 6; i < 12; ++i) b.d[i] = 0xffff;
      b.Negate();
    }
    return b;
  }
  // Two's complement over the full width: invert, then add one from the lowest digit up. Zero
  // stays zero because the carry runs off the top.
  void Negate() {
    uint32_t carry = 1;
    for (int i = 0; i < 12; ++i) {
      // The cast back to 16 bits matters: ~ works on a promoted int and would leave high bits set,
      // which would spoil the carry taken from v >> 16.
      uint32_t v = static_cast<uint16_t>(~d[i]) + carry;
      d[i] = static_cast<uint16_t>(v);
      carry = v >> 16;
    }
  }
  bool Bit(int i) const { return (d[i / 16] >> (i % 16)) & 1; }
  // The shift binds tighter than the or, so this sets one bit and keeps the others.
  void SetBit(int i) { d[i / 16] = static_cast<uint16_t>(d[i / 16] | 1u << (i % 16)); }
  // Tells whether the value is at least 2^from, which is how the models detect overflow.
  bool AnyBitFrom(int from) const {
    for (int i = from; i < 192; ++i)
      if (Bit(i)) return true;
    return false;
  }
  // Bits shifted below position 0 are lost, so a caller that wants rounding must add half a unit
  // first, as ModelMul does.
  Big ShiftedRight(int n) const {
    Big r;
    for (int i = 0; i + n < 192; ++i)
      if (Bit(i + n)) r.SetBit(i);
    return r;
  }
  Big ShiftedLeft(int n) const {
    Big r;
    for (int i = 0; i + n < 192; ++i)
      if (Bit(i)) r.SetBit(i + n);
    return r;
  }
  // The highest differing digit decides. Equality counts as true, which the division needs: a
  // remainder equal to the divisor must still be subtracted.
  bool GreaterEq(const Big& o) const {
    for (int i = 11; i >= 0; --i)
      if (d[i] != o.d[i]) return d[i] > o.d[i];
    return true;
  }
  // Subtracts in place and drops a final borrow, so the result is a true difference just when this
  // is at least o. ModelDiv tests that first.
  void Sub(const Big& o) {
    int32_t borrow = 0;
    for (int i = 0; i < 12; ++i) {
      // Signed arithmetic lets v go below zero, which marks the borrow. The narrowing cast then
      // adds back 2^16.
      int32_t v = static_cast<int32_t>(d[i]) - o.d[i] - borrow;
      borrow = v < 0;
      d[i] = static_cast<uint16_t>(v);
    }
  }
  // Adds 2^bit and carries upwards. For bit 47 it starts with 0x8000 in digit 2, since 47 = 2 * 16
  // + 15.
  void AddBit(int bit) {
    uint32_t carry = 1u << (bit % 16);
    for (int i = bit / 16; i < 12 && carry; ++i) {
      uint32_t v = d[i] + carry;
      d[i] = static_cast<uint16_t>(v);
      carry = v >> 16;
    }
  }
  // Reads just the low six digits of both factors, so they must fit in 96 bits; magnitudes of
  // numbers do.
  static Big Mul(const Big& a, const Big& b) {
    Big r;
    for (int i = 0; i < 6; ++i) {
      uint32_t carry = 0;
      for (int j = 0; j < 6; ++j) {
        // The cast keeps the product unsigned; two uint16_t factors would promote to int and could
        // overflow. The sum still fits: 0xffff * 0xffff + 0xffff + 0xffff is exactly 0xffffffff.
        uint32_t v = static_cast<uint32_t>(a.d[i]) * b.d[j] + r.d[i + j] + carry;
        r.d[i + j] = static_cast<uint16_t>(v);
        carry = v >> 16;
      }
      // Earlier rows reach no higher than digit i + 5, so this digit is still zero and can be
      // assigned instead of added to.
      r.d[i + 6] = static_cast<uint16_t>(carry);
    }
    return r;
  }
  // The low 96 bits as a number pattern, negated when asked.
  FixedNumber ToNumber(bool negative) const {
    // Works on a copy, so the model's value survives. Callers check the range first, because
    // digits above the sixth are dropped here.
    Big m = *this;
    if (negative) m.Negate();
    FixedNumber x;
    for (int i = 0; i < 6; ++i) x.h[i] = m.d[i];
    return x;
  }
};

FixedNumber Saturated(bool negative) { return negative ? NegInf() : PosInf(); }

// (|a| * |b| + 2^47) >> 48, bit 0 cleared, signed.
FixedNumber ModelMul(const FixedNumber& a, const FixedNumber& b) {
  // Taken from the operands before their signs are stripped. If the product rounds to zero,
  // negating it still yields plain zero.
  bool negative = a.IsNegative() != b.IsNegative();
  Big p = Big::Mul(Big::Magnitude(a), Big::Magnitude(b));
  // Both factors count units of 2^-48, so the product counts units of 2^-96. Half of the 48 bits
  // about to be dropped is 2^47, which makes the shift round half up.
  p.AddBit(47);
  p = p.ShiftedRight(48);
  // 2^95 units is the number 2^47, one past the largest integer that fits.
  if (p.AnyBitFrom(95)) return Saturated(negative);
  // An odd result steps down here, so 5 units become 4. Division steps the other way.
  p.d[0] &= 0xfffe;
  return p.ToNumber(negative);
}

// |a| * 2^48 / |b| to the nearest even unit, signed.
FixedNumber ModelDiv(const FixedNumber& a, const FixedNumber& b) {
  bool negative = a.IsNegative() != b.IsNegative();
  // Moving the dividend up by 48 bits makes the integer quotient count units of 2^-48.
  Big n = Big::Magnitude(a).ShiftedLeft(48), divisor = Big::Magnitude(b);
  Big q, r;
  // One quotient bit per step from the top: bring down the next dividend bit, subtract the divisor
  // if it fits and record a 1. The remainder stays below the divisor between steps, so shifting it
  // left loses nothing.
  for (int i = 191; i >= 0; --i) {
    r = r.ShiftedLeft(1);
    if (n.Bit(i)) r.SetBit(0);
    if (r.GreaterEq(divisor)) {
      r.Sub(divisor);
      q.SetBit(i);
    }
  }
  if (q.AnyBitFrom(48 + 47)) return Saturated(negative);
  // An odd quotient moves up by one unit. 1 / 3 gives 0x555555555555, which becomes
  // 0x555555555556.
  if (q.Bit(0)) q.AddBit(0);
  // The step up can itself reach the limit: 2^95 - 1 is odd and becomes 2^95, so the range is
  // tested again.
  if (q.AnyBitFrom(95)) return Saturated(negative);
  return q.ToNumber(negative);
}

// A finite random pattern with a random magnitude.
FixedNumber RandomFinite(std::mt19937_64& rng) {
  FixedNumber x;
  for (int i = 0; i < 6; ++i) x.h[i] = static_cast<uint16_t>(rng());
  // A shift of 1 to 95 spreads the operands over many sizes. Together with the cleared top bit it
  // keeps the magnitude below 2^94 units, so neither infinity can turn up, though zero can.
  int shift = static_cast<int>(rng() % 95) + 1;
  bool negative = rng() & 1;
  x.h[5] &= 0x7fff;
  // The shift also clears bit 0. That has to come before Negate, which leaves a NaN pattern as it
  // is.
  x.ShiftRight(shift);
  if (negative) x.Negate();
  x.h[0] &= 0xfffe;
  return x;
}

// ---- construction ----

TEST(FixedNumber, ConstructorsAndLayout) {
  EXPECT_EQ(Hex(FixedNumber()), kZeroHex);
  EXPECT_EQ(Hex(I(1)), "0x000000000001000000000000");
  EXPECT_EQ(Hex(I(-1)), "0xffffffffffff000000000000");
  // Only the low 48 bits of the integer are kept, without saturation.
  EXPECT_EQ(Hex(I(0x123456789abcdefLL)), "0x456789abcdef000000000000");
  // The second argument holds the top 32 fraction bits, so 0x80000000 adds one half and this is
  // 3.5.
  EXPECT_EQ(Hex(FixedNumber(3, 0x80000000u)), "0x000000000003800000000000");
  // The fraction counts upwards from the integer even when that is negative: -1 + 0.25 = -0.75.
  EXPECT_EQ(Hex(FixedNumber(-1, 0x40000000u)), "0xffffffffffff400000000000");
  // The halves constructor takes the top first and clears the NaN bit.
  FixedNumber h(0x1234, 0x5678, 0x9abc, 0xdef0, 0x1111, 0x2223);
  EXPECT_EQ(Hex(h), "0x123456789abcdef011112222");
  EXPECT_EQ(h.h[0], 0x2222);
  EXPECT_EQ(Hex(PosInf()), kPosInfHex);
  EXPECT_EQ(Hex(NegInf()), kNegInfHex);
  // The result carries the sign of the infinity, with 0 for other values.
  EXPECT_EQ(PosInf().IsInfinite(), 1);
  EXPECT_EQ(NegInf().IsInfinite(), -1);
  EXPECT_EQ(I(5).IsInfinite(), 0);
  // The infinity pattern with the NaN bit is NaN, not infinite.
  EXPECT_EQ(Raw("0x7fffffffffffffffffffffff").IsInfinite(), 0);
  FixedNumber a;
  EXPECT_EQ(Hex(a.AssignInt(-2)), "0xfffffffffffe000000000000");
  EXPECT_EQ(Hex(a.Assign(PosInf())), kPosInfHex);
}

// ---- addition and subtraction ----

struct BinaryCase {
  // Shown by SCOPED_TRACE, so a failing row can be found in its table.
  const char* name;
  FixedNumber a;
  FixedNumber b;
  // The exact pattern, so that NaN results with different upper digits count as different.
  std::string want;
};

TEST(FixedNumber, AddAndSubOrderOfTests) {
  // The rows fix which test wins when several apply. A zero other returns before NaN is looked at,
  // and an infinite this wins over an infinite other. 2^46 + 2^46 = 2^47 is just out of range and
  // saturates.
  const BinaryCase adds[] = {
      {"1.5 + 2.25", D(1.5), D(2.25), Hex(D(3.75))},
      {"-1 + 0.5", I(-1), D(0.5), Hex(D(-0.5))},
      {"+inf + -inf stays +inf", PosInf(), NegInf(), kPosInfHex},
      {"2^46 + 2^46 is +inf", I(int64_t{1} << 46), I(int64_t{1} << 46), kPosInfHex},
      {"-2^46 + -2^46 - 1 is -inf", D(-70368744177665.0), I(-(int64_t{1} << 46)), kNegInfHex},
      {"zero other leaves NaN as is", Raw("0x00000000000500000000ffff"), I(0), "0x00000000000500000000ffff"},
      {"NaN this unchanged", Raw("0x000000000005000000000001"), I(3), "0x000000000005000000000001"},
      {"inf other copied", I(3), NegInf(), kNegInfHex},
      {"NaN other copied", I(3), Raw("0x000000000007000000000001"), "0x000000000007000000000001"},
  };
  for (const BinaryCase& c : adds) {
    SCOPED_TRACE(c.name);
    FixedNumber x = c.a;
    EXPECT_EQ(Hex(x.Add(c.b)), c.want);
  }
  // Unlike Add, which copies a NaN other, Sub marks this as NaN and keeps its upper digits, hence
  // the 3 that remains in the pattern.
  const BinaryCase subs[] = {
      {"1.5 - +inf is -inf", D(1.5), PosInf(), kNegInfHex},
      {"1.5 - -inf is +inf", D(1.5), NegInf(), kPosInfHex},
      {"-inf - -inf stays -inf", NegInf(), NegInf(), kNegInfHex},
      {"zero other before the infinity test", PosInf(), I(0), kPosInfHex},
      {"NaN other sets h0 in place", I(3), NaN(), "0x000000000003000000000001"},
      {"overflow follows the sign of this", D(-1.5), I((int64_t{1} << 47) - 1), kNegInfHex},
      {"2 - 3.5", I(2), D(3.5), Hex(D(-1.5))},
  };
  for (const BinaryCase& c : subs) {
    SCOPED_TRACE(c.name);
    FixedNumber x = c.a;
    EXPECT_EQ(Hex(x.Sub(c.b)), c.want);
  }
}

TEST(FixedNumber, AddIntAndSubIntSaturate) {
  FixedNumber big = I((int64_t{1} << 47) - 1);
  // Subtracting -3 adds 3 to the largest integer, so the overflow goes to the positive side.
  EXPECT_EQ(Hex(FixedNumber(big).SubInt(-3)), kPosInfHex);
  EXPECT_EQ(Hex(FixedNumber(I(-((int64_t{1} << 47) - 1))).SubInt(3)), kNegInfHex);
  EXPECT_EQ(Hex(FixedNumber(big).AddInt(1)), kPosInfHex);
  EXPECT_EQ(Hex(FixedNumber(D(2.75)).AddInt(-5)), Hex(D(-2.25)));
  EXPECT_EQ(Hex(FixedNumber(D(2.75)).SubInt(3)), Hex(D(-0.25)));
  EXPECT_EQ(Hex(NaN().AddInt(4)), kFreshNaNHex);
  EXPECT_EQ(Hex(NegInf().AddInt(4)), kNegInfHex);
}

// ---- multiplication ----

// The inline step agrees with AddInt wherever it adds, and declines NaN,
// the infinities and sums that reach them.
TEST(FixedNumber, AddIntFiniteAgreesWithAddIntOrDeclines) {
  const int64_t kTop = (int64_t{1} << 47) - 1;
  FixedNumber nan;
  nan.SetNaN();
  FixedNumber plus_infinity;
  plus_infinity.SetInfinity(0);
  FixedNumber minus_infinity;
  minus_infinity.SetInfinity(1);
  const FixedNumber starts[] = {FixedNumber(0), FixedNumber(-1), FixedNumber(int64_t{268435455}),
                                FixedNumber(int64_t{-268435456}), FixedNumber(3, 0x80000000u),
                                FixedNumber(-4, 0x40000000u), FixedNumber(kTop - 1),
                                FixedNumber(-kTop), FixedNumber(kTop - 1, 0xFFFFFFFFu),
                                nan, plus_infinity, minus_infinity};
  // Zero, small steps and both ends of the int32_t range, so that starts near the limits are
  // pushed over them and also pulled back.
  const int32_t steps[] = {0, 1, -1, 7, -7, INT32_MAX, INT32_MIN};
  for (const FixedNumber& start : starts) {
    for (int32_t n : steps) {
      FixedNumber general = start;
      general.AddInt(n);
      FixedNumber inline_step = start;
      if (inline_step.AddIntFinite(n)) {
        EXPECT_EQ(std::memcmp(general.h, inline_step.h, sizeof general.h), 0) << n;
        EXPECT_FALSE(general.IsNaN() || general.IsInfinite()) << n;
      } else {
        // A declined step must leave the number untouched, so that the caller can go on to AddInt.
        // A top digit of 0x7FFF means at least 2^47 - 2^32, and a step is at most 2^31 in size, so
        // numbers away from both ends have no reason to decline.
        EXPECT_EQ(std::memcmp(start.h, inline_step.h, sizeof start.h), 0) << n;
        // Only NaN, the infinities and numbers within 2^32 of them.
        EXPECT_TRUE(start.IsNaN() || start.IsInfinite() || start.h[5] == 0x7FFF ||
                    start.h[5] == 0x8000)
            << n;
      }
    }
  }
}

TEST(FixedNumber, MulSpecialsAndSaturation) {
  // An infinity times zero sets the lowest digit of this to 1 and keeps the rest, so the pattern
  // depends on which operand is on the left. -2^23 * 2^24 = -2^47 lands on the pattern of -inf
  // itself.
  const BinaryCase cases[] = {
      {"3 * 2", I(3), I(2), Hex(I(6))},
      {"-3 * 2", I(-3), I(2), Hex(I(-6))},
      {"1.5 * -1.5", D(1.5), D(-1.5), Hex(D(-2.25))},
      {"2^23 * 2^23", I(1 << 23), I(1 << 23), Hex(I(int64_t{1} << 46))},
      {"2^46 * 2 is +inf", I(int64_t{1} << 46), I(2), kPosInfHex},
      {"-2^23 * 2^24 is -inf", I(-(1 << 23)), I(1 << 24), kNegInfHex},
      {"+inf * -2", PosInf(), I(-2), kNegInfHex},
      {"-inf * -2", NegInf(), I(-2), kPosInfHex},
      {"-2 * -inf", I(-2), NegInf(), kPosInfHex},
      {"+inf * -inf", PosInf(), NegInf(), kNegInfHex},
      {"+inf * 0 is NaN made in place", PosInf(), I(0), "0x7fffffffffffffffffff0001"},
      {"0 * +inf is NaN made in place", I(0), PosInf(), kFreshNaNHex},
      {"0 * NaN copies the NaN", I(0), Raw("0x000000000009000000000001"), "0x000000000009000000000001"},
      {"+inf * NaN is NaN made in place", PosInf(), NaN(), "0x7fffffffffffffffffff0001"},
      {"NaN * 5 stays as it is", Raw("0x000000000004000000000001"), I(5), "0x000000000004000000000001"},
      {"5 * 0", I(5), I(0), kZeroHex},
      {"2^-47 * 2^-47 rounds to zero", Raw("0x000000000000000000000002"), Raw("0x000000000000000000000002"),
       kZeroHex},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber x = c.a;
    EXPECT_EQ(Hex(x.Mul(c.b)), c.want);
  }
}

TEST(FixedNumber, MulRoundsHalfUpThenClearsBitZero) {
  struct Case {
    const char* name;
    FixedNumber a, b;
    const char* want;
  };
  // Four units times a small factor gives a result that can be counted by hand: 4 * 1.875 = 7.5
  // units, which rounds to 8.
  const FixedNumber unit4 = Raw("0x000000000000000000000004");  // 4 units of 2^-48
  const Case cases[] = {
      // 2^-24 squared is exactly one unit: half up gives 1, bit 0 cleared 0.
      {"2^-24 squared", Raw("0x000000000000000001000000"), Raw("0x000000000000000001000000"), kZeroHex},
      // 1.5 units round half up to 2.
      {"1.5 units", Raw("0x000000000000000001000000"), Raw("0x000000000000000001800000"),
       "0x000000000000000000000002"},
      {"6 units exact", unit4, D(1.5), "0x000000000000000000000006"},
      {"5 units, bit 0 cleared", unit4, D(1.25), "0x000000000000000000000004"},
      {"7.5 units up to 8", unit4, D(1.875), "0x000000000000000000000008"},
      {"the magnitude rounds, not the signed value", unit4, D(-1.875), "0xfffffffffffffffffffffff8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber x = c.a;
    EXPECT_EQ(Hex(x.Mul(c.b)), c.want);
  }
}

TEST(FixedNumber, MulMatchesDigitModelOnRandomValues) {
  // The fixed seed repeats the same pairs on each run, so the case number in a failure message is
  // enough to find the pair again.
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20000; ++i) {
    FixedNumber a = RandomFinite(rng), b = RandomFinite(rng);
    FixedNumber got = a;
    got.Mul(b);
    FixedNumber want = (a.IsZero() || b.IsZero()) ? FixedNumber() : ModelMul(a, b);
    ASSERT_EQ(Hex(got), Hex(want)) << "case " << i << ": " << Hex(a) << " * " << Hex(b);
  }
}

// ---- division ----

TEST(FixedNumber, DivBitPatterns) {
  // Quotients are cut to whole units and odd ones move up by one: 5.5 / 1.5 ends in an even a and
  // stays, 1 / 3 ends in 5 and becomes 6. An infinite dividend is settled before a zero divisor,
  // so -inf / 0 stays -inf.
  const BinaryCase cases[] = {
      {"1 / 3", I(1), I(3), "0x000000000000555555555556"},
      {"-1 / 3", I(-1), I(3), "0xffffffffffffaaaaaaaaaaaa"},
      {"5.5 / 1.5", D(5.5), D(1.5), "0x000000000003aaaaaaaaaaaa"},
      {"1 / 0", I(1), I(0), kPosInfHex},
      {"-1 / 0", I(-1), I(0), kNegInfHex},
      {"0 / 0 is NaN", I(0), I(0), kFreshNaNHex},
      {"0 / +inf", I(0), PosInf(), kZeroHex},
      {"+inf / -2", PosInf(), I(-2), kNegInfHex},
      {"-inf / 0", NegInf(), I(0), kNegInfHex},
      {"3 / -inf", I(3), NegInf(), kZeroHex},
      {"+inf / +inf", PosInf(), PosInf(), "0x7fffffffffffffffffff0001"},
      {"(2^46 + 1) / 0.5", I((int64_t{1} << 46) + 1), D(0.5), kPosInfHex},
      {"(2^47 - 1) / 1", I((int64_t{1} << 47) - 1), I(1), Hex(I((int64_t{1} << 47) - 1))},
      {"NaN other", I(3), NaN(), "0x000000000003000000000001"},
      {"7 / -2", I(7), I(-2), Hex(D(-3.5))},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber x = c.a;
    EXPECT_EQ(Hex(x.Div(c.b)), c.want);
  }
}

TEST(FixedNumber, DivMatchesDigitModelOnRandomValues) {
  std::mt19937_64 rng(2);
  for (int i = 0; i < 5000; ++i) {
    FixedNumber a = RandomFinite(rng), b = RandomFinite(rng);
    // A zero divisor would pass the model's comparison at each step and saturate, which is wrong
    // for 0 / 0. The table above covers zeros.
    if (a.IsZero() || b.IsZero()) continue;
    FixedNumber got = a;
    got.Div(b);
    ASSERT_EQ(Hex(got), Hex(ModelDiv(a, b))) << "case " << i << ": " << Hex(a) << " / " << Hex(b);
  }
}

TEST(FixedNumber, DivByWholeDivisorsMatchesDigitModel) {
  // Whole divisors take a shorter path; small ones (the series' n) and
  // large ones, both signs, against random dividends.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 5000; ++i) {
    FixedNumber a = RandomFinite(rng);
    // Odd cases take 1 to 300. Even cases shift a 64-bit draw right by 17 to 63, which leaves at
    // most 47 bits, so the divisor stays inside the integer range.
    int64_t n = i % 2 ? static_cast<int64_t>(rng() % 300) + 1 : static_cast<int64_t>(rng() >> (17 + rng() % 47));
    // The large shifts often leave nothing, and a zero divisor is outside what the model handles.
    if (n == 0) n = 1;
    FixedNumber b = I(rng() & 1 ? n : -n);
    FixedNumber got = a;
    got.Div(b);
    ASSERT_EQ(Hex(got), Hex(ModelDiv(a, b))) << "case " << i << ": " << Hex(a) << " / " << Hex(b);
  }
  // Quotients at the top of the range and just below it.
  const char* const dividends[] = {"0x7ffffffffffffffffffffffc", "0x7fffffffffff000000000000",
                                   "0x800000000000000000000002", "0x000000000000000000000006"};
  // Besides the two ends of the finite range, 6 units check the even step on tiny values: 6 / 2 =
  // 3 becomes 4, while 6 / 3 = 2 stays.
  for (const char* hex : dividends) {
    for (int64_t n : {1, 2, 3}) {
      FixedNumber a = Raw(hex), got = a;
      got.Div(I(n));
      EXPECT_EQ(Hex(got), Hex(ModelDiv(a, I(n)))) << hex << " / " << n;
    }
  }
}

TEST(FixedNumber, DivNearTheTopOfTheRange) {
  // Divisors just below 1 push quotients of large dividends up to 2^47; the
  // rounding to an even pattern must never carry into the sign.
  const FixedNumber divisors[] = {Raw("0x000000000000fffffffffffe"), Raw("0x000000000000fffffffffffc"),
                                  Raw("0x000000000000fffffffffff0")};
  int infinite = 0, finite = 0;
  for (const FixedNumber& b : divisors) {
    // For the first divisor, 1 - 2^-47, the dividend is 2^47 times the divisor plus 256 - c units.
    // Up to c = 256 the quotient reaches 2^47; at 258 it is cut to 2^95 - 3 units and steps up to
    // the +inf pattern; from 260 it is finite. The other two divisors stay above the limit
    // throughout.
    for (int c = 0; c < 600; c += 2) {
      // Around 2^47 - 1: quotients by b land on both sides of 2^47.
      FixedNumber a = Raw("0x7fffffffffff000000000100");
      FixedNumber step;
      // c counts raw units, and its step of 2 keeps bit 0 clear, so the operand is not a NaN.
      step.h[0] = static_cast<uint16_t>(c);
      a.Sub(step);
      FixedNumber got = a;
      got.Div(b);
      ASSERT_EQ(Hex(got), Hex(ModelDiv(a, b))) << Hex(a) << " / " << Hex(b);
      ASSERT_FALSE(got.IsNegative()) << Hex(a) << " / " << Hex(b);
      (got.IsInfinite() ? infinite : finite) += 1;
    }
  }
  // The walk crosses the boundary.
  EXPECT_GT(infinite, 0);
  // Without both counts the loop could pass while testing one side of the limit only.
  EXPECT_GT(finite, 0);
}

TEST(FixedNumber, QuotientFloors) {
  // Rounds towards minus infinity, not towards zero: 7 / -2 = -3.5 gives -4 and -1 / 3 gives -1.
  const BinaryCase cases[] = {
      {"7 / -2", I(7), I(-2), Hex(I(-4))},
      {"-7 / -2", I(-7), I(-2), Hex(I(3))},
      {"5.5 / 1.5", D(5.5), D(1.5), Hex(I(3))},
      {"-1 / 3", I(-1), I(3), Hex(I(-1))},
      {"-6 / 3 exact", I(-6), I(3), Hex(I(-2))},
      {"1 / 0", I(1), I(0), kPosInfHex},
      {"0 / 0", I(0), I(0), kFreshNaNHex},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber dst;
    FixedNumber::Quotient(dst, c.a, c.b);
    EXPECT_EQ(Hex(dst), c.want);
  }
  FixedNumber a = I(9);
  // 9 / 2 = 4.5 floors to 4, provided the operands are read before the destination is written.
  FixedNumber::Quotient(a, a, I(2));  // destination aliasing an operand
  EXPECT_EQ(Hex(a), Hex(I(4)));
}

TEST(FixedNumber, SetQuotientProductDifference) {
  FixedNumber x;
  EXPECT_EQ(Hex(x.SetQuotient(I(1), I(3))), "0x000000000000555555555556");
  EXPECT_EQ(Hex(x.SetProduct(D(1.5), D(-1.5))), Hex(D(-2.25)));
  EXPECT_EQ(Hex(x.SetDifference(I(2), D(0.5))), Hex(D(1.5)));
  x = I(6);
  // x is both the dividend and the destination here: 6 / 4 = 1.5.
  EXPECT_EQ(Hex(x.SetQuotient(x, I(4))), Hex(D(1.5)));
}

// ---- remainder ----

TEST(FixedNumber, Mod) {
  // The result takes the sign of the dividend, so -7 mod 3 is -1 and not 2. A zero dividend gives
  // zero even for a zero divisor, and an infinite divisor gives zero where fmod would return the
  // dividend.
  const BinaryCase cases[] = {
      {"7.5 mod 2", D(7.5), I(2), Hex(D(1.5))},
      {"-7.5 mod 2", D(-7.5), I(2), Hex(D(-1.5))},
      {"-7 mod 3", I(-7), I(3), Hex(I(-1))},
      {"7 mod -3", I(7), I(-3), Hex(I(1))},
      {"3 mod 0 is NaN", I(3), I(0), "0x000000000003000000000001"},
      {"3 mod NaN is NaN", I(3), NaN(), "0x000000000003000000000001"},
      {"3 mod +inf", I(3), PosInf(), kZeroHex},
      {"+inf mod 3", PosInf(), I(3), kPosInfHex},
      {"0 mod 0", I(0), I(0), kZeroHex},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber x = c.a;
    EXPECT_EQ(Hex(x.Mod(c.b)), c.want);
  }
}

// ---- negation, rounding, TimesTwenty ----

TEST(FixedNumber, Negate) {
  // Infinities need their own case: plain two's complement would turn +inf into
  // 0x800000000000000000000002, a finite number, and would leave -inf unchanged.
  EXPECT_EQ(Hex(PosInf().Negate()), kNegInfHex);
  EXPECT_EQ(Hex(NegInf().Negate()), kPosInfHex);
  EXPECT_EQ(Hex(Raw("0x000000000002000000000001").Negate()), "0x000000000002000000000001");
  EXPECT_EQ(Hex(D(1.5).Negate()), Hex(D(-1.5)));
  EXPECT_EQ(Hex(I(0).Negate()), kZeroHex);
  FixedNumber dst;
  FixedNumber::Negated(dst, I(7));
  EXPECT_EQ(Hex(dst), Hex(I(-7)));
}

TEST(FixedNumber, Rounding) {
  struct Case {
    const char* name;
    FixedNumber in;
    std::string floor, round, ceil;
  };
  // Halves round upwards, not away from zero, so 2.5 gives 3 but -2.5 gives -2. Rounding 2^47 -
  // 0.5 up would need 2^47, so it saturates. A NaN is copied with its upper digits.
  const Case cases[] = {
      {"0.5", D(0.5), Hex(I(0)), Hex(I(1)), Hex(I(1))},
      {"-0.5", D(-0.5), Hex(I(-1)), Hex(I(0)), Hex(I(0))},
      {"-1.5", D(-1.5), Hex(I(-2)), Hex(I(-1)), Hex(I(-1))},
      {"2.5", D(2.5), Hex(I(2)), Hex(I(3)), Hex(I(3))},
      {"-2.5", D(-2.5), Hex(I(-3)), Hex(I(-2)), Hex(I(-2))},
      {"3", I(3), Hex(I(3)), Hex(I(3)), Hex(I(3))},
      {"2^47 - 0.5", D(140737488355327.5), Hex(I((int64_t{1} << 47) - 1)), kPosInfHex, kPosInfHex},
      {"+inf", PosInf(), kPosInfHex, kPosInfHex, kPosInfHex},
      {"NaN", Raw("0x000000000001800000000001"), "0x000000000001800000000001", "0x000000000001800000000001",
       "0x000000000001800000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber f, r, e;
    FixedNumber::Floor(f, c.in);
    FixedNumber::Round(r, c.in);
    FixedNumber::Ceil(e, c.in);
    EXPECT_EQ(Hex(f), c.floor);
    EXPECT_EQ(Hex(r), c.round);
    EXPECT_EQ(Hex(e), c.ceil);
  }
}

TEST(FixedNumber, TimesTwentyEqualsMulByTwenty) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    FixedNumber a = RandomFinite(rng);
    FixedNumber got, want = a;
    // Twenty is a whole number, so the product is a whole count of units, and overflow is the one
    // thing that can change it.
    FixedNumber::TimesTwenty(got, a);
    want.Mul(I(20));
    ASSERT_EQ(Hex(got), Hex(want)) << Hex(a);
  }
  // The edges of the shift path (top half -2048 and 2047) and values whose
  // product lands near the top.
  const FixedNumber edges[] = {PosInf(),
                               NegInf(),
                               I(0),
                               Raw("0x07fffffffffffffffffffffe"),
                               Raw("0x07fffffffffffffffffffffe").Negate(),
                               Raw("0xf80000000000000000000000"),
                               Raw("0x066666666666666666666666"),
                               Raw("0x066666666666666666666668"),
                               Raw("0x080000000000000000000000")};
  // 0x0666...66 is 0.4 * (2^92 - 1) units, so twenty times it is 2^95 - 8 and still finite. The
  // next even pattern ending in 68 adds 40 units, passes 2^95 and saturates.
  for (const FixedNumber& a : edges) {
    FixedNumber got, want = a;
    FixedNumber::TimesTwenty(got, a);
    want.Mul(I(20));
    EXPECT_EQ(Hex(got), Hex(want)) << Hex(a);
  }
  FixedNumber n;
  // Kept out of the comparison above because the two differ here: Mul keeps the upper digits of a
  // NaN, TimesTwenty writes a fresh one.
  FixedNumber::TimesTwenty(n, Raw("0x000000000003000000000001"));
  EXPECT_EQ(Hex(n), kFreshNaNHex);
}

// ---- comparison ----

TEST(FixedNumber, Comparisons) {
  // The infinities are the extreme even patterns, so comparing patterns as signed numbers ranks
  // them correctly too.
  EXPECT_TRUE(FixedNumber::LessThan(D(-0.5), I(0)));
  EXPECT_TRUE(FixedNumber::GreaterThan(PosInf(), I(1 << 30)));
  EXPECT_TRUE(FixedNumber::LessThan(NegInf(), I(-(1 << 30))));
  EXPECT_FALSE(FixedNumber::GreaterThan(I(3), I(3)));
  EXPECT_FALSE(FixedNumber::LessThan(I(3), I(3)));
  // The NaN bit takes part as a plain bit of the pattern.
  EXPECT_TRUE(FixedNumber::GreaterThan(Raw("0x000000000003000000000001"), I(3)));
  EXPECT_TRUE(D(2.5).GreaterThanInt(2));
  EXPECT_FALSE(I(2).GreaterThanInt(2));
  EXPECT_TRUE(D(-0.5).LessThanInt(0));
  EXPECT_FALSE(I(0).LessThanInt(0));
  // The integer half of -1.5 is -2, so comparing that half alone would call them equal; the
  // fraction has to count.
  EXPECT_TRUE(D(-1.5).GreaterThanInt(-2));
  EXPECT_FALSE(D(-1.5).LessThanInt(-2));
  // The low 32 bits of 2^40 are zero, so a comparison cut to 32 bits would fail here.
  EXPECT_TRUE(I(int64_t{1} << 40).GreaterThanInt(INT32_MAX));
}

TEST(FixedNumber, CountLeadingZeros) {
  EXPECT_EQ(I(0).CountLeadingZeros(), 96);
  EXPECT_EQ(I(-1).CountLeadingZeros(), 0);
  // The number 1 has its single bit at position 48, below 47 zeros.
  EXPECT_EQ(I(1).CountLeadingZeros(), 47);
  EXPECT_EQ(Raw("0x000000000000000000000002").CountLeadingZeros(), 94);
  EXPECT_EQ(Raw("0x000000000000000000010000").CountLeadingZeros(), 79);
}

TEST(FixedNumber, Shifts) {
  EXPECT_EQ(Hex(I(1).ShiftLeft(4)), Hex(I(16)));
  EXPECT_EQ(Hex(I(1).ShiftLeft(0)), Hex(I(1)));
  // A negative count does nothing to the left but shifts the other way in ShiftRight, as the -4
  // case below shows.
  EXPECT_EQ(Hex(I(1).ShiftLeft(-3)), Hex(I(1)));
  EXPECT_EQ(Hex(I(1).ShiftLeft(96)), kZeroHex);
  // Bits leaving the top are dropped without saturating, even though the result happens to be the
  // -inf pattern.
  EXPECT_EQ(Hex(Raw("0xc00000000000000000000000").ShiftLeft(1)), "0x800000000000000000000000");
  // Logical, and bit 0 is cleared.
  EXPECT_EQ(Hex(I(-1).ShiftRight(4)), "0x0ffffffffffff00000000000");
  // 6 units become 3, and clearing bit 0 leaves 2.
  EXPECT_EQ(Hex(Raw("0x000000000000000000000006").ShiftRight(1)), "0x000000000000000000000002");
  EXPECT_EQ(Hex(I(1).ShiftRight(-4)), Hex(I(16)));
  EXPECT_EQ(Hex(I(1).ShiftRight(96)), kZeroHex);
  // INT32_MIN has no positive counterpart in int32_t, so simply negating the count to shift left
  // would overflow.
  EXPECT_EQ(Hex(I(1).ShiftRight(INT32_MIN)), kZeroHex);
}

// ---- conversions ----

TEST(FixedNumber, FixedConversions) {
  struct Case {
    const char* name;
    FixedNumber in;
    int32_t want;
  };
  // The target has 16 fraction bits: 1.5 * 65536 = 0x18000. Finite numbers out of range saturate,
  // yet the infinities give 0. Just below 32768, rounding up would wrap to a negative value, so
  // the largest result is returned.
  const Case to_fixed[] = {
      {"1.5", D(1.5), 0x18000},
      {"-1.5", D(-1.5), static_cast<int32_t>(0xfffe8000)},
      {"2^-17 rounds up", Raw("0x000000000000000080000000"), 1},
      {"32768", I(32768), 0x7fffffff},
      {"-32769", I(-32769), INT32_MIN},
      {"-32768", I(-32768), INT32_MIN},
      {"+inf", PosInf(), 0},
      {"-inf", NegInf(), 0},
      {"just below 32768 is not rounded", Raw("0x000000007fffffff80000000"), 0x7fffffff},
  };
  for (const Case& c : to_fixed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.ToFixed(), c.want);
  }
  FixedNumber x;
  // The two extreme inputs stand for the infinities instead of for their numeric values.
  EXPECT_EQ(Hex(x.FromFixed(0x7fffffff)), kPosInfHex);
  EXPECT_EQ(Hex(x.FromFixed(INT32_MIN)), kNegInfHex);
  EXPECT_EQ(Hex(x.FromFixed(-0x18000)), Hex(D(-1.5)));
  EXPECT_EQ(Hex(x.FromFixed(0x7ffffffe)), "0x000000007ffffffe00000000");
  FixedToNumber(0x28000, &x);
  EXPECT_EQ(Hex(x), Hex(D(2.5)));
  // The extremes are left out because they do not survive the round trip: they become infinities,
  // which ToFixed turns into 0.
  for (int32_t v : {0, 1, -1, 0x18000, -0x7ffffffe, 0x7ffffffe, 12345678}) {
    x.FromFixed(v);
    EXPECT_EQ(x.ToFixed(), v);
  }
}

TEST(FixedNumber, ToInt) {
  struct Case {
    const char* name;
    FixedNumber in;
    int64_t want;
  };
  // Floors, then keeps the low 32 bits, which is why 2^40 + 0.75 gives 0. Positive numbers up to
  // 44 units below an integer count as that integer, and 46 units do not; 45 would be an odd
  // pattern, hence a NaN.
  const Case cases[] = {
      {"-1.5", D(-1.5), -2},
      {"2.999..., 44 units below 3", Raw("0x000000000002ffffffffffd4"), 3},
      {"46 units below 3", Raw("0x000000000002ffffffffffd2"), 2},
      {"negative values take no tolerance", Raw("0xfffffffffffdffffffffffd4"), -3},
      {"2^40 + 0.75", D(1099511627776.75), 0},
      {"2^31 wraps", I(int64_t{1} << 31), INT32_MIN},
      {"+inf", PosInf(), 0},
      {"-inf", NegInf(), 0},
      {"7", I(7), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.ToInt(), c.want);
  }
}

TEST(FixedNumber, FromFloat) {
  struct Case {
    const char* name;
    // Raw bits, so NaN, infinity and denormal inputs can be written exactly.
    uint32_t bits;
    std::string want;
  };
  // 2^-31 is the smallest power of two kept, as 0x20000 units; 2^-32 already gives zero.
  const Case cases[] = {
      {"2^63", FloatBits(9223372036854775808.0f), kPosInfHex},
      {"2^47", FloatBits(140737488355328.0f), kPosInfHex},
      {"-2^47", FloatBits(-140737488355328.0f), kNegInfHex},
      {"2^46", FloatBits(70368744177664.0f), Hex(I(int64_t{1} << 46))},
      {"2^-32 is 0", FloatBits(2.3283064365386963e-10f), kZeroHex},
      {"2^-31", FloatBits(4.656612873077393e-10f), "0x000000000000000000020000"},
      {"NaN", 0x7fc00000u, kFreshNaNHex},
      {"+inf", 0x7f800000u, kPosInfHex},
      {"-inf", 0xff800000u, kNegInfHex},
      {"-0", 0x80000000u, kZeroHex},
      {"-1.5", FloatBits(-1.5f), Hex(D(-1.5))},
      // 0.1f = 0x3dcccccd: the bits below 2^-32 are dropped.
      {"0.1f", FloatBits(0.1f), "0x000000000000199999a00000"},
      // (1 + 2^-23) * 2^-20: the last mantissa bit is 2^-43, below 2^-32.
      {"bits below 2^-32 dropped", (107u << 23) | 1u, "0x000000000000000010000000"},
      {"denormal", 0x00000001u, kZeroHex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber x;
    EXPECT_EQ(Hex(x.FromFloat(c.bits)), c.want);
  }
}

TEST(FixedNumber, FromDouble) {
  struct Case {
    const char* name;
    double in;
    std::string want;
  };
  // The magnitude is cut and bit 0 cleared before the sign is applied: 0.1 ends in 999, which
  // becomes 998, and -0.1 is its exact negative. 2^-48 is a single unit, so clearing bit 0 leaves
  // zero.
  const Case cases[] = {
      {"0.1", 0.1, "0x000000000000199999999998"},
      {"-0.1 truncates towards zero", -0.1, "0xffffffffffffe66666666668"},
      {"2^47", 140737488355328.0, kPosInfHex},
      {"2^47 - 2^-5", 140737488355327.96875, "0x7ffffffffffff80000000000"},
      {"2^-47", 7.105427357601002e-15, "0x000000000000000000000002"},
      {"2^-48 is 0", 3.552713678800501e-15, kZeroHex},
      {"-0", -0.0, kZeroHex},
      {"1e300", 1e300, kPosInfHex},
      {"-1e300", -1e300, kNegInfHex},
      {"123456.75", 123456.75, "0x00000001e240c00000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(D(c.in)), c.want);
  }
  uint64_t nan = DoubleBits(__builtin_nan(""));
  FixedNumber x;
  // The low word of the double goes first, then the high word.
  EXPECT_EQ(Hex(x.FromDouble(static_cast<uint32_t>(nan), static_cast<uint32_t>(nan >> 32))), kFreshNaNHex);
}

TEST(FixedNumber, FromTwips) {
  struct Case {
    int32_t twips;
    const char* want;
  };
  // One twentieth is cut to 0x0ccccccccccc units. The magnitude of INT32_MIN does not fit in
  // int32_t, so that row checks that the sign is handled in a wider type.
  const Case cases[] = {
      {1, "0x0000000000000ccccccccccc"},
      {-1, "0xfffffffffffff33333333334"},
      {INT32_MIN, "0xfffff999999999999999999a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twips);
    FixedNumber x;
    EXPECT_EQ(Hex(x.FromTwips(c.twips)), c.want);
  }
  FixedNumber x;
  EXPECT_EQ(Hex(x.FromTwips(20)), Hex(I(1)));
  EXPECT_EQ(Hex(x.FromTwips(-30)), Hex(D(-1.5)));
  // Truncation to 48 fraction bits and the step to the even pattern are
  // those of division: n / 20 equals the number n divided by 20.
  std::mt19937 rng(4);
  for (int i = 0; i < 2000; ++i) {
    // A full 32-bit draw reinterpreted as signed covers both signs and large sizes.
    int32_t n = static_cast<int32_t>(rng());
    FixedNumber want = I(n);
    want.Div(I(20));
    ASSERT_EQ(Hex(x.FromTwips(n)), Hex(want)) << n;
  }
}

}  // namespace
