// HTML text of placed fields: tags read into runs and paragraphs, cells
// written back as htmlText, and round trips between the two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/edit_text_fixture.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::kNoVectorFonts;

// Checks the HTML reader and writer of a text field through small movies that hold a single field.
// Most tests place a field, hand it a string through SetText, and then look at the result from one
// of two sides: the formats its cells refer to, or the string the writer returns. Cells hold
// indexes into the field's tables of run and paragraph formats, so the lookups go from position to
// cell to table entry. The later tests join both sides, feeding written text back in and reading
// damaged input into one field over and over.
class HtmlText : public FieldTest {
 protected:
  // Plays a new movie on each call and returns null if that fails. A null html leaves the field as
  // it was placed. Tests that use two fields finish with the first, or copy its strings, before
  // they ask for the second.
  EditText* Field(int version, uint16_t flags, const char* html) {
    swftest::Movie movie(version);
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(flags | kEditHtml);
    EditText* f = Play(movie, r, kNoVectorFonts);
    if (f && html) f->SetText(html, true);
    return f;
  }
  // Returns null where the position has no cell, so callers assert on the pointer before they read
  // a format.
  static const TextCharFormat* RunAt(const EditText* f, int32_t position) {
    TextCell cell;
    return f->GetCell(position, &cell) ? f->GetRunFormat(cell.run_format) : nullptr;
  }
  static const ParaFormat* ParaAt(const EditText* f, int32_t position) {
    TextCell cell;
    return f->GetCell(position, &cell) ? f->GetParaFormat(cell.para_format) : nullptr;
  }
  // Two missing cells would both give -1 and compare equal, so a test that compares indexes also
  // checks the text itself.
  static int32_t RunIndexAt(const EditText* f, int32_t position) {
    TextCell cell;
    return f->GetCell(position, &cell) ? cell.run_format : -1;
  }
  // GetText hands over a block that must go back to the field's own allocator, so the text is
  // copied out first. A null result becomes "(null)", which keeps it apart from a field that
  // writes an empty string.
  static std::string Html(EditText* f) {
    char* text = f->GetText();
    std::string out = text ? text : "(null)";
    if (text) f->allocator()->Free(text);
    return out;
  }
};

TEST_F(HtmlText, AParagraphAlignsAndEndsItsLineOnlyWhereLinesMayBreak) {
  struct Case {
    int version;
    uint16_t flags;
    const char* lines;
  };
  // In the expected strings a line end shows as a backslash and n, and a bar stands between lines.
  // "Hi\\n|" is thus a line that ends in a break, followed by an empty last line.
  const Case cases[] = {
      {8, kEditMultiline, "Hi\\n|"},
      {7, 0, "Hi"},
      {6, 0, "Hi\\n|"},  // SWF 6 and earlier break whatever the flag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EditText* f = Field(c.version, c.flags, "<P ALIGN=\"center\">Hi</P>");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Lines(f), c.lines);
    ASSERT_NE(ParaAt(f, 0), nullptr);
    EXPECT_EQ(ParaAt(f, 0)->align, ParaFormat::kCenter);
  }
}

