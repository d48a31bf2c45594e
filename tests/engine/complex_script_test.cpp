// The complex-script switch of placed fields and their visual line counts.
#include <gtest/gtest.h>

#include <string>

#include <vector>

#include "player/text/device_text_records.h"
#include "player/text/device_text_renderer.h"
#include "player/text/text_format_data.h"
#include "tests/engine/edit_text_fixture.h"
#include "tests/engine/text_movie.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::kNoVectorFonts;

class ComplexScript : public FieldTest {
 protected:
  EditText* Field(int version = 8) {
    swftest::Movie movie(version);
    swftest::EditTextRecord r;
    r.flags = kEditMultiline;
    return Play(movie, r, kNoVectorFonts);
  }
  static void Insert(EditText* f, const std::u16string& text) {
    f->InsertCellsAtCaret(reinterpret_cast<const uint16_t*>(text.data()),
                          static_cast<int32_t>(text.size()), false);
  }
};

TEST_F(ComplexScript, EachRangeSwitchesAndNeighboursDoNot) {
  struct Case {
    char16_t ch;
    bool complex;
  };
  const Case cases[] = {
      {u'\u058F', false}, {u'\u0590', true}, {u'\u05D0', true}, {u'\u0627', true},
      {u'\u06FF', true},  {u'\u0700', false}, {u'\u08FF', false}, {u'\u0900', true},
      {u'\u097F', true},  {u'\u0980', false}, {u'\u0DFF', false}, {u'\u0E01', true},
      {u'\u0E7F', true},  {u'\u0E80', false}, {u'a', false},      {u'\u6F22', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.ch));
    EditText* f = Field(6);  // no switch by insertion before SWF 7
    ASSERT_NE(f, nullptr);
    Insert(f, std::u16string(u"ab") + c.ch);
    EXPECT_FALSE(f->complex_script);
    EXPECT_EQ(f->DetectComplexScript(0, 0), c.complex);
    EXPECT_EQ(f->complex_script, c.complex);
  }
}

TEST_F(ComplexScript, HebrewSwitchesAFieldForGood) {
  EditText* f = Field(8);
  ASSERT_NE(f, nullptr);
  Insert(f, u"shalom \u05D0");
  EXPECT_TRUE(f->complex_script) << "insertion asks about the touched line";
  f->ReplaceText(0, f->text_length(), "latin only");
  EXPECT_EQ(f->CharAt(0), 'l');
  EXPECT_TRUE(f->complex_script);
  EXPECT_TRUE(f->DetectComplexScript(0, 0));
}

TEST_F(ComplexScript, ExcludedLastLinesDoNotCount) {
  EditText* f = Field(6);
  ASSERT_NE(f, nullptr);
  Insert(f, u"one\ntwo\n\u0E01");
  ASSERT_EQ(f->line_count(), 3);
  EXPECT_FALSE(f->DetectComplexScript(0, 1));
  EXPECT_FALSE(f->DetectComplexScript(2, 1));
  EXPECT_FALSE(f->complex_script);
  EXPECT_TRUE(f->DetectComplexScript(2, 0));
}

TEST_F(ComplexScript, VisualLinesAreTheHostsSubLines) {
  EditText* f = Field(6);
  ASSERT_NE(f, nullptr);
  Insert(f, u"one\ntwo\nthree");
  ASSERT_EQ(f->line_count(), 3);
  EXPECT_EQ(f->ComplexLineCount(), 2) << "lines - 1 without the switch";
  int32_t line = -1, sub = -1;
  f->ComplexLineToPosition(2, &line, &sub);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(sub, 0);
  Insert(f, u"\u05D0");
  ASSERT_TRUE(f->DetectComplexScript(0, 0));
  EXPECT_EQ(f->ComplexLineCount(), 0) << "no host measured any line: no visual lines";
  // As a host's measurement leaves them: 2, 0 and 3 sub-lines.
  f->line(0)->repeat_count = 2;
  f->line(2)->repeat_count = 3;
  EXPECT_EQ(f->ComplexLineCount(), 5);
  struct Case {
    int32_t visual, line, sub;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 2, 0}, {4, 2, 2}, {5, 3, 0}};
  for (const Case& c : cases) {
    f->ComplexLineToPosition(c.visual, &line, &sub);
    EXPECT_EQ(line, c.line) << c.visual;
    EXPECT_EQ(sub, c.sub) << c.visual;
  }
}

