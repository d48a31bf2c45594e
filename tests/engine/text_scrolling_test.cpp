// Bounds, autoSize and scrolling of placed fields of the monospaced font:
// the box autoSize gives, the scroll limits, the text height of input and
// dynamic fields, one onScroller per display update, and the mouse wheel.
#include <gtest/gtest.h>

#include <string>

#include "player/core/core_player.h"
#include "tests/engine/laid_out_field.h"
#include "tests/support/swf_actions.h"

namespace {

using layouttest::LaidOutField;
using swftest::Actions;

// Lays out text in an edit field whose glyph cells are all 120 twips wide, so the tests can
// compare box sizes and scroll limits with exact numbers. Each test obtains a field from Field, or
// from PlayWith when it needs its own movie version and script, gives it text through Set, and
// then reads the bounds or scroll values. The two script tests also use the shared driver: they
// drain old traces first, change the scroll, step the player, and read what the movie's handlers
// traced.
class TextScrolling : public LaidOutField {
 protected:
  // No newline follows the last "a", so n is exactly the line count: 3 gives "a\na\na". Each line
  // but the last takes two characters, which puts the start of line i at offset 2 * i.
  static std::u16string NumberedLines(int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i) text += i + 1 < n ? u"a\n" : u"a";
    return text;
  }
};

TEST_F(TextScrolling, AutoSizeFitsTheBoxToTheText) {
  struct Case {
    uint16_t flags;
    int32_t mode;
    int32_t width;
  };
  // Ten cells are 1200 twips; the box adds 40 on each side; an input field
  // leaves half a line metric (60) for the caret.
  const Case cases[] = {
      {kEditReadOnly, 1, 1280},
      {0, 1, 1340},
      {kEditReadOnly, 2, 1280},
      {kEditReadOnly, 3, 1280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " mode " + std::to_string(c.mode));
    EditText* f = Field(c.flags | kEditAutoSize);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->autosize, 1) << "the record's flag means left";
    f->SetAutoSize(c.mode);
    // The box as the first frame left it (fitted to no text).
    const IntRect before = f->bounds;
    Set(f, u"aaaaaaaaaa");
    const IntRect b = f->GetBounds();
    EXPECT_EQ(b.xmax - b.xmin, c.width);
    // Indexed by mode, so each case checks only the edge or center that its mode must hold still;
    // slot 0 is filler, as no case uses mode 0.
    const int32_t kept[] = {0, b.xmin - before.xmin, (b.xmin + b.xmax) / 2 - (before.xmin + before.xmax) / 2,
                            b.xmax - before.xmax};
    EXPECT_EQ(kept[c.mode], 0) << "left keeps its left edge, center its center, right its right edge";
    EXPECT_EQ(b.ymin, 0);
    EXPECT_EQ(b.ymax, layouttest::kLine + 80);
  }
}

// Twelve cells give a box of 12 * 120 + 80 = 1520 twips and two cells give 320, so each edge has
// to move in by 600 for the center to stay.
TEST_F(TextScrolling, CenteredAutoSizeKeepsItsCenterWhenTheTextShrinks) {
  EditText* f = Field(kEditReadOnly | kEditAutoSize);
  ASSERT_NE(f, nullptr);
  f->SetAutoSize(2);
  Set(f, u"aaaaaaaaaaaa");
  IntRect b = f->GetBounds();
  const int32_t center = (b.xmin + b.xmax) / 2;
  Set(f, u"aa");
  b = f->GetBounds();
  EXPECT_EQ((b.xmin + b.xmax) / 2, center);
  EXPECT_EQ(b.xmax - b.xmin, 2 * 120 + 80);
}

TEST_F(TextScrolling, AWrappingAutoSizeFieldGrowsOnlyInHeight) {
  EditText* f = Field(kEditReadOnly | kEditAutoSize | kEditWordWrap | kEditMultiline, {0, 1280, 0, 1000});
  ASSERT_NE(f, nullptr);
  // The 1280 box less 40 on each side leaves 1200 twips, or ten cells. Two words of four with
  // their spaces fill a line, so five words take three lines and the bottom lands at 3 * 240 + 80
  // = 800, under the 1000 the field began with.
  Set(f, u"aaaa bbbb cccc dddd eeee");
  const IntRect b = f->GetBounds();
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, 1280);
  EXPECT_EQ(f->line_count(), 3);
  EXPECT_EQ(b.ymax, 3 * layouttest::kLine + 80);
}

