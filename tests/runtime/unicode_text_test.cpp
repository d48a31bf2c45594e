/*
 * Tests the conversions between UTF-8, UTF-16 units and code page text, from single characters up
 * to whole allocated strings, together with the case tables and the wide-string helpers. The
 * single-character cases fix the rules for damaged input, and the buffer and allocating
 * conversions build on them. A fake code page tags its results, so the choices made by encoding
 * and version can be seen, and the allocator's live count shows that blocks are given back. The
 * last test drives the decoders with random bytes in buffers of exact size.
 */
#include "player/runtime/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_allocator.h"
#include "unicode_case_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// A null pointer becomes an empty list, the same as an empty text, so a test that cares about the
// difference has to check the pointer first.
Units ToUnits(const uint16_t* s) {
  Units u;
  for (; s && *s; ++s) u.push_back(*s);
  return u;
}

TEST(UTF8Decode, SequencesAndBadInput) {
  struct Case {
    const char* name;
    Bytes in;
    uint16_t code;
    int length;
  };
  // The lead byte alone fixes the length consumed, even when a later byte is bad: C3 41 counts as
  // two bytes, so the 'A' is swallowed. Forms of four bytes and more collapse to one replacement,
  // as the result is a single 16-bit unit. The decoded value is not checked: ED A0 BD gives 0xD000
  // + 0x800 + 0x3D, which is the surrogate 0xD83D.
  const Case cases[] = {
      {"two bytes", {0xC3, 0xA9}, 0x00E9, 2},
      {"bad continuation eats both bytes", {0xC3, 0x41}, kReplacementChar, 2},
      {"three bytes", {0xE2, 0x82, 0xAC}, 0x20AC, 3},
      {"four bytes give one replacement", {0xF0, 0x9F, 0x98, 0x80}, kReplacementChar, 4},
      {"five-byte lead", {0xF8, 0x80, 0x80, 0x80, 0x80}, kReplacementChar, 5},
      {"six-byte lead", {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, kReplacementChar, 6},
      {"lone continuation byte", {0x80}, 0x0080, 1},
      {"ascii", {0x41}, 0x0041, 1},
      {"bad second byte of three", {0xE2, 0x41, 0x80}, kReplacementChar, 3},
      {"bad third byte", {0xE2, 0x82, 0x41}, kReplacementChar, 3},
      {"overlong form decoded unchecked", {0xC0, 0x80}, 0x0000, 2},
      {"encoded surrogate decoded unchecked", {0xED, 0xA0, 0xBD}, 0xD83D, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1 is none of the expected codes, so a decoder that leaves the output alone fails.
    uint16_t code = 1;
    EXPECT_EQ(UTF8DecodeChar(c.in.data(), c.in.data() + c.in.size(), &code), c.length);
    EXPECT_EQ(code, c.code);
  }
}

TEST(UTF8Decode, NeverReadsPastTheEnd) {
  // Each buffer is exactly as long as the bytes given: the sanitizer build
  // catches any read beyond it.
  const Bytes cut[] = {{0xC3}, {0xE2}, {0xE2, 0x82}, {0xF0, 0x9F}};
  for (const Bytes& b : cut) {
    SCOPED_TRACE(b.size());
    uint8_t* heap = new uint8_t[b.size()];
    std::copy(b.begin(), b.end(), heap);
    uint16_t code = 0;
    // The length returned is the one the lead byte promises, not the number of bytes present: a
    // lone E2 gives 3. A caller that adds it to a position may land past the end and must test
    // with <, not with !=.
    EXPECT_EQ(UTF8DecodeChar(heap, heap + b.size(), &code), UTF8SequenceLength(b[0]));
    EXPECT_EQ(code, kReplacementChar);
    delete[] heap;
  }
  uint16_t code = 7;
  const uint8_t one = 0x41;
  // An empty range gives length 0, so a loop that advances by the length needs its own end test.
  EXPECT_EQ(UTF8DecodeChar(&one, &one, &code), 0);
}

TEST(UTF8SequenceLength, TableByLeadByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Bytes 0x80 to 0xBF have no lead before them and count as 1, which lets a scan move on. From
    // 0xF8 the five- and six-byte lengths are kept, so such a run is consumed as one bad
    // character.
    int want = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    EXPECT_EQ(UTF8SequenceLength(static_cast<uint8_t>(b)), want);
  }
}

TEST(UTF8Encode, LengthsAndRoom) {
  uint8_t buf[3] = {};
  EXPECT_EQ(UTF8EncodeChar(0x41, buf, buf + 1), 1);
  EXPECT_EQ(buf[0], 0x41);
  // A character that does not fit gives 0: 0xE9 needs two bytes and has one.
  EXPECT_EQ(UTF8EncodeChar(0xE9, buf, buf + 1), 0);
  EXPECT_EQ(UTF8EncodeChar(0xE9, buf, buf + 2), 2);
  EXPECT_EQ(buf[0], 0xC3);
  EXPECT_EQ(buf[1], 0xA9);
  EXPECT_EQ(UTF8EncodeChar(0x20AC, buf, buf + 2), 0);
  EXPECT_EQ(UTF8EncodeChar(0x20AC, buf, buf + 3), 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xE2, 0x82, 0xAC}));
  // 0x7FF is the last code that takes two bytes and 0x800 the first that takes three.
  EXPECT_EQ(UTF8EncodeChar(0x7FF, buf, buf + 3), 2);
  EXPECT_EQ(UTF8EncodeChar(0x800, buf, buf + 3), 3);
}

