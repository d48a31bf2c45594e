/*
 * Checks the conversion between FixedNumber and decimal text in both directions. Text, Ratio and
 * Double build inputs and print results, so most cases run a number through NumberToText and
 * compare strings. The parsing tests go through ParseNumberText and print the result back, which
 * makes them depend on the printer being right. Only the integer test compares the raw words of
 * the numbers instead.
 */
#include "player/runtime/number_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_allocator.h"

namespace {

// Prints into a stack buffer and also checks that the returned length leaves out the terminating
// NUL, since std::string stops counting there.
std::string Text(const FixedNumber& n) {
  char buffer[kNumberTextSize];
  size_t len = NumberToText(n, buffer);
  EXPECT_EQ(len, std::string(buffer).size());
  return buffer;
}

// Div works in place, so n starts as the dividend and ends as the quotient: Ratio(-9, 4) is -2.25.
FixedNumber Ratio(int64_t a, int64_t b) {
  FixedNumber n(a);
  n.Div(FixedNumber(b));
  return n;
}

FixedNumber Double(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  FixedNumber n;
  // The low 32 bits go first and the high 32 bits second. Swapping them would yield an unrelated
  // number without any error.
  n.FromDouble(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
  return n;
}

// Up to 13 digits print plainly, and from 10^13 on the text takes an exponent. Digits that don't
// fit are cut: 19999999999999 / 2 is 9999999999999.5 and prints as 9999999999999, with no rounding
// up to 10^13.
TEST(NumberText, PrintsThirteenSignificantDigits) {
  FixedNumber nan, inf, ninf, tiny_negative(-1);
  nan.SetNaN();
  // The argument is the sign: 0 gives positive infinity and 1 negative.
  inf.SetInfinity(0);
  ninf.SetInfinity(1);
  tiny_negative = FixedNumber(0, 0, 0, 0, 0, 2);
  // The value is negative but far too small for any printed digit, so the printer must also drop
  // the minus sign.
  tiny_negative.Negate();
  struct Case {
    const char* name;
    FixedNumber number;
    const char* want;
  } cases[] = {
      {"zero", FixedNumber(), "0"},
      {"NaN", nan, "NaN"},
      {"+infinity", inf, "Infinity"},
      {"-infinity", ninf, "-Infinity"},
      {"one third", Ratio(1, 3), "0.3333333333333"},
      {"minus one third", Ratio(-1, 3), "-0.3333333333333"},
      {"two thirds: the bias reaches the last digit", Ratio(2, 3), "0.6666666666667"},
      {"1.5", Ratio(3, 2), "1.5"},
      {"-2.25", Ratio(-9, 4), "-2.25"},
      {"0.1 from a double", Double(0.1), "0.1"},
      {"0.000001 from a double", Double(0.000001), "0.000001"},
      {"integer", FixedNumber(123456789), "123456789"},
      {"above 31 bits", FixedNumber(int64_t{2147483648}), "2147483648"},
      {"negative integer", FixedNumber(-42), "-42"},
      {"13 digits, no room for a fraction", Ratio(19999999999999, 2), "9999999999999"},
      {"10^13 takes an exponent", FixedNumber(int64_t{10000000000000}), "1e+13"},
      {"1.5e13", FixedNumber(int64_t{15000000000000}), "1.5e+13"},
      {"digits after the first are cut", FixedNumber(int64_t{12345678901234}),
       "1.234567890123e+13"},
      {"10^14", FixedNumber(int64_t{100000000000000}), "1e+14"},
      {"-10^14", FixedNumber(int64_t{-100000000000000}), "-1e+14"},
      {"largest finite", FixedNumber(int64_t{140737488355327}), "1.407374883553e+14"},
      {"tiny negative is 0, not -0", tiny_negative, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.number), c.want);
  }
}

TEST(NumberText, NumberToStringAllocates) {
  TestAllocator allocator;
  char* text = NumberToString(&allocator, Ratio(7, 2));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "3.5");
  allocator.Free(text);
  // With the next allocation refused, the call must return null. The live count of 0 at the end
  // shows that neither failing call left a block behind.
  allocator.fail_next = true;
  EXPECT_EQ(NumberToString(&allocator, Ratio(7, 2)), nullptr);
  EXPECT_EQ(NumberToString(nullptr, Ratio(7, 2)), nullptr);
  EXPECT_EQ(allocator.live, 0);
}

