// Fields drawn by the real player into the driver's surface: border and
// background, glyphs of an embedded font, the field redrawn when a frame
// script sets its variable, a field of the device fonts drawn from a font
// movie the host hands over, the selection highlight, list bullets, and a
// field scaled to nothing.
#include <gtest/gtest.h>

#include <string>

#include "player/display/character_instance.h"
#include "tests/engine/laid_out_field.h"
#include "tests/engine/text_movie.h"
#include "tests/support/recording_host.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/rgb565_colours.h"

namespace {

using layouttest::LaidOutField;
using swftest::Actions;

using rgb565::kWhite;
using rgb565::kBlack;
using rgb565::kRed;
using rgb565::kGreen;

// The field of these tests: its box at pixels 10..110 by 10..60, so its text
// starts at (12, 12); a glyph is 4 pixels wide in a 6-pixel cell, 9 pixels
// high above the baseline at y 21 on the first line.
swftest::EditTextRecord BoxRecord(uint16_t flags) {
  swftest::EditTextRecord r;
  r.bounds = {200, 2200, 200, 1200};
  r.flags = static_cast<uint16_t>(flags | kEditHasFont | kEditHasColour);
  r.font_id = layouttest::kFontId;
  r.colour = swftest::RGBA(255, 0, 0);
  return r;
}

class TextDrawing : public LaidOutField {
 protected:
  EditText* Draw(const swftest::EditTextRecord& record, uint32_t flags = kPortCreationFlags,
                 const std::vector<swftest::Bytes>& font_movies = {}) {
    swftest::Movie movie(8);
    movie.Background({0, 255, 0});
    movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
    fonts = font_movies;
    EditText* f = PlayWith(movie, record, flags, [](swftest::Movie&) {});
    return f;
  }
  // Redraws the field after a change.
  void Redraw(EditText* f) {
    f->instance->Invalidate();
    driver->Step();
  }
  uint16_t Pixel(int32_t x, int32_t y) { return driver->Pixel(x, y); }
  // Any pixel of the colour in the column x from y0 to y1.
  bool ColumnHas(int32_t x, int32_t y0, int32_t y1, uint16_t colour) {
    for (int32_t y = y0; y <= y1; ++y) {
      if (Pixel(x, y) == colour) return true;
    }
    return false;
  }
};

TEST_F(TextDrawing, ABorderedFieldDrawsItsBoxAndGlyphs) {
  swftest::Movie movie(8);
  movie.Background({0, 255, 0});
  movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
  swftest::EditTextRecord r = BoxRecord(kEditUseOutlines | kEditHasText | kEditWordWrap |
                                        kEditMultiline | kEditBorder | kEditReadOnly);
  r.variable = "v";
  r.initial_text = "ab cd";
  EditText* f = PlayWith(movie, r, kPortCreationFlags, [](swftest::Movie& m) {
    m.ShowFrame();
    Actions& a = m.DoAction();
    a.Push("v").Push(" b").SetVariable();
    a.Stop();
  });
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Pixel(5, 5), kGreen) << "the stage outside";
  EXPECT_EQ(Pixel(60, 50), kWhite) << "a border brings a white background";
  EXPECT_TRUE(ColumnHas(10, 30, 30, kBlack) || ColumnHas(9, 30, 30, kBlack)) << "left border";
  EXPECT_TRUE(ColumnHas(60, 9, 10, kBlack)) << "top border";
  EXPECT_EQ(Pixel(13, 16), kRed) << "a";
  EXPECT_EQ(Pixel(19, 16), kRed) << "b";
  EXPECT_EQ(Pixel(17, 16), kWhite) << "between the glyphs";
  EXPECT_EQ(Pixel(25, 16), kWhite) << "the space";
  EXPECT_EQ(Pixel(31, 16), kRed) << "c";
  EXPECT_EQ(Pixel(13, 23), kWhite) << "below the baseline";
  // The next frame's script sets the variable: the field shows " b".
  driver->Step();
  EXPECT_EQ(Pixel(13, 16), kWhite) << "a space now";
  EXPECT_EQ(Pixel(19, 16), kRed);
  EXPECT_EQ(Pixel(31, 16), kWhite);
}

