// The script number: a 12-byte two's-complement fixed-point value with 48
// integer and 48 fraction bits, held as six 16-bit halves h[0] (lowest) to
// h[5]. The value is the signed 96-bit pattern divided by 2^48.
//
// Invariants:
//   - bit 0 of h[0] is the NaN flag; every NaN test looks at that bit alone,
//     so finite values and the infinities keep it clear (finest step 2^-47);
//   - +infinity is the largest pattern with bit 0 clear (2^47 - 2^-47) and
//     -infinity the smallest (-2^47); a result that lands on them is infinite;
//   - zero is all bytes zero; there is no negative zero;
//   - NaN made in place sets h[0] to 1 and keeps h[1]..h[5]; a fresh NaN is
//     h[0] = 1 with every other half 0.
// All arithmetic is integer only and never allocates.
#ifndef PLAYER_RUNTIME_FIXED_NUMBER_H_
#define PLAYER_RUNTIME_FIXED_NUMBER_H_

#include <cstdint>
#include <cstring>

class FixedNumber {
 public:
  // Zero.
  FixedNumber() : h{0, 0, 0, 0, 0, 0} {}
  FixedNumber(const FixedNumber&) = default;
  FixedNumber& operator=(const FixedNumber&) = default;
  // Integer part = the low 48 bits of n (no saturation), fraction 0.
  explicit FixedNumber(int64_t n);
  // n + fraction / 2^32: integer part the low 48 bits of n.
  FixedNumber(int64_t n, uint32_t fraction);
  // The halves as given, top first; the NaN bit is cleared.
  FixedNumber(uint16_t h5, uint16_t h4, uint16_t h3, uint16_t h2, uint16_t h1, uint16_t h0);

  FixedNumber& Assign(const FixedNumber& other);
  FixedNumber& AssignInt(int64_t n);
  // -infinity when negative is non-zero, else +infinity.
  FixedNumber& SetInfinity(int negative);
  FixedNumber& SetZero();
  // A fresh NaN: h[0] = 1, every other half 0.
  FixedNumber& SetNaN();

  // Arithmetic in place; each returns this.
  FixedNumber& Add(const FixedNumber& other);
  FixedNumber& Sub(const FixedNumber& other);
  FixedNumber& AddInt(int32_t n);
  // AddInt where neither this number nor the sum is NaN or infinite, inline
  // for the interpreter's loops: true when added, false (nothing changed)
  // where AddInt must decide.
  inline bool AddIntFinite(int32_t n);
  // The integer part: the top 48 bits of the pattern, signed (the floor).
  inline int64_t WholePart() const;
  FixedNumber& SubInt(int32_t n);
  FixedNumber& Mul(const FixedNumber& other);
  FixedNumber& Div(const FixedNumber& other);
  // Remainder of this / other with the sign of this.
  FixedNumber& Mod(const FixedNumber& other);
  FixedNumber& Negate();
  FixedNumber& SetQuotient(const FixedNumber& a, const FixedNumber& b);
  FixedNumber& SetProduct(const FixedNumber& a, const FixedNumber& b);
  FixedNumber& SetDifference(const FixedNumber& a, const FixedNumber& b);

  // dst = floor(a / b), an integer. dst may be a or b.
  static void Quotient(FixedNumber& dst, const FixedNumber& a, const FixedNumber& b);
  static void Negated(FixedNumber& dst, const FixedNumber& src);
  static void Floor(FixedNumber& dst, const FixedNumber& src);
  // Halves go up: 2.5 gives 3, -2.5 gives -2.
  static void Round(FixedNumber& dst, const FixedNumber& src);
  // out = Round(number); out.
  static FixedNumber& SetRounded(FixedNumber& out, const FixedNumber& number) {
    Round(out, number);
    return out;
  }
  static void Ceil(FixedNumber& dst, const FixedNumber& src);
  // dst = src * 20 (pixels to twips), equal to Mul by 20.
  static void TimesTwenty(FixedNumber& dst, const FixedNumber& src);

  // Signed 96-bit comparison of the patterns; the NaN bit is not looked at.
  static bool LessThan(const FixedNumber& a, const FixedNumber& b);
  static bool GreaterThan(const FixedNumber& a, const FixedNumber& b);
  bool LessThanInt(int32_t n) const;
  bool GreaterThanInt(int32_t n) const;

  bool IsNaN() const { return (h[0] & 1) != 0; }
  bool IsZero() const { return (h[0] | h[1] | h[2] | h[3] | h[4] | h[5]) == 0; }
  // 1 for +infinity, -1 for -infinity, 0 otherwise.
  int IsInfinite() const;
  // Sign of the 96-bit pattern.
  bool IsNegative() const { return (h[5] & 0x8000) != 0; }
  // Leading zeros of the pattern read as unsigned: 0 to 96.
  int CountLeadingZeros() const;
  // The 32-bit words w0 = h1:h0, w1 = h3:h2, w2 = h5:h4.
  uint32_t Word(int i) const { return h[2 * i] | static_cast<uint32_t>(h[2 * i + 1]) << 16; }

