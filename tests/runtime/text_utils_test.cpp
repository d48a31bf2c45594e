/*
 * Pins down the byte-string helpers one family at a time: ASCII case folding, comparison, search,
 * copying, hex and decimal parsing, number formatting and URL escaping. Several results differ
 * from the C library functions they resemble, above all for null pointers and zero counts, so
 * those cases stand beside the ordinary ones. The tests share no state; those that allocate make
 * their own tracking allocator, which reports block sizes and can be told to refuse requests.
 */
#include "player/runtime/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/runtime/memory_doubles.h"

namespace {

TEST(TextUtils, CaseTablesFoldOnlyASCIILetters) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    uint8_t b = static_cast<uint8_t>(c);
    EXPECT_EQ(CharToLower(b), (c >= 'A' && c <= 'Z') ? c + 32 : c);
    EXPECT_EQ(CharToUpper(b), (c >= 'a' && c <= 'z') ? c - 32 : c);
    EXPECT_EQ(IsAlphaASCII(b), IsUpperASCII(b) || IsLowerASCII(b));
  }
}

// The result is the difference of the first unequal bytes, taken unsigned: "ab" against "abc" is 0
// - 'c'. Null equals an empty text but sorts after a non-empty one, so null against "a" gives 1
// and "a" against null gives -0x61. 0xE9 and 0xC9 stay 0x20 apart in both columns, because folding
// touches ASCII letters only.
TEST(TextUtils, ComparisonsFollowTheNullRules) {
  struct Case {
    const char* a;
    const char* b;
    int cmp, icmp;
  } cases[] = {
      {nullptr, "", 0, 0},     {nullptr, nullptr, 0, 0}, {nullptr, "a", 1, 1}, {"a", nullptr, -0x61, -0x61},
      {"", nullptr, 0, 0},     {"abc", "abc", 0, 0},     {"abc", "abd", -1, -1}, {"B", "a", 'B' - 'a', 1},
      {"\xe9", "\xc9", 0x20, 0x20}, {"ab", "abc", -'c', -'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(StrCmp(c.a, c.b), c.cmp);
    EXPECT_EQ(StrICmp(c.a, c.b), c.icmp);  // null is guarded, not a crash
  }
  // A count of 0 gives 1, not the 0 of strncmp, so comparing nothing does not read as a match.
  EXPECT_EQ(StrNCmp("x", "y", 0), 1);
  EXPECT_EQ(StrNCmp(nullptr, nullptr, 0), 1);
  EXPECT_EQ(StrNCmp("abc", "abd", 2), 0);
  EXPECT_EQ(StrNICmp("ABc", "abD", 2), 0);
  EXPECT_EQ(StrNICmp("ABc", "abD", 0), 1);
  EXPECT_EQ(StrNCmp(nullptr, "a", 3), 1);
  EXPECT_TRUE(StrEqual("Foo", "FOO", false));
  EXPECT_FALSE(StrEqual("Foo", "FOO", true));
  // Two nulls are not equal here, although StrCmp gives 0 for them.
  EXPECT_FALSE(StrEqual(nullptr, nullptr, true));
  EXPECT_TRUE(StrIEqual("alpha", "ALPHA"));
  EXPECT_FALSE(StrIEqual("alpha", nullptr));
}

TEST(TextUtils, SearchesAndPrefixes) {
  const char* abc = "abc";
  EXPECT_EQ(StrStr(abc, "bc"), abc + 1);
  const char* ab = "ab";
  EXPECT_EQ(StrStr(ab, "ab"), ab);
  EXPECT_EQ(StrStr(abc, "abcd"), nullptr);
  EXPECT_EQ(StrStr(nullptr, "a"), nullptr);
  EXPECT_EQ(StrStr(abc, nullptr), abc);
  EXPECT_EQ(StrStr(abc, ""), abc);
  EXPECT_EQ(StrFind(nullptr, "a"), nullptr);  // guarded
  EXPECT_EQ(StrFindChar(nullptr, 'a'), nullptr);
  EXPECT_EQ(StrChr(abc, 'c'), abc + 2);
  // Unlike strchr, a search for 0 does not find the terminator.
  EXPECT_EQ(StrChr(abc, 0), nullptr);
  EXPECT_EQ(StrChr(nullptr, 'a'), nullptr);
  const char* abca = "abca";
  EXPECT_EQ(StrRChr(abca, 'a'), abca + 3);
  EXPECT_EQ(StrRChr("", 'a'), nullptr);
  EXPECT_EQ(StrRChr(abca, 'z'), nullptr);
  const char* url = "HTTP://x";
  EXPECT_EQ(SkipPrefix(url, "HTTP:"), url + 5);
  EXPECT_EQ(SkipPrefix(url, "http:"), nullptr);
  EXPECT_EQ(SkipPrefixI(url, "http:"), url + 5);
  // The prefix fails at its last character: index 6 of the text is the second '/', not 'x'.
  EXPECT_EQ(SkipPrefixI(url, "http:/x"), nullptr);
  EXPECT_EQ(SkipPrefix(nullptr, "a"), nullptr);
  EXPECT_EQ(SkipPrefix(url, nullptr), nullptr);
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrLen("four"), 4u);
}