TEST_F(TextDrawing, AFieldOfTheDeviceFontsDrawsFromTheFontMovie) {
  // No font of its own and no outlines: character 1 of the font movie.
  swftest::EditTextRecord r = BoxRecord(kEditHasText | kEditReadOnly);
  r.flags = static_cast<uint16_t>(r.flags & ~kEditHasFont);
  r.initial_text = "ab";
  swftest::Movie movie(8);
  movie.Background({0, 255, 0});
  std::vector<swftest::Bytes> font_movies = {texttest::FontMovie(7, {layouttest::MonoFont()})};
  fonts = font_movies;
  EditText* f = PlayWith(movie, r, kPortCreationFlags, [](swftest::Movie&) {}, &fonts);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->default_format.font_name_utf8.c_str(), "Mono");
  EXPECT_EQ(Pixel(13, 16), kRed);
  EXPECT_EQ(Pixel(19, 16), kRed);
  EXPECT_EQ(Pixel(17, 16), kGreen) << "no background without the flag";
}

TEST_F(TextDrawing, TheSelectionIsWhiteOnBlackOverTheWholeLine) {
  swftest::EditTextRecord r = BoxRecord(kEditUseOutlines | kEditHasText | kEditBackground |
                                        kEditReadOnly | kEditHasLayout);
  r.leading = 40;  // two pixels: the line is 14 pixels high
  r.initial_text = "aa bb cc";
  EditText* f = Draw(r);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Pixel(31, 16), kRed) << "b unselected";
  f->SetSelection(3, 5);
  Redraw(f);
  EXPECT_EQ(Pixel(13, 16), kRed) << "a keeps its colour";
  EXPECT_EQ(Pixel(31, 16), kWhite) << "b white";
  EXPECT_EQ(Pixel(34, 16), kBlack) << "between the selected glyphs";
  EXPECT_EQ(Pixel(31, 22), kBlack) << "below the glyph, in the descent";
  EXPECT_EQ(Pixel(31, 25), kBlack) << "the leading is highlighted too";
  EXPECT_EQ(Pixel(31, 27), kWhite) << "below the line";
  EXPECT_EQ(Pixel(45, 16), kWhite) << "the space after the selection";
}

TEST_F(TextDrawing, OnlyTheFirstLineOfABulletedParagraphHasABullet) {
  swftest::EditTextRecord r = BoxRecord(kEditUseOutlines | kEditBackground | kEditReadOnly |
                                        kEditWordWrap | kEditMultiline);
  EditText* f = Draw(r);
  ASSERT_NE(f, nullptr);
  f->default_para.bullet = 1;
  // The text starts 36 pixels in (x 48): eight cells a line.
  Set(f, u"aaaaaaa bbbbbbb");
  ASSERT_EQ(f->line_count(), 2);
  Redraw(f);
  EXPECT_EQ(Pixel(49, 16), kRed) << "first line's text";
  EXPECT_EQ(Pixel(49, 30), kRed) << "second line's text";
  EXPECT_EQ(Pixel(31, 16), kBlack) << "the bullet, 18 pixels left of the text";
  EXPECT_EQ(Pixel(31, 30), kWhite) << "no bullet on the second line";
}

TEST_F(TextDrawing, AFieldScaledToNothingDrawsNothing) {
  EditText* f = Draw(BoxRecord(kEditUseOutlines | kEditBorder | kEditHasText));
  ASSERT_NE(f, nullptr);
  f->FreeCachedShapes();
  FixedMatrix flat;
  flat.SetIdentity();
  flat.a = 0;
  f->draw_matrix = &flat;
  EXPECT_EQ(f->Draw(driver->display_list()->raster(), nullptr), 0);
  f->draw_matrix = nullptr;
  EXPECT_EQ(f->shapes.box_edges, nullptr);
  EXPECT_EQ(f->shapes.glyph_edges, nullptr);
}

}  // namespace