TEST_F(HtmlText, FontSizesColoursAndStyles) {
  struct Case {
    const char* html;
    int32_t size;
    uint32_t colour;
    uint32_t style;
  };
  // Sizes are negative and in twentieths of a point, from a default of 12: "+2" gives 14, stored
  // as -280. Results are held to 1 to 127, so "200" gives -2540 and "0" gives -20. A size that is
  // no number, or a colour with five digits, leaves the default. Colours are stored with red in
  // the lowest byte, so #FF0000 becomes 0xFF0000FF.
  const Case cases[] = {
      {"<font size=\"+2\">x</font>", -280, 0xFF000000, 0},
      {"<font size=\"-3\">x</font>", -180, 0xFF000000, 0},
      {"<font size=\"200\">x</font>", -2540, 0xFF000000, 0},
      {"<font size=\"0\">x</font>", -20, 0xFF000000, 0},
      {"<font size=\"99999999999999\">x</font>", -2540, 0xFF000000, 0},
      {"<font size=\"-99999999999\">x</font>", -20, 0xFF000000, 0},
      {"<font size=\"big\">x</font>", -240, 0xFF000000, 0},
      {"<font color=\"#FF0000\">x</font>", -240, 0xFF0000FF, 0},
      {"<font color=\"#12345\">x</font>", -240, 0xFF000000, 0},
      {"<B>a<I>x</I></B>", -240, 0xFF000000, kStyleBold | kStyleItalic},
      {"<b>a</i>x", -240, 0xFF000000, kStyleBold},  // a closing tag that does not match
      {"<u>x</u>", -240, 0xFF000000, kStyleUnderline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EditText* f = Field(8, kEditMultiline, c.html);
    ASSERT_NE(f, nullptr);
    // The cell under test is the last one, which lets a case put other text in front of its x.
    const TextCharFormat* x = RunAt(f, f->text_length() - 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(f->CharAt(f->text_length() - 1), 'x');
    EXPECT_EQ(x->size, c.size);
    EXPECT_EQ(x->colour, c.colour);
    EXPECT_EQ(x->style_flags & (kStyleBold | kStyleItalic | kStyleUnderline), c.style);
  }
}

TEST_F(HtmlText, AnUnknownTagKeepsItsTextInTheSurroundingFormat) {
  EditText* f = Field(8, kEditMultiline, "<b>a<custom x=\"1\">b</custom>c</b>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Lines(f), "abc");
  // Equal indexes mean that the unknown tag made no run of its own, which is stricter than
  // comparing the formats' contents.
  EXPECT_EQ(RunIndexAt(f, 0), RunIndexAt(f, 1));
  EXPECT_EQ(RunIndexAt(f, 1), RunIndexAt(f, 2));
  EXPECT_TRUE(RunAt(f, 1)->style_flags & kStyleBold);
}

TEST_F(HtmlText, ListItemsAreBulletedParagraphs) {
  EditText* f = Field(8, kEditMultiline, "top<li>one</li><li>two</li>end");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Lines(f), "top\\n|one\\n|two\\n|end");
  // A line end takes up a cell: "top" and its break fill 0 to 3, so "one" starts at 4, "two" at 8
  // and "end" at 12.
  EXPECT_EQ(ParaAt(f, 0)->bullet, 0);
  EXPECT_EQ(ParaAt(f, 4)->bullet, 1);  // "one"
  EXPECT_EQ(ParaAt(f, 8)->bullet, 1);  // "two"
  EXPECT_EQ(ParaAt(f, 12)->bullet, 0);
}

TEST_F(HtmlText, ImagesAreReadFromSwf7On) {
  EditText* f6 = Field(6, kEditMultiline, "a<img src=\"pic.png\" width=\"20\">b");
  ASSERT_NE(f6, nullptr);
  EXPECT_EQ(Lines(f6), "ab");
  EXPECT_EQ(RunIndexAt(f6, 0), RunIndexAt(f6, 1));
  EditText* f8 = Field(8, kEditMultiline,
                       "a<img src=\"pic.png\" hspace=\"3\" align=\"middle\" width=\"20\">b");
  ASSERT_NE(f8, nullptr);
  EXPECT_EQ(Lines(f8), "a b");
  // The image stands in the text as one space whose run format carries the rebuilt tag. The
  // attributes come out in the writer's order, not the input's, and the align value "middle" turns
  // into "left".
  const TextCharFormat* space = RunAt(f8, 1);
  ASSERT_NE(space, nullptr);
  EXPECT_STREQ(space->extra_text.c_str(),
               "<IMG SRC=\"pic.png\" WIDTH=\"20\" ALIGN=\"left\" HSPACE=\"3\">");
  EXPECT_EQ(space->size, -40);
  EXPECT_EQ(RunAt(f8, 2)->size, -240) << "the format returns after the image";
  EXPECT_NE(Html(f8).find("<IMG SRC=\"pic.png\" WIDTH=\"20\" ALIGN=\"left\" HSPACE=\"3\">"),
            std::string::npos);
}

TEST_F(HtmlText, ElementsLeftOpenLeakIntoTheDefaultFormats) {
  EditText* f = Field(8, kEditMultiline, "<b>open");
  ASSERT_NE(f, nullptr);
  // Closing the element is what brings the earlier format back. Text that ends inside the element
  // leaves its bold in the field's default format.
  EXPECT_TRUE(f->default_format.style_flags & kStyleBold);
  EditText* g = Field(8, kEditMultiline, "<b>closed</b>");
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->default_format.style_flags & kStyleBold);
}

TEST_F(HtmlText, TextFormatSetsMarginsInTwipsAndTabStops) {
  EditText* f = Field(8, kEditMultiline,
                      "<textformat leftmargin=\"10\" indent=\"-2\" leading=\"99999999999\" "
                      "tabstops=\"50,100\">x</textformat>y");
  ASSERT_NE(f, nullptr);
  const ParaFormat* p = ParaAt(f, 0);
  ASSERT_NE(p, nullptr);
  // Margins and indents are given in pixels and kept in twips, so 10 becomes 200 and -2 becomes
  // -40. Tab stops are kept as written, without the factor of 20.
  EXPECT_EQ(p->left_margin, 200);
  EXPECT_EQ(p->indent, -40);
  EXPECT_EQ(p->leading, INT32_MAX) << "saturated, never wrapped";
  ASSERT_EQ(p->tab_count, 2);
  EXPECT_EQ(p->tab_stops[0], 50);
  EXPECT_EQ(p->tab_stops[1], 100);
  EXPECT_EQ(f->default_para.left_margin, 0) << "closed: the format returned";
}

TEST_F(HtmlText, TabStopListsParse) {
  struct Case {
    const char* text;
    std::vector<int32_t> stops;
  };
  // An empty entry counts as 0, also after a trailing comma, so "5," gives two stops. In "x2" the
  // letter is skipped and the 2 is read. Only an empty list gives no stops at all.
  const Case cases[] = {
      {"", {}},
      {"7", {7}},
      {"1,,x2", {1, 0, 2}},
      {"99999999999,3", {INT32_MAX, 3}},
      {"5,", {5, 0}},
  };
  // The field is needed just for its allocator, which the ParaFormat objects below use.
  EditText* f = Field(8, 0, nullptr);
  ASSERT_NE(f, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParaFormat p(f->allocator());
    ASSERT_TRUE(p.ParseTabStops(c.text));
    EXPECT_EQ(std::vector<int32_t>(p.tab_stops, p.tab_stops + p.tab_count), c.stops);
  }
}

TEST_F(HtmlText, MalformedHtmlKeepsWhatWasReadAndDeepNestingCostsNoStack) {
  // The quote after href never closes, so the rest of the input belongs to the broken tag and
  // "bad" is not read as text.
  EditText* f = Field(8, kEditMultiline, "<b>ok</b><a href=\"x>bad");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Lines(f), "ok");
  std::string deep;
  // None of these elements is closed, so all 100,000 are open when the z is read. A reader that
  // called itself for each level would use up the stack.
  for (int i = 0; i < 100000; ++i) deep += "<font>";
  deep += "z";
  EditText* g = Field(8, kEditMultiline, deep.c_str());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Lines(g), "z");
}