TEST_F(TextScrolling, ScrollStaysWithinItsLimit) {
  // 920 twips of text height hold three lines of 240.
  EditText* f = Field(kEditMultiline | kEditReadOnly);
  ASSERT_NE(f, nullptr);
  Set(f, NumberedLines(3));
  EXPECT_EQ(f->GetMaxScroll(), 0) << "all lines fit";
  Set(f, NumberedLines(10));
  // Scroll counts from 0 and the limit is the first line of the last full view: 10 lines less 3
  // visible is 7.
  EXPECT_EQ(f->GetMaxScroll(), 7);
  f->SetScroll(1000);
  EXPECT_EQ(f->scroll, 7);
  EXPECT_EQ(f->VisibleLineCount(), 3);
  f->ScrollBy(-3);
  EXPECT_EQ(f->scroll, 4);
  f->ScrollBy(-100);
  EXPECT_EQ(f->scroll, 0);
  f->SetScroll(-5);
  EXPECT_EQ(f->scroll, 0);
}

TEST_F(TextScrolling, TheCaretIsScrolledIntoView) {
  EditText* f = Field(kEditMultiline);
  ASSERT_NE(f, nullptr);
  Set(f, NumberedLines(10));
  f->SetSelection(f->text_length(), f->text_length());
  f->ScrollToCaret();
  EXPECT_EQ(f->scroll, 7) << "the caret's line becomes the last visible one";
  f->SetSelection(2, 2);
  f->ScrollToCaret();
  EXPECT_EQ(f->scroll, 1) << "a line above the view becomes the first";
  // Horizontally by steps of a quarter of the width (500 twips).
  Set(f, std::u16string(40, u'a'));
  f->SetSelection(20, 20);
  f->ScrollToCaret();
  EXPECT_EQ(f->hscroll, 500) << "x 2400 in 2000: one step";
  // The caret's place within the view: 2400 - 500 = 1900, inside the 2000 twips of width.
  const int32_t x = f->PositionToX(0, 20, nullptr, false) - f->hscroll;
  EXPECT_GE(x, 0);
  EXPECT_LT(x, 2000 - 4);
  f->SetSelection(0, 0);
  f->ScrollToCaret();
  EXPECT_EQ(f->hscroll, 0);
}

TEST_F(TextScrolling, AnInputFieldCountsItsEmptyLastLine) {
  for (bool input : {true, false}) {
    SCOPED_TRACE(input);
    EditText* f = Field(static_cast<uint16_t>(kEditMultiline | (input ? 0u : uint32_t{kEditReadOnly})));
    ASSERT_NE(f, nullptr);
    Set(f, u"ab\n");
    ASSERT_EQ(f->line_count(), 2);
    // Both kinds lay out two lines, the second empty; only the input field, where the caret can
    // stand on that line, includes it in the height.
    EXPECT_EQ(f->TextHeight(), (input ? 2 : 1) * layouttest::kLine);
  }
}

TEST_F(TextScrolling, HorizontalScrollNeedsAWiderTextOrAScript) {
  EditText* f = Field(kEditReadOnly);
  ASSERT_NE(f, nullptr);
  Set(f, std::u16string(20, u'a'));  // 2400 twips in 2000
  EXPECT_EQ(f->GetMaxHScroll(), 400);
  f->SetHScroll(1000);
  EXPECT_EQ(f->hscroll, 400);
  // The same field is kept, still scrolled to 400, so the 0 below shows that the call resets the
  // scroll and does not merely ignore the 100.
  f->flags |= kEditNoSelect;
  f->SetHScroll(100);
  EXPECT_EQ(f->hscroll, 0) << "a field that cannot be selected keeps to 0";
  f->flags |= kEditHScrollSet;
  f->SetHScroll(100);
  EXPECT_EQ(f->hscroll, 100) << "unless a script set hscroll";
}

