// Line layout of placed fields of an embedded monospaced font: tabs,
// alignment, indents and bullets, word wrap (both procedures), hit testing
// and the layout clock.
#include <gtest/gtest.h>

#include <string>

#include "player/runtime/random.h"
#include "tests/engine/laid_out_field.h"
#include "tests/support/recording_host.h"

namespace {

using layouttest::kAdvance;
using layouttest::LaidOutField;

// Sets text into placed fields and compares the columns, line breaks, metrics and hit-test results
// with numbers worked out from the fixed cell and line size. A test takes a field from the
// fixture, changes its default paragraph format if the case needs it, and only then sets the text,
// so that the layout sees the format. Widths and positions are in twips, 20 to a pixel, except in
// the last test, which replaces the driver and lays out in device space. Tests that loop over SWF
// 8 and 6 run the same text through both wrap procedures.
class TextLayout : public LaidOutField {
 protected:
  // The counts of the lines: "16 16 8".
  static std::string Counts(const EditText* f) {
    // The counts go into one string so that a failed comparison shows the whole break pattern; a
    // field without lines gives an empty string.
    std::string out;
    for (int32_t i = 0; i < f->line_count(); ++i) {
      if (i) out += ' ';
      out += std::to_string(f->line(i)->count);
    }
    return out;
  }
};

TEST_F(TextLayout, TabsWithoutStopsGoToMultiplesOfFourLineMetrics) {
  EditText* f = Field(0);
  ASSERT_NE(f, nullptr);
  Set(f, u"\t\tb");
  // With lines of 240 twips this is 4 * 120 = 480, which is also the width of four cells; the
  // cases below rely on that match.
  const int32_t step = 4 * (layouttest::kLine / 2);
  EXPECT_EQ(f->PositionToX(0, 1, nullptr, false), step);
  EXPECT_EQ(f->PositionToX(0, 2, nullptr, false), 2 * step);
  // A tab exactly on a stop goes on to the next one; one after a letter to
  // the stop after it.
  Set(f, u"aaaa\tb");
  // Four letters end at 4 * 120 = 480, exactly on the first stop. Column 4 is the tab's own start,
  // and column 5 lies after it at 960.
  EXPECT_EQ(f->PositionToX(0, 4, nullptr, false), step);
  EXPECT_EQ(f->PositionToX(0, 5, nullptr, false), 2 * step);
  Set(f, u"a\tb");
  EXPECT_EQ(f->PositionToX(0, 2, nullptr, false), step);
}

TEST_F(TextLayout, ATabAfterTheLastStopDoesNotMove) {
  EditText* f = Field(0);
  ASSERT_NE(f, nullptr);
  const int32_t stops[] = {50, 100};
  // Stops are given in pixels while columns come back in twips, so 50 and 100 turn up below as
  // 1000 and 2000.
  ASSERT_TRUE(f->default_para.SetTabStops(stops, 2));
  Set(f, u"\t\t\tb");
  EXPECT_EQ(f->PositionToX(0, 1, nullptr, false), 1000);
  EXPECT_EQ(f->PositionToX(0, 2, nullptr, false), 2000);
  EXPECT_EQ(f->PositionToX(0, 3, nullptr, false), 2000) << "no stop after the pen";
}

TEST_F(TextLayout, AlignmentPlacesTheLineBetweenTheMargins) {
  struct Case {
    int32_t align;
    int32_t right_margin;
    int32_t first_x;
  };
  // The text rectangle is 2000 twips wide, "ab" 240.
  const Case cases[] = {
      {ParaFormat::kLeft, 0, 0},
      {ParaFormat::kRight, 0, 2000 - 240 - 1},
      {ParaFormat::kRight, 100, 1900 - 240 - 1},
      {ParaFormat::kCenter, 0, (2000 - 240) / 2},
  };
  // The field is made anew for each case, so one case's margin cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    EditText* f = Field(0);
    ASSERT_NE(f, nullptr);
    f->default_para.align = c.align;
    f->default_para.right_margin = c.right_margin;
    Set(f, u"ab");
    // The end returned is that of the whole line, not of the column asked for: column 0 is passed,
    // yet the end lies two cells, 240 twips, further right.
    int32_t end = 0;
    EXPECT_EQ(f->PositionToX(0, 0, &end, false), c.first_x);
    EXPECT_EQ(end, c.first_x + 240);
    EXPECT_EQ(f->PositionToX(0, 0, nullptr, true), 0) << "without alignment";
    if (c.align == ParaFormat::kRight) {
      // With a right margin of 100 the line starts at 1900 - 240 - 1 = 1659 and ends at 1899.
      EXPECT_EQ(end, 2000 - c.right_margin - 1) << "one unit short of the right margin";
    }
  }
}

