// The Math functions of the script number: square root, exponential,
// logarithm, power and the circular functions, all as series and iterations
// in FixedNumber's own arithmetic (its rounding and saturation at every
// step), never floating point. Scripts see the exact low bits, so the order
// of operations below is part of the behaviour.
//
// Where the plain steps would be wrong or unbounded the functions take a
// sounder route, each marked "Sound form" below:
//   - logarithms of values below 0.5, and inside fractional powers of bases
//     outside [0.5, 8), are reduced by powers of two first;
//   - inside a fractional power, e^p with p below -1 is 1 / e^-p (and an
//     inverse power is e^-p itself) rather than the alternating series;
//   - integral exponents above 1024 square and multiply; the inverse of an
//     integral power below 2^-4 is taken as (1/x)^n;
//   - infinite exponents and an infinite base give their limits; the
//     doubling inside a fractional power saturates;
//   - angles below -pi * 2^10 are reduced as their magnitude is.
#include "player/runtime/fixed_number.h"

namespace {

struct ConstantHalves {
  uint16_t h5, h4, h3, h2, h1, h0;
};

struct Ln2Multiple {
  int k;
  ConstantHalves value;
};

// Every constant is generated: its value truncated to a multiple of 2^-47.
#define NUMBER_CONSTANT(name, h5, h4, h3, h2, h1, h0) \
  constexpr ConstantHalves name = {h5, h4, h3, h2, h1, h0};
#define LN2_MULTIPLE(k, h5, h4, h3, h2, h1, h0)
#include "number_constants.inc"
#undef NUMBER_CONSTANT
#undef LN2_MULTIPLE

#define NUMBER_CONSTANT(name, h5, h4, h3, h2, h1, h0)
#define LN2_MULTIPLE(k, h5, h4, h3, h2, h1, h0) {k, {h5, h4, h3, h2, h1, h0}},
constexpr Ln2Multiple kLn2Multiples[] = {
#include "number_constants.inc"
};
#undef NUMBER_CONSTANT
#undef LN2_MULTIPLE

constexpr int kLn2Step = 4;
constexpr int kLn2Entries = sizeof(kLn2Multiples) / sizeof(kLn2Multiples[0]);
static_assert(kLn2Entries == 13, "k ln 2 for k = 0, 4, ..., 48");

constexpr bool Ln2MultiplesInOrder() {
  for (int i = 0; i < kLn2Entries; ++i) {
    if (kLn2Multiples[i].k != i * kLn2Step) return false;
  }
  return true;
}
static_assert(Ln2MultiplesInOrder(), "entry i holds 4i ln 2");

// Bounds of the loops.
constexpr int kSqrtIterations = 200;
constexpr int kShortExpTerms = 48;  // e^a with a < 0.5
constexpr int kExpTerms = 128;
constexpr int kLogLastPower = 255;
constexpr int kLentzSteps = 100;
constexpr int kShortAtanTerms = 12;  // r < 0.25
constexpr int kAtanTerms = 23;
constexpr int kAsinLastPower = 127;
// Integral powers up to this exponent multiply one factor at a time, as
// scripts have always seen them; above it, square-and-multiply.
constexpr int64_t kLongestSequentialPower = 1024;

FixedNumber Constant(const ConstantHalves& c) { return FixedNumber(c.h5, c.h4, c.h3, c.h2, c.h1, c.h0); }

FixedNumber Ln2Times(int k) {
  const Ln2Multiple& entry = kLn2Multiples[k / kLn2Step];
  return Constant(entry.value);
}

FixedNumber One() { return FixedNumber(1); }

// The functions' "equals": the lowest 5 bits of w0 do not count, so the
// iterations stop on values that differ only in their last rounding.
bool NearlyEqual(const FixedNumber& a, const FixedNumber& b) {
  return a.Word(2) == b.Word(2) && a.Word(1) == b.Word(1) && ((a.Word(0) ^ b.Word(0)) >> 5) == 0;
}

bool Above(const FixedNumber& a, const ConstantHalves& c) { return FixedNumber::GreaterThan(a, Constant(c)); }

bool Below(const FixedNumber& a, const ConstantHalves& c) { return FixedNumber::LessThan(a, Constant(c)); }

bool HasFraction(const FixedNumber& x) { return (x.h[0] | x.h[1] | x.h[2]) != 0; }

// The integer part of a finite value.
int64_t IntegerPart(const FixedNumber& x) {
  uint64_t top = static_cast<uint64_t>(x.h[5]) << 32 | static_cast<uint64_t>(x.h[4]) << 16 | x.h[3];
  return static_cast<int64_t>(top << 16) >> 16;
}

// e with 2^e <= x < 2^(e + 1), for a positive finite x.
int BinaryExponent(const FixedNumber& x) { return 95 - x.CountLeadingZeros() - 48; }

// The multiple of 4, k, for which x / 2^k lies in [0.5, 8), where e is the
// binary exponent of x. A logarithm's series converges fast there, and the
// table of k ln 2 has every such k for the values of the type.
int LogReductionShift(int e) {
  if (e > 2) return (e - 2 + kLn2Step - 1) / kLn2Step * kLn2Step;
  if (e < -1) return -((-1 - e + kLn2Step - 1) / kLn2Step * kLn2Step);
  return 0;
}

FixedNumber Ratio(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber q = a;
  return q.Div(b);
}

FixedNumber Product(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber p = a;
  return p.Mul(b);
}

FixedNumber Difference(const FixedNumber& a, const FixedNumber& b) {
  FixedNumber d = a;
  return d.Sub(b);
}

// The sum of a^n / n! from n = 0, each term the previous one times a / n,
// stopping when a term is 0 or the sum is +infinity.
FixedNumber ExpSeries(const FixedNumber& a, int terms) {
  FixedNumber sum, term = One();
  for (int n = 1; n <= terms; ++n) {
    sum.Add(term);
    if (sum.IsInfinite() > 0) break;
    term.Mul(Ratio(a, FixedNumber(n)));
    if (term.IsZero()) break;
  }
  return sum;
}

// The sum of t^i / i over the odd i up to 255 with t = (m - 1) / (m + 1);
// twice it is ln m. A power that reaches 0 adds nothing more, so the loop
// stops there.
FixedNumber LogSeries(const FixedNumber& m) {
  FixedNumber below = m, above = m;
  below.SubInt(1);
  above.AddInt(1);
  FixedNumber t = Ratio(below, above);
  FixedNumber t2 = Product(t, t);
  FixedNumber sum, power = t;
  for (int i = 1; i <= kLogLastPower; i += 2) {
    sum.Add(Ratio(power, FixedNumber(i)));
    power.Mul(t2);
    if (power.IsZero()) break;
  }
  return sum;
}

// r / (1 + r^2 / (3 + 4 r^2 / (5 + 9 r^2 / (7 + ...)))) by the modified
// Lentz method, for 0.5 < r <= 1.
FixedNumber AtanFraction(const FixedNumber& r) {
  FixedNumber r2 = Product(r, r);
  FixedNumber a = r2, b = One(), s = One(), c = One(), d, f = One();
  for (int step = 0; step < kLentzSteps; ++step) {
    b.AddInt(2);
    FixedNumber denominator = Product(d, a);
    denominator.Add(b);
    d = Ratio(One(), denominator);
    FixedNumber::SetSum(c, b, Ratio(a, c));
    FixedNumber g = Product(c, d);
    f.Mul(g);
    s.Add(b);
    a = Product(r2, s);
    FixedNumber distance = FixedNumber::GreaterThan(g, One()) ? Difference(g, One()) : Difference(One(), g);
    if (NearlyEqual(distance, FixedNumber())) break;
  }
  return Ratio(r, f);
}

// r - r^3/3 + r^5/5 - ... over the given number of odd powers.
FixedNumber AtanSeries(const FixedNumber& r, int terms) {
  FixedNumber r2 = Product(r, r);
  FixedNumber sum, power = r;
  for (int j = 0; j < terms; ++j) {
    FixedNumber term = Ratio(power, FixedNumber(2 * j + 1));
    if (j % 2 == 0) {
      sum.Add(term);
    } else {
      sum.Sub(term);
    }
    power.Mul(r2);
  }
  return sum;
}

// x^n for a finite or infinite x and an integer n >= 2. The first
// kLongestSequentialPower exponents multiply by x one factor at a time and
// stop once the product is infinite or 0 (nothing changes after that).
// Sound form: larger exponents square and multiply, at most 94 products,
// where one factor at a time could take 2^47 steps for a base near 1.
FixedNumber IntegerPower(const FixedNumber& x, int64_t n) {
  if (n <= kLongestSequentialPower) {
    FixedNumber product = x;
    for (int64_t i = 1; i < n; ++i) {
      product.Mul(x);
      if (product.IsInfinite() || product.IsZero()) break;
    }
    return product;
  }
  FixedNumber product = One(), square = x;
  for (;;) {
    if (n & 1) product.Mul(square);
    n >>= 1;
    if (n == 0) break;
    square.Mul(square);
  }
  return product;
}

// x^y for a positive x and a positive fractional y: e^(y ln x), both by their
// series; with invert, 1 / x^y.
FixedNumber FractionalPower(const FixedNumber& x, const FixedNumber& y, bool invert) {
  // Sound form: +infinity to a positive power stays +infinity (the series
  // would divide infinity by infinity).
  if (x.IsInfinite()) return invert ? FixedNumber() : FixedNumber().SetInfinity(0);
  // Sound form: the series for ln x converges only near 1, so x = m * 2^k
  // with m in [0.5, 8); ln x = 2 LogSeries(m) + k ln 2. Bases already in
  // [0.5, 8) take the plain path.
  int k = LogReductionShift(BinaryExponent(x));
  FixedNumber m = x;
  m.ShiftRight(k);
  FixedNumber p = Product(LogSeries(m), y);
  // Sound form: doubling by addition saturates where a shift would wrap an
  // overflowing product into a negative one.
  p.Add(p);
  if (k > 0) p.Add(Product(Ln2Times(k), y));
  if (k < 0) p.Sub(Product(Ln2Times(-k), y));
  // Sound form: the alternating series for e^p loses everything to
  // cancellation once p is well below 0; 1 / e^-p keeps the precision, and
  // an inverse is e^-p itself (the inverse of a small x^y would have lost
  // digits in it).
  if (p.LessThanInt(-1)) {
    FixedNumber a;
    FixedNumber::Negated(a, p);
    FixedNumber inverse = ExpSeries(a, kExpTerms);
    return invert ? inverse : Ratio(One(), inverse);
  }
  FixedNumber result = ExpSeries(p, kExpTerms);
  return invert ? Ratio(One(), result) : result;
}

// Sound form: x^(+-infinity) as its limit: +infinity or 0 as |x| is above
// or below 1, NaN for |x| = 1.
void InfinitePower(FixedNumber& dst, const FixedNumber& x, bool negative_exponent) {
  FixedNumber magnitude;
  FixedNumber::Abs(magnitude, x);
  if (FixedNumber::GreaterThan(magnitude, One())) {
    negative_exponent ? dst.SetZero() : dst.SetInfinity(0);
  } else if (FixedNumber::LessThan(magnitude, One())) {
    negative_exponent ? dst.SetInfinity(0) : dst.SetZero();
  } else {
    dst.SetNaN();
  }
}

// The sine's series, innermost coefficient first.
constexpr const ConstantHalves* kInverseFactorials[] = {
    &kInverseFactorial15, &kInverseFactorial13, &kInverseFactorial11, &kInverseFactorial9,
    &kInverseFactorial7,  &kInverseFactorial5,  &kInverseFactorial3};

// The sine of a finite value.
FixedNumber SineOf(const FixedNumber& x) {
  FixedNumber p = x;
  FixedNumber::ReduceAngle(p, 2);
  bool negate = false;
  if (Above(p, kPi)) {
    p.Sub(Constant(kPi));
    negate = true;
  }
  if (NearlyEqual(p, Constant(kHalfPi))) return FixedNumber(negate ? -1 : 1);
  if (Above(p, kHalfPi)) p = Difference(Constant(kPi), p);
  if (Below(p, kSineLimit)) return negate ? p.Negate() : p;
  // Above pi/6 the series works on a third of the angle and the result is
  // tripled by sin 3a = sin a * (3 - 4 sin^2 a).
  bool triple = Above(p, kSixthPi);
  if (triple) p.Mul(Constant(kOneThird));
  FixedNumber r = Product(p, p), s;
  for (const ConstantHalves* c : kInverseFactorials) s = Product(r, Difference(Constant(*c), s));
  FixedNumber result = negate ? Product(p, Difference(s, One())) : Product(p, Difference(One(), s));
  if (triple) {
    FixedNumber square = Product(Product(FixedNumber(4), result), result);
    result.Mul(Difference(FixedNumber(3), square));
  }
  return result;
}

// The arc sine of a value in [-1, 1].
FixedNumber ArcSineOf(const FixedNumber& x) {
  FixedNumber minus_four_fifths;
  FixedNumber::Negated(minus_four_fifths, Constant(kFourFifths));
  // Near +-1 the series converges slowly: asin x = pi/2 - asin sqrt(1 - x^2).
  int complement = 0;
  if (Above(x, kFourFifths)) complement = 1;
  if (FixedNumber::LessThan(x, minus_four_fifths)) complement = -1;
  FixedNumber t = x;
  if (complement != 0) FixedNumber::Sqrt(t, Difference(One(), Product(x, x)));
  FixedNumber t2 = Product(t, t);
  FixedNumber value = t, c = One(), w = t;
  for (int i = 1; i <= kAsinLastPower; i += 2) {
    c = Ratio(Product(c, FixedNumber(i)), FixedNumber(i + 1));
    w.Mul(t2);
    value.Add(Ratio(Product(w, c), FixedNumber(i + 2)));
  }
  if (complement > 0) return Difference(Constant(kHalfPi), value);
  if (complement < 0) return Difference(value, Constant(kHalfPi));
  return value;
}

}  // namespace

