// What users do to fields placed by the real player: presses and drags
// select (a second press at one point soon after selects a word), a drag
// below the text scrolls it, typed bytes become characters, and Enter asks
// the test host for the field's text, whose answer sets the field and its
// variable.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "player/host/host_records.h"
#include "player/runtime/multibyte_text.h"
#include "player/script/as_name.h"
#include "player/text/edit_text.h"
#include "player/text/key_event_data.h"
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

// The font and the field share the movie's one set of character ids, so the two numbers must
// differ. The field's record refers to the font by this id, which is why the font is defined
// first.
constexpr uint16_t kFontId = 9;
constexpr uint16_t kFieldId = 2;

// "Blocky" with the glyphs the tests type: B, H, X, a hyphen and a space.
swftest::FontDefinition InputFont() {
  // The space and hyphen need glyphs because the word selection tests place the pointer by the
  // laid-out width of the characters.
  return texttest::WithBlockGlyphs(texttest::TestFont("Blocky", false), u"- ", 400);
}

// The defaults give an editable single-line field with embedded glyphs and two words, so that a
// test sets just what matters to it.
struct FieldSpec {
  int version = 8;
  uint16_t flags = 0;  // besides font, text and outlines
  std::string text = "HHH BBB";
  std::string variable;
  // Zero means no limit: Play then leaves the length flag out of the record.
  uint16_t max_length = 0;
  swftest::Rect bounds = {0, 4000, 0, 400};
  std::string script;
  bool outlines = true;  // else device text
};

// Tests reach the field in two ways: directly, with Mouse, TypeKey and the field's own methods, or
// as the host does, through the EI_ entry points followed by a Step of the driver. Play must come
// first, since the helpers use field_. That pointer belongs to the driver's display list and lasts
// no longer than the character it was taken from.
class TextInput : public ::testing::Test {
 protected:
  // Returns null when the movie does not load or the field is not on stage, so callers assert on
  // the result before they use the helpers.
  EditText* Play(const FieldSpec& field) {
    swftest::Movie movie(field.version);
    movie.DefineFont2(kFontId, InputFont());
    swftest::EditTextRecord r;
    r.id = kFieldId;
    r.bounds = field.bounds;
    r.font_id = kFontId;
    // 0x0001 announces the font, 0x0080 the initial text, 0x0100 glyph outlines and 0x0002 a
    // maximum length. The last two depend on the specification, and the test's own flags are added
    // on top.
    r.flags = static_cast<uint16_t>(field.flags | 0x0001 | 0x0080 | (field.outlines ? 0x0100 : 0) |
                                    (field.max_length ? 0x0002 : 0));
    r.max_length = field.max_length;
    r.initial_text = field.text;
    r.variable = field.variable;
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    if (!field.script.empty()) {
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), field.script, &error)) << error;
    }
    movie.ShowFrame();
    movie.ShowFrame();
    // One test clock at a time: the old driver goes first.
    field_ = nullptr;
    driver_.reset();
    driver_ = std::make_unique<EngineDriver>(DriverOptions());
    if (!driver_->Load(movie.Finish())) return nullptr;
    driver_->Run(1);
    CharacterInstance* root = driver_->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      // Stores the field for the helpers and returns it in one step.
      if (i->name && std::strcmp(i->name->text(), "f") == 0) return field_ = EditText::Of(i);
    }
    return nullptr;
  }

  // The middle of the character at position (first line), layout units.
  void PointAt(int32_t position, int32_t* x, int32_t* y) {
    // Averages the left edges of this character and the next: edges at 100 and 300 give 200. The
    // middle keeps a press clear of the neighbouring characters. Edges are measured along the
    // unscrolled line, so the caller's point also needs hscroll taken off.
    const int32_t left = field_->PositionToX(0, position, nullptr, false);
    const int32_t right = field_->PositionToX(0, position + 1, nullptr, false);
    *x = field_->text_rect.xmin + (left + right) / 2 - field_->hscroll;
    *y = field_->text_rect.ymin + 20;
  }
  // Calls the field itself, so neither the player's search for the character under the pointer nor
  // its event handling takes part.
  void Mouse(int32_t position, int type) {
    int32_t x = 0, y = 0;
    PointAt(position, &x, &y);
    field_->MouseAtPoint(x, y, type);
  }
  // The selection's begin can lie after its end, so the two are put in order first. An empty
  // string means that there is just a caret.
  std::string Selected() {
    std::string out;
    const int32_t a = field_->selection_begin() < field_->selection_end() ? field_->selection_begin()
                                                                          : field_->selection_end();
    // XOR of both ends with the smaller one leaves the larger: for 7 and 4, a is 4 and 7 ^ 4 ^ 4
    // is 7.
    const int32_t b = field_->selection_begin() ^ field_->selection_end() ^ a;
    for (int32_t p = a; p < b; ++p) out += static_cast<char>(field_->CharAt(p));
    return out;
  }
  std::string Text() {
    // The caller owns the returned buffer and must give it back to the field's own allocator. A
    // null result is read as empty text.
    char* text = field_->GetText();
    std::string out = text ? text : "";
    if (text) field_->allocator()->Free(text);
    return out;
  }
  // A character key offered to the field.
  void TypeKey(char ch) {
    KeyEventData key;
    key.key = static_cast<uint16_t>(ch);
    // The field must claim the key even when it then drops the character, as a full field does in
    // the maxChars test.
    EXPECT_TRUE(field_->OnKeyPress(&key));
  }
  // Sends the key the way a host does, with an id and no text. Tests call Step before they look at
  // the effect.
  int32_t HostKey(uint16_t id, int32_t type) {
    const EI_KeyRecord record = {nullptr, id};
    return EI_KeyEvent(driver_->handle(), &record, type);
  }

  std::unique_ptr<EngineDriver> driver_;
  EditText* field_ = nullptr;
};

