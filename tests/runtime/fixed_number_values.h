// Shorthands for script numbers in tests: patterns as hex text, values from
// doubles and integers, the special values, and the exact value as a long
// double (64 significant bits: exact for values made from doubles).
#ifndef TESTS_RUNTIME_FIXED_NUMBER_VALUES_H_
#define TESTS_RUNTIME_FIXED_NUMBER_VALUES_H_

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/runtime/fixed_number.h"

inline std::string Hex(const FixedNumber& x) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%08x%08x%08x", x.Word(2), x.Word(1), x.Word(0));
  return buf;
}

// A raw pattern, NaN bit included: "0x" and 24 hex digits.
inline FixedNumber Raw(const char* hex) {
  FixedNumber x;
  const char* digits = hex + 2;
  for (int i = 0; i < 6; ++i) {
    char part[5] = {0};
    memcpy(part, digits + 4 * (5 - i), 4);
    x.h[i] = static_cast<uint16_t>(strtoul(part, nullptr, 16));
  }
  return x;
}

inline uint64_t DoubleBits(double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline FixedNumber D(double v) {
  uint64_t bits = DoubleBits(v);
  FixedNumber x;
  x.FromDouble(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
  return x;
}

inline FixedNumber I(int64_t n) { return FixedNumber(n); }
inline FixedNumber PosInf() { return FixedNumber().SetInfinity(0); }
inline FixedNumber NegInf() { return FixedNumber().SetInfinity(1); }
inline FixedNumber NaN() { return FixedNumber().SetNaN(); }

// The signed 96-bit pattern / 2^48.
inline long double ToLongDouble(const FixedNumber& x) {
  unsigned __int128 u = static_cast<unsigned __int128>(x.Word(2)) << 64 |
                        static_cast<unsigned __int128>(x.Word(1)) << 32 | x.Word(0);
  __int128 v = static_cast<__int128>(u << 32) >> 32;
  return ldexpl(static_cast<long double>(v), -48);
}

#endif  // TESTS_RUNTIME_FIXED_NUMBER_VALUES_H_