void FixedNumber::SetPi(FixedNumber& dst) { dst = Constant(kPi); }

void FixedNumber::SetHalfPi(FixedNumber& dst) { dst = Constant(kHalfPi); }

void FixedNumber::SetSum(FixedNumber& dst, const FixedNumber& a, const FixedNumber& b) {
  FixedNumber addend = b;
  dst = a;
  dst.Add(addend);
}

void FixedNumber::SetMultipleOfLn2(FixedNumber& dst, int k) {
  if (k < 0 || k % kLn2Step != 0 || k / kLn2Step >= kLn2Entries) return;
  dst = Ln2Times(k);
}

void FixedNumber::Abs(FixedNumber& dst, const FixedNumber& x) {
  dst = x;
  if (!x.IsNaN() && x.IsNegative()) dst.Negate();
}

// Newton's iteration from g = x: g = (g + x / g) / 2 until it settles.
void FixedNumber::Sqrt(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN() || x.IsNegative()) {
    dst.SetNaN();
    return;
  }
  if (x.IsInfinite()) {
    dst.SetInfinity(0);
    return;
  }
  if (NearlyEqual(x, FixedNumber())) {
    dst.SetZero();
    return;
  }
  FixedNumber g = x;
  for (int i = 0; i < kSqrtIterations; ++i) {
    FixedNumber next = Ratio(x, g);
    next.Add(g);
    next.ShiftRight(1);
    bool settled = NearlyEqual(next, g);
    g = next;
    if (settled) break;
  }
  dst = g;
}