TEST(UTF16ToUTF8, SurrogatesEncodeOneByOne) {
  // The halves of a surrogate pair are not joined into one four-byte sequence: each becomes three
  // bytes, six in all. A null buffer asks for that size without writing.
  const uint16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(UTF16ToUTF8(pair, 2, nullptr, 0), 6u);
  uint8_t out[6];
  ASSERT_EQ(UTF16ToUTF8(pair, 2, out, sizeof out), 6u);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
}

TEST(UTF16ToUTF8, TooSmallGivesEmptyText) {
  // One byte for 0x41 and three for 0x20AC make four, one more than the buffer holds. The text is
  // then emptied, not cut after the first character.
  const uint16_t units[] = {0x41, 0x20AC};
  uint8_t out[3] = {9, 9, 9};
  EXPECT_EQ(UTF16ToUTF8(units, 2, out, 3), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(UTF16ToUTF8(nullptr, 2, out, 3), 0u);
  EXPECT_EQ(UTF16ToUTF8(units, 0, out, 3), 0u);
}

TEST(UTF8ToUTF16, ResultAndTerminatorRules) {
  struct Case {
    const char* name;
    Bytes in;
    size_t capacity;
    size_t result;
    Units stored;  // units written, terminator included when there is one
  };
  // Whether the result counts a terminator depends on how the conversion ended. When the input is
  // used up, there is none. When the input is cut inside a sequence, a terminator is written and
  // counted, so 61 C3 gives 2, except at capacity 1, where the result is 0. When the buffer is
  // full, its last unit goes to a terminator that is not counted, so three letters in capacity 2
  // give 1.
  const Case cases[] = {
      {"all consumed, no terminator", {0x61, 0xC3, 0xA9}, 4, 2, {0x61, 0xE9}},
      {"cut sequence stops with terminator", {0x61, 0xC3}, 3, 2, {0x61, 0}},
      {"cut sequence with capacity 1", {0xC3}, 1, 0, {0}},
      {"capacity bounds the units", {0x61, 0x62, 0x63}, 2, 1, {0x61, 0}},
      {"four-byte sequence", {0xF0, 0x9F, 0x98, 0x80}, 5, 1, {kReplacementChar}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two extra units behind the capacity hold the fill value and show a write that goes too far.
    Units out(c.capacity + 2, 0x5555);
    EXPECT_EQ(UTF8ToUTF16(c.in.data(), c.in.size(), out.data(), c.capacity), c.result);
    EXPECT_EQ(Units(out.begin(), out.begin() + c.stored.size()), c.stored);
    for (size_t i = c.capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0x5555) << i;
  }
}

TEST(UTF8ToUTF16, CountingAndEmptyCases) {
  const Bytes b = {0x61, 0xE2, 0x82, 0xAC, 0xF0, 0x9F};
  // With no buffer the units are only counted: one for 61, one for E2 82 AC and one for the cut F0
  // 9F.
  EXPECT_EQ(UTF8ToUTF16(b.data(), b.size(), nullptr, 0), 3u);
  uint16_t out[2] = {7, 7};
  EXPECT_EQ(UTF8ToUTF16(nullptr, 3, out, 2), 0u);
  EXPECT_EQ(UTF8ToUTF16(b.data(), 0, out, 2), 0u);
  // No room even for a terminator: nothing is written.
  EXPECT_EQ(UTF8ToUTF16(b.data(), b.size(), out, 0), 0u);
  EXPECT_EQ(out[0], 7);
}

TEST(UTF8ToUTF16Alloc, Conversions) {
  struct Case {
    const char* name;
    const char* in;
    bool pairs;
    Units want;
  };
  // With pairs set the bytes are not decoded as UTF-8 but joined two at a time, high byte first.
  // An odd last byte becomes the high half of its unit, so 0x41 gives 0x4100.
  const Case cases[] = {
      {"lead byte at the end is dropped", "a\xC3", false, {0x61}},
      {"ascii", "abc", false, {0x61, 0x62, 0x63}},
      {"mixed", "x\xE2\x82\xAC\xC3\xA9y", false, {0x78, 0x20AC, 0xE9, 0x79}},
      {"continuation bytes before any lead", "\x80\xBF", false, {0x80, 0xBF}},
      {"byte pairs, odd last byte", "\x30\x42\x30\x44\x41", true, {0x3042, 0x3044, 0x4100}},
      {"empty", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAllocator a;
    uint16_t* out = UTF8ToUTF16Alloc(&a, c.in, c.pairs);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ToUnits(out), c.want);
    a.Free(out);
    EXPECT_EQ(a.live, 0);
  }
}

TEST(UTF8ToUTF16Alloc, NothingDecodedGivesNull) {
  TestAllocator a;
  // A lone lead byte decodes to nothing and gives null, while "" gives an allocated empty text.
  // Null therefore has three causes: nothing decoded, null input and no memory.
  EXPECT_EQ(UTF8ToUTF16Alloc(&a, "\xC3", false), nullptr);
  EXPECT_EQ(UTF8ToUTF16Alloc(&a, nullptr, false), nullptr);
  EXPECT_EQ(a.live, 0);
  a.fail_next = true;
  EXPECT_EQ(UTF8ToUTF16Alloc(&a, "abc", false), nullptr);
}

TEST(UTF8ToUTF16Alloc, LargeSlackIsGivenBack) {
  TestAllocator a;
  // 200 three-byte characters: 600 bytes make 200 units, far below the block.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\xE2\x82\xAC";
  uint16_t* out = UTF8ToUTF16Alloc(&a, text.c_str(), false);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(WideStrLen(out), 200u);
  EXPECT_EQ(a.allocs, 2);  // the first block, then the exact one
  // One live block after two allocations: the larger one has been freed.
  EXPECT_EQ(a.live, 1);
  a.Free(out);
  // When the exact block cannot be had the first one is kept.
  TestAllocator b;
  // The first allocation succeeds and the second fails, which costs the saving but not the text.
  b.fail_after = 1;
  out = UTF8ToUTF16Alloc(&b, text.c_str(), false);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(WideStrLen(out), 200u);
  b.Free(out);
  EXPECT_EQ(b.live, 0);
}

TEST(UTF16ToUTF8Alloc, PlainAndSwapped) {
  TestAllocator a;
  const uint16_t plain[] = {0x61, 0xE9, 0x20AC, 0};
  char* s = UTF16ToUTF8Alloc(&a, plain, false);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "a\xC3\xA9\xE2\x82\xAC");
  a.Free(s);
  // Each unit has its two bytes exchanged, 0x20AC being stored as 0xAC20, and the flag undoes
  // this, so the expected text is the same as for the plain units.
  const uint16_t swapped[] = {0x6100, 0xE900, 0xAC20, 0};
  s = UTF16ToUTF8Alloc(&a, swapped, true);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "a\xC3\xA9\xE2\x82\xAC");
  a.Free(s);
  // Null input gives an allocated empty text, unlike the other direction, where it gives null.
  s = UTF16ToUTF8Alloc(&a, nullptr, false);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  a.Free(s);
  a.fail_next = true;
  EXPECT_EQ(UTF16ToUTF8Alloc(&a, plain, false), nullptr);
  EXPECT_EQ(a.live, 0);
}

