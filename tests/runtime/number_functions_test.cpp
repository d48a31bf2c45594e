// The Math functions of the script number: exact results where the steps
// pin them down, the special values, the sounder forms for small logarithms
// and large powers, and accuracy against long double over many inputs.
#include "player/runtime/fixed_number.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/runtime/fixed_number_values.h"
#include "tests/support/build_paths.h"

namespace {

// The common shape of the one-argument functions, destination first, so that the tables below can
// hold them as plain pointers.
typedef void (*Unary)(FixedNumber&, const FixedNumber&);

// Gives the function a destination separate from its operand and returns it by value, for use
// inside table rows and comparisons. The case where both are the same object has its own test,
// DestinationMayBeAnOperand.
FixedNumber Call(Unary f, const FixedNumber& x) {
  FixedNumber r;
  f(r, x);
  return r;
}

FixedNumber Power(const FixedNumber& x, const FixedNumber& y) {
  FixedNumber r;
  FixedNumber::Pow(r, x, y);
  return r;
}

FixedNumber Pi() {
  FixedNumber x;
  FixedNumber::SetPi(x);
  return x;
}

FixedNumber HalfPi() {
  FixedNumber x;
  FixedNumber::SetHalfPi(x);
  return x;
}

// k must be a multiple of 4 from 0 to 48. SetMultipleOfLn2 leaves its destination alone for values
// such as 2 or 46, so the result would then be a default-constructed number and not a multiple of
// ln 2.
FixedNumber Ln2Times(int k) {
  FixedNumber x;
  FixedNumber::SetMultipleOfLn2(x, k);
  return x;
}

FixedNumber Minus(const FixedNumber& x) {
  FixedNumber r;
  FixedNumber::Negated(r, x);
  return r;
}

FixedNumber Sum(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber r;
  FixedNumber::SetSum(r, a, b);
  return r;
}

// 2^-47 times n: the finest steps of the type.
FixedNumber Units(int n) { return FixedNumber(0, 0, 0, 0, static_cast<uint16_t>(n >> 15), static_cast<uint16_t>(n << 1)); }

// Only the lowest bit is set. Units shows that the finest step, 2^-47, sits one bit higher, so
// this bit is no part of a finite value.
const char* const kFreshNaNHex = "0x000000000000000000000001";

// ---- exact results and special values ----

struct ExactCase {
  const char* name;
  Unary f;
  FixedNumber x;
  FixedNumber want;
};

TEST(NumberFunctions, ExactResultsAndSpecialValues) {
  // The limits follow from the range of the type. e^33 is about 2.1e14, above 2^47 (about 1.4e14),
  // and e^-33 is about 4.7e-15, below the step 2^-47 (about 7.1e-15), so they give infinity and 0.
  // Units(1000) is about 7.1e-12; the next term of the sine series, x^3 / 6, is near 6e-35 and far
  // below one step, so the angle itself is the exact answer.
  const ExactCase cases[] = {
      {"sqrt 100 is exactly 10", FixedNumber::Sqrt, I(100), I(10)},
      {"sqrt 0.25", FixedNumber::Sqrt, D(0.25), D(0.5)},
      {"sqrt 0", FixedNumber::Sqrt, I(0), I(0)},
      {"sqrt of 31 units counts as 0", FixedNumber::Sqrt, Raw("0x00000000000000000000001e"), I(0)},
      {"sqrt +inf", FixedNumber::Sqrt, PosInf(), PosInf()},
      {"exp 0", FixedNumber::Exp, I(0), I(1)},
      {"exp 33", FixedNumber::Exp, I(33), PosInf()},
      {"exp -33", FixedNumber::Exp, I(-33), I(0)},
      {"exp just past 47 ln 2", FixedNumber::Exp, D(32.578), PosInf()},
      {"exp -inf", FixedNumber::Exp, NegInf(), I(0)},
      {"exp +inf", FixedNumber::Exp, PosInf(), PosInf()},
      {"log 16 is the 4 ln 2 entry", FixedNumber::Log, I(16), Ln2Times(4)},
      {"log 1", FixedNumber::Log, I(1), I(0)},
      {"log 0", FixedNumber::Log, I(0), NegInf()},
      {"log +inf", FixedNumber::Log, PosInf(), PosInf()},
      {"sin pi/2 is exactly 1", FixedNumber::Sin, HalfPi(), I(1)},
      {"sin -pi/2 is exactly -1", FixedNumber::Sin, Minus(HalfPi()), I(-1)},
      {"sin 0", FixedNumber::Sin, I(0), I(0)},
      {"sin of a tiny angle is the angle", FixedNumber::Sin, Units(1000), Units(1000)},
      {"cos pi is exactly -1", FixedNumber::Cos, Pi(), I(-1)},
      {"cos 0 is exactly 1", FixedNumber::Cos, I(0), I(1)},
      {"tan 0", FixedNumber::Tan, I(0), I(0)},
      {"tan pi/2", FixedNumber::Tan, HalfPi(), PosInf()},
      {"tan -pi/2", FixedNumber::Tan, Minus(HalfPi()), NegInf()},
      {"atan +inf is pi/2 - 0", FixedNumber::Atan, PosInf(), HalfPi()},
      {"atan -inf", FixedNumber::Atan, NegInf(), Minus(HalfPi())},
      {"atan 0", FixedNumber::Atan, I(0), I(0)},
      {"asin 1", FixedNumber::Asin, I(1), HalfPi()},
      {"asin -1", FixedNumber::Asin, I(-1), Minus(HalfPi())},
      {"acos 1", FixedNumber::Acos, I(1), I(0)},
      {"abs -3", FixedNumber::Abs, I(-3), I(3)},
      {"abs -inf", FixedNumber::Abs, NegInf(), PosInf()},
      {"abs 2.5", FixedNumber::Abs, D(2.5), D(2.5)},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole bit pattern as text: there is no tolerance, infinities need no special
    // case, and a failure prints both patterns.
    EXPECT_EQ(Hex(Call(c.f, c.x)), Hex(c.want));
  }
  // The same value made from an integer and from a double has to give the same bits, and the line
  // below asks that atan be odd to the last bit.
  EXPECT_EQ(Hex(Call(FixedNumber::Atan, I(1))), Hex(Call(FixedNumber::Atan, D(1))));
  EXPECT_EQ(Hex(Call(FixedNumber::Atan, I(-1))), Hex(Minus(Call(FixedNumber::Atan, I(1)))));
  EXPECT_NEAR(static_cast<double>(ToLongDouble(Call(FixedNumber::Atan, I(1)))), M_PI / 4, 1e-14);
  // Atan of +infinity, as a decimal.
  char text[32];
  snprintf(text, sizeof text, "%.17g", static_cast<double>(ToLongDouble(Call(FixedNumber::Atan, PosInf()))));
  // The double nearest to pi/2 prints as 1.5707963267948966. The smaller figure here is right for
  // this type, whose half pi is cut off at a multiple of 2^-47.
  EXPECT_STREQ(text, "1.5707963267948912");
}

TEST(NumberFunctions, NaNResults) {
  struct Case {
    const char* name;
    Unary f;
    FixedNumber x;
  };
  // 1 + 2^-47 is the very next number above 1, so the arcsine has no margin for arguments slightly
  // outside its domain.
  const Case cases[] = {
      {"sqrt -1", FixedNumber::Sqrt, I(-1)},     {"sqrt -inf", FixedNumber::Sqrt, NegInf()},
      {"log -1", FixedNumber::Log, I(-1)},       {"sin +inf", FixedNumber::Sin, PosInf()},
      {"sin -inf", FixedNumber::Sin, NegInf()},  {"cos +inf", FixedNumber::Cos, PosInf()},
      {"tan +inf", FixedNumber::Tan, PosInf()},  {"asin 1.1", FixedNumber::Asin, D(1.1)},
      {"asin -1.1", FixedNumber::Asin, D(-1.1)}, {"asin 1 + 2^-47", FixedNumber::Asin, Sum(I(1), Units(1))},
      {"acos 1.1", FixedNumber::Acos, D(1.1)},   {"asin +inf", FixedNumber::Asin, PosInf()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These NaNs are made by the function itself, so the exact pattern is expected. For a NaN
    // argument, the checks below ask only that the result is some NaN.
    EXPECT_EQ(Hex(Call(c.f, c.x)), kFreshNaNHex);
  }
  const Unary all[] = {FixedNumber::Sqrt, FixedNumber::Exp,  FixedNumber::Log,  FixedNumber::Sin,
                       FixedNumber::Cos,  FixedNumber::Tan,  FixedNumber::Asin, FixedNumber::Acos,
                       FixedNumber::Atan};
  for (Unary f : all) EXPECT_TRUE(Call(f, NaN()).IsNaN());
  EXPECT_TRUE(Call(FixedNumber::Abs, NaN()).IsNaN());
}

TEST(NumberFunctions, LogOfPowersOfTwoIsTheTableEntry) {
  // Steps of 4 match the multiples that SetMultipleOfLn2 provides. 44 is the last one usable here,
  // since 2^48 is beyond the type.
  for (int k = 0; k <= 44; k += 4) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Hex(Call(FixedNumber::Log, I(int64_t{1} << k))), Hex(Ln2Times(k)));
    // Below 1 the reduction by 2^k leaves m = 1 and the entry alone.
    EXPECT_EQ(Hex(Call(FixedNumber::Log, D(std::ldexp(1.0, -k)))), Hex(Minus(Ln2Times(k))));
  }
  // Above 2^45 the offset is 46 ln 2, so 2^46 gives it exactly.
  EXPECT_NEAR(static_cast<double>(ToLongDouble(Call(FixedNumber::Log, I(int64_t{1} << 46)))), 46 * M_LN2, 1e-13);
  EXPECT_NEAR(static_cast<double>(ToLongDouble(Call(FixedNumber::Log, I(int64_t{1} << 46)))), 31.8848, 1e-4);
}