// Strict mode demands that the whole text is consumed, so even the trailing space in "2 " fails,
// while lenient mode keeps the longest numeric prefix: "12abc" gives 12 and "1e" gives 1. Leading
// whitespace is accepted in both. A magnitude too large still succeeds and yields an infinity, and
// one too small yields 0.
TEST(NumberText, ParsesDecimalText) {
  struct Case {
    const char* text;
    bool strict;
    bool ok;
    const char* printed;  // the parsed number printed back
  } cases[] = {
      {"1e15", true, true, "Infinity"},
      {"-1e15", true, true, "-Infinity"},
      {" -2.5E1", true, true, "-25"},
      {"\t\r\n+7", true, true, "7"},
      {"12abc", true, false, nullptr},
      {"12abc", false, true, "12"},
      {"", false, false, nullptr},
      {"  ", false, false, nullptr},
      {"abc", false, false, nullptr},
      {".", false, false, nullptr},
      {"-", false, false, nullptr},
      {".5", true, true, "0.5"},
      {"5.", true, true, "5"},
      {"0.1", true, true, "0.1"},
      {"3.14159", true, true, "3.14159"},
      {"-123.456", true, true, "-123.456"},
      {"1e-5", true, true, "0.00001"},
      {"1e-20", true, true, "0"},
      {"123456789012", true, true, "123456789012"},
      {"5e13", true, true, "5e+13"},
      {"0.5e14", true, true, "5e+13"},
      {"140737488355327", true, true, "1.407374883553e+14"},
      {"900000000000000", true, true, "Infinity"},
      {"000000000000000000001", true, true, "1"},
      {"0.000000000000000000005e20", true, true, "0.5"},
      {"0.000e30", true, true, "0"},
      {"0x10", false, true, "0"},
      {"0x10", true, false, nullptr},
      {"1e", false, true, "1"},
      {"1e", true, false, nullptr},
      {"1e+2", true, true, "100"},
      {"2 ", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" strict " + std::to_string(c.strict));
    // 99 is a marker that no row parses to, so a failed parse that wrote to the output would show
    // up below.
    FixedNumber n(99);
    bool ok = ParseNumberText(c.text, &n, c.strict);
    EXPECT_EQ(ok, c.ok);
    if (ok && c.printed) {
      EXPECT_EQ(Text(n), c.printed);
    } else if (!ok) {
      EXPECT_EQ(Text(n), "99") << "a failed parse leaves the output alone";
    }
  }
  FixedNumber n;
  EXPECT_FALSE(ParseNumberText(nullptr, &n, false));
}

// Compares the words themselves because text would hide errors: the printer keeps 13 digits, and
// 99999999999999 already has 14.
TEST(NumberText, IntegersParseExactly) {
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{268435455}, int64_t{4294967295},
                    int64_t{99999999999999}, int64_t{-140737488355327}}) {
    SCOPED_TRACE(v);
    FixedNumber n;
    ASSERT_TRUE(ParseNumberText(std::to_string(v).c_str(), &n, true));
    FixedNumber want(v);
    EXPECT_EQ(memcmp(n.h, want.h, sizeof n.h), 0);
  }
}

TEST(NumberText, ShortDecimalsSurviveARoundTrip) {
  // Every text of up to 6 significant digits prints back as written.
  const char* texts[] = {"0.2", "0.3", "0.7", "1.1", "2.675", "0.001", "99.99", "123.4567",
                         "0.000123", "7777.77", "0.999999", "1000000.5", "-0.05"};
  // The texts carry no plus sign or trailing zeros, because the printer doesn't write them and the
  // comparison is by exact string.
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    FixedNumber n;
    ASSERT_TRUE(ParseNumberText(t, &n, true));
    EXPECT_EQ(Text(n), t);
  }
}

}  // namespace
