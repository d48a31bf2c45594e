/*
 * Checks reference-counted strings in their two forms: bytes under a code page for movie versions
 * below 6, and 16-bit codes from version 6 on. A StringHandle points to a SharedString body, which
 * other handles may share, so changing the text through one handle must not show through another.
 * A legacy body starts as bytes and is widened in place once an operation needs codes, while its
 * legacy flag stays. The order of calls within a test therefore matters: a check that a body still
 * has its bytes has to come before anything that widens it. The test allocator counts live blocks
 * and can refuse a request, which covers leaks and failed allocations.
 */
#include "player/script/shared_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/as_name.h"
#include "tests/support/test_allocator.h"
#include "tests/support/test_script_player.h"

namespace {

using Units = std::vector<uint16_t>;

// Widens a legacy body as a side effect, so HasBytes is false for it afterwards. An empty string
// has a null WideText and gives an empty list.
Units UnitsOf(const StringHandle& h) {
  Units u;
  for (const uint16_t* p = h.WideText(); p && *p; ++p) u.push_back(*p);
  return u;
}

Units U(const char16_t* s) {
  Units u;
  for (; *s; ++s) u.push_back(static_cast<uint16_t>(*s));
  return u;
}

class SharedStringTest : public testing::Test {
 protected:
  // The handles are locals of the test body and are gone by now, so a block still counted here has
  // leaked.
  void TearDown() override { EXPECT_EQ(a.live, 0) << "a body or buffer was not given back"; }

  std::string CString(const StringHandle& h) {
    // The buffer belongs to the caller and is freed to `a`, so this helper suits only handles made
    // on that allocator. Null stands for an empty text.
    char* s = h.ToCString();
    std::string r = s ? s : "(null)";
    if (s) a.Free(s);
    return r;
  }