TEST(DetectUnicodeBOM, Marks) {
  struct Case {
    Bytes in;
    int want;
  };
  // The results are encoding ids that TextToUTF8 accepts: 0 for UTF-8, 1 for big-endian and 2 for
  // little-endian UTF-16, and 6 for text without a mark. A mark must be whole, so EF BB followed
  // by the terminator is 6.
  const Case cases[] = {
      {{0xFF, 0xFE, 0x41, 0x00, 0x00}, 2}, {{0xFE, 0xFF, 0x00, 0x41, 0x00}, 1},
      {{0xFE, 0x00}, 6},                   {{0xEF, 0xBB, 0xBF, 0x00}, 0},
      {{0xEF, 0xBB, 0x00}, 6},             {{0x00}, 6},
      {{0x41, 0x42, 0x00}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(DetectUnicodeBOM(c.in.data()), c.want);
  }
  EXPECT_EQ(DetectUnicodeBOM(nullptr), 6);
}

TEST(CaseMapping, UnicodeThreeOneTables) {
  struct Case {
    uint16_t code;
    uint16_t upper;
    uint16_t lower;
  };
  // Mappings need not round-trip: 0x03F2 rises to 0x03A3, which lowers to 0x03C3, and 0x0130
  // lowers to a plain 'i'. Codes without a mapping, such as 0x0250, come back unchanged.
  const Case cases[] = {
      {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF}, {0x0250, 0x0250, 0x0250},
      {0x0130, 0x0130, 0x0069}, {0x03F2, 0x03A3, 0x03F2}, {0x1F80, 0x1F88, 0x1F80},
      {0x03F4, 0x03F4, 0x03B8}, {0x0061, 0x0041, 0x0061}, {0x0041, 0x0041, 0x0061},
      {0x00B5, 0x039C, 0x00B5}, {0xFF41, 0xFF21, 0xFF41}, {0x0000, 0x0000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(WideCharToUpper(c.code), c.upper);
    EXPECT_EQ(WideCharToLower(c.code), c.lower);
  }
}

TEST(CaseMapping, TablesAreSortedAndComplete) {
  EXPECT_EQ(kRaiseCount, 707);
  EXPECT_EQ(kLowerCount, 697);
  // The binary search needs ascending keys. The strict < also rules out duplicates, which would
  // make the value found depend on where the search lands.
  for (int i = 1; i < kRaiseCount; ++i) ASSERT_LT(kRaiseKeys[i - 1], kRaiseKeys[i]);
  for (int i = 1; i < kLowerCount; ++i) ASSERT_LT(kLowerKeys[i - 1], kLowerKeys[i]);
  // Every key maps through the binary search, first and last included.
  for (int i = 0; i < kRaiseCount; ++i) ASSERT_EQ(WideCharToUpper(kRaiseKeys[i]), kRaiseValues[i]);
  for (int i = 0; i < kLowerCount; ++i) ASSERT_EQ(WideCharToLower(kLowerKeys[i]), kLowerValues[i]);
}

TEST(WideStrings, InPlaceCaseChange) {
  uint16_t s[] = {0x41, 0xC0, 0x3A3, 0x61, 0};
  WideStrToLower(s);
  EXPECT_EQ(ToUnits(s), (Units{0x61, 0xE0, 0x3C3, 0x61}));
  // The last letter started in lower case and now becomes 'A': the calls overwrite the buffer, so
  // the first spelling cannot be recovered.
  WideStrToUpper(s);
  EXPECT_EQ(ToUnits(s), (Units{0x41, 0xC0, 0x3A3, 0x41}));
  // There is no result to compare; returning without a crash is the check.
  WideStrToUpper(nullptr);
}

TEST(WideStrings, ComparisonNullRules) {
  const uint16_t empty[] = {0};
  const uint16_t a[] = {0x61, 0};
  const uint16_t ab[] = {0x61, 0x62, 0};
  const uint16_t aB[] = {0x61, 0x42, 0};
  const uint16_t high[] = {0xFFFF, 0};
  EXPECT_EQ(WideStrCmp(nullptr, nullptr), 0);
  EXPECT_EQ(WideStrCmp(nullptr, empty), 0);
  // The null rules match those of the byte-string comparison: equal to an empty text, but sorted
  // after a non-empty one, which explains the positive 1 here and the negative result below.
  EXPECT_EQ(WideStrCmp(nullptr, a), 1);
  EXPECT_EQ(WideStrCmp(a, nullptr), -0x61);
  EXPECT_EQ(WideStrCmp(ab, a), 0x62);
  EXPECT_GT(WideStrCmp(high, a), 0);  // units compare unsigned
  // A count of 0 or less gives 1, so comparing nothing does not read as equal.
  EXPECT_EQ(WideStrNCmp(a, ab, 0), 1);
  EXPECT_EQ(WideStrNCmp(a, ab, -3), 1);
  EXPECT_EQ(WideStrNCmp(ab, aB, 1), 0);
  EXPECT_NE(WideStrNCmp(ab, aB, 2), 0);
  EXPECT_EQ(WideStrNICmp(ab, aB, 2), 0);
  EXPECT_EQ(WideStrNICmp(ab, aB, 0), 1);
  EXPECT_EQ(WideStrNCmp(nullptr, empty, 4), 0);
}

TEST(WideStrings, CopyAndAppend) {
  // The nonzero fill makes a missing terminator visible: if the null copy wrote nothing, buf[0]
  // would still be 9.
  uint16_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const uint16_t ab[] = {0x61, 0x62, 0};
  EXPECT_EQ(WideStrCpy(buf, nullptr), buf);
  EXPECT_EQ(buf[0], 0);
  WideStrCpy(buf, ab);
  WideStrCat(buf, ab);
  EXPECT_EQ(ToUnits(buf), (Units{0x61, 0x62, 0x61, 0x62}));
  EXPECT_EQ(WideStrCat(buf, nullptr), buf);
  EXPECT_EQ(WideStrCpy(nullptr, ab), nullptr);
  EXPECT_EQ(WideStrLen(nullptr), 0u);
}

TEST(IsASCIIText, HighBit) {
  EXPECT_TRUE(IsASCIIText(nullptr));
  EXPECT_TRUE(IsASCIIText("plain text"));
  EXPECT_FALSE(IsASCIIText("caf\xC3\xA9"));
}

// Records what the text functions ask of the host's code page.
class FakeCodePage : public CodePageConverter {
 public:
  // Each direction puts its own tag before the unchanged text, so a result shows which conversion
  // ran, and the counters show whether the converter was asked at all.
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    ++to_utf8;
    return Tagged(allocator, "cp>", text);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    ++to_code_page;
    return Tagged(allocator, "u8>", text);
  }
  int to_utf8 = 0, to_code_page = 0;

 private:
  static char* Tagged(Allocator* allocator, const char* tag, const char* text) {
    std::string s = std::string(tag) + text;
    // The extra byte is for the terminator, which the copy takes from c_str. The caller frees the
    // block through the same allocator.
    char* out = static_cast<char*>(allocator->Alloc(s.size() + 1));
    if (out) memcpy(out, s.c_str(), s.size() + 1);
    return out;
  }
};

// Copies the result before freeing it, so a test can compare the text and still end with no live
// blocks. A null result is recorded as a failure and reads as "(null)" instead of crashing the
// comparison.
std::string Take(TestAllocator& a, char* s) {
  EXPECT_NE(s, nullptr);
  std::string r = s ? s : "(null)";
  a.Free(s);
  return r;
}

TEST(TextToUTF8, ByEncoding) {
  TestAllocator a;
  FakeCodePage cp;
  const uint8_t utf8[] = "h\xC3\xA9";
  // The wide texts end with a zero unit, that is two zero bytes; the single zero bytes before it
  // are halves of characters.
  const uint8_t be[] = {0x00, 0x68, 0x00, 0xE9, 0x00, 0x00};
  const uint8_t le[] = {0x68, 0x00, 0xE9, 0x00, 0x00, 0x00};
  const uint8_t cp_text[] = "\xE9t\xE9";
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, utf8, 0)), "h\xC3\xA9");
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, be, 1)), "h\xC3\xA9");
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, le, 2)), "h\xC3\xA9");
  // Odd addresses are read byte by byte.
  uint8_t odd[8] = {0xEE, 0x68, 0x00, 0xE9, 0x00, 0x00, 0x00};
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, odd + 1, 2)), "h\xC3\xA9");
  for (int id = 3; id <= 6; ++id) {
    EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, cp_text, id)), "cp>\xE9t\xE9");
  }
  EXPECT_EQ(cp.to_utf8, 4);
  // An id outside 0 to 6 and empty texts give "" without asking the converter, which is why its
  // count is still 4 below. The pointer le + 4 is at the closing zero unit, an empty wide text.
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, utf8, 7)), "");
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, reinterpret_cast<const uint8_t*>(""), 6)), "");
  EXPECT_EQ(Take(a, TextToUTF8(&a, &cp, le + 4, 2)), "");
  EXPECT_EQ(cp.to_utf8, 4);
  EXPECT_EQ(a.live, 0);
}