TEST(NumberFunctions, MultiplesOfLn2) {
  for (int k = 0; k <= 48; k += 4) {
    SCOPED_TRACE(k);
    FixedNumber x = Ln2Times(k);
    // Truncated to a multiple of 2^-47: at most one step below k ln 2.
    long double error = static_cast<long double>(k) * logl(2.0L) - ToLongDouble(x);
    // The bound is one-sided on purpose: an entry rounded to nearest could lie above k ln 2, and
    // its error would be negative.
    EXPECT_GE(error, 0.0L);
    EXPECT_LT(error, ldexpl(1.0L, -47));
    // The lowest bit is set in the NaN pattern, so an entry that carried it would not be a plain
    // number.
    EXPECT_EQ(x.h[0] & 1, 0);
  }
  // Any other k leaves the destination as it was.
  for (int k : {-4, 1, 2, 46, 52}) {
    // 7 serves as a marker that any write to the destination would replace.
    FixedNumber x = I(7);
    FixedNumber::SetMultipleOfLn2(x, k);
    EXPECT_EQ(Hex(x), Hex(I(7))) << k;
  }
}

TEST(NumberFunctions, ConstantsAreTruncated) {
  long double pi = 3.14159265358979323846264338327950288L;
  long double pi_error = pi - ToLongDouble(Pi());
  EXPECT_GE(pi_error, 0.0L);
  EXPECT_LT(pi_error, ldexpl(1.0L, -47));
  // Half pi is checked apart from pi because each is cut to 2^-47 on its own: twice the second can
  // fall one step short of the first.
  long double half_error = pi / 2 - ToLongDouble(HalfPi());
  EXPECT_GE(half_error, 0.0L);
  EXPECT_LT(half_error, ldexpl(1.0L, -47));
}

