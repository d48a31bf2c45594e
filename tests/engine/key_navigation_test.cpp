// Key navigation through the player's input router: the reading order of a
// grid of buttons by rows and by columns, the tab order by tabIndex, arrows
// in their direction, a move whose candidate goes before it completes and
// the view panned to the focus.
#include <gtest/gtest.h>

#include <string>

#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"
#include "player/core/input/key_tracker.h"
#include "player/display/character_instance.h"
#include "tests/engine/input_movie.h"

namespace {

using inputtest::Box;
using inputtest::InputMovieTest;
using inputtest::kLeft;
using inputtest::kRight;
using inputtest::kUp;
using inputtest::kDown;
using inputtest::kTab;
using inputtest::kBackTab;
using inputtest::Strings;
using inputtest::kTw;

struct Placed {
  std::string name;
  int32_t x, y, w, h;
};

class KeyNavigation : public InputMovieTest {
 protected:
  // Plain buttons (a box of their size in every state) on a stage of the
  // size, then the script's frame.
  void Play(const std::vector<Placed>& buttons, const std::string& script, uint32_t flags,
            int32_t stage_w = 320, int32_t stage_h = 240) {
    swftest::Movie movie(6);
    movie.SetFrameSize(swftest::PixelRect(stage_w, stage_h));
    for (size_t i = 0; i < buttons.size(); ++i) {
      const Placed& p = buttons[i];
      const uint16_t shape = static_cast<uint16_t>(100 + i);
      const uint16_t id = static_cast<uint16_t>(10 + i);
      movie.DefineShape(shape, Box(0, 0, p.w, p.h));
      movie.DefineButton2(id).Record(swftest::kButtonUp | swftest::kButtonOver |
                                         swftest::kButtonDown | swftest::kButtonHit,
                                     shape, 1);
      movie.PlaceObject2(id, static_cast<uint16_t>(1 + i)).At(p.x * kTw, p.y * kTw).SetName(p.name);
    }
    inputtest::ScriptFrame(&movie, script);
    Start(&movie, flags);
  }
  // The focus after each key.
  Strings Walk(uint16_t key, int steps) {
    Strings seen;
    for (int i = 0; i < steps; ++i) {
      Press(key);
      seen.push_back(Current());
    }
    return seen;
  }
  KeyTracker* keys() { return router()->key_tracker(); }
  const FixedMatrix& View() { return driver().display_list()->view_matrix(); }
};

// Two rows of three, placed out of reading order.
const std::vector<Placed> kGrid = {
    {"f", 200, 150, 40, 40}, {"a", 40, 40, 40, 40},  {"e", 120, 150, 40, 40},
    {"c", 200, 40, 40, 40},  {"d", 40, 150, 40, 40}, {"b", 120, 40, 40, 40},
};

TEST_F(KeyNavigation, ReadingOrderWalksRowsAndColumnsAndWraps) {
  Play(kGrid, "", 0x1 | 0x4);
  EXPECT_EQ(Walk(kRight, 7), (Strings{"a", "b", "c", "d", "e", "f", "a"}));
  EXPECT_EQ(StateOf("a"), 2);
  EXPECT_EQ(StateOf("f"), 1) << "the old focus rolled out";
  EXPECT_EQ(Walk(kDown, 6), (Strings{"d", "b", "e", "c", "f", "a"}));
  EXPECT_EQ(Walk(kLeft, 2), (Strings{"f", "e"}));
  EXPECT_EQ(Walk(kUp, 2), (Strings{"b", "d"}));
}

// Buttons placed once scripts have run: their objects are Buttons, whose
// tabIndex reaches the instance.
TEST_F(KeyNavigation, TabFollowsTheTabIndicesScriptsGiveAndSkipsUnnumbered) {
  swftest::Movie movie(6);
  {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "var first = 1;", &error)) << error;
    movie.ShowFrame();
  }
  const std::vector<Placed> buttons = {{"three", 40, 40, 40, 40},
                                       {"one", 200, 150, 40, 40},
                                       {"two", 120, 40, 40, 40},
                                       {"none", 40, 150, 40, 40}};
  for (size_t i = 0; i < buttons.size(); ++i) {
    const Placed& p = buttons[i];
    const uint16_t shape = static_cast<uint16_t>(100 + i);
    const uint16_t id = static_cast<uint16_t>(10 + i);
    movie.DefineShape(shape, Box(0, 0, p.w, p.h));
    movie.DefineButton2(id).Record(swftest::kButtonUp | swftest::kButtonHit, shape, 1);
    movie.PlaceObject2(id, static_cast<uint16_t>(1 + i)).At(p.x * kTw, p.y * kTw).SetName(p.name);
  }
  inputtest::ScriptFrame(&movie, R"(
    three.tabIndex = 3; one.tabIndex = 1; two.tabIndex = 2;
    trace(one.getDepth()); trace(three.tabIndex); trace(typeof none.tabIndex);)");
  Start(&movie, 0x0);
  driver().Step();
  EXPECT_EQ(driver().TakeTraces(), (Strings{"-16382", "3", "undefined"}));
  EXPECT_EQ(Named("one")->tab_index, 1);
  EXPECT_EQ(Walk(kTab, 4), (Strings{"one", "two", "three", "one"}));
  EXPECT_EQ(Walk(kBackTab, 2), (Strings{"three", "two"}));
}