TEST(TextUtils, Copies) {
  char buf[16];
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(StrCpy(buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
  StrCpy(buf, "abc");
  StrCat(buf, "de");
  EXPECT_STREQ(buf, "abcde");
  StrCat(buf, nullptr);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(StrCpy(nullptr, "a"), nullptr);
  memset(buf, 'x', sizeof(buf));
  StrNCpy(buf, "ab", 5);
  // Five bytes are written: two letters, then zeros up to the count. The sixth keeps its fill, so
  // a write beyond the count would show.
  EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0x", 6));
  memset(buf, 'x', sizeof(buf));
  StrNCpy(buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");  // no terminator after n bytes
  // A count of 0 still writes a terminator, so the destination needs one byte of room even then.
  StrNCpy(buf, "abc", 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(StrNCpy(nullptr, "a", 2), nullptr);
}

TEST(TextUtils, AllocatedCopies) {
  TrackingAllocator alloc;
  char* d = StrDupAlloc(&alloc, "hello");
  EXPECT_STREQ(d, "hello");
  EXPECT_EQ(alloc.SizeOf(d), 6u);
  char* n = StrNDupAlloc(&alloc, "hello", 3);
  EXPECT_STREQ(n, "hel");
  char* shortsrc = StrNDupAlloc(&alloc, "hi", 5);  // never reads past the source
  EXPECT_STREQ(shortsrc, "hi");
  char* c = StrConcatAlloc(&alloc, "ab", "cd");
  EXPECT_STREQ(c, "abcd");
  EXPECT_EQ(StrDupAlloc(nullptr, "a"), nullptr);
  EXPECT_EQ(StrDupAlloc(&alloc, nullptr), nullptr);
  EXPECT_EQ(StrConcatAlloc(&alloc, "a", nullptr), nullptr);
  // Requests are refused until the hook is cleared, which must happen before the hex checks, since
  // they need memory again.
  alloc.refuse = [](size_t) { return true; };
  EXPECT_EQ(StrDupAlloc(&alloc, "a"), nullptr);
  alloc.refuse = nullptr;

  const unsigned char bytes[] = {0x0A, 0xFF};
  char* hex = HexEncode(&alloc, bytes, 2);
  ASSERT_NE(hex, nullptr);
  // Each byte gives two uppercase digits, high half first. The count word read next is 5: four
  // digits and the terminator.
  EXPECT_STREQ(hex, "0AFF");
  // An engine array: its count word precedes it.
  EXPECT_EQ(*reinterpret_cast<intptr_t*>(hex - kAllocWord), 5);
  // No input bytes give null rather than an empty text, so null does not by itself mean that
  // memory ran out.
  EXPECT_EQ(HexEncode(&alloc, bytes, 0), nullptr);
  EXPECT_EQ(HexEncode(nullptr, bytes, 2), nullptr);
}

TEST(TextUtils, HexText) {
  EXPECT_EQ(HexDigit(10), 'A');
  // Just the low four bits count: 0x1F & 15 is 15.
  EXPECT_EQ(HexDigit(0x1F), 'F');
  // HexValue stops at F, while HexDigitValue runs on through the alphabet, so 'g' is 16 and 'Z' is
  // 35. A caller working in a smaller base must compare the digit with that base.
  struct Case {
    char c;
    int value, digit;
  } cases[] = {{'0', 0, 0}, {'9', 9, 9}, {'a', 10, 10}, {'F', 15, 15}, {'g', -1, 16}, {'Z', -1, 35}, {'-', -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(HexValue(static_cast<uint8_t>(c.c)), c.value);
    EXPECT_EQ(HexDigitValue(static_cast<uint8_t>(c.c)), c.digit);
  }
  EXPECT_EQ(ParseHexByte("7f"), 0x7F);
  EXPECT_EQ(ParseHexByte("7"), 0);
  EXPECT_EQ(ParseHexByte("x7"), 0);
  EXPECT_EQ(ParseHexByte(nullptr), 0);
  EXPECT_EQ(ParseHex("0x1A"), 0x1A);
  EXPECT_EQ(ParseHex("ff"), 0xFF);
  // A bad digit makes the whole result 0, and empty or null text gives -1. Eight F digits also
  // come out as -1, so the value alone cannot tell those two apart.
  EXPECT_EQ(ParseHex("1z"), 0);
  EXPECT_EQ(ParseHex(""), -1);
  EXPECT_EQ(ParseHex(nullptr), -1);
  EXPECT_EQ(ParseHex("FFFFFFFF"), -1);
}

TEST(TextUtils, DecimalText) {
  EXPECT_EQ(StrToInt("-42x"), -42);
  EXPECT_EQ(StrToInt("17"), 17);
  EXPECT_EQ(StrToInt(nullptr), 0);
  EXPECT_EQ(StrToInt("x"), 0);
  EXPECT_EQ(StrToUInt("4000000000"), 4000000000u);
  // No sign is accepted: the '-' ends the number before a digit is read.
  EXPECT_EQ(StrToUInt("-1"), 0u);
  EXPECT_EQ(StrToUInt(nullptr), 0u);
}

TEST(TextUtils, ParseInteger) {
  struct Case {
    const char* text;
    int base;
    bool whole_ok;
    int32_t whole_value;
    bool prefix_ok;
    int32_t prefix_value;
  } cases[] = {
      {" -12", 10, true, -12, true, -12},     {"12px", 10, false, 0, true, 12},
      {"-", 10, false, 0, false, 0},         {"", 10, false, 0, false, 0},
      {"\t\r\n+ff", 16, true, 255, true, 255}, {"zz", 36, true, 35 * 36 + 35, true, 35 * 36 + 35},
      {"19", 8, false, 0, true, 1},          {"x1", 10, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 777 is no expected value, so a success that leaves v unwritten is caught. After a failure v
    // is not looked at.
    int32_t v = 777;
    EXPECT_EQ(ParseInteger(c.text, &v, c.base, true), c.whole_ok);
    if (c.whole_ok) {
      EXPECT_EQ(v, c.whole_value);
    }
    v = 777;
    // Without the whole-text flag the parse may stop early: "19" in base 8 gives 1, since 9 is no
    // octal digit. At least one digit is still required, so "-" fails both ways.
    EXPECT_EQ(ParseInteger(c.text, &v, c.base, false), c.prefix_ok);
    if (c.prefix_ok) {
      EXPECT_EQ(v, c.prefix_value);
    }
  }
  int32_t v;
  EXPECT_FALSE(ParseInteger("12", &v, 1, false));
  EXPECT_FALSE(ParseInteger("12", &v, 37, false));
  EXPECT_FALSE(ParseInteger(nullptr, &v, 10, false));
}

TEST(TextUtils, IntegerFormatting) {
  TrackingAllocator alloc;
  struct Case {
    int32_t value;
    int base;
    const char* text;
  } cases[] = {{255, 16, "ff"}, {-7, 2, "-111"}, {0, 10, "0"}, {INT32_MIN, 10, "-2147483648"},
               {INT32_MAX, 36, "zik0zj"}, {INT32_MIN, 2, "-10000000000000000000000000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char* t = FormatInteger(&alloc, c.value, c.base, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text);
    EXPECT_EQ(alloc.SizeOf(t), strlen(c.text) + 1);
    // The longest case, INT32_MIN in base 2, takes a sign, 32 digits and a terminator: 34 bytes.
    char buf[40];
    // Given a buffer, FormatInteger needs no allocator and the text starts at buf itself.
    EXPECT_EQ(FormatInteger(nullptr, c.value, c.base, buf), buf);
    EXPECT_STREQ(buf, c.text);
    // IntToText places the text against the end of the buffer and returns its first character, so
    // callers must use the returned pointer, not buf. The check after it holds the terminator to
    // the last byte.
    char* first = IntToText(c.value, c.base, buf, sizeof(buf));
    EXPECT_STREQ(first, c.text);
    EXPECT_EQ(first + strlen(c.text), buf + sizeof(buf) - 1);
  }
  EXPECT_EQ(FormatInteger(&alloc, 5, 37, nullptr), nullptr);
  EXPECT_EQ(FormatInteger(&alloc, 5, 1, nullptr), nullptr);
  char buf[8];
  EXPECT_STREQ(IntToText(5, 40, buf, sizeof(buf)), "");
  // Eight bytes hold seven characters and the terminator: -1234567 needs nine bytes and gives an
  // empty text, -123456 needs exactly eight.
  EXPECT_STREQ(IntToText(-1234567, 10, buf, sizeof(buf)), "");  // does not fit: nothing written before the buffer
  EXPECT_STREQ(IntToText(-123456, 10, buf, sizeof(buf)), "-123456");
  EXPECT_EQ(IntToText(1, 10, buf, 0), nullptr);
  EXPECT_STREQ(UIntToText(0, 10, buf, sizeof(buf)), "0");
  char wide[40];
  EXPECT_STREQ(UIntToText(4294967295u, 16, wide, sizeof(wide)), "ffffffff");
}

TEST(TextUtils, URLEscapeSet) {
  std::string escaped, kept;
  // Characters are collected in ascending order, so the expected text is in ASCII order. The space
  // is missing from it and therefore counts as escaped.
  for (int c = 1; c < 128; ++c) (NeedsURLEscape(static_cast<uint8_t>(c)) ? escaped : kept) += static_cast<char>(c);
  EXPECT_EQ(kept, "*-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  for (int c = 128; c < 256; ++c) EXPECT_TRUE(NeedsURLEscape(static_cast<uint8_t>(c)));
  EXPECT_TRUE(NeedsURLEscape(0));
}

}  // namespace