TEST_F(HtmlText, TheWriterGivesParagraphsFontsAndStyles) {
  const std::string font = "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\">";
  struct Case {
    int version;
    const char* html;
    // Held as a std::string because most cases join it from pieces. A plain pointer into such a
    // temporary would dangle once the table is built.
    std::string written;
  };
  // The outer FONT names face, size and colour, while a nested FONT names only what differs. Style
  // tags are closed and opened again at each run, so bold around "a" and an italic "b" is written
  // as two B elements. A list item's LI takes the place of P.
  const Case cases[] = {
      {8, "", ""},
      {8, "abc", "<P ALIGN=\"LEFT\">" + font + "abc</FONT></P>"},
      {8, "a<font color=\"#FF0000\">b</font>c",
       "<P ALIGN=\"LEFT\">" + font + "a<FONT COLOR=\"#FF0000\">b</FONT>c</FONT></P>"},
      {8, "<b>a<i>b</i></b>", "<P ALIGN=\"LEFT\">" + font + "<B>a</B><B><I>b</I></B></FONT></P>"},
      {8, "<p align=\"right\"><textformat leftmargin=\"10\">x</textformat></p>",
       "<TEXTFORMAT LEFTMARGIN=\"10\"><P ALIGN=\"RIGHT\">" + font + "x</FONT></P></TEXTFORMAT>"},
      {8, "<textformat indent=\"3\" tabstops=\"4,8\">x</textformat>",
       "<TEXTFORMAT INDENT=\"3\" TABSTOPS=\"4,8\"><P ALIGN=\"LEFT\">" + font + "x</FONT></P></TEXTFORMAT>"},
      {8, "<a href=\"http://u/\">x</a>",
       "<P ALIGN=\"LEFT\">" + font + "<A HREF=\"http://u/\" TARGET=\"\">x</A></FONT></P>"},
      {8, "<a href=\"u\" target=\"_blank\"><u>x</u></a>",
       "<P ALIGN=\"LEFT\">" + font + "<A HREF=\"u\" TARGET=\"_blank\"><U>x</U></A></FONT></P>"},
      {8, "&lt;&amp;&quot;&apos;&gt;&nbsp;",
       "<P ALIGN=\"LEFT\">" + font + "&lt;&amp;&quot;&apos;&gt;&nbsp;</FONT></P>"},
      {8, "<li>a</li>b",
       "<LI>" + font + "a</FONT></LI><P ALIGN=\"LEFT\">" + font + "b</FONT></P>"},
      {5, "<li>a</li>",  // no LI and no TEXTFORMAT before SWF 6
       "<P ALIGN=\"LEFT\">" + font + "a</FONT></P>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EditText* f = Field(c.version, kEditMultiline, c.html);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Html(f), c.written);
  }
}

TEST_F(HtmlText, ASwf5FieldWritesADoubleByteCharacterAsTwoBytes) {
  EditText* f = Field(5, 0, nullptr);
  ASSERT_NE(f, nullptr);
  // For SWF 5 the code 0x82A0 goes out as its high byte and then its low byte, and 0xE9 as one
  // byte. For SWF 8 the same codes become three and two bytes of UTF-8.
  const uint16_t codes[] = {'a', 0x82A0, 0xE9};
  f->InsertCellsAtCaret(codes, 3, false);
  const std::string html = Html(f);
  EXPECT_NE(html.find(std::string("a\x82\xA0\xE9</FONT>")), std::string::npos) << html;
  EditText* g = Field(8, 0, nullptr);
  ASSERT_NE(g, nullptr);
  g->InsertCellsAtCaret(codes, 3, false);
  EXPECT_NE(Html(g).find("a\xE8\x8A\xA0\xC3\xA9</FONT>"), std::string::npos) << "UTF-8 from SWF 6";
}

TEST_F(HtmlText, WrittenTextReadsBackToTheSameCells) {
  const char* html =
      "<p align=\"center\"><font face=\"Arial\" size=\"20\" color=\"#336699\">Big <b>bold</b></font></p>"
      "<textformat leftmargin=\"4\" blockindent=\"2\"><li><a href=\"u\" target=\"t\">link</a></li></textformat>"
      "tail &amp; more";
  EditText* f = Field(8, kEditMultiline, html);
  ASSERT_NE(f, nullptr);
  const std::string first = Html(f);
  const std::string lines = Lines(f);
  EditText* g = Field(8, kEditMultiline, first.c_str());
  ASSERT_NE(g, nullptr);
  // The comparison is with the first written text, not the input, since the writer puts tags and
  // attributes into its own form.
  EXPECT_EQ(Html(g), first);
  // The last paragraph's closing P ends its line; the HTML stays the same.
  EXPECT_EQ(Lines(g), lines + "\\n|");
  // The selection is set away from the start so that it can show whether the next SetText touched
  // the field.
  g->SetSelection(1, 2);
  g->SetText(first.c_str(), true);  // the text it returns: nothing changes
  EXPECT_EQ(g->selection_begin(), 1);
  EXPECT_EQ(g->selection_end(), 2);
}

TEST_F(HtmlText, ManyParagraphsReadAgainAndAgain) {
  std::string html;
  std::string lines;
  for (int p = 0; p < 40; ++p) {
    html += "<p><font color=\"#FF0000\">line " + std::to_string(p) + "</font></p>";
    lines += "line " + std::to_string(p) + "\\n|";
  }
  EditText* f = Field(8, kEditMultiline, nullptr);
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 3; ++i) {
    f->ClearText();
    f->SetText(html.c_str(), true);
    EXPECT_EQ(f->line_count(), 41);
    EXPECT_EQ(Lines(f), lines);
  }
}