TEST(NumberFunctions, ExpLimit) {
  // Just below 47 ln 2 the sum still fits; the infinity starts right after.
  EXPECT_FALSE(Call(FixedNumber::Exp, D(32.5779)).IsInfinite());
  // The expected value is given to four digits, so the allowance of 1e10 covers its rounding and
  // not only the error of Exp.
  EXPECT_NEAR(static_cast<double>(ToLongDouble(Call(FixedNumber::Exp, I(32)))), 7.896e13, 1e10);
  // The mirror of the upper limit: e^-32.578 lies just under 2^-47 and has to come out as exactly
  // 0.
  EXPECT_EQ(Hex(Call(FixedNumber::Exp, D(-32.578))), Hex(I(0)));
}

// ---- power ----

struct PowerCase {
  const char* name;
  FixedNumber x, y, want;
};

// Every result bit for bit; NaN results are fresh.
template <size_t N>
void CheckPowers(const PowerCase (&cases)[N]) {
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber r = Power(c.x, c.y);
    // A wanted NaN stands for the fresh pattern, whatever bits NaN() itself has; other results are
    // compared on all 96 bits.
    EXPECT_EQ(Hex(r), c.want.IsNaN() ? std::string(kFreshNaNHex) : Hex(c.want));
  }
}

TEST(NumberFunctions, PowerSpecialValues) {
  // 10^15 is above 2^47 and becomes infinite, with the sign taken from the parity of the exponent:
  // (-10)^15 is negative and (-10)^16 positive. 10^-15 is below 2^-47 and becomes 0. NaN^0 is NaN,
  // where the C function pow returns 1, so pow cannot stand in as the reference for these rows.
  const PowerCase cases[] = {
      {"2^3", I(2), I(3), I(8)},
      {"(-2)^3", I(-2), I(3), I(-8)},
      {"(-2)^2", I(-2), I(2), I(4)},
      {"(-2)^0.5", I(-2), D(0.5), NaN()},
      {"0^-1", I(0), I(-1), PosInf()},
      {"0^0", I(0), I(0), I(1)},
      {"0^2", I(0), I(2), I(0)},
      {"10^15", I(10), I(15), PosInf()},
      {"(-10)^16", I(-10), I(16), PosInf()},
      {"(-10)^15", I(-10), I(15), NegInf()},
      {"10^-15", I(10), I(-15), I(0)},
      {"2^-2", I(2), I(-2), D(0.25)},
      {"x^1", D(-3.75), I(1), D(-3.75)},
      {"x^-1", I(-4), I(-1), D(-0.25)},
      {"1^0.5", I(1), D(0.5), I(1)},
      {"NaN^0", NaN(), I(0), NaN()},
      {"2^NaN", I(2), NaN(), NaN()},
      {"(-inf)^3", NegInf(), I(3), NegInf()},
      {"(-inf)^-3", NegInf(), I(-3), I(0)},
  };
  CheckPowers(cases);
}

// Sound forms: limits for infinite exponents and bases, signs of
// underflows, saturation of huge fractional exponents.
TEST(NumberFunctions, PowerLimits) {
  // An infinite exponent has no parity, so (-2)^+inf is positive. 1 and -1 to an infinite power
  // are NaN, again unlike C's pow. In (-0.001)^-11 the power 0.001^11 = 1e-33 underflows to 0,
  // which no longer shows a sign; the odd exponent still has to make the inverse negative. The
  // constructor's 0x80000000 is the fraction 0.5.
  const PowerCase cases[] = {
      {"2^+inf", I(2), PosInf(), PosInf()},
      {"2^-inf", I(2), NegInf(), I(0)},
      {"0.5^+inf", D(0.5), PosInf(), I(0)},
      {"0.5^-inf", D(0.5), NegInf(), PosInf()},
      {"(-2)^+inf", I(-2), PosInf(), PosInf()},
      {"(-0.5)^+inf", D(-0.5), PosInf(), I(0)},
      {"0^-inf", I(0), NegInf(), PosInf()},
      {"+inf^+inf", PosInf(), PosInf(), PosInf()},
      {"1^+inf", I(1), PosInf(), NaN()},
      {"(-1)^-inf", I(-1), NegInf(), NaN()},
      {"+inf^0.5", PosInf(), D(0.5), PosInf()},
      {"+inf^-0.5", PosInf(), D(-0.5), I(0)},
      {"(-inf)^0.5", NegInf(), D(0.5), NaN()},
      {"0.001^-11 underflows, then inverts", D(0.001), I(-11), PosInf()},
      {"(-0.001)^-11 keeps the odd power's sign", D(-0.001), I(-11), NegInf()},
      {"(-0.001)^-12", D(-0.001), I(-12), PosInf()},
      {"3^(2^46 + 0.5) saturates", I(3), FixedNumber(int64_t{1} << 46, 0x80000000u), PosInf()},
      {"3^-(2^46 + 0.5)", I(3), Minus(FixedNumber(int64_t{1} << 46, 0x80000000u)), I(0)},
      {"0.5^(2^46 + 0.5)", D(0.5), FixedNumber(int64_t{1} << 46, 0x80000000u), I(0)},
  };
  CheckPowers(cases);
}

