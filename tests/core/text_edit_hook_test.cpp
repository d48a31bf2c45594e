// The player's text-edit hook hears of every change of a field's text or
// selection: typed keys, the end of a selection drag, text and selections
// set by script, replacements and the host's input answer. The field is a
// movie's DefineEditText placed by the real player.
#include <gtest/gtest.h>

#include <functional>

#include "player/text/edit_text.h"
#include "player/text/key_event_data.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/swf_edit_text.h"

namespace {

using movietest::MoviePlayerTest;

// Counts the hook's calls; answers as the platform's hook does.
class HookPlayer : public movietest::ClockPlayer {
 public:
  explicit HookPlayer(EngineContext* context) : ClockPlayer(context) {}
  int TextEditHook(int value) override {
    ++edits;
    return value;
  }
  int edits = 0;
};

class TextEditHook : public MoviePlayerTest {
 protected:
  EditText* PlaceField() {
    hook = UsePlayer<HookPlayer>();
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    r.flags = 0x0080 | kEditMultiline;
    r.initial_text = "abc";
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    movie.ShowFrame();
    Load(movie);
    level0().ShowFirstFrame();
    CharacterInstance* instance = ChildAt(1);
    return EditText::Of(instance);
  }
  HookPlayer* hook = nullptr;
};

TEST_F(TextEditHook, EveryChangeOfTextOrSelectionIsTold) {
  EditText* f = PlaceField();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->player, hook);
  KeyEventData typed;
  typed.key = 'x';
  struct Case {
    const char* name;
    std::function<void()> change;
    bool told;
  };
  const Case cases[] = {
      {"a selection", [&] { f->SetSelection(1, 2); }, true},
      {"the same selection again", [&] { f->SetSelection(1, 2); }, false},
      {"a typed key", [&] { EXPECT_TRUE(f->OnKeyPress(&typed)); }, true},
      {"a press", [&] { f->MouseAtPoint(f->text_rect.xmin, f->text_rect.ymin, EditText::kMousePress); },
       true},
      {"the release that ends the drag",
       [&] { f->MouseAtPoint(f->text_rect.xmin, f->text_rect.ymin, EditText::kMouseRelease); }, true},
      {"text set by script", [&] { f->SetText("new text", false); }, true},
      {"a replacement", [&] { f->ReplaceText(0, 3, "old"); }, true},
      {"a replacement of the same length", [&] { f->ReplaceText(0, 3, "NEW"); }, true},
      {"the host's answer", [&] { f->SetTextFromHostInput("typed"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = hook->edits;
    c.change();
    if (c.told) {
      EXPECT_GT(hook->edits, before);
    } else {
      EXPECT_EQ(hook->edits, before);
    }
  }
  char* text = f->GetPlainText(0, f->text_length(), "\n");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "typed");
  f->allocator()->Free(text);
}

}  // namespace