TEST_F(TextLayout, ALongWordBreaksBetweenCharacters) {
  for (int version : {8, 6}) {
    SCOPED_TRACE(version);
    // 2000 twips hold 16 cells of 120.
    EditText* f = Field(kEditWordWrap | kEditMultiline, {0, 2080, 0, 1000}, version);
    ASSERT_NE(f, nullptr);
    Set(f, std::u16string(40, u'a'));
    // A seventeenth cell would end at 17 * 120 = 2040, past the 2000 available, so a full line
    // takes 16 letters and the last one the 8 left over.
    EXPECT_EQ(Counts(f), "16 16 8");
    for (int32_t i = 0; i < f->line_count(); ++i) {
      int32_t end = 0;
      f->PositionToX(i, 0, &end, true);
      EXPECT_LE(end, 2000);
    }
  }
}

TEST_F(TextLayout, TrailingSpacesStayOnAWrappedLine) {
  for (int version : {8, 6}) {
    SCOPED_TRACE(version);
    // 1200 twips: ten cells.
    EditText* f = Field(kEditWordWrap, {0, 1280, 0, 1000}, version);
    ASSERT_NE(f, nullptr);
    Set(f, u"aaaa bbbb   cccc dd");
    // The two words take nine cells. The three spaces after them reach to 12 * 120 = 1440, past
    // the edge at 1200, and still do not start the next line.
    EXPECT_EQ(Lines(f), "aaaa bbbb   |cccc dd");
  }
}

TEST_F(TextLayout, ALineEndInsideAWrappedParagraphStartsALine) {
  EditText* f = Field(kEditWordWrap | kEditMultiline, {0, 1280, 0, 1000});
  ASSERT_NE(f, nullptr);
  Set(f, u"aa bb\ncccc dddd eeee\n");
  EXPECT_EQ(Lines(f), "aa bb\\n|cccc dddd |eeee\\n|") << "a text ending with LF has an empty last line";
  // Deleting the line end joins the paragraphs and wraps them again.
  f->DeleteRange(5, 6, true);
  // The joined "aa bbcccc" takes nine of the ten cells, so "dddd" has to move down and the old
  // break in front of "eeee" disappears.
  EXPECT_EQ(Lines(f), "aa bbcccc |dddd eeee\\n|");
}

TEST_F(TextLayout, HtmlReadIntoAWrappingFieldBreaksAsTheSameTextSetAtOnce) {
  // The reader lays the lines out once at its end; they must equal those of
  // the read text inserted as one piece.
  std::string html;
  for (int p = 0; p < 6; ++p) {
    html += "<p>";
    for (int w = 0; w < 40; ++w) {
      // Each format run spans five words, font runs from words 0, 10, 20 and 30 and underlined
      // ones from 5, 15, 25 and 35. Runs therefore begin and end in the middle of wrapped lines,
      // and the break after word 23 falls inside a font run.
      if (w % 5 == 0) html += w % 10 ? "<u>" : "<font color=\"#ff0000\">";
      html.append(static_cast<size_t>(1 + (w * 7 + p) % 11), static_cast<char>('a' + w % 26));
      html += ' ';
      if (w % 5 == 4) html += w % 10 == 9 ? "</u>" : "</font>";
      if (w == 23) html += "<br>";
    }
    html += "</p>";
  }
  for (int version : {8, 6}) {
    SCOPED_TRACE(version);
    EditText* f = Field(kEditWordWrap | kEditMultiline | kEditHtml, {0, 2080, 0, 1000}, version);
    ASSERT_NE(f, nullptr);
    f->SetText(html.c_str(), true);
    const std::string read = Counts(f);
    // The text comes from the field's allocator and has to go back through it, so it is copied
    // into a string before being freed.
    char* text = f->GetPlainText(0, f->text_length(), "\n");
    ASSERT_NE(text, nullptr);
    const std::string plain = text;
    f->allocator()->Free(text);
    EditText* g = Field(kEditWordWrap | kEditMultiline, {0, 2080, 0, 1000}, version);
    ASSERT_NE(g, nullptr);
    Set(g, std::u16string(plain.begin(), plain.end()));
    // Comparing counts is enough here because both fields hold the same characters; equal counts
    // mean equal break positions.
    EXPECT_EQ(read, Counts(g));
    EXPECT_GT(g->line_count(), 6 * 4) << "the paragraphs wrap";
  }
}

