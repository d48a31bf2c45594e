/*
 * Checks the conversion between bytes in a given code page and 16-bit character codes, where a
 * lead byte and the byte after it join into one code. The tests cover the lead-byte rule,
 * counting, each direction and a round trip. Converted text comes in a new block that the caller
 * gives back to the allocator, and a refused allocation gives null.
 */
#include "player/runtime/multibyte_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_allocator.h"

namespace {

using MultibyteUnits = std::vector<uint16_t>;

TEST(MultiByteText, LeadBytesByCodePage) {
  struct Case {
    int code_page;
    uint8_t byte;
    bool lead;
  };
  // Several cases sit at range edges: in code page 12, 0x9F and 0xE0 lead while 0xA0 and 0xDF
  // between them do not, and 0xFC leads while 0xFD does not.
  const Case cases[] = {
      {10, 0x80, false}, {10, 0x81, true},  {10, 0xFE, true},  {10, 0xFF, false},
      {11, 0xA1, true},  {13, 0xFE, true},  {12, 0x81, true},  {12, 0x9F, true},
      {12, 0xA0, false}, {12, 0xDF, false}, {12, 0xE0, true},  {12, 0xFC, true},
      {12, 0xFD, false}, {1, 0x81, false},  {14, 0x81, false}, {0, 0xE0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " " << int(c.byte));
    EXPECT_EQ(IsLeadByte(c.byte, c.code_page), c.lead);
  }
  for (int cp = 0; cp < 20; ++cp) EXPECT_EQ(IsDoubleByteCodePage(cp), cp >= 10 && cp <= 13);
}

TEST(MultiByteText, CountsPairsOnce) {
  // Shift-JIS: a, then the pair 82 A0, then b, then a lone lead byte.
  const uint8_t sjis[] = {0x61, 0x82, 0xA0, 0x62, 0x82};
  EXPECT_EQ(CountMultiByteChars(sjis, 4, 12), 3u);
  // The fifth byte is a lead byte with nothing after it, so it adds no character.
  EXPECT_EQ(CountMultiByteChars(sjis, 5, 12), 3u);
  EXPECT_EQ(CountMultiByteChars(sjis, 5, 1), 5u);
  // 0xA0 is no lead byte in code page 12 but is one in 10.
  const uint8_t big5[] = {0xA0, 0x41, 0x42};
  EXPECT_EQ(CountMultiByteChars(big5, 3, 12), 3u);
  EXPECT_EQ(CountMultiByteChars(big5, 3, 10), 2u);
}

TEST(MultiByteText, ToCharCodes) {
  TestAllocator a;
  const uint8_t sjis[] = {0x7A, 0x61, 0x82, 0xA0, 0x62, 0x82};
  uint16_t* codes = MultiByteToCharCodes(&a, sjis, 1, 5, 12);
  ASSERT_NE(codes, nullptr);
  // Start 1 and length 5 skip 0x7A. The pair becomes 0x82A0, the unpaired last byte gives no code,
  // and a zero ends the array.
  EXPECT_EQ(MultibyteUnits(codes, codes + 4), (MultibyteUnits{0x61, 0x82A0, 0x62, 0}));
  a.Free(codes);
  codes = MultiByteToCharCodes(&a, sjis, 0, 6, 1252);
  ASSERT_NE(codes, nullptr);
  // 1252 is not a double-byte code page here, so each byte becomes a code of its own.
  EXPECT_EQ(MultibyteUnits(codes, codes + 7), (MultibyteUnits{0x7A, 0x61, 0x82, 0xA0, 0x62, 0x82, 0}));
  a.Free(codes);
  a.fail_next = true;
  EXPECT_EQ(MultiByteToCharCodes(&a, sjis, 0, 6, 12), nullptr);
  EXPECT_EQ(a.live, 0);
}

TEST(MultiByteText, FromCharCodes) {
  TestAllocator a;
  const uint16_t codes[] = {0x58, 0x61, 0x82A0, 0xE9, 0x62};
  char* text = CharCodesToMultiByte(&a, codes, 1, 3);
  ASSERT_NE(text, nullptr);
  // Three codes from index 1 give four bytes: a code above 0xFF is written high byte first, 0xE9
  // as one byte.
  EXPECT_EQ(std::string(text), "a\x82\xA0\xE9");
  a.Free(text);
  text = CharCodesToMultiByte(&a, codes, 0, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  a.Free(text);
  a.fail_next = true;
  EXPECT_EQ(CharCodesToMultiByte(&a, codes, 0, 5), nullptr);
  EXPECT_EQ(a.live, 0);
}

TEST(MultiByteText, RoundTripOfDoubleByteText) {
  TestAllocator a;
  const uint8_t text[] = {0x41, 0x88, 0x9F, 0x93, 0xFA, 0x42};
  uint16_t* codes = MultiByteToCharCodes(&a, text, 0, sizeof text, 12);
  ASSERT_NE(codes, nullptr);
  // The six bytes became four codes: 0x41, 0x889F, 0x93FA and 0x42.
  char* back = CharCodesToMultiByte(&a, codes, 0, 4);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back), std::string(reinterpret_cast<const char*>(text), sizeof text));
  a.Free(codes);
  a.Free(back);
}

}  // namespace