  // Conversions into this number; each returns this.
  FixedNumber& FromFixed(int32_t fixed);           // 16.16
  FixedNumber& FromFloat(uint32_t bits);           // IEEE single, as its pattern
  FixedNumber& FromDouble(uint32_t low, uint32_t high);  // IEEE double, low word first
  FixedNumber& FromTwips(int32_t twips);           // twips / 20

  // To 16.16, rounded; saturated to 0x7fffffff / 0x80000000; infinities give 0.
  int32_t ToFixed() const;
  // The floor (with a small tolerance below the next integer for positive
  // values), as a signed 32-bit value sign-extended to 64 bits.
  int64_t ToInt() const;

  // Shifts of the pattern. ShiftRight is logical and clears the NaN bit.
  FixedNumber& ShiftLeft(int n);
  FixedNumber& ShiftRight(int n);

  // ---- the Math functions (number_functions.cpp) ----
  // Series and iterations in this type's own arithmetic, so the low bits of
  // a result follow from the order of the steps. Each writes dst and leaves
  // its operands unchanged; dst may be one of them. Nothing allocates.
  static void Abs(FixedNumber& dst, const FixedNumber& x);
  static void Sqrt(FixedNumber& dst, const FixedNumber& x);
  static void Exp(FixedNumber& dst, const FixedNumber& x);
  static void Log(FixedNumber& dst, const FixedNumber& x);
  static void Pow(FixedNumber& dst, const FixedNumber& x, const FixedNumber& y);
  // Angles in radians.
  static void Sin(FixedNumber& dst, const FixedNumber& x);
  static void Cos(FixedNumber& dst, const FixedNumber& x);
  static void Tan(FixedNumber& dst, const FixedNumber& x);
  static void Asin(FixedNumber& dst, const FixedNumber& x);
  static void Acos(FixedNumber& dst, const FixedNumber& x);
  static void Atan(FixedNumber& dst, const FixedNumber& x);
  // The angle of the point (x, y): y comes first.
  static void Atan2(FixedNumber& dst, const FixedNumber& y, const FixedNumber& x);
  // x reduced in place into [0, multiple * pi), multiple 1 or 2.
  static void ReduceAngle(FixedNumber& x, int multiple);
  static void SetPi(FixedNumber& dst);
  static void SetHalfPi(FixedNumber& dst);
  // dst = a + b (a copied, then Add).
  static void SetSum(FixedNumber& dst, const FixedNumber& a, const FixedNumber& b);
  // dst = k ln 2 for k = 0, 4, 8, ..., 48; any other k leaves dst untouched.
  static void SetMultipleOfLn2(FixedNumber& dst, int k);

  uint16_t h[6];

 private:
  // Shared core of Div and Quotient.
  void Divide(const FixedNumber& other, bool integer_quotient);
};

static_assert(sizeof(FixedNumber) == 12, "a script number is twelve bytes");

// h[2] to h[5] as one word, h[2] lowest: the integer part is its top 48
// bits.
inline uint64_t FixedNumberHighWord(const uint16_t* h) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t word;
  std::memcpy(&word, &h[2], sizeof word);
  return word;
#else
  return static_cast<uint64_t>(h[2]) | static_cast<uint64_t>(h[3]) << 16 |
         static_cast<uint64_t>(h[4]) << 32 | static_cast<uint64_t>(h[5]) << 48;
#endif
}

inline void SetFixedNumberHighWord(uint16_t* h, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&h[2], &word, sizeof word);
#else
  for (int i = 0; i < 4; ++i) h[2 + i] = static_cast<uint16_t>(word >> (16 * i));
#endif
}

inline int64_t FixedNumber::WholePart() const {
  return static_cast<int64_t>(FixedNumberHighWord(h)) >> 16;
}

inline bool FixedNumber::AddIntFinite(int32_t n) {
  // Only the integer part changes. With it at least 2^31 inside the
  // infinities' integer parts (-2^47 and 2^47 - 1), neither this number nor
  // the sum is infinite and the sum cannot overflow.
  constexpr int64_t kMargin = (int64_t{1} << 47) - 1 - (int64_t{1} << 31);
  constexpr uint64_t kSpan = 2 * static_cast<uint64_t>(kMargin);
  uint64_t word = FixedNumberHighWord(h);
  const int64_t whole = static_cast<int64_t>(word) >> 16;
  if ((h[0] & 1) || static_cast<uint64_t>(whole + kMargin) >= kSpan) return false;
  const int64_t sum = whole + n;
  word = static_cast<uint64_t>(sum) << 16 | (word & 0xFFFF);
  SetFixedNumberHighWord(h, word);
  return true;
}

// 16.16 to number: 0x7fffffff and 0x80000000 give the infinities.
void FixedToNumber(int32_t fixed, FixedNumber* out);

#endif  // PLAYER_RUNTIME_FIXED_NUMBER_H_