TEST_F(TextLayout, IndentsAndBullets) {
  // 1200 twips; a bullet moves every line of its paragraph by 720 twips,
  // an indent only the first.
  EditText* f = Field(kEditWordWrap | kEditMultiline, {0, 1280, 0, 1000});
  ASSERT_NE(f, nullptr);
  f->default_para.bullet = 1;
  Set(f, u"aaa bbb ccc");
  // The bullet leaves 1200 - 720 = 480 twips, four cells, so each three-letter word with its space
  // fills a line.
  ASSERT_EQ(f->line_count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f->PositionToX(i, 0, nullptr, false), 720) << i;
  f->default_para.bullet = 0;
  f->default_para.indent = 240;
  Set(f, u"aaaa bbbb cccc");
  // The indent leaves 960 twips on the first line, eight cells, which is too few for the nine of
  // "aaaa bbbb". The second line has the full 1200 and holds "bbbb cccc".
  ASSERT_EQ(f->line_count(), 2);
  EXPECT_EQ(f->PositionToX(0, 0, nullptr, false), 240);
  EXPECT_EQ(f->PositionToX(1, 0, nullptr, false), 0) << "a paragraph's second line has no indent";
}

TEST_F(TextLayout, PointsMapToTheNearestColumn) {
  EditText* f = Field(kEditMultiline);
  ASSERT_NE(f, nullptr);
  Set(f, u"ab cd\nefg");
  struct Case {
    int32_t x, y;
    int32_t line, column;
  };
  // The text rectangle starts at (40, 40); cells are 120 wide, lines 240.
  const Case cases[] = {
      {40 + 170, 50, 0, 1},   // before the middle of the second cell's end
      {40 + 190, 50, 0, 2},   // past it
      {40 + 10, 40 + 250, 1, 0},
      {40 + 5000, 40 + 250, 1, 3},
      {-100, -100, 0, 0},
  };
  // Column edges lie at 120 and 240, so the choice turns at 180: 170 gives column 1 and 190 column
  // 2. Points outside the text go to the nearest line and column, as 5000 does to column 3, the
  // end of "efg".
  for (const Case& c : cases) {
    int32_t line = -1, column = -1;
    f->PointToLineColumn(c.x, c.y, &line, &column);
    EXPECT_EQ(line, c.line) << c.x << "," << c.y;
    EXPECT_EQ(column, c.column) << c.x << "," << c.y;
  }
  EXPECT_EQ(f->XToPosition(0, 240), 2) << "an exact x is its column";
}

TEST_F(TextLayout, APointOnAPartlyShownBottomLineIsOnThatLine) {
  struct Case {
    const char* name;
    int32_t leading;
    int32_t scroll;
    int32_t shown;  // text height, twips
    int32_t y;      // below the text rectangle's top
    int32_t line;
  };
  const int32_t l = layouttest::kLine;
  const Case cases[] = {
      {"half of line 2 shows", 0, 0, 2 * l + l / 2, 2 * l + l / 4, 2},
      {"its first twip", 0, 0, 2 * l + l / 2, 2 * l, 2},
      {"the text's bottom edge", 0, 0, 2 * l + l / 2, 2 * l + l / 2, 2},
      {"below the text", 0, 0, 2 * l + l / 2, 5 * l, 2},
      {"scrolled by one", 0, 1, 2 * l + l / 2, 2 * l + l / 4, 3},
      {"with leading", 60, 0, 2 * (l + 60) + l / 2, 2 * (l + 60) + l / 4, 2},
      {"only the leading of line 1 is cut", 60, 0, 2 * l + 60 + l / 2, l + 60 + l / 2, 1},
      {"a whole line", 0, 0, 3 * l, 2 * l + l / 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Adding both gutters to the box makes the text height exactly the value of the case, which
    // the assertion after the layout confirms.
    EditText* f = Field(kEditMultiline, {0, 2080, 0, c.shown + 2 * kEditGutter});
    ASSERT_NE(f, nullptr);
    f->default_para.leading = c.leading;
    // Five lines leave some below the visible part, so a point far below must stop at the partly
    // shown line and not run on to the text's last one.
    Set(f, u"ab\ncd\nef\ngh\nij");
    ASSERT_EQ(f->line_count(), 5);
    ASSERT_EQ(f->text_height, c.shown);
    f->SetScroll(c.scroll);
    ASSERT_EQ(f->scroll, c.scroll);
    int32_t line = -1, column = -1;
    // Ten twips lie well inside the first half of a cell, so the column stays 0 and only the line
    // varies.
    f->PointToLineColumn(f->text_rect.xmin + 10, f->text_rect.ymin + c.y, &line, &column);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, 0);
  }
}