// Sound form: exponents that would take up to 2^47 products one factor at a
// time finish (a hang shows as the test's timeout).
TEST(NumberFunctions, LargeIntegralPowersAreBounded) {
  // 1.0000001 to the billionth power is about e^100 and 0.9999999 about e^-100, far beyond either
  // end of the type. With a base of 1 or -1 nothing overflows to end the work early, so those rows
  // depend on the exponent being handled in few steps. 2^47 - 1 is odd, hence -1.
  FixedNumber billion = I(1000000000);
  EXPECT_EQ(Hex(Power(D(1.0000001), billion)), Hex(PosInf()));
  EXPECT_EQ(Hex(Power(D(1.0000001), Minus(billion))), Hex(I(0)));
  EXPECT_EQ(Hex(Power(D(0.9999999), billion)), Hex(I(0)));
  EXPECT_EQ(Hex(Power(I(1), billion)), Hex(I(1)));
  EXPECT_EQ(Hex(Power(I(-1), billion)), Hex(I(1)));
  EXPECT_EQ(Hex(Power(I(-1), Sum(billion, I(1)))), Hex(I(-1)));
  EXPECT_EQ(Hex(Power(I(-1), I((int64_t{1} << 47) - 1))), Hex(I(-1)));
  // One step above 1: 2^30 squarings' worth of growth, exactly representable
  // all the way.
  FixedNumber step = Sum(I(1), Units(1 << 7));  // 1 + 2^-40
  // (1 + 2^-40)^(2^30) has the logarithm 2^30 * 2^-40 = 2^-10, short of it by only about 2^-51, so
  // e^(2^-10) serves as the reference within 1e-9.
  long double want = expl(ldexpl(1.0L, -10));
  EXPECT_NEAR(static_cast<double>(ToLongDouble(Power(step, I(int64_t{1} << 30)))), static_cast<double>(want), 1e-9);
  // Either side of the switch from one factor at a time to squaring.
  for (int n : {1023, 1024, 1025, 4097}) {
    SCOPED_TRACE(n);
    long double got = ToLongDouble(Power(D(1.001), I(n)));
    // The reference starts from the base as the type holds it, not from 1.001. At n = 4097 a base
    // off by one step of 2^-47 would shift the result by about 3e-11 of itself, more than the
    // bound allows.
    long double exact = powl(ToLongDouble(D(1.001)), n);
    EXPECT_LT(fabsl(got - exact) / exact, 1e-11L);
  }
}

// ---- known values to 12 digits (sound forms for small logarithms and
// fractional powers far from 1) ----

