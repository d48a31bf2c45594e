// Keys the host offers reach the focused text field of a movie as its
// keypad sends them (host key ids, characters among them): characters are
// typed under the field's restrict and maxChars, Backspace and Delete
// remove, the arrows, Home and End move the caret, a read-only field takes
// nothing, and every change of the text calls onChanged once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "player/host/host_records.h"
#include "player/script/as_name.h"
#include "player/text/edit_text.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Host key ids of the editing keys.
constexpr uint16_t kLeft = 1;
constexpr uint16_t kRight = 2;
constexpr uint16_t kHome = 3;
constexpr uint16_t kEnd = 4;
constexpr uint16_t kDelete = 6;
constexpr uint16_t kBackspace = 8;
constexpr uint16_t kUp = 14;
constexpr uint16_t kDown = 15;

// A frame script makes input field t, sets it up with `setup`, focuses it,
// runs `focused` and traces every change as "changed <text>" (line ends as
// "|"); the next frame traces the focus.
std::vector<uint8_t> FieldMovie(int version, const std::string& setup,
                                const std::string& focused = "") {
  swftest::Movie movie(version);
  std::string error;
  const std::string script =
      "_root.createTextField(\"t\", 1, 10, 10, 200, 60);\n"
      "t.type = \"input\";\n" +
      setup +
      "t.onChanged = function (f) {\n"
      "  trace(\"changed \" + f.text.split(\"\\r\").join(\"|\"));\n"
      "};\n"
      "Selection.setFocus(t);\n" +
      focused;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
  movie.ShowFrame();
  swftest::Actions& a = movie.DoAction();
  EXPECT_TRUE(swftest::WriteScript(&a, "trace(\"focus \" + Selection.getFocus());", &error))
      << error;
  a.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

// Each key pressed and released as the port offers it, one frame after each.
void Press(EngineDriver* driver, const std::vector<uint16_t>& keys) {
  for (uint16_t key : keys) {
    const EI_KeyRecord record = {nullptr, key};
    EXPECT_EQ(1, EI_KeyPressEvent(driver->handle(), &record)) << "key " << key;
    driver->Step();
  }
}

EditText* FieldNamed(EngineDriver* driver, const char* name) {
  CharacterInstance* root = driver->display_list()->root();
  for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
    if (i->name && std::strcmp(i->name->text(), name) == 0) return EditText::Of(i);
  }
  return nullptr;
}

std::string TextOf(EditText* field) {
  char* text = field->GetText();
  const std::string out = text ? text : "";
  if (text) field->allocator()->Free(text);
  return out;
}