TEST_F(KeyNavigation, TabWithoutTabIndexFollowsTheRowsAndShiftTabGoesBack) {
  Play({{"c", 200, 40, 40, 40}, {"a", 40, 40, 40, 40}, {"b", 120, 150, 40, 40}}, "", 0x0);
  EXPECT_EQ(Walk(kTab, 4), (Strings{"a", "c", "b", "a"}));
  EXPECT_EQ(Walk(kBackTab, 3), (Strings{"b", "c", "a"}));
}

TEST_F(KeyNavigation, ArrowsGoTheirWayFromTopmostLeftmost) {
  Play({{"r", 200, 100, 40, 40}, {"m", 100, 100, 40, 40}, {"t2", 180, 20, 40, 40},
        {"t1", 60, 20, 40, 40}, {"low", 100, 180, 40, 40}},
       "", 0x1);
  EXPECT_EQ(Walk(kRight, 1), Strings{"t1"}) << "nothing focused: topmost, then leftmost";
  // r lies 20 right and 80 down of t2: across within eight times along.
  EXPECT_EQ(Walk(kRight, 2), (Strings{"t2", "r"}));
  // m is level with r (not below it); nothing lies below low.
  EXPECT_EQ(Walk(kDown, 2), (Strings{"low", "low"}));
  EXPECT_EQ(Walk(kUp, 1), Strings{"m"}) << "straight up beats the diagonals";
  EXPECT_EQ(Walk(kLeft, 1), Strings{"t1"});
}

TEST_F(KeyNavigation, ACandidateGoneBeforeTheMoveGivesWayToTheNearest) {
  Play({{"a", 20, 100, 40, 40}, {"b", 100, 100, 40, 40}, {"c", 170, 100, 40, 40}},
       "Selection.setFocus(a);", 0x1 | 0x4);
  ASSERT_EQ(Current(), "a");
  ASSERT_EQ(keys()->TabNavigate(false, false, true), 1);
  EXPECT_EQ(keys()->candidate().object, Named("b"));
  EXPECT_EQ(StateOf("a"), 1) << "released when the candidate was chosen";
  CharacterInstance* root = Named("b")->parent;
  ASSERT_TRUE(driver().display_list()->RemoveObject(root, Named("b")->depth));
  EXPECT_EQ(keys()->candidate().object, nullptr);
  keys()->CompleteFocusMove();
  EXPECT_EQ(Current(), "c") << "nearer to b's place (70) than a (80)";
  EXPECT_EQ(StateOf("c"), 2);

  // Nothing left to take its place: no focus.
  ASSERT_EQ(keys()->TabNavigate(false, false, true), 1);
  ASSERT_EQ(keys()->candidate().object, Named("a"));
  driver().display_list()->RemoveObject(root, Named("a")->depth);
  driver().display_list()->RemoveObject(root, Named("c")->depth);
  keys()->CompleteFocusMove();
  EXPECT_EQ(Current(), "");
  EXPECT_EQ(keys()->previous_focus().object, nullptr);
}