// A bulleted list made through TextFormat, as setTextFormat makes it: the
// field's text colour reaches the formats its bullets are drawn with.
TEST_F(ComplexScript, TextColourReachesTheBulletRuns) {
  EditText* f = Field(8);
  ASSERT_NE(f, nullptr);
  Insert(f, u"\u05D0\r\u05D1");
  ASSERT_TRUE(f->complex_script);
  TextFormatData* list = TextFormatData::New(f->allocator());
  ASSERT_NE(list, nullptr);
  list->bullet = true;
  list->mask = kFormatBullet;
  list->ApplyToRange(f, 0, f->text_length());
  TextFormatData::Delete(list);
  ASSERT_EQ(f->line_count(), 2);
  f->SetTextColor(0xFF112233);
  EXPECT_EQ(f->default_format.colour, 0xFF112233u);
  for (int32_t i = 0; i < f->line_count(); ++i) {
    SCOPED_TRACE(i);
    const TextLine* l = f->line(i);
    ASSERT_GT(l->count, 0);
    const ParaFormat* para = f->GetParaFormat(l->cells[0].para_format);
    ASSERT_NE(para, nullptr);
    EXPECT_TRUE(para->bullet) << "a list item";
    // The bullet is drawn with the formats of the line's first cell.
    const TextCharFormat* first = f->GetRunFormat(l->cells[0].run_format);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->colour, 0xFF112233u);
    if (l->bullet_format) {
      EXPECT_EQ(l->bullet_format->colour, 0xFF112233u);
    }
  }
}

}  // namespace