// e^|x| by its Taylor series; e^x of a negative x is its inverse.
void FixedNumber::Exp(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN()) {
    dst.SetNaN();
    return;
  }
  bool negative = x.IsNegative();
  FixedNumber a;
  Abs(a, x);
  if (Above(a, kExpLimit)) {
    negative ? dst.SetZero() : dst.SetInfinity(0);
    return;
  }
  FixedNumber sum = ExpSeries(a, Below(a, kHalf) ? kShortExpTerms : kExpTerms);
  dst = negative ? Ratio(One(), sum) : sum;
}

// ln x = 2 LogSeries(m) + k ln 2 with x = m * 2^k.
void FixedNumber::Log(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN() || x.IsNegative()) {
    dst.SetNaN();
    return;
  }
  if (x.IsZero()) {
    dst.SetInfinity(1);
    return;
  }
  if (x.IsInfinite()) {
    dst.SetInfinity(0);
    return;
  }
  if (NearlyEqual(x, One())) {
    dst.SetZero();
    return;
  }
  FixedNumber m = x, offset;
  bool subtract = false;
  int integer_bits = BinaryExponent(x);
  if (GreaterThan(x, One())) {
    // m in [1, 16), or in (0.5, 1) for the top values.
    if (integer_bits >= 45 && GreaterThan(x, FixedNumber(int64_t{1} << 45))) {
      m.ShiftRight(46);
      offset = Constant(kLn2Times46);
    } else {
      int k = integer_bits / kLn2Step * kLn2Step;
      offset = Ln2Times(k);
      if (NearlyEqual(x, FixedNumber(int64_t{1} << k))) {
        dst = offset;
        return;
      }
      m.ShiftRight(k);
    }
  } else {
    // Sound form: below 1 the series alone is far off once x is small
    // (ln 0.001 would come out near -6.36), so m = x * 2^k lands in
    // [0.5, 8) first. Values from 0.5 up need no shift.
    int k = -LogReductionShift(integer_bits);
    m.ShiftLeft(k);
    offset = Ln2Times(k);
    subtract = true;
  }
  FixedNumber result = LogSeries(m);
  result.ShiftLeft(1);
  subtract ? result.Sub(offset) : result.Add(offset);
  dst = result;
}

