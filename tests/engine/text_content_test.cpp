// Text inserted, deleted and replaced in placed fields: the conversion
// rules (restrict, password, single-line), lines split at line ends, and
// formats kept by same-length replacement.
#include <gtest/gtest.h>

#include <string>

#include "player/core/movies/movie.h"
#include "player/text/font_tables.h"
#include "tests/engine/edit_text_fixture.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::kNoVectorFonts;

// Plays a movie holding a single edit field, changes the field's text through the engine's own
// calls, and checks the cells and lines that result. Field builds the movie, Insert feeds
// characters in at the caret, and Text reads them back. Much turns on the typed flag: typed text
// goes through rules that script text skips. The later fixtures build on this one, adding an
// embedded font or a host that converts code pages. A field belongs to the player inside the
// driver, so its pointer is good only while that driver lives.
class TextContent : public FieldTest {
 protected:
  EditText* Field(uint16_t flags, int version = 8) {
    swftest::Movie movie(version);
    swftest::EditTextRecord r;
    r.flags = flags;
    return Play(movie, r, kNoVectorFonts);
  }
  // The text goes in as a pointer and a count, so no terminator is needed. The cast is there
  // because char16_t and uint16_t are distinct types of the same width. The result is the number
  // of characters stored, which may be less than the number passed.
  static int32_t Insert(EditText* f, const std::u16string& text, bool typed) {
    return f->InsertCellsAtCaret(reinterpret_cast<const uint16_t*>(text.data()),
                                 static_cast<int32_t>(text.size()), typed);
  }
  // Each code is narrowed to a char, so only its low byte is kept. Tests of characters above 0xFF
  // have to read CharAt or the cells instead.
  static std::string Text(const EditText* f) {
    std::string out;
    for (int32_t i = 0; i < f->text_length(); ++i) out += char(f->CharAt(i));
    return out;
  }
};

TEST_F(TextContent, RestrictFiltersTypedTextOnly) {
  struct Case {
    const char* restrict;
    std::u16string typed;
    const char* stored;
  };
  // In "a-c^b" the caret takes b back out of the range: of "abcd", a and c stay, b is excluded,
  // and d was never allowed. Neither B nor D is in the set, so the retry in the other case does
  // not save them. Digits have no other case, so "^0-9" simply drops them.
  const Case cases[] = {
      {"^a-z", u"Q", "Q"},
      {"^a-z", u"q", "Q"},  // a refused letter is retried in the other case
      {"^a-z", u"q1", "Q1"},
      {"a", u"A", "a"},
      {"a", u"b", ""},
      {"A-Z", u"abc", "ABC"},
      {"0-9", u"a1b2", "12"},
      {"^0-9", u"a1b2", "ab"},
      {"\\-a", u"-ab", "-a"},  // an escaped hyphen is a character
      {"", u"abc", ""},        // an empty restrict allows nothing
      {"a-c^b", u"abcd", "ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.restrict) + " " + std::string(c.typed.begin(), c.typed.end()));
    EditText* f = Field(0);
    ASSERT_NE(f, nullptr);
    f->SetRestrict(c.restrict);
    Insert(f, c.typed, true);
    EXPECT_EQ(Text(f), c.stored);
    f->ClearText();
    // The same text goes in again with no further SetRestrict call, so the typed flag is what
    // makes the difference.
    Insert(f, c.typed, false);
    EXPECT_EQ(Text(f), std::string(c.typed.begin(), c.typed.end())) << "script text is not restricted";
  }
}

TEST_F(TextContent, APasswordFieldStoresWhatIsTyped) {
  EditText* f = Field(kEditPassword);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Insert(f, u"secret", true), 6);
  EXPECT_EQ(Text(f), "secret");
  // MaskCells returns a separate array, one cell for each stored cell, and leaves the line's own
  // characters alone. The caller owns the array and must give it back to the field's allocator, as
  // done after the loop.
  TextCell* masked = f->MaskCells(f->line(0)->cells, f->line(0)->count);
  ASSERT_NE(masked, nullptr);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(masked[i].ch, '*');
    EXPECT_EQ(masked[i].run_format, f->line(0)->cells[i].run_format);
  }
  f->allocator()->Free(masked);
}

