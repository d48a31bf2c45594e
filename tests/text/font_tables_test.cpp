/*
 * Checks how glyph indices, layout metrics and advances are read from the tables of an encoded
 * font, and how they scale to a text size. Font() describes a font, and FontEntry encodes it and
 * wraps the bytes as a character entry. Its CodeOffset() then finds the code table, whose position
 * the lookups and layout reads need. Several tests shorten or patch the data to show that reads
 * outside it are refused.
 */
#include "player/text/font_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/display/character_entry.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;
using swftest::FontDefinition;
using swftest::FontGlyph;

// A font entry over an encoded DefineFont2/3 body, as the dictionary keeps
// it: data from the offset table to the tag's end.
struct FontEntry {
  // Finds the tables by walking the body: the flags are at byte 2 and the name's length at byte 4,
  // followed by the name and a two-byte glyph count. With a length byte of 4, tables is 4 + 1 + 4
  // + 2 = 11 and the count sits in bytes 9 and 10, low byte first.
  explicit FontEntry(const FontDefinition& def) : body(swftest::EncodeFontBody(7, def)) {
    std::memset(&entry, 0, sizeof entry);
    const size_t name_at = 4;
    const size_t tables = name_at + 1 + body[name_at] + 2;
    entry.type = kCharacterFont;
    entry.tag_code = def.font3 ? 75 : 48;
    entry.u.font.flags = body[2];
    entry.u.font.glyph_count = static_cast<uint16_t>(body[tables - 2] | body[tables - 1] << 8);
    entry.data = body.data() + tables;
    entry.data_length = static_cast<int32_t>(body.size() - tables);
  }
  // Opens at 0 because the code table's position is what it is looking for. Returns -1 when the
  // tables refuse.
  int32_t CodeOffset() const {
    FontTables t;
    int32_t offset = -1;
    if (!t.Open(&entry, 0) || !t.ReadCodeTableOffset(&offset)) return -1;
    return offset;
  }
  // entry.data points into this buffer, so it must stay unchanged while the entry is in use; a
  // copied FontEntry would still point at the original's bytes.
  Bytes body;
  CharacterEntry entry;
};

FontGlyph Square(uint16_t code, int16_t advance) {
  FontGlyph g;
  g.code = code;
  g.outline.SetFill1(1).Rectangle(0, -800, 600, 0);
  g.advance = advance;
  return g;
}

// Glyphs keep the order given, and lookup bisects the codes, so callers pass them in ascending
// order.
FontDefinition Font(std::vector<uint16_t> codes, bool wide_codes = false, bool wide_offsets = false) {
  FontDefinition f;
  f.name = "Test";
  f.wide_codes = wide_codes;
  f.wide_offsets = wide_offsets;
  f.ascent = 1024;
  f.descent = 256;
  for (uint16_t c : codes) f.glyphs.push_back(Square(c, 512));
  return f;
}

TEST(FontTables, LookupFindsCodesByBisection) {
  struct Case {
    const char* name;
    FontDefinition font;
    uint16_t code;
    uint16_t want;
  };
  // 0x141 has the low byte 0x41, which is 'A'. A lookup that cut the code to eight bits would
  // wrongly find glyph 0.
  const Case cases[] = {
      {"8-bit codes, missing", Font({'A', 'C', 'E'}), 'B', kNoGlyph},
      {"8-bit codes, first", Font({'A', 'C', 'E'}), 'A', 0},
      {"8-bit codes, last", Font({'A', 'C', 'E'}), 'E', 2},
      {"8-bit font asked a wide code", Font({'A', 'C', 'E'}), 0x141, kNoGlyph},
      {"one glyph finds its code", Font({'H'}), 'H', 0},
      {"one glyph, another code", Font({'H'}), 'I', kNoGlyph},
      {"no glyphs", Font({}), 'H', kNoGlyph},
      {"16-bit codes", Font({0x20, 0x41, 0x3042, 0x6F22, 0xFF08}, true), 0x6F22, 3},
      {"16-bit codes, wide offsets", Font({0x20, 0x41, 0x3042}, true, true), 0x3042, 2},
      {"16-bit codes, missing above", Font({0x20, 0x41}, true), 0xFFFF, kNoGlyph},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontEntry f(c.font);
    const int32_t offset = f.CodeOffset();
    ASSERT_GT(offset, 0);
    EXPECT_EQ(LookupGlyphIndex(&f.entry, offset, c.code), c.want);
  }
  EXPECT_EQ(LookupGlyphIndex(nullptr, 0, 'A'), kNoGlyph);
}