void FixedNumber::Pow(FixedNumber& dst, const FixedNumber& x, const FixedNumber& y) {
  if (x.IsNaN() || y.IsNaN()) {
    dst.SetNaN();
    return;
  }
  // The +infinity pattern has a fraction: infinite exponents come first.
  if (int infinite = y.IsInfinite()) {
    InfinitePower(dst, x, infinite < 0);
    return;
  }
  bool fractional = HasFraction(y);
  if (x.IsNegative() && fractional) {
    dst.SetNaN();
    return;
  }
  if (y.IsZero()) {
    dst = One();
    return;
  }
  if (x.IsZero()) {
    y.IsNegative() ? dst.SetInfinity(0) : dst.SetZero();
    return;
  }
  bool invert = y.IsNegative();
  FixedNumber exponent;
  Abs(exponent, y);
  if (fractional) {
    dst = FractionalPower(x, exponent, invert);
    return;
  }
  int64_t n = IntegerPart(exponent);
  FixedNumber result = n == 1 ? x : IntegerPower(x, n);
  bool negative = x.IsNegative() && (n & 1) != 0;
  // Past an infinity the sign is that of x^y; an inverse goes to 0.
  if (n > 1 && result.IsInfinite()) {
    invert ? dst.SetZero() : dst.SetInfinity(negative);
    return;
  }
  if (!invert) {
    dst = result;
    return;
  }
  // Sound form: a power below 2^-4 holds too few digits to invert (0.65^-49
  // would be off in the fifth digit, and the inverse of an underflow would
  // be +infinity whatever the sign), so the inverse comes first: (1/x)^n.
  FixedNumber magnitude;
  Abs(magnitude, result);
  if (magnitude.IsZero() || BinaryExponent(magnitude) < -4) {
    result = IntegerPower(Ratio(One(), x), n);
    if (result.IsInfinite()) result.SetInfinity(negative);
    dst = result;
    return;
  }
  dst = Ratio(One(), result);
}

