// The TextField class as movies see it: fields placed by a movie or made
// by createTextField, their properties, formats and methods, through the
// class library's bindings of table 104 and the real player.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/as_name.h"
#include "player/text/edit_text.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"
#include "tests/support/trace_lines.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Checks text fields by playing small generated movies in the real player and comparing what their
// scripts trace with the expected lines. A test hands Play a script, Play builds a movie around it
// and runs the first frame, and the trace log comes back as strings. The driver stays in the
// fixture after Play returns, so a test can go on to find a character with Named and check engine
// values such as depth, matrix and bounds.
class TextFieldClass : public ::testing::Test {
 protected:
  // One frame of a movie with a field "f" (text "abcdef" unless told
  // otherwise) at depth 1, then the script; the trace lines.
  Strings Play(int version, const std::string& script, uint16_t flags = 0,
               const std::string& text = "abcdef") {
    swftest::Movie movie(version);
    swftest::EditTextRecord r;
    // 0x0080 says that the record carries initial text. It is added here so that callers pass just
    // their extra flags.
    r.flags = static_cast<uint16_t>(flags | 0x0080);
    r.initial_text = text;
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    swftest::Actions& a = movie.DoAction();
    std::string error;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and does not
    // compile in a function that returns Strings.
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    // Holds the playhead on the first frame. Without it the two-frame movie would loop when played
    // further and run the script again.
    a.Stop();
    movie.ShowFrame();
    movie.ShowFrame();
    // The new driver is built before the assignment drops an old one, so a test that plays more
    // than once must reset driver_ first.
    driver_ = std::make_unique<EngineDriver>(DriverOptions());
    EXPECT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    return swftest::TraceLines(driver_->TakeLog());
  }

  // Walks the display tree from the root and returns the first character with exactly this name,
  // passing over unnamed ones. Null means that there is no such character, which tests use to
  // prove that nothing was created.
  CharacterInstance* Named(const char* name) {
    CharacterInstance* root = driver_->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->name && std::strcmp(i->name->text(), name) == 0) return i;
    }
    return nullptr;
  }

  std::unique_ptr<EngineDriver> driver_;
};

// The loop over f adds no trace line, so _listeners is hidden from enumeration, and the typeof
// after the delete shows that it cannot be deleted. The field sits at depth 1 in the movie, and
// scripts see depths less 16384: 1 - 16384 = -16383.
TEST_F(TextFieldClass, AFieldObjectListensToItself) {
  EXPECT_EQ(Play(7, R"(
    trace(f._listeners.length);
    trace(f._listeners[0] == f);
    for (k in f) if (k == "_listeners") trace(k);
    delete f._listeners;
    trace(typeof f._listeners);
    trace(f.getDepth());
  )"),
            (Strings{"1", "true", "object", "-16383"}));
}

// Colours keep their low 24 bits, so 0x1FF00FF reads back as 0xFF00FF, which is 16711935. Unknown
// words differ by property: type "other" leaves "dynamic" in place, while autoSize "middle" turns
// to "none". Both properties ignore case, autoSize true means "left", and a maxChars of 0 reads
// back as null, the same as no limit.
TEST_F(TextFieldClass, PropertiesReadBackAsSet) {
  EXPECT_EQ(Play(7, R"(
    f.borderColor = 0x123456;
    trace(f.borderColor);
    f.backgroundColor = 0x1FF00FF;
    trace(f.backgroundColor);
    f.textColor = 0xFF0000;
    trace(f.textColor);
    trace(f.type);
    f.type = "DYNAMIC";
    trace(f.type);
    f.type = "other";
    trace(f.type);
    f.type = "Input";
    trace(f.type);
    f.maxChars = null;
    trace(f.maxChars);
    f.maxChars = 5;
    trace(f.maxChars);
    f.maxChars = 0;
    trace(f.maxChars);
    f.autoSize = true;
    trace(f.autoSize);
    f.autoSize = "RIGHT";
    trace(f.autoSize);
    f.autoSize = "middle";
    trace(f.autoSize);
    trace(f.tabIndex);
    f.tabIndex = 4;
    trace(f.tabIndex);
    f.selectable = false;
    trace(f.selectable);
    f.border = 1;
    trace(f.border);
    trace(f.length);
    trace(f.variable);
    trace(f.restrict);
    f.restrict = "a-z";
    trace(f.restrict);
    f.text = "xy";
    trace(f.text);
    trace(f.length);
  )"),
            (Strings{"1193046", "16711935", "16711680", "input", "dynamic", "dynamic", "input",
                     "null", "5", "null", "left", "right", "none", "undefined", "4", "false",
                     "true", "6", "null", "null", "a-z", "xy", "2"}));
  EditText* f = EditText::Of(Named("f"));
  // Checked in the engine because the script's reading cannot show the byte order: 0x123456 is
  // stored with 0x12 lowest, then 0x34 and 0x56.
  EXPECT_EQ(f->border_colour, 0xFF563412u) << "alpha 255, red in the low byte";
}

