// The whole text of placed fields set and read back, and the variables
// they are bound to: created from the initial text, shown again when a
// script assigns them, kept while unchanged.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/core/input/instance_holder.h"
#include "tests/engine/edit_text_fixture.h"
#include "tests/support/script_text.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::kNoVectorFonts;
using Strings = std::vector<std::string>;

class TextBinding : public FieldTest {
 protected:
  // The text property (HTML fields answer GetText with their htmlText).
  std::string TextOf(EditText* f) {
    char* text = f->GetPlainText(0, f->text_length(), "\r");
    std::string out = text ? text : "(null)";
    if (text) f->allocator()->Free(text);
    return out;
  }
  // Plays frames of the movie in a new driver; the first text field
  // placed, or null.
  EditText* PlayFrames(swftest::Movie& movie, int frames) {
    driver = std::make_unique<enginetest::EngineDriver>();
    if (!driver->Load(movie.Finish())) return nullptr;
    driver->Run(frames);
    CharacterInstance* root = driver->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->text_field) return EditText::Of(i);
    }
    return nullptr;
  }
  // A field bound to v, defined and placed as "f" in the current frame.
  static void PlaceBoundField(swftest::Movie& movie, uint16_t flags) {
    swftest::EditTextRecord r;
    r.variable = "v";
    r.flags = flags;
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
  }
  void Script(swftest::TagList& tags, const std::string& source) {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&tags.DoAction(), source, &error)) << error;
  }
};

TEST_F(TextBinding, LineEndsReadBackAsCarriageReturns) {
  struct Case {
    int version;
    uint16_t flags;
    const char* text;
    const char* lines;
    const char* read;
  };
  const Case cases[] = {
      {8, 0, "a\rb", "a\\n|b", "a\rb"},
      {8, kEditMultiline, "a\nb\r\rc", "a\\n|b\\n|\\n|c", "a\rb\r\rc"},
      {8, kEditHtml, "a\rb", "a\\n|b", "a\rb"},
      {8, 0, "\xC3\xA9t\xC3\xA9", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},  // UTF-8 both ways
      {5, 0, "\xE9t\xE9", "\xE9t\xE9", "\xE9t\xE9"},                 // code-page bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    swftest::Movie movie(c.version);
    swftest::EditTextRecord r;
    r.flags = c.flags;
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    f->SetText(c.text, false);
    EXPECT_EQ(Lines(f), c.lines);
    EXPECT_EQ(TextOf(f), c.read);
    char* plain = f->GetPlainText(1, 3, nullptr);
    ASSERT_NE(plain, nullptr);
    f->allocator()->Free(plain);
  }
}

TEST_F(TextBinding, SettingTheSameHtmlTextChangesNothing) {
  swftest::Movie movie(8);
  EditText* f = Play(movie, swftest::EditTextRecord(), kNoVectorFonts);
  ASSERT_NE(f, nullptr);
  f->SetText("abc", false);
  TextCharFormat red(f->allocator());
  red.CopyFrom(f->default_format);
  red.colour = 0xFF0000FF;
  const uint8_t red_index = uint8_t(f->InternRunFormat(red));
  for (int32_t i = 0; i < 3; ++i) f->line(0)->cells[i].run_format = red_index;
  f->SetSelection(1, 2);
  f->scroll = 3;
  f->SetText("abc", true);
  EXPECT_EQ(f->line(0)->cells[0].run_format, red_index) << "the same text is not set again";
  EXPECT_EQ(f->selection_begin(), 1);
  EXPECT_EQ(f->selection_end(), 2);
  EXPECT_EQ(f->scroll, 3);
  f->SetText("abc", false);
  EXPECT_NE(f->line(0)->cells[0].run_format, red_index) << "the text setter sets it anew";
  f->SetSelection(3, 3);
  f->SetText("x", true);
  EXPECT_EQ(f->selection_end(), 1) << "the kept selection is clamped to the new text";
}