TEST_F(HtmlText, CutAndDamagedHtmlReadsAndWritesSafely) {
  const std::string html =
      "<p align=\"center\"><textformat leftmargin=\"4\" tabstops=\"1,2\"><font face=\"A\" size=\"+3\" "
      "color=\"#123456\">x&amp;y<b>b<i>i</i></b><tab/><sbr/><br/></font></textformat></p><li>one</li>"
      "<a href=\"u\" target=\"t\">link</a><img src=\"p.png\" width=\"9\"><span class=\"c\">s</span>"
      "<custom>c</custom>&nbsp;&lt;";
  EditText* f = Field(8, kEditMultiline, nullptr);
  ASSERT_NE(f, nullptr);
  // A fixed start makes the damage the same in every run, so a failing text can be produced again.
  uint32_t seed = 12345;
  for (size_t cut = 0; cut <= html.size(); ++cut) {
    for (int damage = 0; damage < 3; ++damage) {
      std::string text = html.substr(0, cut);
      // Pass 0 tests the plain cut. The check for empty text also keeps the remainder below from
      // dividing by zero.
      if (damage && !text.empty()) {
        seed = seed * 1103515245u + 12345u;
        // Pass 1 plants a tag opening and pass 2 an arbitrary byte. Setting the lowest bit keeps
        // that byte from being zero, which would end the C string early.
        text[seed % text.size()] = static_cast<char>(damage == 1 ? '<' : (seed >> 8) | 1);
      }
      f->SetText(text.c_str(), true);
      int32_t sum = 0;
      // However broken the input, the lines together must account for every cell of the text.
      for (int32_t i = 0; i < f->line_count(); ++i) sum += f->line(i)->count;
      ASSERT_EQ(sum, f->text_length()) << text;
      char* written = f->GetText();
      ASSERT_NE(written, nullptr) << text;
      f->allocator()->Free(written);
    }
  }
}

}  // namespace