TEST_F(TextFieldClass, TextIsThePlainTextWhateverTheHtmlFlag) {
  for (int version : {6, 7, 8}) {
    SCOPED_TRACE(version);
    driver_.reset();  // one driver at a time: the old one gives up the log
    // While html is on, htmlText is parsed, so "a&lt;b" gives the text "a<b", and reading htmlText
    // gives markup with the sign escaped again. Turning html off leaves the text "x&y" alone, but
    // the next htmlText assignment is then taken literally, tags included.
    EXPECT_EQ(Play(version, R"(
      f.html = true;
      f.htmlText = "a&lt;b";
      trace(f.text);
      trace(f.htmlText.indexOf("a&lt;b") > 0);
      trace(f.htmlText.indexOf("<FONT") > -1);
      f.text = "plain";
      trace(f.text);
      trace(f.length);
      f.htmlText = "<b>x</b>&amp;y";
      trace(f.text);
      f.html = false;
      trace(f.text);
      f.htmlText = "<b>z</b>";
      trace(f.text);
    )"),
              (Strings{"a<b", "true", "true", "plain", "5", "x&y", "x&y", "<b>z</b>"}));
  }
}

// Five arguments create nothing, and neither does a depth of 2147483647, the largest signed 32-bit
// value, to which the script depth offset could not be added.
TEST_F(TextFieldClass, CreateTextFieldNeedsSixArgumentsAndReturnsTheFieldFromSwf8) {
  EXPECT_EQ(Play(8, R"(
    r = _root.createTextField("five", 3, 10, 20, 100);
    trace(typeof five);
    r = _root.createTextField("t", 3, 10, 20, 100, 40);
    trace(r == t);
    trace(t.type);
    trace(t.getDepth());
    q = _root.createTextField("deep", 2147483647, 0, 0, 1, 1);
    trace(typeof q);
  )"),
            (Strings{"undefined", "true", "dynamic", "3", "undefined"}));
  CharacterInstance* t = Named("t");
  ASSERT_NE(t, nullptr);
  // A script depth is stored with 0x4000 added, so 3 becomes 16387, while getDepth takes the
  // offset off again.
  EXPECT_EQ(t->depth, 3 + 0x4000);
  // Position goes into the matrix and size into the bounds, both in twentieths of a pixel: 10 and
  // 20 give 200 and 400, 100 by 40 gives 2000 by 800.
  EXPECT_EQ(t->matrix.tx, 200);
  EXPECT_EQ(t->matrix.ty, 400);
  EXPECT_EQ(EditText::Of(t)->bounds.xmax, 2000);
  EXPECT_EQ(EditText::Of(t)->bounds.ymax, 800);
  EXPECT_EQ(Named("five"), nullptr);
  EXPECT_EQ(Named("deep"), nullptr);
}

// The field is still made, as typeof t shows; it is just the return value that is missing.
TEST_F(TextFieldClass, CreateTextFieldBeforeSwf8ReturnsNothing) {
  EXPECT_EQ(Play(7, R"(
    r = _root.createTextField("t", 1, 0, 0, 10, 10);
    trace(typeof r);
    trace(typeof t);
  )"),
            (Strings{"undefined", "object"}));
}

// The field placed by the movie has the script depth -16383 and survives the call, while the one
// created at depth 1 goes away.
TEST_F(TextFieldClass, RemoveTextFieldActsOnlyOnScriptDepths) {
  EXPECT_EQ(Play(7, R"(
    f.removeTextField();
    trace(typeof f);
    _root.createTextField("t", 1, 0, 0, 10, 10);
    t.removeTextField();
    trace(typeof t);
  )"),
            (Strings{"object", "undefined"}));
}

