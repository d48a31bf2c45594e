/*
 * Checks how text is split into characters, mostly through calls paired with expected results. One
 * rule runs through the tests: version 6 text is read as UTF-8, while version 5 text is read as
 * bytes, joined in pairs only where the code page has lead bytes and, for functions that take a
 * multibyte flag, that flag is set. Counting, cutting, stepping, character codes and comparison
 * are held to it, with null, empty and cut-off text beside the ordinary cases.
 */
#include "player/runtime/text_chars.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_allocator.h"

namespace {

// Shift-JIS is double-byte: 0x82 leads, 0xA0 follows.
constexpr int kShiftJIS = 12;
constexpr int kLatin = 1;

TEST(TextChars, CountsByVersionAndCodePage) {
  struct Case {
    const char* name;
    const char* text;
    int version, code_page;
    bool multibyte;
    int32_t want;
  } cases[] = {
      {"SWF 6 counts a two-byte UTF-8 character once", "a\xC3\xA9z", 6, kLatin, false, 3},
      {"SWF 5 counts bytes", "a\xC3\xA9z", 5, kLatin, false, 4},
      {"SWF 5 multibyte pairs a lead byte", "a\x82\xA0z", 5, kShiftJIS, true, 3},
      {"SWF 5 plain length still counts bytes", "a\x82\xA0z", 5, kShiftJIS, false, 4},
      {"a lead byte at the very end counts once", "ab\x82", 5, kShiftJIS, true, 3},
      {"single-byte page ignores multibyte", "a\x82\xA0z", 5, kLatin, true, 4},
      {"code page 0 is page 1", "a\x82\xA0z", 5, 0, true, 4},
      {"a cut UTF-8 sequence stops at the end", "a\xE2\x82", 6, kLatin, false, 2},
      {"empty", "", 6, kLatin, false, 0},
      {"null", nullptr, 6, kLatin, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountChars(c.text, c.version, c.code_page, c.multibyte), c.want);
  }
}

TEST(TextChars, Substrings) {
  TestAllocator allocator;
  struct Case {
    const char* name;
    const char* text;
    int32_t start, length;
    int version, code_page;
    bool multibyte;
    const char* want;
  } cases[] = {
      {"middle", "abcdef", 1, 3, 6, kLatin, false, "bcd"},
      {"negative start is 0", "abcdef", -4, 2, 6, kLatin, false, "ab"},
      {"start past the end", "abcdef", 10, 2, 6, kLatin, false, ""},
      {"negative length takes the rest", "abcdef", 2, -1, 6, kLatin, false, "cdef"},
      {"length past the end takes the rest", "abcdef", 4, 100, 6, kLatin, false, "ef"},
      {"UTF-8 characters", "\xC3\xA9t\xC3\xA9", 1, 2, 6, kLatin, false, "t\xC3\xA9"},
      {"bytes before SWF 6", "\xC3\xA9t\xC3\xA9", 1, 2, 5, kLatin, false, "\xA9t"},
      {"pairs in multibyte mode", "a\x82\xA0z", 1, 1, 5, kShiftJIS, true, "\x82\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is a new block that the caller frees, even when the cut is empty: a start of 10
    // in a six-character text gives "", not null.
    char* s = SubstringChars(&allocator, c.text, c.start, c.length, c.version, c.code_page,
                             c.multibyte);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.want);
    allocator.Free(s);
  }
  // Null is the answer to a failed allocation. The live count then shows that the loop gave back
  // its results.
  allocator.fail_next = true;
  EXPECT_EQ(SubstringChars(&allocator, "abc", 0, 1, 6, kLatin, false), nullptr);
  EXPECT_EQ(allocator.live, 0);
}

TEST(TextChars, StepsPairLeadBytesBeforeSwf6) {
  const char* text = "\x82\xA0x";
  // The lead byte 0x82 takes 0xA0 with it on the double-byte page, so one step covers two bytes;
  // on the single-byte page it covers one.
  EXPECT_EQ(StepChars(text, 1, 5, kShiftJIS), text + 2);
  EXPECT_EQ(StepChars(text, 1, 5, kLatin), text + 1);
  // Nine steps are asked of a text of two characters: the walk stops at the terminator, text + 3.
  EXPECT_EQ(StepChars(text, 9, 5, kShiftJIS), text + 3);
  EXPECT_EQ(StepChars(text, 0, 5, kShiftJIS), text);
  EXPECT_EQ(StepChars(text, INT32_MIN, 5, kShiftJIS), text) << "no step back";
  const char* utf8 = "\xE2\x82\xACx";
  EXPECT_EQ(StepChars(utf8, 1, 6, kLatin), utf8 + 3);
}

TEST(TextChars, CodesOfCharacters) {
  EXPECT_EQ(FirstCharCode("\xE2\x82\xAC", 6, kLatin, false), 0x20ACu);
  EXPECT_EQ(FirstCharCode("\xE2\x82\xAC", 5, kLatin, false), 0xE2u);
  EXPECT_EQ(FirstCharCode("\x82\xA0", 5, kShiftJIS, true), 0x82A0u);
  EXPECT_EQ(FirstCharCode("\x82\xA0", 5, kShiftJIS, false), 0x82u);
  EXPECT_EQ(FirstCharCode("", 6, kLatin, false), 0u);

  // Room for the longest result here, three UTF-8 bytes, and the terminator that the string checks
  // rely on.
  char out[4];
  EXPECT_EQ(CharOfCode(0x20AC, 6, false, out), 3);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  EXPECT_EQ(CharOfCode(0x120AC, 6, false, out), 3) << "only the low 16 bits";
  // Without multibyte a version 5 code keeps its low 8 bits: 0x141 becomes 0x41, 'A'.
  EXPECT_EQ(CharOfCode(0x141, 5, false, out), 1);
  EXPECT_STREQ(out, "A");
  EXPECT_EQ(CharOfCode(0x82A0, 5, true, out), 2);
  EXPECT_STREQ(out, "\x82\xA0");
  EXPECT_EQ(CharOfCode(0, 6, false, out), 0);
  EXPECT_STREQ(out, "");
}

TEST(TextChars, Comparisons) {
  // Byte order before SWF 6: 0xE9 sorts after 'z'.
  EXPECT_GT(CompareTexts("\xE9", "z", 5, kLatin), 0);
  EXPECT_LT(CompareTexts("ab", "abc", 5, kLatin), 0);
  EXPECT_EQ(CompareTexts(nullptr, "", 5, kLatin), 0);
  // Double-byte: the pair 0x82A0 against the pair 0x8340.
  EXPECT_LT(CompareTexts("\x82\xA0", "\x83\x40", 5, kShiftJIS), 0);
  // SWF 6 compares UTF-16 units: U+00E9 < U+20AC < U+FFFD.
  EXPECT_LT(CompareTexts("\xC3\xA9", "\xE2\x82\xAC", 6, kLatin), 0);
  // The first differing unit decides before length does, so "b" sorts after the longer "abc".
  EXPECT_GT(CompareTexts("b", "abc", 6, kLatin), 0);
  EXPECT_LT(CompareTexts("ab", "abc", 6, kLatin), 0);
  EXPECT_EQ(CompareTexts("\xC3\xA9", "\xC3\xA9", 6, kLatin), 0);
}

}  // namespace