TEST_F(TextContent, LineEndsBySingleLineAndMultiline) {
  struct Case {
    const char* name;
    uint16_t flags;
    bool typed;
    const char* lines;
  };
  // Lines puts "|" between lines and spells each line end out as an escape. "a\rb\nc" typed
  // without kEditMultiline turns both ends into spaces and stays one line, while script text makes
  // three lines even in a single-line field.
  const Case cases[] = {
      {"typed into single-line", 0, true, "a b c"},
      {"set by script into single-line", 0, false, "a\\r|b\\n|c"},
      {"typed into multiline", kEditMultiline, true, "a\\r|b\\n|c"},
      {"typed with outlines", kEditUseOutlines, true, "a b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditText* f = Field(c.flags);
    ASSERT_NE(f, nullptr);
    Insert(f, u"a\rb\nc", c.typed);
    EXPECT_EQ(Lines(f), c.lines);
    f->ClearText();
    Insert(f, u"a\u2028b", c.typed);
    // The && binds tighter than the ?:, so "a b" is expected only when the text is typed and the
    // field is not multiline. In the other cases U+2028 is stored as a line feed.
    EXPECT_EQ(Text(f), c.typed && !(c.flags & kEditMultiline) ? "a b" : "a\nb")
        << "a line separator is a line feed";
  }
}

TEST_F(TextContent, LineFeedsInsertedMidLineMakeNewLines) {
  // The same edits must give the same lines and positions with and without HTML, and in both movie
  // versions.
  for (uint16_t html : {uint16_t(0), uint16_t(kEditHtml)}) {
    for (int version : {6, 8}) {
      SCOPED_TRACE(testing::Message() << "html " << html << " version " << version);
      EditText* f = Field(static_cast<uint16_t>(kEditMultiline | html), version);
      ASSERT_NE(f, nullptr);
      Insert(f, u"abcd\nef", false);
      EXPECT_EQ(Lines(f), "abcd\\n|ef");
      // The caret sits between b and c. Five characters go in there, so the length grows from 7 to
      // 12 and the caret moves from 2 to 7.
      f->SetSelection(2, 2);
      EXPECT_EQ(Insert(f, u"x\ny\nz", false), 5);
      EXPECT_EQ(Lines(f), "abx\\n|y\\n|zcd\\n|ef");
      EXPECT_EQ(f->text_length(), 12);
      EXPECT_EQ(f->selection_end(), 7) << "the caret follows the inserted text";
      int32_t line = 0, column = 0;
      f->PositionToLine(7, &line, &column);
      EXPECT_EQ(line, 2);
      EXPECT_EQ(column, 1);
      EXPECT_EQ(f->LineToPosition(1, 99), 5) << "a column stops before the line end";
      EXPECT_EQ(f->LineStart(3), 10);
      EXPECT_EQ(f->LineLength(-1), 4);
      // Deleting across three lines joins what is left.
      f->DeleteRange(1, 8, true);
      // The end of the range is exclusive: positions 1 to 7 go, from b through c, with two line
      // ends among them. That leaves a, d, the line feed, e and f.
      EXPECT_EQ(Lines(f), "ad\\n|ef");
      EXPECT_EQ(f->text_length(), 5);
      // A selection is replaced by what is typed.
      f->SetSelection(0, 2);
      Insert(f, u"Q", true);
      EXPECT_EQ(Lines(f), "Q\\n|ef");
      // Across the line end: the lines join.
      f->DeleteRange(1, 2, true);
      // Position 1 is the line feed after Q, the only character removed.
      EXPECT_EQ(Lines(f), "Qef");
      EXPECT_EQ(f->line_count(), 1);
    }
  }
}

TEST_F(TextContent, PositionsAfterAFinalLineEnd) {
  EditText* f = Field(kEditMultiline, 6);
  ASSERT_NE(f, nullptr);
  Insert(f, u"ab\n", false);
  int32_t line = -1, column = -1;
  f->PositionToLine(3, &line, &column);
  EXPECT_EQ(line, 1) << "the line after the end, not made yet";
  EXPECT_EQ(column, 0);
  Insert(f, u"c", false);
  EXPECT_EQ(Lines(f), "ab\\n|c");
  // A position beyond the text is taken as its end, which is position 4, after c.
  f->PositionToLine(99, &line, &column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
}

TEST_F(TextContent, SameLengthReplacementKeepsEveryFormat) {
  EditText* f = Field(kEditMultiline);
  ASSERT_NE(f, nullptr);
  Insert(f, u"abcdef", false);
  TextCharFormat red(f->allocator());
  red.CopyFrom(f->default_format);
  red.colour = 0xFF0000FF;
  // Cells do not hold a format, only its index. Index 0 is what the freshly inserted cells carry,
  // so red must get a larger one for the checks below to tell the two apart.
  const int32_t red_index = f->InternRunFormat(red);
  ASSERT_GT(red_index, 0);
  for (int i = 2; i < 4; ++i) f->line(0)->cells[i].run_format = uint8_t(red_index);
  // Four characters replace four, so each cell gets a new character and keeps its own format. Red
  // stays on positions 2 and 3, now X and Y.
  f->ReplaceText(1, 5, "WXYZ");
  EXPECT_EQ(Text(f), "aWXYZf");
  const int expect[] = {0, 0, red_index, red_index, 0, 0};
  for (int i = 0; i < 6; ++i) {
    TextCell cell;
    ASSERT_TRUE(f->GetCell(i, &cell));
    EXPECT_EQ(cell.run_format, expect[i]) << i;
  }
  // Another length: the new text takes the first replaced cell's formats.
  f->ReplaceText(2, 4, "\xE2\x82\xAC\n-");
  // The five UTF-8 bytes are three characters: U+20AC, a line feed and a hyphen. They replace X
  // and Y, so the length is 6 - 2 + 3 = 7. In the line text U+20AC shows up as its low byte, 0xAC.
  EXPECT_EQ(f->text_length(), 7);
  EXPECT_EQ(Lines(f), std::string("aW") + char(0xAC) + "\\n|-Zf");
  TextCell cell;
  ASSERT_TRUE(f->GetCell(2, &cell));
  EXPECT_EQ(cell.ch, 0x20AC);
  EXPECT_EQ(cell.run_format, red_index);
  // Z stood at position 4 and has moved to 5, as the text before it grew by one.
  ASSERT_TRUE(f->GetCell(5, &cell));
  EXPECT_EQ(cell.run_format, 0) << "the cells after the range keep theirs";
  f->ReplaceText(0, 0, "");
  EXPECT_EQ(f->text_length(), 7) << "an empty text changes nothing";
  f->ReplaceText(-5, 99, "z");
  EXPECT_EQ(Text(f), "z") << "the range is clamped to the text";
}

TEST_F(TextContent, NothingIsInsertedFromNullOrNegativeInput) {
  EditText* f = Field(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->InsertCellsAtCaret(nullptr, 3, true), 0);
  const uint16_t a[] = {'a', 0};
  EXPECT_EQ(f->InsertCellsAtCaret(a, -1, true), 0);
  EXPECT_EQ(f->InsertAtCaret(a, 1, -1, true), 0) << "a run format of -1 inserts nothing";
  // The limit is checked for typed text only. At -1 there is no room for even one character. At 1
  // the first goes in and the second is refused, then script text goes past the limit and brings
  // the length to 2.
  f->max_chars = -1;
  EXPECT_EQ(f->InsertCellsAtCaret(a, 1, true), 0);
  f->max_chars = 1;
  EXPECT_EQ(f->InsertCellsAtCaret(a, 1, true), 1);
  EXPECT_EQ(f->InsertCellsAtCaret(a, 1, true), 0) << "typed text stops at maxChars";
  EXPECT_EQ(f->InsertCellsAtCaret(a, 1, false), 1) << "text set by script does not";
  EXPECT_EQ(f->text_length(), 2);
}

TEST_F(TextContent, CodePageTextOfOldMoviesIsOneCodePerCharacter) {
  EditText* f = Field(0, 5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->InsertText("ab", 2, false), 2);
  EXPECT_EQ(Text(f), "ab");
  EditText* g = Field(0, 8);
  ASSERT_NE(g, nullptr);
  // The length passed is in bytes and the result is in characters: C3 A9 decodes to the single
  // code E9, and x follows.
  EXPECT_EQ(g->InsertText("\xC3\xA9x", 3, false), 2) << "UTF-8 from SWF 6 on";
  EXPECT_EQ(g->CharAt(0), 0xE9);
}

}  // namespace

namespace {

class GlyphTest : public TextContent {
 protected:
  // A field laying out the embedded font 5 of glyphs A, B and optionally a
  // space, its default format resolved to that font.
  EditText* OutlineField(int version, bool space, uint16_t flags = kEditUseOutlines) {
    swftest::Movie movie(version);
    swftest::FontDefinition font;
    font.name = "Embedded";
    for (uint16_t code : {uint16_t(' '), uint16_t('A'), uint16_t('B')}) {
      // Leaving the space out gives a font with no glyph for it, which the typed Enter test
      // depends on.
      if (code == ' ' && !space) continue;
      swftest::FontGlyph g;
      g.code = code;
      g.advance = 512;
      font.glyphs.push_back(g);
    }
    movie.DefineFont2(5, font);
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(flags | kEditHasFont);
    r.font_id = 5;
    EditText* f = Play(movie, r, kNoVectorFonts);
    if (f) {
      // As the font's resolution leaves the format.
      CharacterEntry* entry = f->movie->FindCharacter(5);
      FontTables tables;
      int32_t offset = -1;
      // The offset is read only if the font's tables open. If either step fails, the format is
      // left as it was, so a test that needs the glyphs should first check that glyph_source is
      // set.
      if (tables.Open(entry, 0) && tables.ReadCodeTableOffset(&offset)) {
        f->default_format.glyph_source = entry;
        f->default_format.glyph_code_offset = offset;
      }
    }
    return f;
  }
};

TEST_F(GlyphTest, EmbeddedFontsKeepOnlyCharactersWithGlyphs) {
  struct Case {
    const char* name;
    int version;
    bool typed;
    const char* stored;
  };
  // From "AbZB", typing turns b into B because only the capital has a glyph, and drops Z, which
  // has none in either case. Script text in SWF 5 gets no second try, so b is dropped as well.
  const Case cases[] = {
      {"typed: the other case, else dropped", 8, true, "ABB"},
      {"set by script in SWF 6 and later: kept", 8, false, "AbZB"},
      {"set by script in SWF 5: dropped", 5, false, "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditText* f = OutlineField(c.version, true);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->default_format.glyph_source, nullptr);
    Insert(f, u"AbZB", c.typed);
    EXPECT_EQ(Text(f), c.stored);
  }
}

TEST_F(GlyphTest, TypedEnterIsASpaceOnlyWithASpaceGlyph) {
  for (bool space : {true, false}) {
    SCOPED_TRACE(space);
    EditText* f = OutlineField(8, space);
    ASSERT_NE(f, nullptr);
    Insert(f, u"A\rB", true);
    // The field is not multiline, so the typed return first becomes a space. That space then has
    // to pass the glyph test like any other character, and is dropped if the font lacks it.
    EXPECT_EQ(Text(f), space ? "A B" : "AB");
  }
}

}  // namespace

namespace {

TEST_F(TextContent, LinesComeFromThePlayersPool) {
  EditText* f = Field(kEditMultiline, 6);
  ASSERT_NE(f, nullptr);
  TextLinePool& pool = driver->player()->text_line_pool();
  // Later counts are compared with this one, so lines already in use do not matter. Four lines
  // need three more from the pool, and deleting all the text gives those three back while the
  // field keeps one.
  const int32_t before = pool.live_count();
  EXPECT_GE(before, 1) << "the field's first line";
  Insert(f, u"a\nb\nc\nd", false);
  EXPECT_EQ(f->line_count(), 4);
  EXPECT_EQ(pool.live_count(), before + 3);
  f->DeleteRange(0, f->text_length(), true);
  EXPECT_EQ(f->line_count(), 1);
  EXPECT_EQ(pool.live_count(), before);
  // Both f and pool refer to things the player owns, so neither may be used after this.
  driver.reset();  // the player goes with its fields
}

}  // namespace

namespace {

// Old movies keep code-page codes in their cells; a device font movie the
// host handed over is indexed by Unicode, so text for it goes through the
// host's code page first.
class DeviceFontText : public TextContent {
 protected:
  static swftest::Bytes DeviceFontMovie() {
    swftest::FontDefinition font;
    font.name = "DeviceSans";
    // The code 0x3042 does not fit in one byte, so the font's code table needs 16-bit entries.
    font.wide_codes = true;
    for (uint16_t code : {uint16_t('a'), uint16_t(0x3042)}) {
      swftest::FontGlyph g;
      g.code = code;
      g.advance = 512;
      font.glyphs.push_back(g);
    }
    swftest::Movie m(fieldtest::kFontMovieSwfVersion);
    m.DefineFont2(1, font);
    m.ShowFrame();
    return m.Finish();
  }
  // A field without a font id (its format names the font movie's first
  // font when one is handed over); the host knows one Shift-JIS character.
  EditText* DeviceField(int version, bool font_movie, int32_t convert_result = 1) {
    // The hook is set before Play, so that the host is ready when the player uses it. It captures
    // convert_result by value because prepare_host outlives this call.
    prepare_host = [convert_result](RecordingHost* host) {
      host->convert_result = convert_result;
      host->code_page_to_utf16 = [](const std::string& bytes) {
        std::vector<uint16_t> units;
        for (size_t i = 0; i < bytes.size(); ++i) {
          // At the last byte, compare looks only at what is left, so a lone 0x82 does not match
          // and is passed through as a single unit. On a match the extra increment skips the
          // second byte.
          if (bytes.compare(i, 2, "\x82\xA0") == 0) {
            units.push_back(0x3042);
            ++i;
          } else {
            units.push_back(static_cast<uint8_t>(bytes[i]));
          }
        }
        return units;
      };
    };
    swftest::Movie movie(version);
    std::vector<swftest::Bytes> fonts;
    if (font_movie) fonts.push_back(DeviceFontMovie());
    return Play(movie, swftest::EditTextRecord(), kPortCreationFlags, fonts);
  }
  std::vector<uint16_t> Codes(const EditText* f) {
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < f->text_length(); ++i) out.push_back(f->CharAt(i));
    return out;
  }
};

TEST_F(DeviceFontText, OldMoviesTextBecomesUnicodeForAHandedOverFontMovie) {
  struct Case {
    const char* name;
    int version;
    bool font_movie;
    int32_t convert_result;
    std::vector<uint16_t> stored;
  };
  const Case cases[] = {
      {"SWF 5, font movie: through the host", 5, true, 1, {0x3042, 'a'}},
      {"SWF 5, the host does not convert: nothing", 5, true, 0, {}},
      {"SWF 6 text is Unicode already", 6, true, 1, {0x82A0, 'a'}},
      {"SWF 5 without a font movie: the host draws code-page text", 5, false, 1, {0x82A0, 'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditText* f = DeviceField(c.version, c.font_movie, c.convert_result);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->DefaultGlyphSource() != nullptr, c.font_movie);
    // One cell code holds both bytes of the Shift-JIS character, 82 and A0. In the first case the
    // host turns it into 0x3042. When the host refuses, the whole insertion stores nothing and
    // returns 0.
    const uint16_t codes[] = {0x82A0, 'a'};
    EXPECT_EQ(f->InsertCellsAtCaret(codes, 2, false), int32_t(c.stored.size()));
    EXPECT_EQ(Codes(f), c.stored);
  }
}

TEST_F(DeviceFontText, ScriptTextOfOldMoviesIsDecodedThenConverted) {
  EditText* f = DeviceField(5, true);
  ASSERT_NE(f, nullptr);
  // The encoding is set before SetText, which has to read 82 A0 as one character for its three
  // bytes to become two codes.
  EI_SetTextEncoding(driver->handle(), 12);
  f->SetText("a\x82\xA0", false);
  EXPECT_EQ(Codes(f), (std::vector<uint16_t>{'a', 0x3042}));
  // Typed, a character the font lacks is still typed (device fonts have
  // no glyph test); restrict sees the converted character.
  f->SetRestrict("\xE3\x81\x82");  // U+3042 as the UTF-8 of the restrict text
  const uint16_t typed[] = {0x82A0, 'a'};
  f->SetSelection(2, 2);
  // The first code is converted to U+3042, which restrict allows. The a is refused, so one
  // character is stored at the end of the text.
  EXPECT_EQ(f->InsertCellsAtCaret(typed, 2, true), 1);
  EXPECT_EQ(Codes(f), (std::vector<uint16_t>{'a', 0x3042, 0x3042}));
}

}  // namespace

namespace {

// An insertion measures under one renderer level: a field of host device
// fonts asks the host to begin and end device text once, whether the
// insertion lays out its lines or not.
TEST_F(TextContent, AnInsertionMeasuresUnderOneRendererLevel) {
  for (uint16_t flags : {uint16_t(kEditMultiline), uint16_t(kEditMultiline | kEditWordWrap)}) {
    SCOPED_TRACE(flags);
    prepare_host = [](RecordingHost* host) { host->UseDeviceFontFunctions(); };
    swftest::Movie movie(7);
    swftest::EditTextRecord r;
    r.flags = flags;
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    RecordingHost& host = driver->system_host();
    // The counts are taken after Play, so anything the host was asked while loading is left out
    // and the differences cover the insertion alone.
    const int begun = host.Count("BeginDeviceText");
    const int ended = host.Count("EndDeviceText");
    Insert(f, u"one two three\nfour five six seven\neight nine ten eleven twelve", false);
    EXPECT_EQ(f->line_count(), 3);
    EXPECT_EQ(host.Count("BeginDeviceText") - begun, 1);
    EXPECT_EQ(host.Count("EndDeviceText") - ended, 1);
  }
}

}  // namespace