TEST_F(TextBinding, AMissingVariableIsMadeFromTheInitialText) {
  swftest::Movie movie(7);
  swftest::EditTextRecord r;
  r.flags = kEditHasText;
  r.variable = "v";
  r.initial_text = "hello";
  // Frame 2 reads the variable the field made.
  swftest::DefineEditText(movie, r);
  movie.PlaceObject2(r.id, 1).SetName("f");
  movie.ShowFrame();
  Script(movie, "trace(v);");
  movie.ShowFrame();
  driver = std::make_unique<enginetest::EngineDriver>();
  ASSERT_TRUE(driver->Load(movie.Finish()));
  driver->Run(2);
  EXPECT_EQ(driver->TakeTraces(), (Strings{"hello"}));
}

TEST_F(TextBinding, AnEditSurvivesUntilTheVariableIsAssignedAgain) {
  swftest::Movie movie(7);
  Script(movie, "v = \"one\";");
  PlaceBoundField(movie, kEditMultiline);
  movie.ShowFrame();
  movie.ShowFrame();
  Script(movie, "v = \"two\";");
  movie.ShowFrame();
  EditText* f = PlayFrames(movie, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->variable_path(), "_level0:v");
  EXPECT_EQ(TextOf(f), "one");
  f->SetSelection(3, 3);
  const uint16_t bang[] = {'!'};
  f->InsertCellsAtCaret(bang, 1, true);
  EXPECT_EQ(TextOf(f), "one!");
  char* v =
      driver->player()->GetVariableAsText(driver->player()->movies().level_zero(), "_level0:v");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "one") << "the edit is not written back by itself";
  driver->player()->ScriptAllocator()->Free(v);
  f->SyncWithVariable();
  driver->Run(1);
  EXPECT_EQ(TextOf(f), "one!") << "the variable did not change";
  driver->Run(1);
  EXPECT_EQ(TextOf(f), "two") << "assigned again";
  f->SyncWithVariable();
  EXPECT_EQ(TextOf(f), "two");
  // Written back, the edit is what the variable holds.
  f->SetSelection(0, 3);
  const uint16_t six[] = {'6'};
  f->InsertCellsAtCaret(six, 1, true);
  f->CopyTextToVariable();
  v = driver->player()->GetVariableAsText(driver->player()->movies().level_zero(), "_level0:v");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "6");
  driver->player()->ScriptAllocator()->Free(v);
  f->SyncWithVariable();
  EXPECT_EQ(TextOf(f), "6");
}

TEST_F(TextBinding, HostInputReplacesTheText) {
  swftest::Movie movie(8);
  EditText* f = Play(movie, swftest::EditTextRecord(), kNoVectorFonts);
  ASSERT_NE(f, nullptr);
  f->SetText("old text", false);
  f->SetSelection(2, 5);
  f->SetTextFromHostInput("new");
  EXPECT_EQ(TextOf(f), "new");
  EXPECT_EQ(f->selection_begin(), 0);
  EXPECT_EQ(f->selection_end(), 0);
}

TEST_F(TextBinding, ThePlayerSeesTheFieldsVariableAndInput) {
  for (uint16_t flags : {uint16_t(0), uint16_t(kEditReadOnly), uint16_t(kEditReadOnly | kEditHtml)}) {
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    r.flags = flags;
    r.variable = flags ? "shown" : "";
    EditText* f = Play(movie, r, kNoVectorFonts);
    ASSERT_NE(f, nullptr);
    CorePlayer* player = driver->player();
    EXPECT_EQ(player->clips().TextFieldInstance(f), f->instance);
    EXPECT_EQ(player->clips().TextFieldTakesInput(f), flags != kEditReadOnly);
    if (flags) {
      EXPECT_STREQ(player->clips().TextFieldVariable(f), "shown");
    } else {
      EXPECT_EQ(player->clips().TextFieldVariable(f), nullptr);
    }
  }
}