// Reducing by a constant c: q = x / c with its fraction cleared, x -= q * c.
void FixedNumber::ReduceAngle(FixedNumber& x, int multiple) {
  FixedNumber times(multiple);
  // Sound form: large negative angles would take all their periods in the
  // last step, whose constant is off by up to 2^-47 a period (sin -1e12
  // would be off by 1e-3); they are reduced as |x| is, then mirrored. For
  // the others that gives the same value as the last step alone.
  FixedNumber limit;
  Negated(limit, Constant(kPiTimes2To10));
  if (LessThan(x, limit)) {
    x.Negate();
    ReduceAngle(x, multiple);
    if (!x.IsZero()) x = Difference(Product(Constant(kPi), times), x);
    return;
  }
  auto reduce = [&x](const FixedNumber& c) {
    FixedNumber q = Ratio(x, c);
    Floor(q, q);
    x.Sub(q.Mul(c));
  };
  if (Above(x, kPiTimes2To10)) {
    FixedNumber big = Product(Constant(kPiTimes2To40), times);
    if (GreaterThan(x, big)) reduce(big);
    FixedNumber middle = Product(Constant(kPiTimes2To20), times);
    if (GreaterThan(x, middle)) reduce(middle);
    reduce(Product(Constant(kPiTimes2To5), times));
  }
  reduce(Product(Constant(kPi), times));
}