TEST_F(TextScrolling, TwoScrollChangesBeforeAnUpdateQueueOneOnScroller) {
  swftest::Movie movie(6);
  movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
  EditText* f = PlayWith(movie, Record(kEditMultiline | kEditReadOnly | kEditUseOutlines), kPortCreationFlags,
                         [](swftest::Movie& m) {
                           // Text-field events are broadcast to the field's
                           // listeners: the field's own broadcastMessage hears them.
                           Actions& a = m.DoAction();
                           a.Push("f").GetVariable().Push("broadcastMessage");
                           // The function has no name, so it stays on the stack as the value that
                           // SetMember stores under broadcastMessage.
                           a.DefineFunction("", {"name"}, [](Actions& b) {
                             b.Push("name").GetVariable().Trace();
                           });
                           a.SetMember();
                         });
  ASSERT_NE(f, nullptr);
  Set(f, NumberedLines(10));
  // Drops anything traced during setup, so that the later comparison sees only the events of the
  // two scroll changes.
  driver->TakeTraces();
  f->SetScroll(2);
  EXPECT_TRUE(f->NotifyScrollChanged());
  f->SetScroll(3);
  EXPECT_TRUE(f->NotifyScrollChanged());
  EXPECT_FALSE(f->NotifyScrollChanged()) << "nothing changed since";
  driver->Step();
  EXPECT_EQ(driver->TakeTraces(), std::vector<std::string>{"onScroller"});
  // Once the display has updated the field, the next change queues again.
  f->instance->Invalidate();
  // Traces are not taken after this step, so a stray onScroller from it would appear as a second
  // entry in the last comparison.
  driver->Step();
  f->SetScroll(4);
  EXPECT_TRUE(f->NotifyScrollChanged());
  driver->Step();
  EXPECT_EQ(driver->TakeTraces(), std::vector<std::string>{"onScroller"});
}

TEST_F(TextScrolling, TheWheelScrollsTheFieldUnderThePoint) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
    EditText* f = PlayWith(movie, Record(kEditMultiline | kEditReadOnly | kEditUseOutlines),
                           kPortCreationFlags, [](swftest::Movie& m) {
                             Actions& a = m.DoAction();
                             a.Push("listener").Push(0, "Object").NewObject().SetVariable();
                             a.Push("listener").GetVariable().Push("onMouseWheel");
                             a.DefineFunction("", {"delta"}, [](Actions& b) {
                               b.Push("wheel").Trace();
                             });
                             a.SetMember();
                             // CallMethod takes the argument first, then the count of 1, the Mouse
                             // object and the method name; Pop discards the result.
                             a.Push("listener").GetVariable().Push(1, "Mouse").GetVariable();
                             a.Push("addListener").CallMethod().Pop();
                           });
    ASSERT_NE(f, nullptr);
    Set(f, NumberedLines(10));
    driver->TakeTraces();
    CorePlayer* player = driver->player();
    // The field covers pixels 0..104 by 0..50; the wheel turned towards the
    // user (-2) scrolls two lines down.
    EXPECT_EQ(player->OfferMouseWheel(-2, 20, 20), 1);
    EXPECT_EQ(f->scroll, 2);
    EXPECT_EQ(player->OfferMouseWheel(1, 20, 20), 1);
    EXPECT_EQ(f->scroll, 1);
    driver->Step();
    const std::vector<std::string> heard = driver->TakeTraces();
    // Two turns of the wheel were offered, so the version 6 listener traces twice.
    EXPECT_EQ(heard.size(), version >= 6 ? 2u : 0u) << "SWF 5 broadcasts nothing";
    f->mouse_wheel_enabled = false;
    // The field no longer takes the wheel, so the result depends on the version: 1 in version 6,
    // whose listener still hears the wheel, and 0 in version 5.
    EXPECT_EQ(player->OfferMouseWheel(-2, 20, 20), version >= 6 ? 1 : 0);
    EXPECT_EQ(f->scroll, 1) << "a field with the wheel turned off stays";
  }
}

}  // namespace
