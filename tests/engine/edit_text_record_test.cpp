// The DefineEditText record as a placed field reads it: flags, colours,
// layout, variable and initial text, the default run format and its font,
// and the format tables.
#include <gtest/gtest.h>

#include <string>

#include "player/runtime/engine_error_report.h"
#include "tests/engine/edit_text_fixture.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::FontBody;
using fieldtest::FontInfoBody;
using fieldtest::kNoVectorFonts;

// Sets most parts of the record at once and reads each back. No font is named and vector device
// fonts are off, so face and size must come from the defaults, while the colour still comes from
// the record.
TEST_F(FieldTest, RecordFieldsBecomeTheFieldsState) {
  swftest::Movie movie(8);
  swftest::EditTextRecord r;
  // Twips, in the order xmin, xmax, ymin, ymax. The text area follows from them: 2100 - 100 = 2000
  // wide and 600 - 200 = 400 high.
  r.bounds = {100, 2100, 200, 600};
  r.flags = kEditHasColour | kEditHasMaxLength | kEditHasText | kEditWordWrap | kEditAutoSize |
            kEditHasLayout | kEditBorder;
  r.colour = swftest::RGBA(0x11, 0x22, 0x33, 0x80);
  r.max_length = 12;
  r.align = 2;
  r.left_margin = 40;
  r.right_margin = -20;
  r.indent = 60;
  r.leading = 80;
  r.variable = "_root.v";
  r.initial_text = "hello";
  // A creation flag without vector device fonts keeps the default face independent of any font
  // movie.
  EditText* played = Play(movie, r, kNoVectorFonts);
  ASSERT_NE(played, nullptr);
  // The frame drew the field, and autoSize has moved its bounds since: the
  // record's state is that of a field just made from it.
  std::unique_ptr<EditText, void (*)(EditText*)> made(
      EditText::New(played->instance, played->player), EditText::Delete);
  EditText* f = made.get();
  ASSERT_NE(f, nullptr);
  // Only the low 16 bits mirror the record's flags, so higher bits are masked off before
  // comparing.
  EXPECT_EQ(f->flags & 0xFFFF, uint32_t(r.flags | kEditBackground))
      << "a border brings the background";
  // The record has no border or background colour, so these are the defaults: opaque black and
  // opaque white.
  EXPECT_EQ(f->border_colour, 0xFF000000u);
  EXPECT_EQ(f->background_colour, 0xFFFFFFFFu);
  EXPECT_TRUE(f->plain_text);
  EXPECT_EQ(f->autosize, 1);
  EXPECT_EQ(f->max_chars, 12);
  EXPECT_EQ(f->default_para.align, 2);
  EXPECT_EQ(f->default_para.left_margin, 40);
  EXPECT_EQ(f->default_para.right_margin, -20);
  EXPECT_EQ(f->default_para.indent, 60);
  EXPECT_EQ(f->default_para.leading, 80);
  EXPECT_STREQ(f->variable_name, "_root.v");
  EXPECT_STREQ(f->initial_text, "hello");
  EXPECT_EQ(f->bounds.xmin, 100);
  EXPECT_EQ(f->bounds.ymax, 600);
  EXPECT_EQ(f->text_origin_x, 100);
  EXPECT_EQ(f->text_width, 2000);
  EXPECT_EQ(f->text_height, 400);
  EXPECT_EQ(f->default_format.colour, 0x80332211u) << "colours are 0xAABBGGRR";
  EXPECT_STREQ(f->default_format.font_name_utf8.c_str(), kEditDefaultFace);
  EXPECT_EQ(f->default_format.size, kEditDefaultSize);
  EXPECT_EQ(f->line_count(), 1) << "a field always has a line";
  EXPECT_EQ(f->pending_lead_byte, -1);
  EXPECT_TRUE(f->mouse_wheel_enabled);
  EXPECT_EQ(f->GetSwfVersion(), 8);
  EXPECT_TRUE(driver->host().errors.empty());
}