TEST(NumberFunctions, LogAndPowerMatchKnownValues) {
  struct Case {
    double x, y;  // y = 0: the logarithm of x
  };
  // Results of at least 0.01, where the type holds 12 digits.
  const Case cases[] = {
      {0.001, 0},    {1e-6, 0},    {0.05, 0},     {0.3, 0},         {0.75, 0},    {1.5, 0},
      {1e12, 0},     {1e-14, 0},   {100, 0.25},   {1e6, 0.5},       {0.001, 0.5}, {2, 0.5},
      {10, -1.5},    {1e-8, 0.25}, {7, 1.5},      {0.3, 3.5},       {1e10, 1.3},  {123.456, -0.75},
      {0.5, -30.5},  {5e-7, -0.5}, {1e13, -0.05}, {3, 28.5},        {1e-12, -1.1}, {0.9, 41.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
    FixedNumber x = D(c.x);
    // x is read back after conversion, so its rounding is not charged to the function. The
    // exponent is used as written in the table, so the error of converting it is part of the
    // allowance.
    long double exact_x = ToLongDouble(x);
    long double got, want;
    if (c.y == 0) {
      got = ToLongDouble(Call(FixedNumber::Log, x));
      want = logl(exact_x);
    } else {
      got = ToLongDouble(Power(x, D(c.y)));
      want = powl(exact_x, static_cast<long double>(c.y));
    }
    // The allowance is purely relative and shrinks to nothing where the result nears 0. An x close
    // to 1 would therefore not suit the logarithm rows; the nearest ones are 0.75 and 1.5.
    EXPECT_LT(fabsl(got - want), 1e-12L * fabsl(want)) << static_cast<double>(got) << " vs " << static_cast<double>(want);
  }
}

// Values from 0.5 to 1 keep the plain series (no reduction), which is as
// accurate there as the reduced one.
TEST(NumberFunctions, LogIsContinuousAcrossTheReduction) {
  // This pattern is 0.5 - 2^-47, the largest number below 0.5, so the two calls fall on either
  // side of the switch.
  long double below = ToLongDouble(Call(FixedNumber::Log, Raw("0x0000000000007ffffffffffe")));
  long double half = ToLongDouble(Call(FixedNumber::Log, D(0.5)));
  EXPECT_NEAR(static_cast<double>(half), -M_LN2, 1e-14);
  EXPECT_LT(below, half);
  // The slope of ln x at 0.5 is 2, so the true gap is two steps, about 1.4e-14. The bound leaves
  // room for rounding but not for a jump between the two methods.
  EXPECT_LT(half - below, 1e-13L);
}

// ---- angles ----

TEST(NumberFunctions, Atan2TakesYFirst) {
  struct Case {
    const char* name;
    FixedNumber y, x, want;
  };
  // Rows on an axis or with an infinite argument expect the constants bit for bit. For (1e14,
  // -1e-14) the quotient overflows to -infinity, whose arctangent is -pi/2; adding pi for the
  // negative x gives pi/2. (0, 0) is NaN here, where C's atan2 gives 0.
  const Case cases[] = {
      {"(0, -1) is pi", I(0), I(-1), Pi()},
      {"(-1, 0) is -pi/2", I(-1), I(0), Minus(HalfPi())},
      {"(1, 0) is pi/2", I(1), I(0), HalfPi()},
      {"(0, 1) is 0", I(0), I(1), I(0)},
      {"(0, 0) is NaN", I(0), I(0), NaN()},
      {"(NaN, 1)", NaN(), I(1), NaN()},
      {"(1, +inf) is 0", I(1), PosInf(), I(0)},
      {"(-1, -inf) is -pi", I(-1), NegInf(), Minus(Pi())},
      {"(big, -tiny) overflows to -inf: pi/2", D(1e14), D(-1e-14), HalfPi()},
      {"(-big, -tiny) overflows to +inf: -pi/2", D(-1e14), D(-1e-14), Minus(HalfPi())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedNumber r;
    FixedNumber::Atan2(r, c.y, c.x);
    EXPECT_EQ(Hex(r), c.want.IsNaN() ? std::string(kFreshNaNHex) : Hex(c.want));
  }
  FixedNumber a, b;
  FixedNumber::Atan2(a, I(1), I(2));
  FixedNumber::Atan2(b, I(2), I(1));
  EXPECT_NEAR(static_cast<double>(ToLongDouble(a)), std::atan2(1.0, 2.0), 1e-13);
  EXPECT_NEAR(static_cast<double>(ToLongDouble(b)), std::atan2(2.0, 1.0), 1e-13);
}

TEST(NumberFunctions, ReduceAngle) {
  struct Case {
    double x;
    int multiple;
  };
  // The second number is the period in units of pi, so results lie in [0, 2 pi) or [0, pi). The
  // angle -1 becomes about 5.283 with 2 and about 2.142 with 1.
  const Case cases[] = {{7, 2}, {-1, 1}, {-1, 2}, {3.5, 1}, {1e4, 2}, {-3e3, 2}, {3e5, 1}, {1e9, 2}, {5e12, 2}, {1e14, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    FixedNumber x = D(c.x);
    FixedNumber::ReduceAngle(x, c.multiple);
    long double got = ToLongDouble(x), exact_x = ToLongDouble(D(c.x));
    EXPECT_GE(got, 0.0L);
    EXPECT_LT(got, c.multiple * 3.14159265358979323846264338327950288L);
    // The same angle: sine and cosine agree (of twice the angle for a
    // period of pi). The constants are truncated to 2^-47, so the error
    // grows with the periods taken away: each stage takes fewer than 2^20
    // of its period, but the stage of pi * 2^20 (above pi * 2^10) can leave
    // 2^20 * 2^-46.
    long double scale = 3 - c.multiple;
    // 3217 is just above pi * 2^10, where the coarse stage begins. Its error of 2^20 * 2^-46 is
    // about 1.5e-8, and doubling the angle for a period of pi makes that about 3e-8.
    long double bound = c.x > 3217 ? 3e-8L : 3e-11L;
    EXPECT_LT(fabsl(sinl(scale * got) - sinl(scale * exact_x)), bound);
    EXPECT_LT(fabsl(cosl(scale * got) - cosl(scale * exact_x)), bound);
  }
}

// A function that wrote its destination before it had finished reading its operands would fail
// here. In Pow(two, I(3), two) the exponent is also the result, and 3^2 must still be 9.
TEST(NumberFunctions, DestinationMayBeAnOperand) {
  FixedNumber x = I(100);
  FixedNumber::Sqrt(x, x);
  EXPECT_EQ(Hex(x), Hex(I(10)));
  FixedNumber y = HalfPi();
  FixedNumber::Sin(y, y);
  EXPECT_EQ(Hex(y), Hex(I(1)));
  FixedNumber base = I(-2), exponent = I(3);
  FixedNumber::Pow(base, base, exponent);
  EXPECT_EQ(Hex(base), Hex(I(-8)));
  FixedNumber two = I(2);
  FixedNumber::Pow(two, I(3), two);
  EXPECT_EQ(Hex(two), Hex(I(9)));
  FixedNumber q = I(0), p = I(-1);
  FixedNumber::Atan2(p, q, p);
  EXPECT_EQ(Hex(p), Hex(Pi()));
  FixedNumber s = I(1);
  FixedNumber::SetSum(s, s, s);
  EXPECT_EQ(Hex(s), Hex(I(2)));
}

// ---- accuracy against long double ----

struct Range {
  double lo, hi;
  bool logarithmic;  // uniform in log |x| (lo and hi positive), random sign if lo_negative
  bool random_sign;
};

double Draw(std::mt19937_64& rng, const Range& r) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double v = r.logarithmic ? std::exp(std::log(r.lo) + u(rng) * (std::log(r.hi) - std::log(r.lo)))
                           : r.lo + u(rng) * (r.hi - r.lo);
  // The sign takes a further number from rng, and only when random_sign is set, so switching it on
  // for a range also changes the values drawn after it.
  if (r.random_sign && (rng() & 1)) v = -v;
  return v;
}

struct Accuracy {
  long double max_abs = 0, max_rel = 0;
  int count = 0;
  void Add(long double got, long double want) {
    long double abs_error = fabsl(got - want);
    if (abs_error > max_abs) max_abs = abs_error;
    // A wanted value of 0 has no relative error, so such a sample counts only towards the absolute
    // maximum.
    if (want != 0) {
      long double rel = abs_error / fabsl(want);
      if (rel > max_rel) max_rel = rel;
    }
    ++count;
  }
  void Print(const char* name) const {
    printf("accuracy %-34s n=%5d  max abs %.3Le  max rel %.3Le\n", name, count, max_abs, max_rel);
  }
};

// An error allowance: abs + rel * |want|.
struct Bound {
  long double abs, rel;
};

struct UnaryAccuracyCase {
  const char* name;
  Unary f;
  long double (*oracle)(long double);
  Range range;
  Bound bound;
};

constexpr int kAccuracySamples = 2000;

TEST(NumberFunctions, AccuracyOfOneArgumentFunctions) {
  // Functions whose results pass through 0, such as the sine or the logarithm around 1, get an
  // absolute bound; results spread over many decades get a relative one. exp over [-32, 0] needs
  // both, because e^-32 is about 1.3e-14, less than two steps of the type. The bounds for sine
  // widen from 1e-13 to 1e-8 as the angle grows, since more periods of a truncated pi are taken
  // away.
  const UnaryAccuracyCase cases[] = {
      {"sqrt [0, 1]", FixedNumber::Sqrt, sqrtl, {0, 1, false, false}, {2e-14L, 1e-14L}},
      {"sqrt [1e-12, 1e-3] (relative)", FixedNumber::Sqrt, sqrtl, {1e-12, 1e-3, true, false}, {1e-14L, 0}},
      {"sqrt [1, 1e14]", FixedNumber::Sqrt, sqrtl, {1, 1e14, true, false}, {0, 1e-14L}},
      {"exp [-1, 1]", FixedNumber::Exp, expl, {-1, 1, false, false}, {1e-13L, 0}},
      {"exp [0, 32]", FixedNumber::Exp, expl, {0, 32, false, false}, {0, 1e-13L}},
      {"exp [-32, 0]", FixedNumber::Exp, expl, {-32, 0, false, false}, {2e-14L, 1e-13L}},
      {"log [0.5, 2]", FixedNumber::Log, logl, {0.5, 2, false, false}, {1e-13L, 0}},
      {"log [2, 1e14]", FixedNumber::Log, logl, {2, 1e14, true, false}, {3e-13L, 0}},
      {"log [1e-14, 0.5]", FixedNumber::Log, logl, {1e-14, 0.5, true, false}, {3e-13L, 0}},
      {"sin [-2pi, 2pi]", FixedNumber::Sin, sinl, {-6.3, 6.3, false, false}, {1e-13L, 0}},
      {"sin [-1e4, 1e4]", FixedNumber::Sin, sinl, {-1e4, 1e4, false, false}, {3e-11L, 0}},
      {"sin [1e4, 1e12]", FixedNumber::Sin, sinl, {1e4, 1e12, true, true}, {1e-8L, 0}},
      {"cos [-2pi, 2pi]", FixedNumber::Cos, cosl, {-6.3, 6.3, false, false}, {1e-13L, 0}},
      {"tan [-1.5, 1.5]", FixedNumber::Tan, tanl, {-1.5, 1.5, false, false}, {1e-13L, 1e-12L}},
      {"tan [-100, 100]", FixedNumber::Tan, tanl, {-100, 100, false, false}, {1e-12L, 1e-10L}},
      {"asin [-1, 1]", FixedNumber::Asin, asinl, {-1, 1, false, false}, {3e-13L, 0}},
      {"acos [-1, 1]", FixedNumber::Acos, acosl, {-1, 1, false, false}, {3e-13L, 0}},
      {"atan [-2, 2]", FixedNumber::Atan, atanl, {-2, 2, false, false}, {1e-12L, 0}},
      {"atan [1e-6, 1e12] both signs", FixedNumber::Atan, atanl, {1e-6, 1e12, true, true}, {1e-12L, 0}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const UnaryAccuracyCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // The seed comes from the row's position, so runs repeat, but inserting a row gives the rows
    // after it new inputs.
    std::mt19937_64 rng(i + 1);
    Accuracy accuracy;
    int failures = 0;
    for (int n = 0; n < kAccuracySamples; ++n) {
      FixedNumber x = D(Draw(rng, c.range));
      long double exact_x = ToLongDouble(x);
      // The reference is computed from the converted x, so the rounding of the drawn double to the
      // type is not counted as an error.
      long double want = c.oracle(exact_x);
      long double got = ToLongDouble(Call(c.f, x));
      accuracy.Add(got, want);
      // failures goes up only when the bound is exceeded, because && stops before it otherwise.
      // The first three misses of a row are reported in full; later ones are only counted.
      if (fabsl(got - want) > c.bound.abs + c.bound.rel * fabsl(want) && failures++ < 3) {
        ADD_FAILURE() << "x = " << static_cast<double>(exact_x) << " got " << static_cast<double>(got)
                      << " want " << static_cast<double>(want);
      }
    }
    // Printed on success too, which shows how far the measured errors stay from the bounds.
    accuracy.Print(c.name);
  }
}

TEST(NumberFunctions, AccuracyOfPowerAndAtan2) {
  struct Case {
    const char* name;
    Range x, y;
    bool integral_y;
    Bound bound;
  };
  // Results are kept where the type has the digits to show them (below
  // 1e13 and above 1e-3). A fractional power carries the error of ln x
  // times |y|; an integral one about one rounding per product.
  const Case cases[] = {
      {"pow x in [0.5, 8), fractional y", {0.5, 8, false, false}, {-10, 10, false, false}, false, {1e-14L, 5e-12L}},
      {"pow x in [1e-6, 1e6], fractional y", {1e-6, 1e6, true, false}, {-2, 2, false, false}, false, {1e-14L, 5e-12L}},
      {"pow x in [0.5, 2], integral y to 60", {0.5, 2, false, true}, {2, 60, false, true}, true, {3e-13L, 1e-12L}},
      {"pow x in [0.999, 1.001], y to 1e5", {0.999, 1.001, false, false}, {1, 1e5, true, true}, true, {5e-10L, 1e-9L}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(100 + i);
    Accuracy accuracy;
    int failures = 0;
    // Counts accepted samples and not draws, so each row reaches the full number however many
    // results are turned away. Ranges that hardly ever give a result inside the limits would make
    // this loop very long.
    while (accuracy.count < kAccuracySamples) {
      double yd = Draw(rng, c.y);
      // The cast cuts toward zero: the range 2 to 60 with random signs gives whole exponents of
      // size 2 to 59.
      FixedNumber x = D(Draw(rng, c.x)), y = c.integral_y ? I(static_cast<int64_t>(yd)) : D(yd);
      long double exact_x = ToLongDouble(x), exact_y = ToLongDouble(y);
      long double want = powl(exact_x, exact_y);
      // Written as a negated test so that a NaN from powl, for which both comparisons are false,
      // is also passed over.
      if (!(fabsl(want) < 1e13L && fabsl(want) > 1e-3L)) continue;
      long double got = ToLongDouble(Power(x, y));
      accuracy.Add(got, want);
      if (fabsl(got - want) > c.bound.abs + c.bound.rel * fabsl(want) && failures++ < 3) {
        ADD_FAILURE() << static_cast<double>(exact_x) << " ^ " << static_cast<double>(exact_y) << " got "
                      << static_cast<double>(got) << " want " << static_cast<double>(want);
      }
    }
    accuracy.Print(c.name);
  }
  std::mt19937_64 rng(200);
  Accuracy accuracy;
  for (int n = 0; n < kAccuracySamples; ++n) {
    Range r{-10, 10, false, false};
    FixedNumber y = D(Draw(rng, r)), x = D(Draw(rng, r));
    long double want = atan2l(ToLongDouble(y), ToLongDouble(x));
    FixedNumber got;
    FixedNumber::Atan2(got, y, x);
    accuracy.Add(ToLongDouble(got), want);
    // An absolute bound is enough, as the angle never exceeds pi in size.
    EXPECT_LT(fabsl(ToLongDouble(got) - want), 1e-12L);
  }
  accuracy.Print("atan2 (y, x) in [-10, 10]^2");
}

// ---- bit for bit against a second account of the steps ----

// Random patterns of every magnitude below 2^46, both signs.
FixedNumber RandomPattern(std::mt19937_64& rng, bool negative_too) {
  FixedNumber x;
  for (int i = 0; i < 6; ++i) x.h[i] = static_cast<uint16_t>(rng());
  // h[5] is the highest word. Clearing its top two bits leaves a non-negative number below 2^46.
  x.h[5] &= 0x3fff;
  // The random shift spreads the values over the powers of two. Without it only about one pattern
  // in 1,024 would fall below 2^36, and small numbers would hardly be tested.
  x.ShiftRight(static_cast<int>(rng() % 94) + 1);
  if (negative_too && (rng() & 1)) x.Negate();
  return x;
}

// two tells whether y belongs to the input; when it is false, y is left out of the line written
// for the model.
struct ModelInput {
  std::string function;
  FixedNumber x, y;
  bool two;
};

// Runs tests/runtime/number_functions_model.py on the inputs; one output
// line per input, or an empty vector when python3 cannot be run.
std::vector<std::string> RunModel(const std::vector<ModelInput>& inputs) {
  // A writable array, not a pointer to a literal, because mkstemp replaces the six X characters in
  // place.
  char path[] = "/tmp/number_functions_model_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* file = fdopen(fd, "w");
  for (const ModelInput& in : inputs) {
    // Numbers are passed as bit patterns, so no decimal conversion can change them on the way to
    // the model.
    fprintf(file, "%s %s%s%s\n", in.function.c_str(), Hex(in.x).c_str(), in.two ? " " : "",
            in.two ? Hex(in.y).c_str() : "");
  }
  // Must come before popen: lines still in the buffer would otherwise be missing from the file the
  // model reads.
  fclose(file);
  std::string command = std::string("python3 ") + dv::SourceDir() + "/tests/runtime/number_functions_model.py < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  // A line of more than 63 characters would arrive in two pieces and upset the count of one line
  // per input.
  char line[64];
  while (pipe && fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  // A failed run discards the lines already read, so partial output is not mistaken for a full
  // answer.
  if (!pipe || pclose(pipe) != 0) lines.clear();
  unlink(path);
  return lines;
}

TEST(NumberFunctions, EveryStepMatchesAnIndependentModel) {
  struct Function {
    const char* name;
    Unary f;
    Range range;
  };
  // Several functions appear with both a wide and a narrow range, to reach the argument reduction
  // as well as the steps behind it. The arcsine range goes to 1.05 on both sides so that some
  // inputs have to give NaN.
  const Function unary[] = {
      {"sqrt", FixedNumber::Sqrt, {1e-14, 1e14, true, false}},
      {"sqrt", FixedNumber::Sqrt, {0, 4, false, false}},
      {"exp", FixedNumber::Exp, {-34, 34, false, false}},
      {"exp", FixedNumber::Exp, {-0.5, 0.5, false, false}},
      {"log", FixedNumber::Log, {0.5, 1.4e14, true, false}},
      {"log", FixedNumber::Log, {0.5, 20, false, false}},
      {"sin", FixedNumber::Sin, {-3300, 3300, false, false}},
      {"sin", FixedNumber::Sin, {-7, 7, false, false}},
      {"sin", FixedNumber::Sin, {1, 1e14, true, false}},
      {"cos", FixedNumber::Cos, {-7, 7, false, false}},
      {"tan", FixedNumber::Tan, {-3300, 1e10, false, false}},
      {"tan", FixedNumber::Tan, {-4, 4, false, false}},
      {"asin", FixedNumber::Asin, {-1.05, 1.05, false, false}},
      {"acos", FixedNumber::Acos, {-1, 1, false, false}},
      {"atan", FixedNumber::Atan, {1e-8, 1e13, true, true}},
      {"atan", FixedNumber::Atan, {-4, 4, false, false}},
  };
  std::mt19937_64 rng(7);
  // inputs, got and the model's lines are matched by index alone, so each push to one of these
  // vectors needs a push to the other in the same order.
  std::vector<ModelInput> inputs;
  std::vector<FixedNumber> got;
  for (const Function& fn : unary) {
    for (int n = 0; n < 120; ++n) {
      // The last 20 of each 120 inputs are random patterns of either sign, which ignore the row's
      // range and also give negative arguments to sqrt and log.
      FixedNumber x = n < 100 ? D(Draw(rng, fn.range)) : RandomPattern(rng, true);
      inputs.push_back({fn.name, x, FixedNumber(), false});
      got.push_back(Call(fn.f, x));
    }
  }
  for (int n = 0; n < 300; ++n) {
    FixedNumber x, y;
    // Odd n tests positive bases with fractional exponents, even n bases of either sign with whole
    // ones.
    if (n % 2) {
      x = D(Draw(rng, Range{0.5, 7.99, false, false}));
      y = D(Draw(rng, Range{-10, 10, false, false}));
    } else {
      x = D(Draw(rng, Range{-3, 3, false, false}));
      // Gives whole exponents from -40 to 40. The cast has to come before the subtraction, which
      // would wrap in the unsigned type.
      y = I(static_cast<int64_t>(rng() % 81) - 40);
    }
    inputs.push_back({"pow", x, y, true});
    got.push_back(Power(x, y));
  }
  for (int n = 0; n < 200; ++n) {
    Range r{-10, 10, false, false};
    // Every tenth y and every seventh x is 0, so the axes are covered, and n = 0, 70 and 140 give
    // (0, 0).
    FixedNumber y = n % 10 ? D(Draw(rng, r)) : I(0), x = n % 7 ? D(Draw(rng, r)) : I(0);
    // y goes into the first slot, the same argument order as Atan2.
    inputs.push_back({"atan2", y, x, true});
    FixedNumber a;
    FixedNumber::Atan2(a, y, x);
    got.push_back(a);
  }
  std::vector<std::string> want = RunModel(inputs);
  // An empty answer fails the test here, so python3 is required. It also has to stop before the
  // loop below, which indexes want by the number of inputs.
  ASSERT_EQ(want.size(), inputs.size()) << "the model did not run";
  int compared = 0, skipped = 0, mismatches = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // A dash is the model's answer for an input it gives no result for; such inputs are counted
    // but not compared.
    if (want[i] == "-") {
      ++skipped;
      continue;
    }
    ++compared;
    // NaNs are compared by kind only, as the word nan; their bits are left to the tests above.
    std::string have = got[i].IsNaN() ? "nan" : Hex(got[i]);
    if (have != want[i] && mismatches++ < 10) {
      ADD_FAILURE() << inputs[i].function << " " << Hex(inputs[i].x) << (inputs[i].two ? " " + Hex(inputs[i].y) : "")
                    << ": got " << have << ", the model " << want[i];
    }
  }
  printf("model comparison: %d inputs compared bit for bit, %d on the sounder routes\n", compared, skipped);
  EXPECT_EQ(mismatches, 0);
  // The sounder routes are the exception.
  EXPECT_GT(compared, static_cast<int>(inputs.size()) * 3 / 4);
}

}  // namespace