void FixedNumber::Sin(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN() || x.IsInfinite()) {
    dst.SetNaN();
    return;
  }
  if (x.IsZero()) {
    dst.SetZero();
    return;
  }
  dst = SineOf(x);
}

void FixedNumber::Cos(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN()) {
    dst.SetNaN();
    return;
  }
  FixedNumber shifted;
  SetSum(shifted, x, Constant(kHalfPi));
  Sin(dst, shifted);
}

void FixedNumber::Tan(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN()) {
    dst.SetNaN();
    return;
  }
  if (x.IsZero()) {
    dst.SetZero();
    return;
  }
  FixedNumber p = x;
  ReduceAngle(p, 1);
  bool negate = false;
  if (Above(p, kHalfPi)) {
    p = Difference(Constant(kPi), p);
    negate = true;
  }
  if (NearlyEqual(p, Constant(kHalfPi))) {
    dst.SetInfinity(negate);
    return;
  }
  if (negate) p.Negate();
  FixedNumber sine, cosine, shifted;
  Sin(sine, p);
  SetSum(shifted, p, Constant(kHalfPi));
  Sin(cosine, shifted);
  dst = sine.Div(cosine);
}

void FixedNumber::Atan(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN()) {
    dst.SetNaN();
    return;
  }
  FixedNumber minus_one(-1);
  if (NearlyEqual(x, minus_one)) {
    Negated(dst, Constant(kQuarterPi));
    return;
  }
  if (NearlyEqual(x, One())) {
    dst = Constant(kQuarterPi);
    return;
  }
  if (NearlyEqual(x, FixedNumber())) {
    dst.SetZero();
    return;
  }
  bool negative = x.IsNegative();
  FixedNumber r;
  Abs(r, x);
  // atan r = pi/2 - atan(1/r) brings r into [0, 1].
  bool complement = GreaterThan(r, One());
  if (complement) r = Ratio(One(), r);
  FixedNumber value;
  if (Above(r, kHalf)) {
    value = AtanFraction(r);
  } else {
    value = AtanSeries(r, Below(r, kQuarter) ? kShortAtanTerms : kAtanTerms);
  }
  if (complement) value = Difference(Constant(kHalfPi), value);
  if (negative) value.Negate();
  dst = value;
}

void FixedNumber::Atan2(FixedNumber& dst, const FixedNumber& y, const FixedNumber& x) {
  if (y.IsNaN() || x.IsNaN()) {
    dst.SetNaN();
    return;
  }
  bool x_negative = x.IsNegative(), y_negative = y.IsNegative();
  FixedNumber q = Ratio(y, x);
  if (q.IsNaN()) {
    dst.SetNaN();
    return;
  }
  if (int infinite = q.IsInfinite()) {
    dst = Constant(kHalfPi);
    if (infinite > 0 ? x_negative : y_negative) dst.Negate();
    return;
  }
  FixedNumber a;
  Atan(a, q);
  if (x_negative) y_negative ? a.Sub(Constant(kPi)) : a.Add(Constant(kPi));
  dst = a;
}

void FixedNumber::Asin(FixedNumber& dst, const FixedNumber& x) {
  if (x.IsNaN() || x.LessThanInt(-1) || x.GreaterThanInt(1)) {
    dst.SetNaN();
    return;
  }
  if (NearlyEqual(x, FixedNumber(-1))) {
    Negated(dst, Constant(kHalfPi));
    return;
  }
  if (NearlyEqual(x, One())) {
    dst = Constant(kHalfPi);
    return;
  }
  dst = ArcSineOf(x);
}

void FixedNumber::Acos(FixedNumber& dst, const FixedNumber& x) {
  FixedNumber arc_sine;
  Asin(arc_sine, x);
  if (arc_sine.IsNaN()) {
    dst.SetNaN();
    return;
  }
  dst = Difference(Constant(kHalfPi), arc_sine);
}