// Only the HTML flag differs between the two rounds. With it the alignment falls back to 0 (left),
// while both margins, the indent and the leading still apply.
TEST_F(FieldTest, HtmlIgnoresTheRecordsAlignOnly) {
  for (bool html : {false, true}) {
    SCOPED_TRACE(html);
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(kEditHasLayout | (html ? uint32_t(kEditHtml) : 0u));
    r.align = 1;
    r.left_margin = 100;
    r.right_margin = 200;
    r.indent = 300;
    r.leading = 400;
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->plain_text, !html);
    EXPECT_EQ(f->default_para.align, html ? 0 : 1);
    EXPECT_EQ(f->default_para.left_margin, 100);
    EXPECT_EQ(f->default_para.right_margin, 200);
    EXPECT_EQ(f->default_para.indent, 300);
    EXPECT_EQ(f->default_para.leading, 400);
  }
}

// Each cut takes bytes off the end of the record. With "abc" present, 1 removes its NUL and 4 the
// whole string. In the layout case there is no initial text, so 6 removes the two bytes of "v" and
// its NUL and then four of the nine layout bytes.
TEST_F(FieldTest, StringsPastTheTagEndAreCorruptData) {
  struct Case {
    const char* name;
    uint16_t flags;
    size_t cut;
    bool corrupt;
  };
  const Case cases[] = {
      {"whole variable name", 0, 0, false},
      {"variable name without its NUL", 0, 1, true},
      {"whole initial text", kEditHasText, 0, false},
      {"initial text without its NUL", kEditHasText, 1, true},
      {"no initial text at all", kEditHasText, 4, true},
      {"layout cut", kEditHasLayout, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    r.flags = c.flags;
    r.variable = "v";
    r.initial_text = "abc";
    r.cut = c.cut;
    EditText* f = Play(movie, r, kNoVectorFonts);
    // Taken after Play, which replaces the driver and with it the host that holds this list.
    const std::vector<int>& errors = driver->host().errors;
    const bool reported = std::find(errors.begin(), errors.end(), EI_CorruptSWFDataError) != errors.end();
    EXPECT_EQ(reported, c.corrupt);
    // A corrupt record is judged by the reported error alone; whether a field still comes out of
    // it is left open.
    if (!c.corrupt) {
      ASSERT_NE(f, nullptr);
      EXPECT_STREQ(f->variable_name, "v");
      if (c.flags & kEditHasText) {
        EXPECT_STREQ(f->initial_text, "abc");
      }
    }
  }
}

// The two font records keep style bits in different places: in DefineFont2 0x03 is bold and
// italic, while in DefineFontInfo 0x02 alone is bold. An HTML field drops bold and italic from the
// font but keeps the 0x40 style bit, as 0x41 giving 0x40 shows.
TEST_F(FieldTest, TheFontOfTheRecordNamesTheDefaultFormat) {
  struct Case {
    const char* name;
    int version;
    bool info;  // DefineFont with DefineFontInfo instead of DefineFont2
    uint8_t font_flags;
    bool html;
    uint32_t style;
  };
  const Case cases[] = {
      {"bold italic", 8, false, 0x03, false, kStyleBold | kStyleItalic},
      {"bold italic in html", 8, false, 0x03, true, 0},
      {"shift-jis", 6, false, 0x41, false, kStyleBold | 0x40},
      {"shift-jis in html", 6, false, 0x41, true, 0x40},
      {"info bold", 5, true, 0x02, false, kStyleBold},
      {"info italic shift-jis", 6, true, 0x24, false, kStyleItalic | 0x40},
      {"info in html", 6, true, 0x26, true, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(c.version);
    if (c.info) {
      // DefineFont carries no name, so the DefineFontInfo that follows supplies it and must use
      // the same id, 7.
      movie.Tag(10, swftest::Bytes{7, 0, 0, 0});  // DefineFont: id 7, an empty offset table
      movie.Tag(13, FontInfoBody(7, "Info", c.font_flags));
    } else {
      movie.Tag(48, FontBody(7, c.font_flags, 0, "Face"));
    }
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(kEditHasFont | kEditHasColour | (c.html ? uint32_t(kEditHtml) : 0u));
    r.font_id = 7;
    r.font_height = 360;
    r.colour = swftest::RGBA(0xFF, 0, 0);
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->default_format.NameFor(c.version).c_str(), c.info ? "Info" : "Face");
    // A height from the record is stored negated: 360 twips becomes -360.
    EXPECT_EQ(f->default_format.size, -360);
    EXPECT_EQ(f->default_format.colour, 0xFF0000FFu);
    // The cached-metrics bit is masked off because it does not come from the font record.
    EXPECT_EQ(f->default_format.style_flags & ~kStyleMetricsCached, c.style);
    EXPECT_TRUE(driver->host().errors.empty());
  }
}

// The id exists but belongs to a shape, so the lookup must check the kind of character as well as
// its presence. The whole list is compared: one error, reported once.
TEST_F(FieldTest, AFontIdNamingNoFontIsCorruptData) {
  swftest::Movie movie(8);
  movie.DefineShape(7, swftest::Shape::FilledRect(0, 0, 20, 20, {1, 2, 3}));
  swftest::EditTextRecord r;
  r.flags = kEditHasFont;
  r.font_id = 7;
  Play(movie, r, kNoVectorFonts);
  EXPECT_EQ(driver->host().errors, std::vector<int>{EI_CorruptSWFDataError});
}

// Two conditions must both hold for the font movie's face to be used: the creation flag and a
// movie handed over. In the last row a movie is offered without the flag; Play itself checks that
// the player turns it down, and the field falls back to the default face.
TEST_F(FieldTest, WithoutAFontIdTheDeviceFontMovieOrTheDefaultFace) {
  swftest::Movie font_movie(fieldtest::kFontMovieSwfVersion);
  font_movie.Tag(48, FontBody(1, 0, 0, "DeviceSans"));
  font_movie.ShowFrame();
  const swftest::Bytes font_bytes = font_movie.Finish();
  struct Case {
    const char* name;
    uint32_t creation_flags;
    bool font_movie;
    const char* face;
    int32_t size;
  };
  const Case cases[] = {
      {"vector device fonts", kPortCreationFlags, true, "DeviceSans", kEditDefaultSize},
      {"vector device fonts, none handed over", kPortCreationFlags, false, kEditDefaultFace,
       kEditDefaultSize},
      {"no vector device fonts", kNoVectorFonts, true, kEditDefaultFace, kEditDefaultSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    EditText* f = Play(movie, r, c.creation_flags,
                       c.font_movie ? std::vector<swftest::Bytes>{font_bytes}
                                    : std::vector<swftest::Bytes>{});
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->default_format.font_name_utf8.c_str(), c.face);
    EXPECT_EQ(f->default_format.size, c.size);
    EXPECT_EQ(f->vector_device_fonts, (c.creation_flags & kEditVectorDeviceFonts) != 0);
  }
}

// Interning returns the index of an equal format or adds a new one, up to 256 entries per table.
// Once a table is full, a new format gets the default's index, so callers receive a valid index in
// every case tested here.
TEST_F(FieldTest, FormatsAreInternedOnceAndStopAt256) {
  swftest::Movie movie(8);
  EditText* f = Play(movie, swftest::EditTextRecord(), kNoVectorFonts);
  ASSERT_NE(f, nullptr);
  TextCharFormat a(f->allocator());
  a.CopyFrom(f->default_format);
  // A copy of the default format finds the entry the field already has at index 0.
  const int32_t first = f->InternRunFormat(a);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(f->InternRunFormat(a), first);
  a.SetTarget("_blank");
  TextCharFormat b(f->allocator());
  b.CopyFrom(a);
  b.SetTarget("_BLANK");
  EXPECT_EQ(f->InternRunFormat(a), 1);
  EXPECT_EQ(f->InternRunFormat(b), 1) << "targets compare without case";
  EXPECT_EQ(f->run_format_count(), 2);
  // Colours past the 256th distinct format get the default format's index.
  for (uint32_t i = 2; i < 256; ++i) {
    a.colour = 0xFF000000u | i;
    ASSERT_EQ(f->InternRunFormat(a), int32_t(i));
  }
  // This colour was not used in the loop, so it would need a 257th entry.
  a.colour = 0xFF00FFFF;
  EXPECT_EQ(f->InternRunFormat(a), first);
  EXPECT_EQ(f->run_format_count(), 256);
  // Both sides of the valid range, 0 to 255, answer null.
  EXPECT_EQ(f->GetRunFormat(256), nullptr);
  EXPECT_EQ(f->GetRunFormat(-1), nullptr);

  ParaFormat p(f->allocator());
  ASSERT_TRUE(p.CopyFrom(f->default_para));
  const int32_t para = f->InternParaFormat(p);
  EXPECT_EQ(f->InternParaFormat(p), para);
  const int32_t stops[] = {50, 100};
  ASSERT_TRUE(p.SetTabStops(stops, 2));
  EXPECT_FALSE(p.IsPlain());
  const int32_t with_tabs = f->InternParaFormat(p);
  EXPECT_NE(with_tabs, para);
  ParaFormat q(f->allocator());
  ASSERT_TRUE(q.CopyFrom(p));
  // q has its own copy of the tab stops, so a match shows that the stops themselves are compared,
  // not their address.
  EXPECT_EQ(f->InternParaFormat(q), with_tabs) << "equal by value";
  q.align = ParaFormat::kCenter;
  EXPECT_NE(f->InternParaFormat(q), with_tabs);
  // More margins than there is room for: the table fills on the way, and the later rounds check
  // that the index stays in range.
  for (int32_t i = 0; i < 300; ++i) {
    q.left_margin = i + 1;
    const int32_t index = f->InternParaFormat(q);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 256);
  }
  EXPECT_EQ(f->para_format_count(), 256);
  // Outside the margins 1 to 300 tried above, so no existing entry can match it.
  q.left_margin = 5000;
  EXPECT_EQ(f->InternParaFormat(q), para) << "the default paragraph format stands in";
}

}  // namespace