TEST(TextToUTF8, VersionedForms) {
  TestAllocator a;
  FakeCodePage cp;
  const char* latin = "\xE9t\xE9";
  EXPECT_EQ(TextToUTF8Short(&a, &cp, nullptr, 7, 6), nullptr);
  // The bytes are the same in both calls: with 5 as the fourth argument they are copied untouched,
  // with 6 they go through the converter.
  EXPECT_EQ(Take(a, TextToUTF8Short(&a, &cp, reinterpret_cast<const uint8_t*>(latin), 5, 6)),
            latin);
  EXPECT_EQ(Take(a, TextToUTF8Short(&a, &cp, reinterpret_cast<const uint8_t*>(latin), 6, 6)),
            "cp>\xE9t\xE9");
  EXPECT_EQ(UTF8ToLegacyText(&a, &cp, nullptr, 5), nullptr);
  EXPECT_EQ(Take(a, UTF8ToLegacyText(&a, &cp, "\xC3\xA9", 6)), "\xC3\xA9");
  EXPECT_EQ(Take(a, UTF8ToLegacyText(&a, &cp, "\xC3\xA9", 5)), "u8>\xC3\xA9");
  EXPECT_EQ(a.live, 0);
}

TEST(LegacyTextToUTF8, WhichTextsAreConverted) {
  TestAllocator a;
  FakeCodePage cp;
  struct Case {
    const char* name;
    const char* in;
    int version;
    bool flag;
    std::string want;
  };
  // Conversion needs the flag and a version above 5 together. If either is missing the bytes are
  // copied as they are, even when they are not valid UTF-8.
  const Case cases[] = {
      {"ascii copied", "abc", 5, true, "abc"},
      {"old movie copied", "\xE9", 5, false, "\xE9"},
      {"old movie with flag copied", "\xE9", 5, true, "\xE9"},
      {"new movie with flag converted", "\xE9", 6, true, "cp>\xE9"},
      {"new movie without flag copied", "\xC3\xA9", 7, false, "\xC3\xA9"},
      {"null becomes empty", nullptr, 7, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Take(a, LegacyTextToUTF8(&a, &cp, c.in, c.version, c.flag)), c.want);
  }
  EXPECT_EQ(a.live, 0);
}

}  // namespace