TEST_F(TextLayout, LineMetricsComeFromTheFormatsAndTheLeading) {
  EditText* f = Field(kEditMultiline);
  ASSERT_NE(f, nullptr);
  f->default_para.leading = 40;
  Set(f, u"ab\n");
  ASSERT_EQ(f->line_count(), 2) << "a text ending with LF has an empty last line";
  TextLine* l = f->line(0);
  // The metrics of a line are read only after it has been measured.
  f->MeasureLine(l);
  EXPECT_EQ(l->ascent, layouttest::kAscent);
  EXPECT_EQ(l->descent, layouttest::kDescent);
  EXPECT_EQ(l->leading, 40);
  EXPECT_EQ(l->height, layouttest::kLine + 40);
  TextLine* empty = f->line(1);
  f->MeasureLine(empty);
  EXPECT_EQ(empty->height, layouttest::kLine + 40) << "an empty line takes the default format";
  EXPECT_EQ(f->UniformLineHeight(), layouttest::kLine + 40);
}

TEST_F(TextLayout, LayoutOutsideScriptsStopsAfterTwoSeconds) {
  EditText* f = Field(kEditMultiline, {0, 1280, 0, 1000});
  ASSERT_NE(f, nullptr);
  std::u16string words;
  for (int i = 0; i < 40; ++i) words += u"aaaa ";
  Set(f, words);
  // Without word wrap all 200 characters stay on one line. The wrap flag is then set directly, so
  // nothing is broken until the explicit relayout.
  ASSERT_EQ(f->line_count(), 1);
  f->flags |= kEditWordWrap;
  // A clock started three seconds ago: the wrap gives up at its first test.
  f->layout_start_ms = (ClockMillis31() - 3000) & 0x7FFFFFFF;
  f->Relayout(0);
  EXPECT_GT(f->line_count(), 1);
  EXPECT_LE(f->line_count(), 4) << "the clock is asked every four lines";
  EXPECT_EQ(f->layout_start_ms, 0u) << "the clock stops after the layout";
  f->Relayout(0);
  // A line of 1200 twips takes two words with their spaces, ten cells, so 40 words give 20 lines.
  EXPECT_EQ(f->line_count(), 20) << "a fresh clock lays out everything";
  // Inserting starts the clock at the (frozen) time of the driver's clock.
  Set(f, words + words);
  EXPECT_EQ(f->line_count(), 40);
  EXPECT_EQ(f->layout_start_ms, 0u);
}

}  // namespace

namespace {

// The same in device-space layout (a device-font field the host measures):
// lines of 12 pixels, two and a half of them shown.
TEST_F(TextLayout, APointOnAPartlyShownBottomLineIsOnThatLineInDeviceSpace) {
  swftest::EditTextRecord r;
  // The height is 30 pixels of text in twips plus both gutters, which is two and a half lines of
  // 12 pixels.
  r.bounds = {0, 2000, 0, 30 * 20 + 2 * kEditGutter};
  r.flags = static_cast<uint16_t>(kEditMultiline | kEditHasText | kEditReadOnly);
  r.initial_text = "ab\rcd\ref\rgh";
  swftest::Movie movie(8);
  enginetest::DriverOptions options;
  options.creation_flags = fieldtest::kNoVectorFonts;
  options.prepare_host = [](RecordingHost* host) {
    host->UseDeviceFontFunctions();
    host->text_width_result = 10;
  };
  swftest::DefineEditText(movie, r);
  movie.PlaceObject2(r.id, 1).SetName("f");
  movie.ShowFrame();
  // The fixture's driver is destroyed first, so that two players never exist side by side.
  driver.reset();
  driver = std::make_unique<enginetest::EngineDriver>(options);
  ASSERT_TRUE(driver->Load(movie.Finish()));
  driver->Run(1);
  EditText* f = Find("f");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->DeviceSpaceLayout());
  ASSERT_EQ(f->line_count(), 4);
  f->MeasureLine(f->line(0));
  // The line height is taken from the measured line, in the same units as the text height that
  // bounds the loop.
  const int32_t h = f->line(0)->height;
  ASSERT_GT(h, 0);
  for (int32_t y = 0; y < f->text_height; ++y) {
    int32_t line = -1, column = -1;
    f->PointToLineColumn(f->text_rect.xmin + 1, f->text_rect.ymin + y, &line, &column);
    // With lines of 12, y 25 gives 25 / 12 = 2, the partly shown line. The cap at 3 is the index
    // of the last of the four lines.
    EXPECT_EQ(line, y / h < 3 ? y / h : 3) << "y " << y << " of " << f->text_height << ", lines of " << h;
  }
}

}  // namespace