// After an input frame, a focus moved off the screen is let go, unless it
// is a button held in a state other than over.
TEST_F(KeyNavigation, AFocusMovedOffTheScreenIsReleasedAfterAnInputFrame) {
  Play({{"a", 20, 100, 40, 40}, {"b", 120, 100, 40, 40}}, "", 0x1 | 0x4);
  ASSERT_EQ(Walk(kRight, 1), Strings{"a"});
  ASSERT_EQ(StateOf("a"), 2);
  CharacterInstance* a = Named("a");
  FixedMatrix away = a->matrix;
  away.tx = 1000 * kTw;
  a->SetMatrix(away);
  router()->Tick(0);
  EXPECT_EQ(Current(), "a") << "only an input frame checks";
  router()->Tick(1);
  EXPECT_EQ(Current(), "") << "an over button off the screen is let go";

  // A button held down keeps the focus off the screen.
  ASSERT_EQ(Walk(kRight, 1), Strings{"b"});
  InstanceHolder held(router()->current());
  ASSERT_EQ(held.Input(InstanceHolder::kInputPress, 0, 0), 1);
  ASSERT_NE(StateOf("b"), 2);
  CharacterInstance* b = Named("b");
  away = b->matrix;
  away.ty = 1000 * kTw;
  b->SetMatrix(away);
  router()->Tick(1);
  EXPECT_EQ(Current(), "b");
}

// The movie's Key listener moves the focused button off the screen when a
// key goes down: that key's input frame lets the focus go.
TEST_F(KeyNavigation, AFocusAKeyListenerMovesOffTheScreenIsLetGoInThatKeysFrame) {
  Play({{"a", 20, 100, 40, 40}, {"b", 120, 100, 40, 40}},
       "k = new Object();"
       "k.onKeyDown = function () { trace(\"down \" + Key.getCode()); a._x = 1000; };"
       "Key.addListener(k);"
       "Selection.setFocus(a);",
       0x1 | 0x4);
  ASSERT_EQ(Current(), "a");
  // A key with its text: getCode answers the text.
  EXPECT_EQ(Key(kHostKeyDown, 'm', "m"), Strings{"down m"});
  EXPECT_EQ(Named("a")->matrix.tx, 1000 * kTw);
  EXPECT_EQ(Current(), "") << "an over button off the screen is let go";
}

TEST_F(KeyNavigation, TheViewPansToTheFocusWithinTheStage) {
  struct Case {
    const char* name;
    Placed button;
    int32_t tx, ty;
  } cases[] = {
      {"small past the right: an eighth inside", {"b", 300, 100, 40, 40}, -60, 0},
      {"small below: an eighth inside", {"b", 100, 230, 40, 20}, 0, -40},
      {"large past the right: centred", {"b", 200, 100, 300, 40}, -190, 0},
      {"at the stage's edge: no further than the stage", {"b", 600, 100, 40, 40}, -320, 0},
      {"inside: no pan", {"b", 100, 100, 40, 40}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play({c.button}, R"(
      Stage.scaleMode = "noScale";
      Stage.align = "TL";
      Selection.setFocus(b);
    )", 0x1, 640, 480);
    EXPECT_EQ(Current(), "b");
    EXPECT_EQ(View().tx, c.tx);
    EXPECT_EQ(View().ty, c.ty);
  }
}

}  // namespace