// A property that differs within the range reads as null: after 0 to 3 is set to 30 and the rest
// stays 12, the whole field has no single size. The end index is exclusive, so character 3 still
// has 12. Sizes are held to 1 to 127, the new-text format leaves existing text alone, and a plain
// object with a size is not accepted as a format.
TEST_F(TextFieldClass, TextFormatsOfRangesAndCharacters) {
  EXPECT_EQ(Play(7, R"(
    big = new TextFormat();
    big.size = 30;
    f.setTextFormat(0, 3, big);
    a = f.getTextFormat();
    trace(a.size);
    trace(a.font == null);
    trace(f.getTextFormat(3).size);
    trace(f.getTextFormat(2).size);
    trace(f.getTextFormat(1, 3).size);
    tiny = new TextFormat();
    tiny.size = 0;
    f.setTextFormat(tiny);
    trace(f.getTextFormat().size);
    huge = new TextFormat();
    huge.size = 200;
    f.setTextFormat(4, huge);
    trace(f.getTextFormat(4).size);
    trace(f.getTextFormat(5).size);
    m = new TextFormat();
    m.leftMargin = 7;
    m.align = "center";
    f.setTextFormat(m);
    trace(f.getTextFormat().leftMargin);
    trace(f.getTextFormat().align);
    n = new TextFormat();
    n.bold = true;
    f.setNewTextFormat(n);
    trace(f.getNewTextFormat().bold);
    trace(f.getTextFormat().bold);
    f.setTextFormat({size: 50});
    trace(f.getTextFormat(5).size);
  )"),
            (Strings{"null", "false", "12", "30", "30", "1", "127", "1", "7", "center", "true",
                     "false", "1"}));
}

TEST_F(TextFieldClass, ReplaceTextReplacesARangeAndKeepsTheSelectionOrdered) {
  swftest::Movie movie(7);
  swftest::EditTextRecord r;
  r.flags = 0x0080;
  r.initial_text = "abcdef";
  swftest::DefineEditText(movie, r);
  movie.PlaceObject2(r.id, 1).SetName("f");
  // The field gets a frame of its own before the script's frame, so that the test can set a
  // selection between the two runs.
  movie.ShowFrame();
  std::string error;
  swftest::Actions& a = movie.DoAction();
  // The first call swaps "bc" for "XYZ". The others have a reversed range, a negative start or no
  // replacement text, and must leave "aXYZdef" as it is.
  ASSERT_TRUE(swftest::WriteScript(&a, R"(
    f.replaceText(1, 3, "XYZ");
    trace(f.text);
    f.replaceText(3, 1, "Q");
    f.replaceText(-1, 1, "Q");
    f.replaceText(0, 1);
    trace(f.text);
  )", &error)) << error;
  a.Stop();
  movie.ShowFrame();
  driver_ = std::make_unique<EngineDriver>(DriverOptions());
  ASSERT_TRUE(driver_->Load(movie.Finish()));
  driver_->Run(1);
  EditText* f = EditText::Of(Named("f"));
  // Set with the ends reversed; after the script's replacement they must read back in order, as 2
  // and 5.
  f->SetSelection(5, 2, true);
  driver_->Run(1);
  EXPECT_EQ(swftest::TraceLines(driver_->TakeLog()), (Strings{"aXYZdef", "aXYZdef"}));
  EXPECT_EQ(f->selection_begin(), 2);
  EXPECT_EQ(f->selection_end(), 5);
}

// Even an empty object counts as a style sheet here. While it is set, the size stays at the
// default 12 and replaceText does nothing; once it is set to undefined, the same setTextFormat
// call takes effect and gives 30.
TEST_F(TextFieldClass, UnderAStyleSheetFormatsAndReplacementsChangeNothing) {
  EXPECT_EQ(Play(7, R"(
    s = {};
    f.styleSheet = s;
    trace(f.styleSheet == s);
    big = new TextFormat();
    big.size = 30;
    f.setTextFormat(big);
    f.setNewTextFormat(big);
    trace(f.getTextFormat().size);
    trace(f.getNewTextFormat().size);
    before = f.text;
    f.replaceText(0, 1, "Z");
    trace(f.text == before);
    f.styleSheet = undefined;
    f.setTextFormat(big);
    trace(f.getTextFormat().size);
  )"),
            (Strings{"true", "12", "12", "true", "30"}));
}

// The methods are borrowed by a plain object that has no field behind it, and must return
// undefined rather than fail. A removed field's name no longer leads to its text either.
TEST_F(TextFieldClass, CallsOnOtherObjectsDoNothing) {
  EXPECT_EQ(Play(7, R"(
    o = {};
    o.g = f.getTextFormat;
    trace(o.g());
    o.d = f.getDepth;
    trace(o.d());
    _root.createTextField("t", 1, 0, 0, 10, 10);
    t.removeTextField();
    trace(t.text);
  )"),
            (Strings{"undefined", "undefined", "undefined"}));
}

// Called directly by its table number, without a TextField object. The result is an empty list
// rather than undefined.
TEST_F(TextFieldClass, TheFontListIsEmpty) {
  EXPECT_EQ(Play(7, R"(
    l = ASnative(104, 201)();
    trace(typeof l);
    trace(l.length);
  )"),
            (Strings{"object", "0"}));
}

}  // namespace