// The variable is read as the field's own movie version reads it: a
// SWF 4 field shows a boolean as old code does.
TEST_F(TextBinding, TheVariableIsReadInAFrameOfTheFieldsVersion) {
  struct Case {
    int version;
    const char* shown;
  };
  const Case cases[] = {{4, "1"}, {5, "true"}, {8, "true"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    swftest::Movie movie(c.version);
    Script(movie, "v = true;");
    movie.ShowFrame();
    PlaceBoundField(movie, kEditReadOnly);
    movie.ShowFrame();
    EditText* f = PlayFrames(movie, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(TextOf(f), c.shown);
    CorePlayer* player = driver->player();
    EXPECT_EQ(player->TopFrame(), nullptr) << "the frame is gone again";
    // Outside any frame the player converts as its root movie's code.
    char* plain = player->GetVariableAsText(player->movies().level_zero(), "v");
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain, "true");
    player->ScriptAllocator()->Free(plain);
  }
}

// A version frame stands only while its scope does, whatever a nested
// run left above it; without a version it keeps the running one.
TEST_F(TextBinding, AVersionFrameIsPoppedWithItsScope) {
  swftest::Movie movie(7);
  EditText* f = Play(movie, swftest::EditTextRecord(), kNoVectorFonts);
  ASSERT_NE(f, nullptr);
  CorePlayer* player = driver->player();
  ASSERT_EQ(player->TopFrame(), nullptr);
  {
    ScriptMachine::VersionFrameScope four(player, 4);
    ASSERT_TRUE(four.pushed());
    EXPECT_EQ(player->GetActiveSwfVersion(), 4);
    EXPECT_TRUE(player->IsRunningSwf4Code());
    {
      ScriptMachine::VersionFrameScope same(player, 0);
      EXPECT_EQ(player->GetActiveSwfVersion(), 4);
      ScriptMachine::VersionFrameScope six(player, 6);
      EXPECT_EQ(player->GetActiveSwfVersion(), 6);
      EXPECT_FALSE(player->IsRunningSwf4Code());
      EXPECT_EQ(player->frames()->depth(), 3);
      player->PushQueueFrame(nullptr);  // left behind by a nested run
    }
    EXPECT_EQ(player->frames()->depth(), 1);
    EXPECT_EQ(player->GetActiveSwfVersion(), 4);
  }
  EXPECT_EQ(player->TopFrame(), nullptr);
  EXPECT_EQ(player->GetActiveSwfVersion(), 7);
}

// A field waiting for the host's text, or in the editing state, is not
// overwritten when its variable changes; the next change after the edit
// shows again.
TEST_F(TextBinding, AFieldBeingEditedKeepsItsTextWhenTheVariableChanges) {
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "host text capture" : "editing state");
    swftest::Movie movie(7);
    Script(movie, "v = \"one\";");
    PlaceBoundField(movie, 0);
    movie.ShowFrame();
    Script(movie, "v = \"two\";");
    movie.ShowFrame();
    Script(movie, "v = \"three\";");
    movie.ShowFrame();
    EditText* f = PlayFrames(movie, 1);
    ASSERT_NE(f, nullptr);
    CorePlayer* player = driver->player();
    EXPECT_EQ(TextOf(f), "one");
    EXPECT_FALSE(player->clips().IsTextFieldBeingEdited(f));
    if (capture) {
      f->BeginHostInput(nullptr);
    } else {
      f->instance->button_state = InstanceHolder::kStateFieldActive;
    }
    EXPECT_TRUE(player->clips().IsTextFieldBeingEdited(f));
    driver->Run(1);
    EXPECT_EQ(TextOf(f), "one") << "not while it is edited";
    char* v = player->GetVariableAsText(player->movies().level_zero(), "v");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "two");
    player->ScriptAllocator()->Free(v);
    if (capture) {
      const uint16_t answer[] = {'m', 'i', 'n', 'e', 0};
      const EI_Text text = {answer, kTextUTF16, 4};
      EI_EndKeyInput(driver->handle(), &text);
      EXPECT_EQ(TextOf(f), "mine");
    } else {
      f->instance->button_state = InstanceHolder::kStateFieldInactive;
    }
    EXPECT_FALSE(player->clips().IsTextFieldBeingEdited(f));
    driver->Run(1);
    EXPECT_EQ(TextOf(f), "three");
  }
}