TEST(FontTables, EveryCodeOfALargeFontIsFound) {
  std::vector<uint16_t> codes;
  // Steps of 3 give 200 codes with gaps between them, so each code plus one is certain to be
  // absent.
  for (uint16_t c = 0x4E00; c < 0x4E00 + 600; c += 3) codes.push_back(c);
  FontEntry f(Font(codes, true, true));
  const int32_t offset = f.CodeOffset();
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_EQ(LookupGlyphIndex(&f.entry, offset, codes[i]), i);
    ASSERT_EQ(LookupGlyphIndex(&f.entry, offset, static_cast<uint16_t>(codes[i] + 1)), kNoGlyph);
  }
}

TEST(FontTables, TablesOutsideTheDataAreNotRead) {
  FontEntry f(Font({'A', 'B', 'C', 'D'}));
  const int32_t offset = f.CodeOffset();
  FontTables t;
  ASSERT_TRUE(t.Open(&f.entry, offset));
  uint32_t ascent = 0, descent = 0, advance = 0;
  ASSERT_TRUE(t.LayoutMetrics(&ascent, &descent));
  ASSERT_TRUE(t.AdvanceEntry(3, &advance));
  EXPECT_FALSE(t.AdvanceEntry(4, &advance)) << "beyond the glyph count";

  // The code table reaches past the data: a lookup is corrupt, not a read.
  bool corrupt = false;
  // Only two bytes remain here for four one-byte codes.
  ASSERT_TRUE(t.Open(&f.entry, f.entry.data_length - 2));
  EXPECT_EQ(t.Lookup('A', &corrupt), kNoGlyph);
  EXPECT_TRUE(corrupt);
  // Cut the data just after the code table: no layout words.
  CharacterEntry cut = f.entry;
  // Four glyphs with one-byte codes take exactly four bytes, so lookup still works while
  // everything after the table is gone.
  cut.data_length = offset + 4;
  ASSERT_TRUE(t.Open(&cut, offset));
  corrupt = false;
  EXPECT_EQ(t.Lookup('C', &corrupt), 2);
  EXPECT_FALSE(corrupt);
  EXPECT_FALSE(t.LayoutMetrics(&ascent, &descent));
  EXPECT_FALSE(t.AdvanceEntry(0, &advance));
  // An offset table whose code-table entry lies beyond the data.
  cut.data_length = 8;
  // Four two-byte glyph offsets fill the 8 bytes kept; the code table's own entry comes right
  // after them, just outside.
  ASSERT_TRUE(t.Open(&cut, 0));
  int32_t code_offset = 0;
  EXPECT_FALSE(t.ReadCodeTableOffset(&code_offset));
  // A code-table entry naming a position outside the data.
  FontDefinition bad = Font({'A'});
  // With one glyph, entry 0 is the glyph's offset and entry 1 is the code table's.
  bad.patch_offset_entry = 1;
  bad.patch_offset_value = 0xFFF0;
  FontEntry patched(bad);
  EXPECT_EQ(patched.CodeOffset(), -1);
}

