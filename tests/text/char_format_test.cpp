/*
 * Checks the text format record: its unset defaults, how its setters store and cut values, which
 * fields equality compares, what drops the cached metrics, and how copies share a device font.
 * Each test declares its TestAllocator before the formats, so the heap outlives the destructors
 * that hand memory back to it. Tests that watch for leaks read the heap's live count at the end,
 * and one lets an allocation fail on purpose.
 */
#include "player/text/char_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/test_allocator.h"

namespace {

TEST(CharFormat, StartsUnsetAndBlack) {
  TestAllocator heap;
  TextCharFormat f(&heap);
  EXPECT_EQ(f.size, -1);
  EXPECT_EQ(f.colour, 0xff000000u);
  EXPECT_EQ(f.ascent, -1);
  EXPECT_EQ(f.descent, -1);
  EXPECT_EQ(f.line_metric, -1);
  EXPECT_EQ(f.use_default_color, -1);
  EXPECT_EQ(f.style_flags, 0u);
  EXPECT_STREQ(f.target, "");
  EXPECT_EQ(f.glyph_source, nullptr);
  EXPECT_EQ(f.device_font, nullptr);
}

TEST(CharFormat, ScriptColoursAreStoredWithRedLow) {
  // Red 0x11 ends up in the lowest byte, green 0x22 stays in the middle, blue 0x33 moves up, and
  // the top byte becomes an opaque 0xFF.
  EXPECT_EQ(FormatColourFromScript(0x112233), 0xFF332211u);
  EXPECT_EQ(FormatColourFromScript(0xFF0000), 0xFF0000FFu);
  EXPECT_EQ(FormatColourFromScript(0x0000FF), 0xFFFF0000u);
}

TEST(CharFormat, LongTargetKeepsThirtyOneCharacters) {
  TestAllocator heap;
  TextCharFormat f(&heap);
  const char* forty = "0123456789012345678901234567890123456789";
  ASSERT_EQ(std::strlen(forty), 40u);
  f.SetTarget(forty);
  EXPECT_EQ(std::strlen(f.target), 31u);
  // Only 31 characters are compared, because the source runs on to 40 where the target already
  // ends.
  EXPECT_EQ(std::strncmp(f.target, forty, 31), 0);
}

TEST(CharFormat, NamesGoToTheSlotOfTheVersionAndAreCut) {
  TestAllocator heap;
  TextCharFormat f(&heap);
  // Version 5 fills font_name and version 6 fills font_name_utf8; setting one slot empties the
  // other. The size of -240 comes out as 12 pixels, its magnitude divided by 20.
  f.Set("Times New Roman", -240, kStyleBold, 0xff0000ff, 5);
  EXPECT_STREQ(f.font_name.c_str(), "Times New Roman");
  EXPECT_EQ(f.font_name_utf8.length(), 0u);
  EXPECT_EQ(f.PixelSize(), 12);
  f.SetFontName("Arial", 6);
  EXPECT_STREQ(f.font_name_utf8.c_str(), "Arial");
  EXPECT_EQ(f.font_name.length(), 0u);
  EXPECT_STREQ(f.NameFor(6).c_str(), "Arial");
  std::string longer(200, 'x');
  // 200 characters are cut to 128, for the URL and for the font name alike.
  f.SetURL(longer.c_str());
  EXPECT_EQ(f.url.length(), 128u);
  f.SetFontName(longer.c_str(), 6);
  EXPECT_EQ(f.font_name_utf8.length(), 128u);
}

TEST(CharFormat, EqualityIgnoresTargetCaseAndTheCachedBit) {
  TestAllocator heap;
  TextCharFormat a(&heap);
  TextCharFormat b(&heap);
  a.Set("_sans", -240, kStyleItalic, 0xff332211, 6);
  b.Set("_sans", -240, kStyleItalic, 0xff332211, 6);
  a.SetTarget("_Blank");
  b.SetTarget("_bLANK");
  EXPECT_TRUE(a.Equals(b));
  // From here only one of the two formats carries the bit, and they must still compare equal.
  a.style_flags |= kStyleMetricsCached;
  EXPECT_TRUE(a.Equals(b));
  struct Case {
    const char* name;
    void (*change)(TextCharFormat* f);
  };
  // Each case alters one thing in a fresh copy of b. "old name" keeps the text "_sans" but stores
  // it for version 5, so it lands in the other slot and the formats differ.
  const Case cases[] = {
      {"size", [](TextCharFormat* f) { f->SetSize(-200); }},
      {"colour", [](TextCharFormat* f) { f->colour = 0xff332212; }},
      {"bold", [](TextCharFormat* f) { f->style_flags |= kStyleBold; }},
      {"url", [](TextCharFormat* f) { f->SetURL("http://x"); }},
      {"extra", [](TextCharFormat* f) { f->extra_text.Assign("e"); }},
      {"target", [](TextCharFormat* f) { f->SetTarget("_self"); }},
      {"name", [](TextCharFormat* f) { f->SetFontName("_serif", 6); }},
      {"old name", [](TextCharFormat* f) { f->SetFontName("_sans", 5); }},
      {"default colour", [](TextCharFormat* f) { f->use_default_color = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextCharFormat changed(&heap);
    changed.CopyFrom(b);
    // Proves the copy equal first, so that the inequality below can come only from the change.
    ASSERT_TRUE(changed.Equals(b));
    c.change(&changed);
    EXPECT_FALSE(changed.Equals(b));
  }
}

TEST(CharFormat, ChangesDropTheCachedResolution) {
  TestAllocator heap;
  TextCharFormat f(&heap);
  f.Set("_sans", -240, 0, kDefaultTextColour, 6);
  // Fakes a resolved format. The glyph source is just a non-null pointer made from the format's
  // own address; the test compares it with null and reads nothing through it.
  auto cache = [](TextCharFormat* g) {
    g->ascent = 200;
    g->descent = 40;
    g->line_metric = 120;
    g->style_flags |= kStyleMetricsCached;
    g->glyph_source = reinterpret_cast<CharacterEntry*>(g);
  };
  cache(&f);
  f.SetSize(-240);  // the current size: nothing changes
  EXPECT_EQ(f.ascent, 200);
  EXPECT_NE(f.style_flags & kStyleMetricsCached, 0u);
  EXPECT_NE(f.glyph_source, nullptr);

  struct Case {
    const char* name;
    void (*change)(TextCharFormat* f);
  };
  const Case cases[] = {
      {"size", [](TextCharFormat* g) { g->SetSize(-200); }},
      {"name", [](TextCharFormat* g) { g->SetFontName("_serif", 6); }},
      {"url", [](TextCharFormat* g) { g->SetURL("u"); }},
      {"target", [](TextCharFormat* g) { g->SetTarget("t"); }},
      {"direct", [](TextCharFormat* g) { g->InvalidateMetrics(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case emptied the cache, so it is filled again. The format itself carries over,
    // and each setter is given a value different from the one it holds, since an unchanged size
    // keeps the cache.
    cache(&f);
    c.change(&f);
    EXPECT_EQ(f.ascent, -1);
    EXPECT_EQ(f.descent, -1);
    EXPECT_EQ(f.line_metric, -1);
    EXPECT_EQ(f.style_flags & kStyleMetricsCached, 0u);
    EXPECT_EQ(f.glyph_source, nullptr);
  }
}

TEST(CharFormat, CopyTakesEverythingAndSharesTheDeviceFont) {
  TestAllocator heap;
  {
    TextCharFormat a(&heap);
    a.Set("Arial", -300, kStyleBold | kStyleUnderline, 0x80112233, 6);
    a.SetURL("http://example.org/");
    a.SetTarget("_top");
    a.ascent = 5;
    a.style_flags |= kStyleMetricsCached;
    DeviceFontHandle* handle = NewDeviceFontHandle(&heap, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    a.SetDeviceFont(handle);
    // Creation counts one and SetDeviceFont a second; after this release the format a holds the
    // only reference.
    ReleaseDeviceFontHandle(handle);  // the creation reference
    EXPECT_EQ(handle->reference_count, 1);

    TextCharFormat b(&heap);
    b.CopyFrom(a);
    EXPECT_TRUE(b.Equals(a));
    EXPECT_EQ(b.ascent, 5);
    EXPECT_STREQ(b.target, "_top");
    EXPECT_EQ(b.device_font, handle);
    EXPECT_EQ(handle->reference_count, 2);
    // Copying a format onto itself must neither drop nor add a reference.
    b.CopyFrom(b);
    EXPECT_EQ(handle->reference_count, 2);
    TextCharFormat c(b);
    EXPECT_EQ(handle->reference_count, 3);
    c.ReleaseDeviceFont();
    EXPECT_EQ(handle->reference_count, 2);
    b.SetAllocator(&heap);
    EXPECT_EQ(b.url.length(), 0u);
  }
  // Leaving the block destroyed a and b, which held the last two references; c had already given
  // up its own.
  EXPECT_EQ(heap.live, 0);
}

TEST(CharFormat, FailedTextAllocationLeavesTextsEmpty) {
  TestAllocator heap;
  TextCharFormat f(&heap);
  // The next allocation fails. The name must then read as empty, and nothing may stay allocated
  // even while the format is alive.
  heap.fail_next = true;
  f.SetFontName("Arial", 6);
  EXPECT_EQ(f.font_name_utf8.length(), 0u);
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