TEST_F(TextInput, ASecondPressWithin249MsAtThePointSelectsTheWord) {
  struct Case {
    uint32_t gap_ms;
    const char* selected;
  };
  // The limit includes 249 ms itself. Position 5 is the middle letter of "BBB" in "HHH BBB", so a
  // selected word has to grow in both directions.
  const Case cases[] = {{200, "BBB"}, {249, "BBB"}, {300, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    // A new movie for each gap, so that no selection or earlier press carries over from the
    // previous case.
    ASSERT_NE(Play(FieldSpec()), nullptr);
    Mouse(5, EditText::kMousePress);
    Mouse(5, EditText::kMouseRelease);
    // Moves the test clock instead of waiting, which makes the gap between the presses exact.
    driver_->AdvanceClock(c.gap_ms);
    Mouse(5, EditText::kMousePress);
    Mouse(5, EditText::kMouseRelease);
    EXPECT_EQ(Selected(), c.selected);
  }
}

TEST_F(TextInput, DoubleClickingTheSecondHalfOfHyphenatedWordsSelectsThatHalf) {
  FieldSpec field;
  field.text = "HHX-BBB XX";
  ASSERT_NE(Play(field), nullptr);
  // No time passes between the two presses, so the second one counts as a double press. Position 5
  // lies in "BBB", which fills 4 to 6, after the hyphen at 3.
  Mouse(5, EditText::kMousePress);
  Mouse(5, EditText::kMousePress);
  EXPECT_EQ(Selected(), "BBB");
  // Lets the double-press time run out, so that the next press starts a new pair.
  driver_->AdvanceClock(1000);
  Mouse(1, EditText::kMousePress);
  Mouse(1, EditText::kMousePress);
  EXPECT_EQ(Selected(), "HHX") << "the hyphen stays out";
}

TEST_F(TextInput, ShiftPressExtendsFromTheAnchor) {
  ASSERT_NE(Play(FieldSpec()), nullptr);
  Mouse(1, EditText::kMousePress);
  Mouse(1, EditText::kMouseRelease);
  // Read from the field rather than assumed, because a press in the middle of a character may put
  // the caret on either side of it.
  const int32_t anchor = field_->selection_begin();
  // More than the double-press time, so that the next press is judged by Shift alone.
  driver_->AdvanceClock(1000);
  ASSERT_EQ(1, HostKey(303, kHostKeyDown));  // Shift
  // The key reaches the player's key state in this step. The host's id 303 must have become key
  // code 16 before the press, or the press would just move the caret.
  driver_->Step();
  ASSERT_TRUE(driver_->player()->IsKeyDown(16));
  Mouse(5, EditText::kMousePress);
  Mouse(5, EditText::kMouseRelease);
  EXPECT_EQ(field_->selection_begin(), anchor);
  EXPECT_GT(field_->selection_end(), anchor + 2);
  HostKey(303, kHostKeyUp);
  // Shift has to be released in the player too before the last press, which then drops the old
  // selection.
  driver_->Step();
  driver_->AdvanceClock(1000);
  Mouse(6, EditText::kMousePress);
  EXPECT_EQ(field_->selection_begin(), field_->selection_end()) << "without Shift: a caret";
}

TEST_F(TextInput, ADragBelowTheFieldScrollsALineEvery100Ms) {
  FieldSpec field;
  field.flags = kEditMultiline;
  field.text = "HH\rBB\rXX\rHB\rBH\rXH\rHH\rBB\rXX\rHB";
  field.bounds = {0, 4000, 0, 700};  // two lines show
  ASSERT_NE(Play(field), nullptr);
  // Makes sure that there is room for both scroll steps below; at the last line the scroll would
  // stop and the counts would fail for the wrong reason.
  ASSERT_GT(field_->GetMaxScroll(), 4);
  Mouse(0, EditText::kMousePress);
  const int32_t anchor = field_->selection_begin();
  // Drag to below the text.
  const int32_t below = field_->text_rect.ymax + 200;
  field_->MouseAtPoint(field_->text_rect.xmin + 10, below, EditText::kMouseDrag);
  // Taken after the drag, so the test does not depend on whether the drag itself has already
  // scrolled.
  const int32_t first_scroll = field_->scroll;
  const int32_t first_end = field_->selection_end();
  driver_->AdvanceClock(100);
  field_->AutoScroll();
  EXPECT_EQ(field_->scroll, first_scroll + 1);
  // No time has passed since the last step, so this second call must change nothing.
  field_->AutoScroll();
  EXPECT_EQ(field_->scroll, first_scroll + 1) << "at most one step per 100 ms";
  driver_->AdvanceClock(100);
  field_->AutoScroll();
  EXPECT_EQ(field_->scroll, first_scroll + 2);
  EXPECT_GT(field_->selection_end(), first_end) << "the selection follows";
  EXPECT_EQ(field_->selection_begin(), anchor);
  // The release ends the drag although the pointer is still below the text, and the time that
  // passes next must then have no effect.
  field_->MouseAtPoint(field_->text_rect.xmin + 10, below, EditText::kMouseRelease);
  driver_->AdvanceClock(100);
  const int32_t kept = field_->scroll;
  field_->AutoScroll();
  EXPECT_EQ(field_->scroll, kept) << "no drag, no scrolling";
}

TEST_F(TextInput, TheTwoBytesOfAShiftJisCharacterInsertOneCharacter) {
  FieldSpec field;
  // Before version 6 text is held in the platform's code page rather than Unicode, which is why
  // the two bytes matter here.
  field.version = 5;
  field.text = "";
  field.outlines = false;  // the font has no glyph for the character
  ASSERT_NE(Play(field), nullptr);
  // Must come before the keys, since the code page decides whether 0x82 opens a two-byte
  // character.
  EI_SetTextEncoding(driver_->handle(), 12);
  ASSERT_EQ(driver_->player()->PlatformCodePage(), 12);
  KeyEventData lead, trail, letter;
  lead.key = 0x82;
  trail.key = 0xA0;
  letter.key = 'B';
  EXPECT_TRUE(field_->OnKeyPress(&lead));
  EXPECT_EQ(field_->text_length(), 0) << "the lead byte waits";
  EXPECT_TRUE(field_->OnKeyPress(&trail));
  EXPECT_TRUE(field_->OnKeyPress(&letter));
  ASSERT_EQ(field_->text_length(), 2);
  // The lead byte becomes the high half: 0x82 and 0xA0 are stored as the single unit 0x82A0. The
  // letter after them stands alone, so the waiting byte has been used up and the length is 2, not
  // 3.
  EXPECT_EQ(field_->CharAt(0), 0x82A0);
  EXPECT_EQ(field_->CharAt(1), 'B');
}

TEST_F(TextInput, TypingGoesIntoEditableFieldsOnly) {
  struct Case {
    uint16_t flags;
    const char* script;
    const char* text;
  };
  // A null text means that the field must read the same as before the typing, whatever the style
  // sheet made of it. With restrict set to "B" the B goes in and the X is dropped.
  const Case cases[] = {
      {0, "", "HBX"},
      {kEditReadOnly, "", "H"},
      {0, "f.styleSheet = {};", nullptr},
      {0, "f.restrict = \"B\";", "HB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    FieldSpec field;
    field.flags = c.flags;
    field.text = "H";
    field.script = c.script;
    ASSERT_NE(Play(field), nullptr);
    const std::string before = Text();
    // Puts the caret behind the "H", so that accepted characters are appended.
    field_->SetSelection(1, 1);
    field_->TypeChar('B');
    field_->TypeChar('X');
    EXPECT_EQ(Text(), c.text ? std::string(c.text) : before);
  }
}

TEST_F(TextInput, TypedTextAndTheHostsAnswerStopAtMaxChars) {
  struct Case {
    uint16_t max_length;
    const char* typed;     // after typing BXBXB at the end of "HH"
    const char* replaced;  // after selecting the first two and typing XX
    const char* answer;    // after the host answers HBXHBXHB
  };
  // With a limit of 5, "HH" has room for three of the five keys and becomes "HHBXB". With 2 the
  // field is full from the start, so nothing typed at its end goes in.
  const Case cases[] = {
      {5, "HHBXB", "XXBXB", "HBXHB"},
      {2, "HH", "XX", "HB"},
      {0, "HHBXBXB", "XXBXBXB", "HBXHBXHB"},  // no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_length);
    FieldSpec field;
    field.max_length = c.max_length;
    field.text = "HH";
    field.script = "Selection.setFocus(f);";
    ASSERT_NE(Play(field), nullptr);
    field_->SetSelection(2, 2);
    for (char ch : std::string("BXBXB")) TypeKey(ch);
    EXPECT_EQ(Text(), c.typed);
    // Selected text is replaced, which frees room even in a full field. At a limit of 2 the first
    // X replaces both letters and the second one fits again, giving "XX".
    field_->SetSelection(0, 2);
    TypeKey('X');
    TypeKey('X');
    EXPECT_EQ(Text(), c.replaced);
    field_->BeginHostInput(nullptr);
    const uint16_t answer[] = {'H', 'B', 'X', 'H', 'B', 'X', 'H', 'B', 0};
    // The length counts the 8 characters without the closing zero. At a limit of 5 the field must
    // keep "HBXHB" of them.
    const EI_Text text = {answer, kTextUTF16, 8};
    EI_EndKeyInput(driver_->handle(), &text);
    EXPECT_EQ(Text(), c.answer);
    // Text a script sets is not cut (the text setter's path).
    field_->SetText("HBXHBXHB", false);
    EXPECT_EQ(Text(), "HBXHBXHB");
  }
}

TEST_F(TextInput, EnterAsksTheHostAndItsAnswerSetsTheFieldAndVariable) {
  struct Case {
    uint16_t flags;
    uint16_t max_length;
    int32_t limit;
    uint16_t mode;
  };
  // In the mode, 1 stands for a password field and 2 for a multiline one, so both together give 3.
  // A limit of 0 is passed on as no limit. The record holds the length in 16 bits, so 70000 comes
  // out as 70000 - 65536 = 4464.
  const Case cases[] = {
      {0, 10, 10, 0},
      {kEditPassword, 0, 0, 1},
      {kEditMultiline, 70000 & 0xFFFF, 4464, 2},
      {kEditPassword | kEditMultiline, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FieldSpec field;
    field.flags = c.flags;
    field.max_length = c.max_length;
    field.variable = "v";
    field.text = "HB";
    field.script = "Selection.setFocus(f);";
    ASSERT_NE(Play(field), nullptr);
    // Starts the count at zero, so that the one request found below comes from Enter.
    driver_->system_host().key_inputs.clear();
    EXPECT_EQ(1, HostKey(13, kHostKeyPress));
    // Enter is handled in this step; the request cannot be expected before it.
    driver_->Step();
    ASSERT_EQ(driver_->system_host().key_inputs.size(), 1u);
    const RecordingHost::KeyInputRequest& request = driver_->system_host().key_inputs[0];
    EXPECT_EQ(request.text, "HB");
    EXPECT_EQ(request.max_length, c.limit);
    EXPECT_EQ(request.flags, c.mode);
    const uint16_t answer[] = {'X', 'B', 'H', 0};
    const EI_Text text = {answer, kTextUTF16, 3};
    // The answer is written into the field during this call, as the text is checked before the
    // next step.
    EI_EndKeyInput(driver_->handle(), &text);
    EXPECT_EQ(Text(), "XBH");
    driver_->Step();
    EXPECT_EQ(driver_->TakeTraces(), Strings{});
  }
}

TEST_F(TextInput, TheAnswerReachesTheBoundVariable) {
  FieldSpec field;
  field.variable = "v";
  field.text = "HB";
  field.script = "Selection.setFocus(f);";
  ASSERT_NE(Play(field), nullptr);
  // Opens the request directly instead of through Enter, since this test is about the way back. An
  // answer needs an open request to belong to.
  field_->BeginHostInput(nullptr);
  const uint16_t answer[] = {'B', 'B', 'X', 0};
  const EI_Text text = {answer, kTextUTF16, 3};
  EI_EndKeyInput(driver_->handle(), &text);
  AsValue value = AsValue::Undefined();
  CorePlayer* player = driver_->player();
  // Looks the name up on the main timeline, where the field was placed and where its variable
  // therefore lives.
  ASSERT_TRUE(
      player->LookupVariableByName(&player->movies().level_zero()->script_object, "v", &value));
  char* s = player->ValueToString(&value);
  EXPECT_STREQ(s, "BBX");
  // Both the string and the looked-up value are the test's to release, through the script
  // allocator they came from.
  player->ScriptAllocator()->Free(s);
  value.Release(player->ScriptAllocator());
}

TEST_F(TextInput, ReadOnlyFieldsAskNothingAndAnAnswerForAGoneFieldIsDropped) {
  FieldSpec field;
  field.flags = kEditReadOnly;
  ASSERT_NE(Play(field), nullptr);
  field_->BeginHostInput(nullptr);
  EXPECT_TRUE(driver_->system_host().key_inputs.empty());
  // Makes the same field editable, which shows that the flag alone held the first request back.
  field_->flags &= ~kEditReadOnly;
  field_->BeginHostInput(nullptr);
  ASSERT_EQ(driver_->system_host().key_inputs.size(), 1u);
  CharacterInstance* root = driver_->display_list()->root();
  // Depth 1 is where Play placed the field. It goes away while its request is still open, so the
  // answer finds no target, and field_ must not be used from here on.
  driver_->display_list()->RemoveObject(root, 1);
  const uint16_t answer[] = {'X', 'X', 0};
  const EI_Text text = {answer, kTextUTF16, 2};
  EI_EndKeyInput(driver_->handle(), &text);  // no field to write into
  driver_->Step();
}

}  // namespace

namespace {

// A movie's frame script builds a field, fills it with HTML, formats and
// reads it; the test host's pointer and Enter then reach it.
TEST(TextFieldEndToEnd, AScriptBuildsAFieldThatThePointerAndEnterReach) {
  // Uses a driver of its own and no helpers, because the field comes from the script instead of a
  // placed record and input arrives just through the host's entry points.
  swftest::Movie movie(8);
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  movie.DefineFont2(kFontId, InputFont());
  std::string error;
  swftest::Actions& a = movie.DoAction();
  // The text is six words of three letters with five spaces, 23 characters, and the paragraph's
  // end adds one more, hence the length 24. Formatting 0 to 3 gives the first word size 20 and
  // leaves character 4 at 12, while the font is the same throughout and so is reported for the
  // whole field. The last line gives the field the focus that Enter needs.
  ASSERT_TRUE(swftest::WriteScript(&a, R"(
    t = _root.createTextField("t", 5, 10, 10, 120, 60);
    trace(t == _root.t);
    t.type = "input";
    t.html = true;
    t.multiline = true;
    t.wordWrap = true;
    t.embedFonts = true;
    t.htmlText = "<p><font face=\"Blocky\" size=\"12\">HHH BBB XXX HHH BBB XXX</font></p>";
    trace(t.length);
    fmt = new TextFormat();
    fmt.bold = true;
    fmt.size = 20;
    t.setTextFormat(0, 3, fmt);
    trace(t.getTextFormat(0, 3).size);
    trace(t.getTextFormat(4).size);
    trace(t.getTextFormat().font);
    trace(t.bottomScroll > 0);
    trace(t.textWidth > 0);
    Selection.setFocus(t);
  )", &error)) << error;
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  EngineDriver driver{DriverOptions()};
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(1);
  EXPECT_EQ(driver.TakeTraces(), (Strings{"true", "24", "20", "12", "Blocky", "true", "true"}));
  // Enter on the focused field asks the host for its text.
  ASSERT_TRUE(driver.system_host().key_inputs.empty());
  const EI_KeyRecord enter = {nullptr, 13};
  EXPECT_EQ(1, EI_KeyEvent(driver.handle(), &enter, kHostKeyPress));
  driver.Step();
  ASSERT_EQ(driver.system_host().key_inputs.size(), 1u);
  EXPECT_NE(driver.system_host().key_inputs[0].text.find("HHH BBB"), std::string::npos);
  EXPECT_EQ(driver.system_host().key_inputs[0].flags, 2) << "multiline";
  // Shares no "HHH" with the old text, so the second request shows whether the answer was really
  // stored.
  const uint16_t answer[] = {'B', 'X', 0};
  const EI_Text text = {answer, kTextUTF16, 2};
  EI_EndKeyInput(driver.handle(), &text);
  driver.Step();
  // The pointer over the field, pressed and released: an input field asks
  // again.
  EXPECT_EQ(1, EI_MouseEvent(driver.handle(), 40, 30, kHostMouseMove));
  // A step after each event lets the player see the move, the press and the release one after
  // another. The point 40, 30 is inside the field, which covers 10 to 130 across and 10 to 70
  // down.
  driver.Step();
  EXPECT_EQ(1, EI_MouseEvent(driver.handle(), 40, 30, kHostMouseDown));
  driver.Step();
  EXPECT_EQ(1, EI_MouseEvent(driver.handle(), 40, 30, kHostMouseUp));
  driver.Step();
  // Two in total, one from Enter and one from the click: pressing an input field opens a request
  // without any key.
  ASSERT_EQ(driver.system_host().key_inputs.size(), 2u);
  EXPECT_EQ(driver.system_host().key_inputs[1].text.find("HHH"), std::string::npos)
      << "the answer replaced the text";
}

}  // namespace