namespace {

// Random byte strings, each in a buffer of exactly its size, through every
// decoder: the sanitizer build catches any read or write outside them.
TEST(UTF8Fuzz, RandomInputStaysInBounds) {
  // The fixed seed makes a failing round repeatable. Bits 16 to 23 are used because the lowest
  // bits of such a generator repeat in short cycles.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0xFF;
  };
  TestAllocator a;
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    size_t n = next() % 24;
    uint8_t* bytes = new uint8_t[n ? n : 1];
    for (size_t i = 0; i < n; ++i) {
      // Mostly lead and continuation bytes, some ASCII.
      uint32_t r = next();
      // Values below 64 stay ASCII, 64 to 127 become 0xC0 to 0xFF and the rest are unchanged, so
      // about half the bytes are leads and a quarter are continuations.
      bytes[i] = static_cast<uint8_t>(r < 64 ? r : (r | 0x80));
      // A plain zero byte would decode to a zero unit, where WideStrLen stops, and the length
      // checks below would see just part of the text.
      if (bytes[i] == 0) bytes[i] = 1;
    }
    // The capacity runs from 0 to n + 1, so the room is at times too small and at times more than
    // enough. Capacity 0 passes null and takes the counting path.
    size_t cap = next() % (n + 2);
    uint16_t* out = new uint16_t[cap ? cap : 1];
    size_t got = UTF8ToUTF16(bytes, n, cap ? out : nullptr, cap);
    if (cap) {
      EXPECT_LE(got, cap);
    }
    uint16_t* wide = UTF8ToUTF16AllocN(&a, reinterpret_cast<const char*>(bytes), n, false);
    // Null is allowed here, since the bytes may decode to nothing. In pair mode a block is
    // expected even for n = 0.
    if (wide) {
      EXPECT_LE(WideStrLen(wide), n);
      char* back = UTF16ToUTF8Alloc(&a, wide, false);
      ASSERT_NE(back, nullptr);
      a.Free(back);
      a.Free(wide);
    }
    uint16_t* pairs = UTF8ToUTF16AllocN(&a, reinterpret_cast<const char*>(bytes), n, true);
    ASSERT_NE(pairs, nullptr);
    // Two bytes make one unit and an odd last byte makes its own, so 5 bytes give at most 3 units.
    EXPECT_LE(WideStrLen(pairs), (n + 1) / 2);
    a.Free(pairs);
    for (size_t pos = 0; pos < n;) {
      uint16_t code;
      int len = UTF8DecodeChar(bytes + pos, bytes + n, &code);
      // A length of 0 would leave pos in place and loop for ever, so the test must stop here. A
      // cut sequence can carry pos past n, which the < in the loop condition handles.
      ASSERT_GE(len, 1);
      pos += static_cast<size_t>(len);
    }
    delete[] out;
    delete[] bytes;
  }
  EXPECT_EQ(a.live, 0);
}

}  // namespace