namespace {

// The language byte counts only where the record and version provide one: DefineFont2 from SWF 6
// and DefineFontInfo2. Otherwise the 0x40 flag decides, giving 2 when set and 1 when not. That is
// why both SWF 5 rows ignore their byte, 3. A language of 0 in SWF 6 is passed on as 0.
TEST_F(FieldTest, TheFontLanguageIsReadFromTheFontRecord) {
  struct Case {
    const char* name;
    int version;
    int tag;  // 48 DefineFont2, 13 DefineFontInfo, 62 DefineFontInfo2
    uint8_t flags;
    uint8_t language;
    int want;
  };
  const Case cases[] = {
      {"SWF 6 language 0 stays 0", 6, 48, 0, 0, 0},
      {"SWF 6 language 3", 6, 48, 0, 3, 3},
      {"SWF 5 Shift-JIS", 5, 48, 0x40, 3, 2},
      {"SWF 5 single-byte", 5, 48, 0, 3, 1},
      {"info Shift-JIS", 6, 13, 0x40, 0, 2},
      {"info single-byte", 6, 13, 0x02, 0, 1},
      {"info2 language", 6, 62, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(c.version);
    if (c.tag == 48) {
      movie.Tag(48, FontBody(7, c.flags, c.language, "Face"));
    } else {
      movie.Tag(10, swftest::Bytes{7, 0, 0, 0});
      swftest::Bytes info = FontInfoBody(7, "Info", c.flags);
      // DefineFontInfo2 has the language byte straight after the flags, where the shared body
      // ends, so appending it is enough.
      if (c.tag == 62) info.push_back(c.language);
      movie.Tag(static_cast<uint16_t>(c.tag), info);
    }
    swftest::EditTextRecord r;
    r.flags = kEditHasFont;
    r.font_id = 7;
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFontLanguage(), c.want);
  }
  // A field without a font reports the same value as a single-byte font, not 0.
  swftest::Movie movie(8);
  EditText* f = Play(movie, swftest::EditTextRecord(), kNoVectorFonts);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFontLanguage(), 1) << "no font";
}

}  // namespace
