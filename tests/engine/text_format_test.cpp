// The TextFormat class as movies see it: the class library binds table
// 110; movies played through the real player make formats, set and read
// their properties and measure text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "tests/engine/text_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"
#include "tests/support/trace_lines.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Checks text formats through scripts that create them, set and read their properties and measure
// strings, in movies played by the real player. Play builds the movie, runs its first frame and
// returns the trace lines, which a test compares with the expected strings. The driver outlives
// the call, so that a test can also search the display list for anything the measuring left
// behind.
class TextFormatClass : public ::testing::Test {
 protected:
  // Plays one frame of a movie whose first frame runs the script (after a
  // field "f" is placed when with_field); its trace lines.
  // With font the movie defines the font "Blocky" (glyphs B, H and X).
  Strings Play(int version, const std::string& script, bool with_field = false,
               bool font = false) {
    swftest::Movie movie(version);
    // The font goes in ahead of the script's frame, so a format can find it by its name. Tests
    // that need known glyph sizes ask for it and measure strings made of its letters.
    if (font) movie.DefineFont2(9, texttest::TestFont("Blocky", false));
    if (with_field) {
      swftest::EditTextRecord r;
      r.flags = 0x0080;  // initial text
      r.initial_text = "abcdef";
      swftest::DefineEditText(movie, r);
      movie.PlaceObject2(r.id, 1).SetName("f");
    }
    swftest::Actions& a = movie.DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    // Keeps the movie on the frame that has just run the script, so that further frames would not
    // run it a second time.
    a.Stop();
    movie.ShowFrame();
    movie.ShowFrame();
    driver_ = std::make_unique<EngineDriver>(DriverOptions());
    EXPECT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    return swftest::TraceLines(driver_->TakeLog());
  }

  std::unique_ptr<EngineDriver> driver_;
};

// Unset properties read as null, apart from display, which starts as "block". A null argument, as
// for italic, leaves that property unset. The constructor keeps a left margin of -5 and an indent
// of -2, unlike the setters in the next test, which raise negative values to 0.
TEST_F(TextFormatClass, PropertiesStartUndefinedAndTakeTheConstructorsArguments) {
  EXPECT_EQ(Play(7, R"(
    t = new TextFormat();
    trace(t.font);
    trace(t.size);
    trace(t.bold);
    trace(t.display);
    u = new TextFormat("Arial", 14, 0x123456, true, null, false, "http://a", "_top", "right", -5, 3, -2, 1);
    trace(u.font);
    trace(u.size);
    trace(u.color);
    trace(u.bold);
    trace(u.italic);
    trace(u.underline);
    trace(u.url);
    trace(u.target);
    trace(u.align);
    trace(u.leftMargin);
    trace(u.rightMargin);
    trace(u.indent);
    trace(u.leading);
    trace(typeof u.getTextExtent);
  )"),
            (Strings{"null", "null", "null", "block", "Arial", "14", "1193046", "true", "null",
                     "false", "http://a", "_top", "right", "-5", "3", "-2", "1", "function"}));
}

// An unknown align keeps the old value, "center" here and null on a new format, whereas an unknown
// display falls back to "block". Font names are cut at a quotation mark or angle bracket, so
// "Ver<dana" becomes "Ver" and a name that starts with a quote becomes empty. Other values are
// converted, as 1 to true and "12" to 12, and null or undefined clears a property again.
TEST_F(TextFormatClass, SettersFollowTheirRules) {
  EXPECT_EQ(Play(7, R"(
    t = new TextFormat();
    t.leftMargin = -5;
    trace(t.leftMargin);
    t.indent = -1;
    trace(t.indent);
    t.align = "CENTER";
    trace(t.align);
    t.align = "middle";
    trace(t.align);
    v = new TextFormat();
    v.align = "middle";
    trace(v.align);
    t.font = "\"Quoted\" Name";
    trace(t.font);
    t.font = "Ver<dana";
    trace(t.font);
    t.bold = 1;
    trace(t.bold);
    t.bold = null;
    trace(t.bold);
    t.size = "12";
    trace(t.size);
    t.size = undefined;
    trace(t.size);
    t.display = "inline";
    trace(t.display);
    t.display = "other";
    trace(t.display);
    t.tabStops = [10, "20", 30];
    trace(t.tabStops);
    t.tabStops = [];
    trace(t.tabStops);
    t.useDefaultColor = true;
    trace(t.useDefaultColor);
  )"),
            (Strings{"0", "0", "center", "center", "null", "", "Ver", "true", "null", "12", "null",
                     "inline", "block", "10,20,30", "", "true"}));
}

// An empty string measures 0 in all four sizes, without the gutter that other text gets, and a
// call without arguments gives undefined.
TEST_F(TextFormatClass, TextExtentInSwf7LeavesNoMeasuringField) {
  const Strings lines = Play(7, R"(
    t = new TextFormat();
    t.size = 12;
    e = t.getTextExtent("Hi");
    trace(typeof e.textFieldWidth);
    trace(typeof e.ascent);
    trace(_root.tempMetrics);
    z = t.getTextExtent("");
    trace(z.width);
    trace(z.height);
    trace(z.textFieldWidth);
    trace(z.textFieldHeight);
    trace(t.getTextExtent());
  )");
  EXPECT_EQ(lines, (Strings{"number", "number", "undefined", "0", "0", "0", "0", "undefined"}));
  // Nothing stays at the measuring depth.
  CharacterInstance* root = driver_->display_list()->root();
  // Looks through the whole tree, since tempMetrics being undefined proves just that the name is
  // gone. 0x104000 is the script depth 0x100000 with the usual 0x4000 added.
  for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
    EXPECT_NE(i->depth, 0x104000);
  }
}

// The field sizes are 4 larger than the text's in both directions. When a width is passed,
// textFieldWidth is that width itself, so 50 comes back as 50 with nothing added. The comparison
// at size 24 shows that the measurement follows the format's current size.
TEST_F(TextFormatClass, TextExtentInSwf7AddsTheFieldGutter) {
  const Strings lines = Play(7, R"(
    t = new TextFormat();
    t.size = 12;
    t.font = "Blocky";
    e = t.getTextExtent("HH");
    trace(e.width > 0);
    trace(e.height > 0);
    trace(e.textFieldWidth - e.width);
    trace(e.textFieldHeight - e.height);
    w = t.getTextExtent("HH", 50);
    trace(w.textFieldWidth);
    t.size = 24;
    b = t.getTextExtent("HH");
    trace(b.width > e.width);
  )", false, true);
  EXPECT_EQ(lines, (Strings{"true", "true", "4", "4", "50", "true"}));
}

// The result still has a width, but the field sizes are absent rather than 0, so the script sees
// undefined.
TEST_F(TextFormatClass, TextExtentBeforeSwf7HasOnlyWidthAndHeight) {
  EXPECT_EQ(Play(6, R"(
    t = new TextFormat();
    e = t.getTextExtent("Hi");
    trace(typeof e.width);
    trace(typeof e.textFieldWidth);
  )"),
            (Strings{"number", "undefined"}));
}

// The method is called on a plain object, which has no format data to measure with, so it returns
// undefined instead of a result object.
TEST_F(TextFormatClass, AccessorsOfAnObjectWithoutRecordDoNothing) {
  EXPECT_EQ(Play(7, R"(
    t = new TextFormat();
    o = {};
    o.f = t.getTextExtent;
    trace(o.f("x"));
  )"),
            (Strings{"undefined"}));
}

}  // namespace