std::vector<uint16_t> Chars(const std::string& text) {
  return std::vector<uint16_t>(text.begin(), text.end());
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TypedKeys, ReachTheFocusedFieldUnderItsRulesAndCallOnChangedPerChange) {
  struct Case {
    const char* name;
    std::string setup;
    std::string focused;
    int selection_begin, selection_end;  // set before the keys (-1: left)
    std::vector<uint16_t> keys;
    Strings changes;  // the onChanged traces, in order
    const char* text;
    int caret;
  };
  using Keys = std::vector<uint16_t>;
  const Case cases[] = {
      {"restrict and maxChars", "t.maxChars = 3; t.restrict = \"a-c\";", "", -1, -1, Chars("adbca"),
       {"changed a", "changed ab", "changed abc"}, "abc", 3},
      {"restrict upper case", "t.restrict = \"A-Z\";", "", -1, -1, Chars("a1B"),
       {"changed A", "changed AB"}, "AB", 2},
      {"Backspace, Delete, the arrows, Home and End", "", "", -1, -1,
       Chars("abc") + Keys{kBackspace, kLeft, kLeft, kDelete, kEnd} + Chars("c") + Keys{kHome} +
           Chars("a") + Keys{kRight, kBackspace, kRight, kRight, kRight},
       {"changed a", "changed ab", "changed abc", "changed ab", "changed b", "changed bc",
        "changed abc", "changed ac"},
       "ac", 2},
      {"Backspace at the start and Delete at the end change nothing", "t.text = \"ab\";", "",
       -1, -1,
       Keys{kHome, kBackspace, kEnd, kDelete}, {}, "ab", 2},
      {"a selection goes with the next key", "t.text = \"abc\";", "", 0, 3,
       Keys{kBackspace} + Chars("x"), {"changed ", "changed x"}, "x", 1},
      {"the arrows end a selection at its ends", "t.text = \"abc\";", "",
       1, 2, Keys{kRight} + Chars("x"), {"changed abxc"}, "abxc", 3},
      {"a password field keeps what is typed", "t.password = true;", "", -1, -1, Chars("ab"),
       {"changed a", "changed ab"}, "ab", 2},
      {"up and down in a multiline field", "t.multiline = true; t.text = \"ab\\rab\";", "", -1, -1,
       Keys{kDown, kEnd, kUp} + Chars("x") + Keys{kDown} + Chars("y"),
       {"changed abx|ab", "changed abx|aby"}, "abx\raby", 7},
      {"a read-only field takes nothing", "t.text = \"ab\";", "t.type = \"dynamic\";",
       -1, -1,
       Chars("x") + Keys{kBackspace, kLeft, kDelete, kHome}, {}, "ab", -1},
  };
  for (int version : {6, 7, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "SWF " << version << ": " << c.name);
      EngineDriver driver;
      ASSERT_TRUE(driver.Load(FieldMovie(version, c.setup, c.focused)));
      driver.Run(2);
      ASSERT_EQ(driver.TakeTraces(), Strings{"focus _level0.t"});
      EditText* field = FieldNamed(&driver, "t");
      ASSERT_NE(field, nullptr);
      if (c.selection_begin >= 0) field->SetSelection(c.selection_begin, c.selection_end);

      Press(&driver, c.keys);
      EXPECT_EQ(driver.TakeTraces(), c.changes);
      EXPECT_EQ(TextOf(field), c.text);
      if (c.caret >= 0) {
        EXPECT_EQ(field->selection_begin(), c.caret);
        EXPECT_EQ(field->selection_end(), c.caret);
      }
    }
  }
}

// Typed text reaches the field's variable as it changes.
TEST(TypedKeys, ReachTheBoundVariable) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(FieldMovie(8, "t.variable = \"v\";")));
  driver.Run(2);
  ASSERT_EQ(driver.TakeTraces(), Strings{"focus _level0.t"});
  Press(&driver, Chars("ab") + std::vector<uint16_t>{kBackspace} + Chars("c"));
  EXPECT_EQ(driver.TakeTraces(), (Strings{"changed a", "changed ab", "changed a", "changed ac"}));
  CorePlayer* player = driver.player();
  AsValue value = AsValue::Undefined();
  ASSERT_TRUE(
      player->LookupVariableByName(&player->movies().level_zero()->script_object, "v", &value));
  char* text = player->ValueToString(&value);
  EXPECT_STREQ(text, "ac");
  player->ScriptAllocator()->Free(text);
  value.Release(player->ScriptAllocator());
}

// The host's input box (Enter on the field) changes the text through its
// answer: onChanged once when the answer differs, none when it is the same.
TEST(TypedKeys, TheHostsAnswerCallsOnChangedWhenItChangesTheText) {
  for (int version : {6, 7, 8}) {
    SCOPED_TRACE(testing::Message() << "SWF " << version);
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(FieldMovie(version, "t.text = \"ab\";")));
    driver.Run(2);
    ASSERT_EQ(driver.TakeTraces(), Strings{"focus _level0.t"});
    for (const char* answer : {"xy", "xy"}) {
      Press(&driver, {13});
      ASSERT_FALSE(driver.system_host().key_inputs.empty());
      const std::u16string text(answer, answer + 2);
      const EI_Text reply = {reinterpret_cast<const uint16_t*>(text.c_str()), kTextUTF16, 2};
      EI_EndKeyInput(driver.handle(), &reply);
      driver.Step();
    }
    EXPECT_EQ(driver.system_host().key_inputs.size(), 2u);
    EXPECT_EQ(driver.TakeTraces(), Strings{"changed xy"});
    EXPECT_EQ(TextOf(FieldNamed(&driver, "t")), "xy");
  }
}

}  // namespace