namespace {

TEST_F(ComplexScript, WithoutAHostLayoutNoLineIsMeasured) {
  EditText* f = Field(8);
  ASSERT_NE(f, nullptr);
  Insert(f, u"\u05D0\u05D1\n\u05D2");
  ASSERT_TRUE(f->complex_script);
  ASSERT_EQ(f->line_count(), 2);
  // The test host, as the port, answers the measurement without a layout.
  // (The insertion's own layout asked already.)
  const int asked = driver->system_host().Count("MeasureDeviceText");
  f->MeasureComplexLines(0, 0);
  EXPECT_EQ(driver->system_host().Count("MeasureDeviceText") - asked, 2) << "one question a line";
  EXPECT_EQ(f->ComplexLineCount(), 0) << "a complex field counts no visual lines";
  EXPECT_EQ(f->line(0)->repeat_count, 0);
  EXPECT_EQ(f->ComplexTextWidth(), 0);
}

class ComplexWidth : public FieldTest {
 protected:
  // A field of the embedded font 1 ('*' 300 units, 'B' 640), its first line
  // laid out by a host as one sub-line of the glyphs "BB".
  EditText* Measured(uint16_t flags) {
    swftest::Movie movie(8);
    swftest::FontDefinition font;
    font.name = "Stars";
    font.wide_codes = true;
    font.ascent = 1024;
    font.descent = 256;
    swftest::FontGlyph star;
    star.code = '*';
    star.advance = 300;
    swftest::FontGlyph b;
    b.code = 'B';
    b.advance = 640;
    font.glyphs = {star, b};
    movie.DefineFont2(1, font);
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(flags | kEditHasFont | kEditUseOutlines);
    r.id = 2;
    r.font_id = 1;
    r.font_height = 400;
    EditText* f = Play(movie, r, kNoVectorFonts);
    EXPECT_TRUE(driver->host().errors.empty());
    if (!f) return nullptr;
    const uint16_t codes[] = {0x05D0, 0x05D1};
    f->InsertCellsAtCaret(codes, 2, false);
    f->DetectComplexScript(0, 0);
    TextLine* l = f->line(0);
    l->glyphs = static_cast<uint32_t*>(f->allocator()->Alloc(2 * sizeof(uint32_t)));
    l->sub_line_lengths = static_cast<uint16_t*>(f->allocator()->Alloc(sizeof(uint16_t)));
    l->glyphs[0] = l->glyphs[1] = 'B';
    l->glyph_count = 2;
    l->sub_line_lengths[0] = 2;
    l->repeat_count = 1;
    return f;
  }
  int32_t Width(EditText* f, const char16_t* text) {
    std::vector<uint32_t> cells;
    for (const char16_t* p = text; *p; ++p) cells.push_back(*p);
    f->default_format.Select(f->renderer, 8);
    int32_t width = -1;
    f->renderer->MeasureText(reinterpret_cast<const uint8_t*>(cells.data()),
                             static_cast<int32_t>(cells.size()), &width);
    return width;
  }
};

TEST_F(ComplexWidth, APasswordFieldMeasuresARowOfStars) {
  EditText* plain = Measured(0);
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(plain->complex_script);
  EXPECT_EQ(plain->ComplexLineCount(), 1);
  const int32_t bb = plain->ComplexTextWidth();
  EXPECT_GT(bb, 0);
  EXPECT_EQ(bb, Width(plain, u"BB"));
  EditText* password = Measured(kEditPassword);
  ASSERT_NE(password, nullptr);
  const int32_t stars = password->ComplexTextWidth();
  EXPECT_EQ(stars, Width(password, u"**"));
  EXPECT_LT(stars, bb) << "'*' is narrower than 'B'";
  EXPECT_GT(stars, 0);
}

// A host that lays every line out as the glyphs "BB" on one sub-line.
int32_t LayOutAsBB(ZQ_Object*, const EI_Text*, void* record) {
  static const uint32_t kGlyphs[] = {'B', 'B'};
  static const uint16_t kLines[] = {2};
  auto* measure = static_cast<DeviceTextMeasure*>(record);
  measure->glyph_codes = kGlyphs;
  measure->glyph_count = 2;
  measure->line_lengths = kLines;
  measure->line_count = 1;
  return 1;
}

// A host-laid field is drawn from the host's glyphs: "BB" as two blocks; a
// password field draws its row of stars (a narrow glyph) instead, never
// the text's glyphs.
TEST_F(ComplexWidth, HostLaidLinesAreDrawnFromTheHostsGlyphsAndAPasswordAsStars) {
  prepare_host = [](RecordingHost* h) { h->Table(kSiDeviceFont)[3] = SiSlot(&LayOutAsBB); };
  std::vector<int> inked;
  for (uint16_t flags : {uint16_t{0}, uint16_t{kEditPassword}}) {
    SCOPED_TRACE(flags ? "password" : "plain");
    swftest::Movie movie(8);
    movie.Background({255, 255, 255});
    swftest::FontDefinition font = texttest::TestFont("Blocky", false);
    swftest::FontGlyph star;
    star.code = '*';
    star.outline.SetFill1(1).Rectangle(0, -300, 150, 0);
    star.advance = 300;
    font.glyphs.insert(font.glyphs.begin(), star);  // '*' sorts before 'B'
    movie.DefineFont2(1, font);
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(flags | kEditHasFont | kEditUseOutlines | kEditHasColour);
    r.id = 2;
    r.font_id = 1;
    r.font_height = 800;
    r.bounds = {0, 4000, 0, 1600};
    r.colour = swftest::RGBA(255, 0, 0);
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    const uint16_t codes[] = {0x05D0, 0x05D1};
    f->InsertCellsAtCaret(codes, 2, false);
    ASSERT_TRUE(f->complex_script);
    f->instance->Invalidate();
    driver->Step();
    ASSERT_EQ(f->line(0)->repeat_count, 1) << "laid out by the host";
    int count = 0;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 200; ++x) count += driver->Pixel(x, y) == texttest::kRed;
    inked.push_back(count);
  }
  ASSERT_EQ(inked.size(), 2u);
  EXPECT_GT(inked[0], 0) << "the host's glyphs are drawn";
  EXPECT_GT(inked[1], 0) << "the stars are drawn";
  EXPECT_LT(inked[1], inked[0]) << "stars, not the blocks";
}


// A host that lays a line out as one block glyph 'B' per Hebrew letter,
// three or more of them on two visual lines (two glyphs, then the rest,
// the second line's length given too long);
// a line without letters it does not lay out.
int32_t LayOutPerLetter(ZQ_Object*, const EI_Text* text, void* record) {
  static const uint32_t kGlyphs[] = {'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B'};
  static uint16_t lines[2];
  int32_t letters = 0;
  for (uint32_t i = 0; i < text->length; ++i) {
    if (text->encoding == kTextUTF16) {
      const uint16_t unit = static_cast<const uint16_t*>(text->text)[i];
      letters += unit >= 0x0590 && unit <= 0x05FF;
    } else {
      const uint8_t byte = static_cast<const uint8_t*>(text->text)[i];
      letters += byte == 0xD6 || byte == 0xD7;  // lead bytes of the Hebrew block in UTF-8
    }
  }
  if (letters == 0) return 0;  // no layout for a line without letters
  if (letters > 8) letters = 8;
  auto* measure = static_cast<DeviceTextMeasure*>(record);
  measure->glyph_codes = kGlyphs;
  measure->glyph_count = letters;
  lines[0] = static_cast<uint16_t>(letters >= 3 ? 2 : letters);
  lines[1] = 8;  // more than are left: the player keeps to the glyphs given
  measure->line_lengths = lines;
  measure->line_count = letters >= 3 ? 2 : 1;
  return 1;
}