// Every cut of a font's data, each in a block of exactly that size (the
// sanitizer build sees any read past it): the tables answer or refuse.
TEST(FontTables, EveryCutOfTheDataIsReadInsideIt) {
  FontEntry f(Font({'A', 'B', 'C', 0x3042}, true, true));
  const int32_t full = f.entry.data_length;
  const int32_t code_offset = f.CodeOffset();
  int refused = 0;
  for (int32_t n = 1; n <= full; ++n) {
    std::vector<uint8_t> cut(f.entry.data, f.entry.data + n);
    CharacterEntry e = f.entry;
    e.data = cut.data();
    e.data_length = n;
    FontTables t;
    // Opening succeeds even when the code table lies past the cut; it is the later reads that
    // refuse.
    ASSERT_TRUE(t.Open(&e, code_offset));
    int32_t offset = 0;
    bool corrupt = false;
    const bool has_offset = t.ReadCodeTableOffset(&offset);
    const uint16_t glyph = t.Lookup(0x3042, &corrupt);
    uint32_t a = 0, d = 0, adv = 0;
    const bool metrics = t.LayoutMetrics(&a, &d);
    const bool advance = t.AdvanceEntry(3, &adv);
    if (n == full) {
      EXPECT_TRUE(has_offset && metrics && advance && !corrupt);
      EXPECT_EQ(glyph, 3);
    }
    refused += !metrics;
    // 0x3042 is the last code, index 3. Each cut must either find it or report corruption, never
    // miss it silently.
    EXPECT_EQ(glyph == 3, !corrupt) << n;
  }
  // Guards against a loop that never reached a cut short enough to be refused.
  EXPECT_GT(refused, 0);
}

TEST(FontTables, MetricsAndAdvancesScaleWithTheSize) {
  // The em is 1024 units, or 20480 in DefineFont3: 256 * 240 / 1024 = 60, and 10240 * 240 / 20480
  // = 120.
  EXPECT_EQ(ScaleMetric(1024, 240, false), 240);
  EXPECT_EQ(ScaleMetric(20480, 240, true), 240) << "DefineFont3 units are twentieths";
  EXPECT_EQ(ScaleMetric(256, 240, false), 60);
  EXPECT_EQ(ScaleAdvance(512, 240, false), 120u);
  EXPECT_EQ(ScaleAdvance(10240, 240, true), 120u);
  // A negative advance entry is read as unsigned 16 bits.
  EXPECT_EQ(ScaleAdvance(0xFFFF, 1024, false), 0xFFFFu);
  // Advances round up to a multiple of 20, so 121 becomes 140 while 120 stays.
  EXPECT_EQ(SnapAdvance(121), 140u);
  EXPECT_EQ(SnapAdvance(120), 120u);
  EXPECT_EQ(SnapAdvance(0), 0u);
  struct Case {
    int32_t in;
    int32_t want;
  };
  // Origins go to the nearest multiple of 20 and a tie goes upwards: 30 becomes 40 and -10 becomes
  // 0, but -11 becomes -20.
  for (const Case& c : {Case{29, 20}, Case{30, 40}, Case{9, 0}, Case{10, 20}, Case{40, 40},
                        Case{-9, 0}, Case{-10, 0}, Case{-11, -20}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SnapOrigin(c.in), c.want);
  }
}

TEST(FontTables, LayoutWordsFollowTheCodeTable) {
  FontDefinition def = Font({'A', 'B'}, true);
  def.ascent = 900;
  def.descent = 0xFFFF;
  // Stored as 16 bits, -3 is 0xFFFD, and the reader returns it without extending the sign.
  def.glyphs[1].advance = -3;
  FontEntry f(def);
  FontTables t;
  ASSERT_TRUE(t.Open(&f.entry, f.CodeOffset()));
  uint32_t ascent = 0, descent = 0, advance = 0;
  ASSERT_TRUE(t.LayoutMetrics(&ascent, &descent));
  EXPECT_EQ(ascent, 900u);
  EXPECT_EQ(descent, 0xFFFFu);
  ASSERT_TRUE(t.AdvanceEntry(0, &advance));
  EXPECT_EQ(advance, 512u);
  ASSERT_TRUE(t.AdvanceEntry(1, &advance));
  EXPECT_EQ(advance, 0xFFFDu);
  EXPECT_TRUE(t.has_layout());
  EXPECT_FALSE(t.font3());
}

}  // namespace
