/*
 * Turns fixed-point numbers into short decimal text and parses such text back. Printing splits the
 * magnitude into a 48-bit integer and a 48-bit fraction, nudges it up slightly, then cuts digits
 * without rounding, switching to an exponent from 10^13 up. Parsing first scans the whole text to
 * find its digits and exponent, and only then adds up each digit at its decimal position, so a
 * rejected text leaves the output untouched.
 */
#include "player/runtime/number_text.h"

#include <cstdint>
#include <cstring>

namespace {

// A lone 0 before the point is not counted, so values below 1 get up to 13 decimal places, leading
// zeros included.
constexpr int kSignificantDigits = 13;
constexpr uint64_t kFractionMask = (uint64_t{1} << 48) - 1;
// Added to the magnitude before digits are cut: short decimals are stored
// slightly low, and cutting would otherwise print 0.1 as 0.0999999999999.
constexpr uint64_t kPrintBias = 14;

constexpr int64_t PowerOfTen(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

constexpr int64_t kTen13 = PowerOfTen(13);
constexpr int64_t kTen14 = PowerOfTen(14);
constexpr int64_t kInfiniteMagnitude = int64_t{1} << 47;

// Integer part (48 bits) and fraction (48 bits) of a non-negative pattern.
void SplitMagnitude(const FixedNumber& n, uint64_t* integer, uint64_t* fraction) {
  *integer = static_cast<uint64_t>(n.h[5]) << 32 | static_cast<uint64_t>(n.h[4]) << 16 | n.h[3];
  *fraction = static_cast<uint64_t>(n.h[2]) << 32 | static_cast<uint64_t>(n.h[1]) << 16 | n.h[0];
}

// Digits come out lowest first and are reversed into out. Zero gives one digit, and no terminator
// is written.
size_t WriteDecimal(uint64_t value, char* out) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// Appends '.' and fraction digits until total digits are written, then
// drops trailing zeros and a bare '.'. Returns the new length.
size_t AppendFraction(char* out, size_t len, uint64_t fraction, int written) {
  size_t dot = len;
  out[len++] = '.';
  for (; written < kSignificantDigits; ++written) {
    // The fraction is below 2^48, so ten times it fits easily and the bits from 48 up are the next
    // digit: 0.25 gives 2, leaves 0.5, then gives 5.
    fraction *= 10;
    out[len++] = static_cast<char>('0' + (fraction >> 48));
    fraction &= kFractionMask;
  }
  while (len > dot + 1 && out[len - 1] == '0') --len;
  if (len == dot + 1) --len;
  return len;
}

// A tiny negative value can lose all its digits to the cut, as -2^-47 does, and must then print as
// 0 rather than -0.
size_t Finish(char* out, size_t len) {
  if (len == 2 && out[0] == '-' && out[1] == '0') {
    out[0] = '0';
    len = 1;
  }
  out[len] = '\0';
  return len;
}

size_t CopyText(const char* text, char* out) {
  size_t n = strlen(text);
  memcpy(out, text, n + 1);
  return n;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t NumberToText(const FixedNumber& number, char* out) {
  if (number.IsNaN()) return CopyText("NaN", out);
  int infinite = number.IsInfinite();
  if (infinite > 0) return CopyText("Infinity", out);
  if (infinite < 0) return CopyText("-Infinity", out);
  if (number.IsZero()) return CopyText("0", out);

  size_t len = 0;
  FixedNumber magnitude(number);
  if (number.IsNegative()) {
    out[len++] = '-';
    magnitude.Negate();
  }
  uint64_t integer, fraction;
  SplitMagnitude(magnitude, &integer, &fraction);
  // The bias is about 5e-14, half a unit of the 13th decimal place. It can carry into the integer,
  // so 2.99999999999999 prints as 3.
  fraction += kPrintBias;
  integer += fraction >> 48;
  fraction &= kFractionMask;

  if (integer < static_cast<uint64_t>(kTen13)) {
    int written = 0;
    if (integer) {
      size_t n = WriteDecimal(integer, out + len);
      len += n;
      written = static_cast<int>(n);
    } else {
      out[len++] = '0';
    }
    if (fraction && written < kSignificantDigits) len = AppendFraction(out, len, fraction, written);
    return Finish(out, len);
  }

  // One digit, the fraction, then the exponent.
  bool e14 = integer >= static_cast<uint64_t>(kTen14);
  FixedNumber scaled(static_cast<int64_t>(integer), 0);
  scaled.h[2] = static_cast<uint16_t>(fraction >> 32);
  scaled.h[1] = static_cast<uint16_t>(fraction >> 16);
  scaled.h[0] = static_cast<uint16_t>(fraction);
  scaled.h[0] &= 0xFFFE;
  scaled.Div(FixedNumber(e14 ? kTen14 : kTen13));
  SplitMagnitude(scaled, &integer, &fraction);
  len += WriteDecimal(integer, out + len);
  len = AppendFraction(out, len, fraction, 1);
  len += CopyText(e14 ? "e+14" : "e+13", out + len);
  return Finish(out, len);
}

char* NumberToString(Allocator* allocator, const FixedNumber& number) {
  if (!allocator) return nullptr;
  char buffer[kNumberTextSize];
  size_t n = NumberToText(number, buffer);
  char* text = static_cast<char*>(allocator->Alloc(n + 1));
  if (text) memcpy(text, buffer, n + 1);
  return text;
}

// Returns true for values too large as well, storing an infinity. Without strict, text after the
// number is ignored; with it, even a trailing blank is refused.
bool ParseNumberText(const char* text, FixedNumber* out, bool strict) {
  if (!text) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';

  // Significant digits start at the first non-zero one; leading zeros
  // neither count nor move the exponent.
  int integer_digits = 0;
  bool any_digit = false;
  for (; IsDigit(*p); ++p) {
    any_digit = true;
    if (*p != '0' || integer_digits) ++integer_digits;
  }
  const char* integer_end = p;
  const char* fraction_start = nullptr;
  const char* fraction_end = nullptr;
  if (*p == '.') {
    fraction_start = ++p;
    while (IsDigit(*p)) ++p;
    fraction_end = p;
    if (fraction_end > fraction_start) any_digit = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (!any_digit) return false;

  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    // Looks ahead with q so that an e without digits is not consumed: "1e+" reads as 1, or fails
    // when strict.
    const char* q = p + 1;
    bool exp_negative = false;
    if (*q == '+' || *q == '-') exp_negative = *q++ == '-';
    if (IsDigit(*q)) {
      for (; IsDigit(*q); ++q) {
        // Further digits are skipped once the exponent reaches 100000, which keeps it from
        // overflowing.
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      }
      if (exp_negative) exponent = -exponent;
      p = q;
    }
  }
  if (strict && *p) return false;

  // The decimal position of the first significant digit.
  int first;
  if (integer_digits > 0) {
    first = integer_digits - 1 + exponent;
  } else {
    // Keeps a zero with a huge exponent, such as 0e500, from being taken as infinite below.
    first = -1000;  // all zero
    for (const char* c = fraction_start; c && c < fraction_end; ++c) {
      if (*c != '0') {
        first = exponent - 1 - static_cast<int>(c - fraction_start);
        break;
      }
    }
  }
  FixedNumber result;
  // 10^15 is already beyond the type's range. Leaving here also means that non-zero digits sit at
  // position 14 or lower, so the powers and the sum below fit in 64 bits.
  if (first >= 15) {
    result.SetInfinity(negative);
    *out = result;
    return true;
  }

  // Each digit at its decimal position: integer positions are summed
  // exactly, fraction positions by division; below 10^-15 nothing counts.
  int64_t whole = 0;
  auto add_digit = [&](char c, int position) -> bool {
    if (position < -15) return false;
    int d = c - '0';
    // Must come before the power is taken, since a zero digit in 0.0e500 has position 499.
    if (d == 0) return true;
    if (position >= 0) {
      whole += d * PowerOfTen(position);
    } else {
      FixedNumber term(d);
      int k = -position;
      // 10^15 does not fit the type, so a digit at position -15 is divided by 10^14 and then by
      // 10.
      if (k > 14) {
        term.Div(FixedNumber(kTen14));
        k -= 14;
      }
      term.Div(FixedNumber(PowerOfTen(k)));
      result.Add(term);
    }
    return true;
  };
  // For 12.5e-1 this starts at 1: the digits land at positions 0, -1 and -2, giving 1 + 0.2 + 0.05
  // = 1.25.
  int position = integer_digits + exponent;  // one above the next digit
  bool more = true;
  for (const char* c = integer_end - integer_digits; more && c < integer_end; ++c) {
    more = add_digit(*c, --position);
  }
  position = exponent;
  for (const char* c = fraction_start; more && c && c < fraction_end; ++c) {
    more = add_digit(*c, --position);
  }

  // Fifteen-digit integers can still be too large: 140737488355327 is finite, one more is
  // infinite. The sign is applied last, so the digits are summed as a magnitude.
  if (whole >= kInfiniteMagnitude) {
    result.SetInfinity(negative);
  } else {
    result.Add(FixedNumber(whole));
    if (negative) result.Negate();
  }
  *out = result;
  return true;
}