class HostLaidLines : public FieldTest {
 protected:
  struct InkRun {
    int32_t first_row, last_row, pixels;
  };
  // A multiline field of the block font, `height` twips tall, holding `text`.
  EditText* Field(int32_t height, const std::u16string& text) {
    prepare_host = [](RecordingHost* h) { h->Table(kSiDeviceFont)[3] = SiSlot(&LayOutPerLetter); };
    swftest::Movie movie(8);
    movie.Background({255, 255, 255});
    movie.DefineFont2(1, texttest::TestFont("Blocky", false));
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(kEditMultiline | kEditHasFont | kEditUseOutlines | kEditHasColour);
    r.id = 2;
    r.font_id = 1;
    r.font_height = 800;
    r.bounds = {0, 4000, 0, height};
    r.colour = swftest::RGBA(255, 0, 0);
    EditText* f = Play(movie, r, kNoVectorFonts);
    if (!f) return nullptr;
    f->InsertCellsAtCaret(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()),
                          false);
    Redraw(f);
    return f;
  }
  void Redraw(EditText* f) {
    f->instance->Invalidate();
    driver->Step();
  }
  // The bands of rows holding red, top down, with their red pixel counts.
  std::vector<InkRun> Runs(int32_t rows) const {
    std::vector<InkRun> runs;
    bool open = false;
    for (int32_t y = 0; y < rows; ++y) {
      int32_t count = 0;
      for (int32_t x = 0; x < 200; ++x) count += driver->Pixel(x, y) == texttest::kRed;
      if (count && !open) runs.push_back(InkRun{y, y, 0});
      if (count) {
        runs.back().last_row = y;
        runs.back().pixels += count;
      }
      open = count != 0;
    }
    return runs;
  }
};

// Each visual line of the host's layout takes a line's height: a line the
// host did not lay out (one without letters) still takes its place, and a line
// laid out as two visual lines draws each below the other.
TEST_F(HostLaidLines, EveryVisualLineTakesItsRowAndAnUnlaidLineItsPlace) {
  EditText* f = Field(4000, u"\u05D0\r\r\u05D1\u05D2\u05D3");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->line_count(), 3);
  EXPECT_EQ(f->line(1)->repeat_count, 0) << "the line without letters is not laid out";
  EXPECT_EQ(f->line(2)->repeat_count, 2);
  const std::vector<InkRun> runs = Runs(200);
  ASSERT_EQ(runs.size(), 3u);
  const int32_t one = runs[0].pixels;
  ASSERT_GT(one, 0);
  EXPECT_NEAR(runs[1].pixels, 2 * one, one / 10) << "\"BB\" on the first visual line";
  EXPECT_NEAR(runs[2].pixels, one, one / 10) << "the rest on the second";
  const int32_t row = runs[2].first_row - runs[1].first_row;
  EXPECT_GT(row, 0);
  EXPECT_NEAR(runs[1].first_row - runs[0].first_row, 2 * row, 1) << "the line without a layout keeps its place";
}

// Scrolled down a line, the field draws from its second line at the top.
TEST_F(HostLaidLines, AScrolledFieldDrawsFromItsScrollLine) {
  EditText* f = Field(1600, u"\u05D0\r\u05D1\u05D2\r\u05D3");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->line_count(), 3);
  const std::vector<InkRun> top = Runs(80);
  ASSERT_FALSE(top.empty());
  const int32_t one = top[0].pixels;
  ASSERT_GT(one, 0);
  f->SetScroll(1);
  ASSERT_EQ(f->scroll, 1);
  Redraw(f);
  const std::vector<InkRun> scrolled = Runs(80);
  ASSERT_FALSE(scrolled.empty());
  EXPECT_EQ(scrolled[0].first_row, top[0].first_row);
  EXPECT_NEAR(scrolled[0].pixels, 2 * one, one / 10) << "the second line's \"BB\" at the top";
}

}  // namespace
