// Joining two values' texts without leaving the string form gives what the
// general path gives (both texts written out as 8-bit or UTF-8 text, joined,
// read back as a string of the running code), body for body: the same
// flags, the same form (8-bit or UTF-16) and the same units or bytes. Every
// pair of a table of values is joined under the rules of SWF 4 to 7.
#include "player/script/string_join.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/runtime/string_buffer.h"
#include "player/script/shared_string.h"
#include "tests/support/test_allocator.h"

namespace {

struct Named {
  std::string name;
  AsValue value;
};

class StringJoinTest : public ::testing::Test {
 protected:
  ~StringJoinTest() override {
    for (Named& v : values_) v.value.Release(&cells);
    EXPECT_EQ(cells.live, 0);
  }
  void Add(const std::string& name, AsValue v) { values_.push_back({name, v}); }
  void AddText(const std::string& name, const char* text, int version, int code_page,
               bool widen = false) {
    AsValue v = AsValue::Undefined();
    v.SetCString(&cells, text, version, code_page);
    if (widen) v.GetStringRecord()->Widen();
    Add(name, v);
  }
  void AddUnits(const std::string& name, const std::vector<uint16_t>& units) {
    std::vector<uint16_t> text = units;
    text.push_back(0);
    StringHandle handle(&cells, text.data(), 7, 1);
    AsValue v = AsValue::Undefined();
    v.SetString(&cells, handle);
    Add(name, v);
  }
  void AddNumber(const std::string& name, FixedNumber n) {
    AsValue v = AsValue::Undefined();
    v.SetNumber(&cells, n);
    Add(name, v);
  }

  TestAllocator cells;
  std::vector<Named> values_;
};

// The body's flags, form and text, for comparing.
std::string Describe(const AsValue& v) {
  if (v.GetType() != AsValue::kTypeString) return "type " + std::to_string(v.GetType());
  SharedString* s = v.GetStringRecord();
  std::string d = "flags " + std::to_string(s->flags());
  if (s->bytes()) {
    d += " bytes ";
    for (size_t i = 0; i < s->ByteLength(); ++i) d += std::to_string(static_cast<uint8_t>(s->bytes()[i])) + ",";
  } else if (s->units()) {
    d += " units ";
    for (size_t i = 0; i < s->ByteLength() / 2; ++i) d += std::to_string(s->units()[i]) + ",";
  } else {
    d += " empty";
  }
  return d;
}

TEST_F(StringJoinTest, GivesWhatTheGeneralPathGives) {
  AddText("ASCII, SWF 7", "ab", 7, 1);
  AddText("non-ASCII, SWF 7", "\xC3\xA9\xE2\x82\xAC!", 7, 1);
  AddUnits("surrogates and U+FFFF", {0xD800, 'x', 0xDFFF, 0xFFFF, 0x7F, 0x80});
  AddText("empty, SWF 7", "", 7, 1);
  AddText("8-bit, SWF 5", "a\xE9" "b", 5, 1);
  AddText("8-bit of another code page", "x\xA4", 5, 2);
  AddText("8-bit widened", "c\xE9", 5, 1, true);
  AddText("empty, SWF 5", "", 5, 1);
  Add("0", AsValue{0});
  Add("12345", AsValue{static_cast<uintptr_t>(12345) << 3});
  FixedNumber half(-3);
  half.Div(FixedNumber(2));
  AddNumber("-1.5", half);
  FixedNumber nan;
  nan.SetNaN();
  AddNumber("NaN", nan);
  Add("true", AsValue{AsValue::kTrue});
  Add("false", AsValue{AsValue::kFalse});
  Add("undefined", AsValue{AsValue::kUndefined});
  Add("null", AsValue{AsValue::kNull});

  struct Version {
    int swf;
    ConversionRules rules;
  };
  std::vector<Version> versions(4);
  versions[0].swf = 4;
  versions[0].rules.old_code = versions[0].rules.decimal_only = true;
  versions[1].swf = 5;
  versions[1].rules.decimal_only = true;
  versions[2].swf = 6;
  versions[3].swf = 7;
  versions[3].rules.swf7 = true;
  int joined = 0;
  for (const Version& version : versions) {
    for (const Named& a : values_) {
      for (const Named& b : values_) {
        SCOPED_TRACE("SWF " + std::to_string(version.swf) + ": " + a.name + " + " + b.name);
        StringBuffer text(&cells, 0);
        ASSERT_TRUE(AppendPrimitiveText(&text, a.value, version.rules));
        ASSERT_TRUE(AppendPrimitiveText(&text, b.value, version.rules));
        AsValue general = AsValue::Undefined();
        general.SetCString(&cells, text.c_str(), version.swf, 1);
        AsValue fast = AsValue::Undefined();
        if (JoinValueTexts(&cells, a.value, b.value, version.rules, version.swf, 1, &fast)) {
          ++joined;
          EXPECT_EQ(Describe(general), Describe(fast));
        } else {
          EXPECT_EQ(fast.word, AsValue::kUndefined);
        }
        general.Release(&cells);
        fast.Release(&cells);
      }
    }
  }
  // Only pairs with a string of the other form, or a widened 8-bit string
  // in legacy code, take the general path.
  EXPECT_GT(joined, 4 * 8 * 8);
}

TEST_F(StringJoinTest, TakesTheGeneralPathOnlyWhereTheFormDiffers) {
  AddText("wide", "ab", 7, 1);
  AddText("8-bit", "cd", 5, 1);
  AddText("8-bit widened", "ef", 5, 1, true);
  Add("number", AsValue{static_cast<uintptr_t>(7) << 3});
  ConversionRules swf7;
  swf7.swf7 = true;
  ConversionRules swf5;
  swf5.decimal_only = true;
  struct Case {
    size_t a, b;
    int swf;
    bool joins;
  } cases[] = {
      {0, 0, 7, true},  {0, 3, 7, true},  {3, 0, 7, true},  {1, 0, 7, false},
      {2, 0, 7, false}, {1, 1, 5, true},  {1, 3, 5, true},  {0, 1, 5, false},
      // Two numbers join as texts too (the adds ask only with a string side).
      {2, 1, 5, false}, {3, 3, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(values_[c.a].name + " + " + values_[c.b].name + " in SWF " + std::to_string(c.swf));
    AsValue out = AsValue::Undefined();
    const bool joins = JoinValueTexts(&cells, values_[c.a].value, values_[c.b].value,
                                      c.swf >= 7 ? swf7 : swf5, c.swf, 1, &out);
    EXPECT_EQ(c.joins, joins);
    out.Release(&cells);
  }
}

}  // namespace