  TestAllocator a;
};

TEST_F(SharedStringTest, NewStringsByVersion) {
  StringHandle old_text(&a, "abc", 5, 0);
  StringHandle new_text(&a, "abc", 6, 0);
  StringHandle unknown(&a, "abc", 0, 0);
  EXPECT_TRUE(old_text.IsLegacy());
  EXPECT_TRUE(old_text.body()->HasBytes());
  EXPECT_FALSE(new_text.IsLegacy());
  EXPECT_FALSE(new_text.body()->HasBytes());
  EXPECT_TRUE(unknown.IsLegacy());
  // The low bit marks a legacy string and the code page sits above it: 12 * 2 + 1 = 25.
  EXPECT_EQ(SharedString::MakeFlags(true, 12), 25);
  // The top bit of the code page is lost in the shift: 0x85 keeps 5, and 5 * 2 + 1 = 11.
  EXPECT_EQ(SharedString::MakeFlags(true, 0x85), 11);
  EXPECT_EQ(SharedString::MakeFlags(false, 12), 0);
  StringHandle sjis(&a, "x", 5, 12);
  EXPECT_EQ(sjis.body()->flags(), 25);
  EXPECT_EQ(sjis.body()->CodePage(), 12);
}

TEST_F(SharedStringTest, CharCodeAt) {
  StringHandle v6(&a, "abc", 6, 0);
  StringHandle v5(&a, "abc", 5, 0);
  struct Case {
    int32_t index;
    bool nan6, nan5;
    int64_t code;  // when not NaN
  };
  // The two forms differ past the end: index 3 of "abc" is NaN in the new form but code 0 in the
  // legacy one. A negative index is NaN in both.
  const Case cases[] = {{0, false, false, 'a'}, {2, false, false, 'c'},
                        {3, true, false, 0},    {100, true, false, 0},
                        {-1, true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    FixedNumber n6 = v6.CharCodeAt(c.index);
    FixedNumber n5 = v5.CharCodeAt(c.index);
    EXPECT_EQ(n6.IsNaN(), c.nan6);
    EXPECT_EQ(n5.IsNaN(), c.nan5);
    if (!c.nan6) {
      EXPECT_EQ(n6.ToInt(), c.code);
    }
    if (!c.nan5) {
      EXPECT_EQ(n5.ToInt(), c.code);
    }
  }
  StringHandle sjis(&a, "\x82\xA0", 5, 12);
  // The index counts characters, not bytes, so the pair is one code with the first byte high.
  EXPECT_EQ(sjis.CharCodeAt(0).ToInt(), 0x82A0);
  a.fail_next = true;
  StringHandle none(&a);
  // A handle without a body answers zero, not NaN.
  EXPECT_TRUE(none.CharCodeAt(0).IsZero());
}

TEST_F(SharedStringTest, EmptyTextsKeepNoBuffer) {
  StringHandle empty_c(&a, "", 9, 0);
  StringHandle null_c(&a, static_cast<const char*>(nullptr), 9, 0);
  const uint16_t zero[] = {0};
  StringHandle empty_w(&a, zero, 9, 0);
  StringHandle bad_utf8(&a, "\xC3", 9, 0);  // decodes to nothing
  // One body for each handle and no text buffers.
  int live_bodies = 4;
  EXPECT_EQ(a.live, live_bodies);
  EXPECT_TRUE(empty_c.IsEmpty());
  EXPECT_TRUE(null_c.IsEmpty());
  EXPECT_TRUE(empty_w.IsEmpty());
  EXPECT_TRUE(bad_utf8.IsEmpty());
  EXPECT_EQ(empty_c.ToCString(), nullptr);
  EXPECT_EQ(empty_c.WideText(), nullptr);
}

TEST_F(SharedStringTest, CountedTextStopsAtItsLength) {
  const char text[] = {'a', 'b', 'c', 'd'};  // no terminator
  StringHandle modern(&a, StringHandle::Bytes{text, 3}, 7, 0);
  StringHandle legacy(&a, StringHandle::Bytes{text, 2}, 5, 0);
  EXPECT_EQ(CString(modern), "abc");
  EXPECT_EQ(CString(legacy), "ab");
}

TEST_F(SharedStringTest, LegacyStaysEightBitUntilCodesAreNeeded) {
  StringHandle x(&a, "hello", 5, 0);
  StringHandle y(&a, "help", 5, 0);
  StringHandle shared(&a, x.body());
  // Copying a handle makes a second body with its own bytes, whereas the line above shares the
  // body of `x`. Widening `x` later therefore leaves `copy` in bytes.
  StringHandle copy(x);
  EXPECT_LT(x.Compare(y), 0);
  EXPECT_EQ(x.Compare(copy), 0);
  EXPECT_EQ(x.Length(), 5u);
  EXPECT_EQ(CString(x), "hello");
  // Comparing, measuring and converting to a C string have all worked on the bytes so far.
  EXPECT_TRUE(x.body()->HasBytes());
  EXPECT_TRUE(copy.body()->HasBytes());
  EXPECT_TRUE(y.body()->HasBytes());
  // A character operation widens; the legacy flag stays.
  EXPECT_EQ(UnitsOf(x), U(u"hello"));
  EXPECT_FALSE(x.body()->HasBytes());
  EXPECT_TRUE(x.IsLegacy());
  EXPECT_EQ(x.Compare(copy), 0);  // exactly one 8-bit: that one is widened
}

TEST_F(SharedStringTest, DoubleByteCodePage) {
  // Shift-JIS: a, the pair 82 A0, b.
  StringHandle s(&a, "a\x82\xA0" "b", 5, 12);
  EXPECT_EQ(s.Length(), 3u);
  // The byte length follows the current form: four bytes now, and three codes of two bytes each,
  // 6, once widened. The length in characters stays 3.
  EXPECT_EQ(s.body()->ByteLength(), 4u);
  EXPECT_EQ(UnitsOf(s), (Units{0x61, 0x82A0, 0x62}));
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s.body()->ByteLength(), 6u);
  // Back to bytes, high byte first.
  EXPECT_EQ(CString(s), "a\x82\xA0" "b");
  StringHandle latin(&a, "a\x82\xA0" "b", 5, 1);
  // Under code page 1 each byte is a character, so the same bytes count as four.
  EXPECT_EQ(latin.Length(), 4u);
}

TEST_F(SharedStringTest, Comparisons) {
  StringHandle v5(&a, "same", 5, 0);
  StringHandle v7(&a, "same", 7, 0);
  EXPECT_EQ(v5.Compare(v7), 0);
  EXPECT_EQ(v7.Compare(v5), 0);
  EXPECT_TRUE(v5.Equals(v7));
  StringHandle e5(&a, "caf\xE9", 5, 0);          // code page: é is 0xE9
  StringHandle e7(&a, "caf\xC3\xA9", 7, 0);      // UTF-8: é is U+00E9
  // The result is 1 whichever side comes first: it says that the texts differ and gives no order,
  // so it cannot be used for sorting mixed forms.
  EXPECT_EQ(e5.Compare(e7), 1);
  EXPECT_EQ(e7.Compare(e5), 1);
  StringHandle empty(&a, "", 7, 0);
  StringHandle letter(&a, "a", 7, 0);
  EXPECT_EQ(empty.Compare(letter), 1);
  EXPECT_EQ(letter.Compare(empty), -1);
  EXPECT_EQ(empty.Compare(empty), 0);
  StringHandle b7(&a, "b", 7, 0);
  // The result is the difference of the first codes that differ, here 97 - 98 = -1, and not just a
  // sign.
  EXPECT_EQ(letter.Compare(b7), 'a' - 'b');
  // Two legacy strings with high bytes compare by code.
  StringHandle x5(&a, "\xE9", 5, 0);
  StringHandle y5(&a, "\xE8", 5, 0);
  EXPECT_EQ(x5.Compare(y5), 1);
  EXPECT_EQ(v5.body()->Compare(nullptr), -1);
}

TEST_F(SharedStringTest, HandlesWithoutBody) {
  a.fail_next = true;
  StringHandle none(&a);
  ASSERT_EQ(none.body(), nullptr);
  StringHandle text(&a, "x", 7, 0);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(none.IsLegacy());
  // Without a body Compare gives 0 although Equals is false, so a 0 from Compare does not prove
  // equality on its own.
  EXPECT_EQ(none.Compare(text), 0);
  EXPECT_FALSE(none.Equals(text));
  EXPECT_EQ(none.ToCString(), nullptr);
  EXPECT_EQ(none.WideText(), nullptr);
  EXPECT_EQ(none.Length(), 0u);
  none.Append(text);
  EXPECT_EQ(none.body(), nullptr);
  none.MakeLower();
  EXPECT_TRUE(none.Substring(0, -1).IsEmpty());
  // The refusal was for one request only, so this temporary does have a body, an empty one, and a
  // missing text equals it.
  EXPECT_TRUE(none.SubstringEquals(0, -1, StringHandle(&a)));
}

TEST_F(SharedStringTest, CaseChange) {
  const uint16_t text[] = {'A', 'B', 0xC0, 'C', 0};
  StringHandle s(&a, text, 7, 0);
  s.MakeLower();
  // 0xC0 lies outside ASCII and maps to 0xE0. The 'C' after it shows that the change carries on
  // past such a code.
  EXPECT_EQ(UnitsOf(s), (Units{'a', 'b', 0xE0, 'c'}));
  s.MakeUpper();
  EXPECT_EQ(UnitsOf(s), (Units{'A', 'B', 0xC0, 'C'}));
  const uint16_t greek[] = {'x', 0x3C3, 'y', 0};
  StringHandle g(&a, greek, 7, 0);
  g.MakeUpper();
  EXPECT_EQ(UnitsOf(g), (Units{'X', 0x3A3, 'Y'}));
  // Legacy text is widened first; its high codes map through the tables too.
  StringHandle legacy(&a, "Ab\xC0", 5, 0);
  legacy.MakeLower();
  EXPECT_EQ(UnitsOf(legacy), (Units{'a', 'b', 0xE0}));
}

TEST_F(SharedStringTest, CaseChangeDropsTheCaches) {
  TestScriptPlayer player;
  StringHandle s(&player.pool, "Hello", 7, 0);
  // The caller gets a buffer of its own to free; the body keeps a separate cached copy.
  char* utf8 = s.body()->ToUTF8();
  player.pool.Free(utf8);
  AsName** slot = s.body()->Intern(&player);
  ASSERT_NE(*slot, nullptr);
  EXPECT_STREQ((*slot)->text(), "Hello");
  EXPECT_NE(s.body()->utf8_cache(), nullptr);
  // Both the cached UTF-8 and the interned name describe the old text. If they were kept, a lookup
  // with "HELLO" would still use the name "Hello".
  s.MakeUpper();
  EXPECT_EQ(s.body()->utf8_cache(), nullptr);
  EXPECT_EQ(s.body()->name(), nullptr);
  EXPECT_EQ(player.name_records, 0);  // the only reference was the body's
  slot = s.body()->Intern(&player);
  EXPECT_STREQ((*slot)->text(), "HELLO");
}

TEST_F(SharedStringTest, CopyOnWrite) {
  StringHandle x(&a, "Text", 7, 0);
  // Shares the body instead of copying it, hence the count of 2, which makes the change below take
  // a copy first.
  StringHandle y(&a, x.body());
  EXPECT_EQ(x.body()->refs(), 2);
  y.MakeLower();
  EXPECT_NE(x.body(), y.body());
  EXPECT_EQ(UnitsOf(x), U(u"Text"));
  EXPECT_EQ(UnitsOf(y), U(u"text"));
  // Without memory for the copy, the shared text is left alone.
  StringHandle z(&a, x.body());
  // With the copy refused, changing the shared body in place would alter `x` too, so MakeUpper has
  // to do nothing.
  a.fail_next = true;
  z.MakeUpper();
  EXPECT_EQ(x.body(), z.body());
  EXPECT_EQ(UnitsOf(x), U(u"Text"));
}

TEST_F(SharedStringTest, AppendReplacesOnlyThisHandlesBody) {
  StringHandle x(&a, "ab", 7, 0);
  StringHandle y(&a, x.body());
  StringHandle tail(&a, "cd", 7, 0);
  x.Append(tail);
  EXPECT_EQ(UnitsOf(x), U(u"abcd"));
  EXPECT_EQ(UnitsOf(y), U(u"ab"));
  // The result went into a new body and `x` let go of the old one, which leaves `y` as its sole
  // holder.
  EXPECT_EQ(y.body()->refs(), 1);
  SharedString* before = x.body();
  x.Append(StringHandle(&a, "", 7, 0));
  EXPECT_EQ(x.body(), before);
  a.fail_next = true;
  x.Append(tail);  // no body for the result: unchanged
  EXPECT_EQ(UnitsOf(x), U(u"abcd"));
}

TEST_F(SharedStringTest, ConcatenationForms) {
  StringHandle b5(&a, "ab", 5, 0);
  StringHandle c5(&a, "cd", 5, 0);
  StringHandle w7(&a, "\xC3\xA9", 7, 0);
  StringHandle empty(&a, "", 7, 0);
  StringHandle both8(&a, b5, c5);
  EXPECT_TRUE(both8.body()->HasBytes());
  EXPECT_EQ(CString(both8), "abcd");
  StringHandle mixed(&a, b5, w7);
  EXPECT_FALSE(mixed.body()->HasBytes());
  EXPECT_TRUE(mixed.IsLegacy());  // the left side decides
  EXPECT_EQ(UnitsOf(mixed), (Units{'a', 'b', 0xE9}));
  StringHandle mixed2(&a, w7, c5);
  // Joining has a side effect on its operands: `c5` is in codes from here on.
  EXPECT_FALSE(c5.body()->HasBytes());  // the right side was widened for it
  EXPECT_FALSE(mixed2.IsLegacy());
  EXPECT_EQ(UnitsOf(mixed2), (Units{0xE9, 'c', 'd'}));
  // With an empty left side the handle takes its form from the right side, so the legacy flag
  // comes from `c5`.
  StringHandle left_empty(&a, empty, c5);
  EXPECT_NE(left_empty.body(), c5.body());  // a copy, not shared
  EXPECT_TRUE(left_empty.IsLegacy());
  StringHandle neither(&a, empty, empty);
  EXPECT_TRUE(neither.IsEmpty());
  // The body maker itself: an empty left side and 8-bit right give 8-bit.
  StringHandle fresh5(&a, "cd", 5, 0);
  SharedString* raw = SharedString::NewConcat(&a, empty.body(), fresh5.body());
  EXPECT_TRUE(raw->HasBytes());
  // The flag still comes from the empty left side, so a body can hold bytes without being legacy;
  // the two must be tested separately.
  EXPECT_FALSE(raw->IsLegacy());
  raw->Release();
  // A missing left side gives an empty body and not the right side's text. The caller owns the
  // result either way.
  raw = SharedString::NewConcat(&a, nullptr, c5.body());
  EXPECT_TRUE(raw->IsEmpty());
  EXPECT_EQ(raw->flags(), 0);
  raw->Release();
}

TEST_F(SharedStringTest, Substrings) {
  StringHandle abc(&a, "abc", 7, 0);
  struct Case {
    int32_t start, end;
    const char16_t* want;
  };
  // An end of -1 means up to the end of the text, so {1, -1} gives "bc". Other bounds are not
  // clamped: an end of 4 on three characters gives nothing, as do a negative start and a start
  // beyond the end.
  const Case cases[] = {{2, 2, u""},  {5, -1, u""}, {1, -1, u"bc"}, {0, 3, u"abc"},
                        {0, 4, u""},  {-1, 2, u""}, {2, 1, u""},   {3, -1, u""},
                        {1, 2, u"b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.end);
    StringHandle part = abc.Substring(c.start, c.end);
    EXPECT_EQ(UnitsOf(part), U(c.want));
  }
  StringHandle legacy(&a, "xyz", 5, 0);
  StringHandle tail = legacy.Substring(1, -1);
  EXPECT_TRUE(tail.IsLegacy());
  EXPECT_EQ(UnitsOf(tail), U(u"yz"));
}

TEST_F(SharedStringTest, SubstringEquals) {
  StringHandle s(&a, "abcdef", 7, 0);
  StringHandle cd(&a, "cd", 7, 0);
  StringHandle cd5(&a, "cd", 5, 0);
  StringHandle empty(&a, "", 7, 0);
  EXPECT_TRUE(s.SubstringEquals(2, 4, cd));
  // The range holds "cde", so a matching beginning is not enough; the lengths must agree.
  EXPECT_FALSE(s.SubstringEquals(2, 5, cd));
  EXPECT_FALSE(s.SubstringEquals(1, 3, cd));
  EXPECT_TRUE(s.SubstringEquals(2, 4, cd5));  // one legacy: through a substring
  StringHandle ef(&a, "ef", 7, 0);
  EXPECT_TRUE(s.SubstringEquals(4, -1, ef));
  EXPECT_TRUE(s.SubstringEquals(3, 3, empty));   // an empty range equals only ""
  EXPECT_FALSE(s.SubstringEquals(3, 3, cd));
  EXPECT_TRUE(empty.SubstringEquals(0, -1, empty));
  EXPECT_FALSE(s.SubstringEquals(2, 40, cd));
}

TEST_F(SharedStringTest, TextForms) {
  StringHandle modern(&a, "h\xC3\xA9", 7, 0);
  EXPECT_EQ(CString(modern), "h\xC3\xA9");
  EXPECT_NE(modern.body()->utf8_cache(), nullptr);  // made once, kept
  char* u = modern.body()->ToUTF8();
  EXPECT_STREQ(u, "h\xC3\xA9");
  // Freeing this buffer leaves the body's cache alone, because ToUTF8 hands out a copy.
  a.Free(u);
  StringHandle legacy(&a, "h\xE9", 5, 0);
  EXPECT_EQ(CString(legacy), "h\xE9");
  u = legacy.body()->ToUTF8();  // codes as they are: 0xE9 becomes U+00E9
  EXPECT_STREQ(u, "h\xC3\xA9");
  a.Free(u);
  EXPECT_EQ(CString(legacy), "h\xE9");  // widened now: codes back to bytes
}

TEST_F(SharedStringTest, InternedNames) {
  // Declared before the handles so that it is destroyed after them: their bodies return buffers
  // and names to it.
  TestScriptPlayer player;
  Allocator* pa = &player.pool;
  StringHandle modern(pa, "n\xC3\xA9", 7, 0);
  StringHandle legacy(pa, "n\xE9", 5, 0);
  StringHandle widened(pa, "A\x82\xA0", 5, 12);
  // Widens the text first, so that interning has to turn the codes back into the bytes 82 A0.
  widened.WideText();
  AsName* n1 = *modern.body()->Intern(&player);
  AsName* n2 = *legacy.body()->Intern(&player);
  AsName* n3 = *widened.body()->Intern(&player);
  ASSERT_TRUE(n1 && n2 && n3);
  EXPECT_STREQ(n1->text(), "n\xC3\xA9");
  // A legacy string is interned by its code page bytes, so the same letter gives a different name
  // here than in UTF-8.
  EXPECT_STREQ(n2->text(), "n\xE9");
  EXPECT_STREQ(n3->text(), "A\x82\xA0");
  EXPECT_EQ(*modern.body()->Intern(&player), n1);  // made once
  // Interning again adds no reference: the body holds one, and callers only borrow the name.
  EXPECT_EQ(n1->count(), 1);
  // Copies share the name with one more reference.
  StringHandle copy(modern);
  EXPECT_EQ(copy.body()->name(), n1);
  EXPECT_EQ(n1->count(), 2);
  StringHandle empty(pa, "", 7, 0);
  // An empty text still returns a slot, but the name in it is null, so callers have to check the
  // name.
  EXPECT_EQ(*empty.body()->Intern(&player), nullptr);
}

TEST_F(SharedStringTest, FailedBuffersLeaveEmptyBodies) {
  // Lets one request through and refuses the next; -1 turns this off again.
  a.fail_after = 1;  // the body, not its text
  StringHandle s(&a, "abc", 7, 0);
  ASSERT_NE(s.body(), nullptr);
  EXPECT_TRUE(s.IsEmpty());
  a.fail_after = -1;
  StringHandle x(&a, "abc", 5, 0);
  a.fail_after = 1;
  StringHandle copy(x);
  // The copy got its body but no buffer, so it is empty although `x` has text. A caller cannot
  // tell this from a copy of "".
  EXPECT_TRUE(copy.IsEmpty());
  a.fail_after = -1;
}

TEST(IsASCIIWide, Counts) {
  const uint16_t text[] = {'a', 'b', 0xE9, 0};
  EXPECT_TRUE(IsASCIIWide(nullptr, 5));
  EXPECT_TRUE(IsASCIIWide(text, 2));
  EXPECT_FALSE(IsASCIIWide(text, 3));
  // A count of -1 reads up to the terminator and so meets 0xE9.
  EXPECT_FALSE(IsASCIIWide(text, -1));
  EXPECT_TRUE(IsASCIIWide(text, 0));
  // Other negative counts look at nothing, like 0, and the answer is true.
  EXPECT_TRUE(IsASCIIWide(text, -5));
  const uint16_t empty[] = {0};
  EXPECT_TRUE(IsASCIIWide(empty, -1));
}

}  // namespace