namespace {

TEST_F(TextDrawing, WithoutVectorFontsTheHostDrawsADeviceFontField) {
  // No outlines and no vector device fonts: the movie's tree is walked on
  // the device-text path and the host draws the field's text itself.
  swftest::EditTextRecord r = BoxRecord(kEditHasText | kEditReadOnly | kEditBorder);
  r.flags = static_cast<uint16_t>(r.flags & ~kEditHasFont);
  r.initial_text = "ab";
  swftest::Movie movie(8);
  movie.Background({0, 255, 0});
  swftest::DefineEditText(movie, r);
  movie.PlaceObject2(r.id, 1).SetName("f");
  movie.ShowFrame();
  enginetest::DriverOptions options;
  options.creation_flags = fieldtest::kNoVectorFonts;
  options.prepare_host = [](RecordingHost* host) { host->UseDeviceFontFunctions(); };
  driver = std::make_unique<enginetest::EngineDriver>(options);
  ASSERT_TRUE(driver->Load(movie.Finish()));
  driver->Run(1);
  EditText* f = Find("f");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->DeviceSpaceLayout());
  EXPECT_TRUE(driver->display_list()->uses_device_fonts());
  ASSERT_FALSE(driver->system_host().drawn_texts.empty());
  EXPECT_EQ(driver->system_host().drawn_texts[0], "ab");
  // Device pixels: the text starts two pixels inside the box at (10, 10),
  // its baseline the host's ascent (9) below.
  EXPECT_EQ(driver->system_host().drawn_positions[0], (std::pair<int32_t, int32_t>{12, 21}));
  EXPECT_EQ(Pixel(60, 50), kWhite) << "the background";
  EXPECT_EQ(Pixel(10, 30), kBlack) << "the border";
  EXPECT_EQ(f->shapes.box_edges, nullptr) << "nothing cached on this path";
}

}  // namespace

namespace {

// The host's device text gets each run's glyph box and whether to draw it
// in the host's own colour: the run format's useDefaultColor, else the
// field object's property of that name.
TEST_F(TextDrawing, TheHostGetsEachRunsGlyphBoxAndDefaultColourFlag) {
  struct Case {
    const char* name;
    const char* script;
    bool italic;
    int32_t use_default_colour;
  };
  const Case cases[] = {
      {"neither", "", false, 0},
      {"the property", "f.useDefaultColor = true;", false, 1},
      {"the format over the property",
       "f.useDefaultColor = true; var t = new TextFormat(); t.useDefaultColor = false; f.setTextFormat(t);",
       false, 0},
      {"the format", "var t = new TextFormat(); t.useDefaultColor = true; f.setTextFormat(t);", false, 1},
      {"italic leans left", "var t = new TextFormat(); t.italic = true; f.setTextFormat(t);", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::EditTextRecord r = BoxRecord(kEditHasText | kEditReadOnly);
    r.flags = static_cast<uint16_t>(r.flags & ~kEditHasFont);
    r.initial_text = "ab";
    swftest::Movie movie(8);
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), c.script, &error)) << error;
    movie.ShowFrame();
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.creation_flags = fieldtest::kNoVectorFonts;
    options.prepare_host = [](RecordingHost* host) {
      host->UseDeviceFontFunctions();
      host->text_width_result = 10;  // each run of text, pixels
    };
    driver.reset();
    driver = std::make_unique<enginetest::EngineDriver>(options);
    ASSERT_TRUE(driver->Load(movie.Finish()));
    driver->Run(2);
    EditText* f = Find("f");
    ASSERT_NE(f, nullptr);
    RecordingHost& host = driver->system_host();
    ASSERT_FALSE(host.drawn_texts.empty());
    EXPECT_EQ(host.drawn_texts.back(), "ab");
    const int32_t run = f->PositionToX(0, 2, nullptr, false) - f->PositionToX(0, 0, nullptr, false);
    EXPECT_EQ(run, 10);
    // Ascent 9, descent 3: an italic run leans (9 + 3) / 4 further left.
    const int32_t lean = c.italic ? 3 : 0;
    EXPECT_EQ(host.drawn_boxes.back(),
              (std::vector<int32_t>{c.italic ? -lean : -2, run + 2 + lean, -9, 3}));
    EXPECT_EQ(host.drawn_default_colours.back(), c.use_default_colour);
  }
}

}  // namespace