// Fields bound to "score", "/a:msg" and "late" (which no variable holds
// when it is placed): every store to the variable shows in its field, a
// member store on the timeline (SetMember) as a variable store does. Frame
// 1 sets score = 0; frame 2 runs the case's store, frame 3 its second one.
TEST_F(TextBinding, EveryStoreToABoundVariableShowsInItsField) {
  using Build = void (*)(swftest::Actions&);
  struct Case {
    const char* name;
    const char* script;       // frame 2, when no build is given
    Build build;              // frame 2 written with the builder
    const char* second;       // frame 3, or null
    Strings want;             // the fields of score, /a:msg and late after frame 3
  };
  const Build increment = [](swftest::Actions& a) {
    // _root.score++ as compilers write it
    a.Push("_root").GetVariable().Push("score").Push("_root").GetVariable().Push("score");
    a.GetMember().Increment().SetMember();
  };
  const Build slash_path = [](swftest::Actions& a) { a.Push("/a:msg", "X").SetVariable(); };
  const Case cases[] = {
      {"variable", "score = 10;", nullptr, nullptr, {"10", "init", ""}},
      {"slash path", nullptr, slash_path, nullptr, {"0", "X", ""}},
      {"member of _root", "_root.score = 10;", nullptr, nullptr, {"10", "init", ""}},
      {"member by index", "_root[\"score\"] = 10;", nullptr, nullptr, {"10", "init", ""}},
      {"increment", nullptr, increment, nullptr, {"1", "init", ""}},
      {"member of this", "this.score = 10;", nullptr, nullptr, {"10", "init", ""}},
      {"member of _level0", "_level0.score = 10;", nullptr, nullptr, {"10", "init", ""}},
      {"member of a", "a.msg = \"X\";", nullptr, nullptr, {"0", "X", ""}},
      {"member of a by index", "a[\"msg\"] = \"X\";", nullptr, nullptr, {"0", "X", ""}},
      {"both", "_root.score = 10; a.msg = \"X\";", nullptr, nullptr, {"10", "X", ""}},
      {"in a function", "f = function() { _root.score = 10; }; f();", nullptr, nullptr,
       {"10", "init", ""}},
      {"new member", "_root.late = \"L\";", nullptr, nullptr, {"0", "init", "L"}},
      {"again", "_root.score = 10;", nullptr, "_root.score = 11; a.msg = \"Y\";",
       {"11", "Y", ""}},
  };
  for (int version : {6, 7, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "SWF " << version << ", " << c.name);
      swftest::Movie movie(version);
      swftest::EditTextRecord score;
      score.id = 1;
      score.variable = "score";
      swftest::DefineEditText(movie, score);
      movie.PlaceObject2(score.id, 1).SetName("fs");
      movie.DefineSprite(3).ShowFrame();
      movie.PlaceObject2(3, 2).SetName("a");
      swftest::EditTextRecord msg;
      msg.id = 2;
      msg.flags = kEditHasText;
      msg.variable = "/a:msg";
      msg.initial_text = "init";
      swftest::DefineEditText(movie, msg);
      movie.PlaceObject2(msg.id, 3).SetName("fm");
      swftest::EditTextRecord late;
      late.id = 4;
      late.variable = "late";
      swftest::DefineEditText(movie, late);
      movie.PlaceObject2(late.id, 4).SetName("fl");
      Script(movie, "score = 0;");
      movie.ShowFrame();
      if (c.build) {
        c.build(movie.DoAction());
      } else {
        Script(movie, c.script);
      }
      movie.ShowFrame();
      if (c.second) Script(movie, c.second);
      movie.DoAction().Stop();
      movie.ShowFrame();
      driver = std::make_unique<enginetest::EngineDriver>();
      ASSERT_TRUE(driver->Load(movie.Finish()));
      driver->Run(4);
      std::map<std::string, std::string> texts;
      CharacterInstance* root = driver->display_list()->root();
      for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
        if (i->text_field && i->name) texts[i->name->text()] = TextOf(EditText::Of(i));
      }
      EXPECT_EQ((Strings{texts["fs"], texts["fm"], texts["fl"]}), c.want);
      EXPECT_TRUE(driver->host().errors.empty());
    }
  }
}

}  // namespace
