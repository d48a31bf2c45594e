#include "player/text/line_break.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kIdeographA = 0x6F22;  // two CJK ideographs, in no list
constexpr uint16_t kIdeographB = 0x5B57;

TEST(LineBreak, UnicodeBreaksOfCanBreakLine) {
  struct Case {
    uint16_t before, after;
    bool breaks;
  };
  const Case cases[] = {
      {0xFF08, 'A', false},                // fullwidth opening parenthesis ends no line
      {kIdeographA, 0x3002, false},        // ideographic full stop begins none
      {'x', 0x3002, false},
      {'$', '5', false},                   // inside "$5"
      {'5', '%', false},                   // inside "5%"
      {'a', 'b', false},                   // two Latin letters
      {'-', 'b', true},                    // after a hyphen between them
      {'a', '-', false},
      {'a', ' ', true},
      {' ', 'a', true},
      {'a', '\t', true},
      {kIdeographA, kIdeographB, true},
      {kIdeographA, 'a', true},
      {'-', '5', true},                    // both count alphabetic here
      {0x0627, 0x0628, false},             // Arabic counts alphabetic for line layout
      {0x3042, 0x3041, false},             // small kana begins no line
      {0xFFE5, '5', false},                // fullwidth yen before a digit
      {0xFFE5, kIdeographA, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.before << " " << c.after);
    EXPECT_EQ(CanBreakLine(c.before, c.after, 0, 6), c.breaks);
    EXPECT_EQ(CanBreakLine(c.before, c.after, 12, 8), c.breaks);  // the code page is not read
  }
}

TEST(LineBreak, RuleSetAloneRefusesHyphenBeforeDigit) {
  EXPECT_FALSE(UnicodeRulesAllowBreak('-', '5'));
  EXPECT_FALSE(UnicodeRulesAllowBreak('$', '5'));
  EXPECT_FALSE(UnicodeRulesAllowBreak('5', '%'));
  EXPECT_TRUE(UnicodeRulesAllowBreak('5', 'a'));
  EXPECT_TRUE(UnicodeRulesAllowBreak('a', '5'));
  EXPECT_TRUE(UnicodeRulesAllowBreak('a', 'b'));  // letters are the caller's business
}

TEST(LineBreak, CodePageBreaksOfCanBreakLine) {
  struct Case {
    uint16_t before, after;
    int code_page;
    bool breaks;
  };
  const Case cases[] = {
      {0x8169, 0x8AbF, 12, false},  // Shift-JIS opening bracket before an ideograph
      {0x8AbF, 0x8AC0, 12, true},   // two ideographs
      {0x8AbF, 0x8142, 12, false},  // ideographic full stop begins no line
      {0x818F, '5', 12, false},     // yen sign before a digit
      {'5', 0x8193, 12, false},     // percent sign after a digit
      {0xC1, 0xE9, 1, false},       // a single-byte code page, both above 127
      {0xC1, 0xE9, 0, false},
      {'a', 0xE9, 1, false},
      {0xC1, 0xE9, 12, true},       // single bytes in no list of code page 12
      {'a', 'b', 12, false},        // both ASCII: the Latin rule in every code page
      {'-', 'b', 1, true},
      {'a', '\t', 12, true},
      {'a', ' ', 1, true},
      {0xA3A8, 0xB0A1, 11, false},  // GB2312 fullwidth opening parenthesis
      {0xB0A1, 0xA1A3, 11, false},  // GB2312 full stop
      {0xB0A1, 0xA141, 10, false},  // Big5 comma
      {0xB0A1, 0xA3A1, 13, false},  // EUC-KR listed after its high bytes AA and AB
      {0xB0A1, 0xB0A2, 13, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.before << " " << c.after << " cp "
                                    << std::dec << c.code_page);
    EXPECT_EQ(CanBreakLine(c.before, c.after, c.code_page, 5), c.breaks);
  }
}

