// The pointer through the player's input router: a button rolled over,
// pressed and released by a touch (move, down, up) with the mouseDown and
// mouseUp clip events and the Mouse listeners in their places, a down that
// arrives without its move, a down over nothing, and a press dragged off
// the button before its release.
#include <gtest/gtest.h>

#include "tests/engine/input_movie.h"

namespace {

using inputtest::Box;
using inputtest::InputMovieTest;
using inputtest::Strings;
using inputtest::kTw;

// A SWF 6 movie on a 320 x 240 stage: button "b" over 100..140 x 100..140,
// a clip "w" with mouseDown and mouseUp clip events, and Mouse and
// Selection listeners that trace.
class PointerTracking : public InputMovieTest {
 protected:
  void SetUp() override {
    swftest::Movie movie(6);
    movie.SetFrameSize(swftest::PixelRect(320, 240));
    movie.DefineShape(1, Box(0, 0, 40, 40));
    inputtest::TracingButton(&movie, 2, 1, "");
    movie.DefineSprite(3).ShowFrame();
    movie.PlaceObject2(2, 1).At(100 * kTw, 100 * kTw).SetName("b");
    swftest::Placement& w = movie.PlaceObject2(3, 2).SetName("w");
    w.OnClipEvent(swftest::kClipMouseDown).Push("clip mouseDown").Trace();
    w.OnClipEvent(swftest::kClipMouseUp).Push("clip mouseUp").Trace();
    inputtest::ScriptFrame(&movie, R"(
      var m = {};
      m.onMouseDown = function() { trace("onMouseDown"); };
      m.onMouseUp = function() { trace("onMouseUp"); };
      Mouse.addListener(m);
      var s = {};
      s.onSetFocus = function(o, n) { trace("focus " + o + " " + n); };
      Selection.addListener(s);
    )");
    Start(&movie);
  }
};

// Listeners are called as the stage runs; clip events and button actions
// wait on the action queue until the stage runs it.
TEST_F(PointerTracking, TouchOnAButtonRollsOverPressesAndReleases) {
  EXPECT_EQ(Move(120, 120), (Strings{"focus null _level0.b", "rollOver"}));
  EXPECT_EQ(StateOf("b"), 2);
  EXPECT_EQ(Current(), "b");
  EXPECT_EQ(Down(120, 120), (Strings{"onMouseDown", "clip mouseDown", "press"}));
  EXPECT_EQ(StateOf("b"), 4);
  EXPECT_EQ(router()->pressed_object(), Named("b"));
  EXPECT_EQ(Up(120, 120), (Strings{"clip mouseUp", "release", "onMouseUp"}));
  // The follow-up move found it still under the pointer.
  EXPECT_EQ(StateOf("b"), 2);
  EXPECT_EQ(Current(), "b");
  EXPECT_EQ(router()->pressed_object(), nullptr);
  // Rolling out sends no focus events.
  EXPECT_EQ(Move(20, 20), Strings{"rollOut"});
  EXPECT_EQ(Current(), "");
  EXPECT_EQ(StateOf("b"), 1);
}

TEST_F(PointerTracking, ADownAwayFromTheLastMoveMovesFirst) {
  EXPECT_EQ(Move(20, 20), Strings{});
  EXPECT_EQ(Down(130, 110), (Strings{"focus null _level0.b", "rollOver", "onMouseDown",
                                     "clip mouseDown", "press"}));
  EXPECT_EQ(StateOf("b"), 4);
}

TEST_F(PointerTracking, ADownOverNothingPressesNothing) {
  EXPECT_EQ(Down(20, 20), (Strings{"onMouseDown", "clip mouseDown"}));
  EXPECT_EQ(router()->button_state(), 1);
  EXPECT_EQ(router()->pressed_object(), nullptr);
  EXPECT_EQ(StateOf("b"), 1);
  EXPECT_EQ(Up(20, 20), (Strings{"onMouseUp", "clip mouseUp"}));
  EXPECT_EQ(router()->button_state(), 0);
}

TEST_F(PointerTracking, PressDragOffAndReleaseOutside) {
  Move(120, 120);
  Down(120, 120);
  EXPECT_EQ(Move(200, 200), Strings{"dragOut"});
  EXPECT_EQ(StateOf("b"), 2) << "a pressed push button is over while the pointer is outside";
  EXPECT_EQ(Up(200, 200), (Strings{"clip mouseUp", "releaseOutside", "onMouseUp"}));
  EXPECT_EQ(StateOf("b"), 1);
  EXPECT_EQ(Current(), "");
}

TEST_F(PointerTracking, DraggedBackOverBeforeTheRelease) {
  Move(120, 120);
  Down(120, 120);
  EXPECT_EQ(Move(200, 200), Strings{"dragOut"});
  EXPECT_EQ(Move(125, 125), Strings{"dragOver"});
  EXPECT_EQ(StateOf("b"), 4);
  EXPECT_EQ(Up(125, 125), (Strings{"clip mouseUp", "release", "onMouseUp"}));
  EXPECT_EQ(StateOf("b"), 2);
}

}  // namespace