TEST(LineBreak, WrapTests) {
  // Arabic is non-alphabetic for wrap: the rule sets allow the break.
  EXPECT_FALSE(CanBreakLine(0x0627, 0x0628, 0, 8));
  EXPECT_TRUE(CanBreakUnicodeWrap(0x0627, 0x0628));
  EXPECT_FALSE(CanBreakUnicodeWrap('a', 'b'));
  EXPECT_TRUE(CanBreakUnicodeWrap('a', '-'));  // before or after a hyphen
  EXPECT_TRUE(CanBreakUnicodeWrap('-', 'b'));
  EXPECT_TRUE(CanBreakUnicodeWrap('a', ' '));
  EXPECT_FALSE(CanBreakUnicodeWrap('a', '\t'));
  EXPECT_FALSE(CanBreakUnicodeWrap(kIdeographA, 0x3002));
  EXPECT_TRUE(CanBreakUnicodeWrap('-', '5'));
  EXPECT_TRUE(CanBreakCodePageWrap('-', 'a'));
  EXPECT_TRUE(CanBreakCodePageWrap(' ', 0x8169));
  EXPECT_FALSE(CanBreakCodePageWrap('a', ' '));
  EXPECT_FALSE(CanBreakCodePageWrap(0x8169, '-'));
}

// The lists as the data file gives them: {"unicode lead": codes, "cp12 follow": ...}.
std::map<std::string, std::vector<uint16_t>> ReadKinsokuFile() {
  std::map<std::string, std::vector<uint16_t>> lists;
  std::ifstream in(std::string(dv::SourceDir()) + "/tools/gen/data/kinsoku.txt");
  std::string line, current;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.empty()) continue;
    if (line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      const unsigned low = std::stoul(w.substr(0, 4), nullptr, 16);
      const unsigned high = w.size() > 5 ? std::stoul(w.substr(5, 4), nullptr, 16) : low;
      for (unsigned c = low; c <= high; ++c) lists[current].push_back(uint16_t(c));
    }
  }
  return lists;
}

TEST(LineBreak, EveryListedCodeKeepsItsRule) {
  const auto lists = ReadKinsokuFile();
  ASSERT_EQ(lists.size(), 20u);
  EXPECT_EQ(lists.at("unicode lead").size(), 44u);
  EXPECT_EQ(lists.at("unicode follow").size(), 119u);
  EXPECT_EQ(lists.at("unicode prefix").size(), 35u);
  EXPECT_EQ(lists.at("unicode postfix").size(), 18u);
  // An ideograph in no list of any rule set, as neighbour.
  const uint16_t other_unicode = kIdeographA, other_code_page = 0xB0A1;
  for (const char* kind : {"unicode", "cp10", "cp11", "cp12", "cp13"}) {
    const bool unicode = std::string(kind) == "unicode";
    const int cp = unicode ? 0 : std::stoi(std::string(kind).substr(2));
    const uint16_t other = unicode ? other_unicode : other_code_page;
    auto allows = [&](uint16_t b, uint16_t a) {
      return unicode ? UnicodeRulesAllowBreak(b, a) : CodePageRulesAllowBreak(b, a, cp);
    };
    std::set<uint16_t> listed;
    for (const char* name : {"lead", "follow", "prefix", "postfix"}) {
      for (uint16_t c : lists.at(std::string(kind) + " " + name)) listed.insert(c);
    }
    for (uint16_t c : lists.at(std::string(kind) + " lead")) {
      EXPECT_FALSE(allows(c, other)) << kind << " lead " << std::hex << c;
    }
    for (uint16_t c : lists.at(std::string(kind) + " follow")) {
      EXPECT_FALSE(allows(other, c)) << kind << " follow " << std::hex << c;
    }
    for (uint16_t c : lists.at(std::string(kind) + " prefix")) {
      EXPECT_FALSE(allows(c, '7')) << kind << " prefix " << std::hex << c;
    }
    for (uint16_t c : lists.at(std::string(kind) + " postfix")) {
      EXPECT_FALSE(allows('7', c)) << kind << " postfix " << std::hex << c;
    }
    // Neighbours of listed codes that are in no list break freely.
    for (uint16_t c : listed) {
      for (uint16_t n : {uint16_t(c - 1), uint16_t(c + 1)}) {
        if (listed.count(n) || (n >= '0' && n <= '9')) continue;
        EXPECT_TRUE(allows(n, other) && allows(other, n)) << kind << " " << std::hex << n;
      }
    }
  }
}

}  // namespace
