// Stage, Key, Selection and Button as movies see them through the engine
// driver: the stage size and the scale and align word of the view, and the
// answers of the key and focus methods while no key event is routed and
// nothing has the focus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

using swftest::kTw;

// A 200 x 100 movie on the 320 x 240 display; each script runs in a frame
// of its own (the last one stops).
class StageAndFocus : public ::testing::Test {
 protected:
  Strings Play(int version, const std::vector<std::string>& frames) {
    swftest::Movie movie(version);
    movie.SetFrameSize(swftest::PixelRect(200, 100));
    movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 200 * kTw, 100 * kTw, {0, 0, 255}));
    movie.PlaceObject2(1, 1);
    swftest::Sprite& sprite = movie.DefineSprite(2);
    sprite.ShowFrame();
    movie.PlaceObject2(2, 2).SetName("mc");
    return enginetest::PlayScripts(&driver_, &movie, frames, static_cast<int>(frames.size()));
  }

  std::unique_ptr<EngineDriver> driver_;
};

TEST_F(StageAndFocus, ScaleModeAndStageSize) {
  EXPECT_EQ(Play(6, {R"(
    trace(Stage.scaleMode + " " + Stage.width + "x" + Stage.height);
    Stage.scaleMode = "NOSCALE";
    trace(Stage.scaleMode + " " + Stage.width + "x" + Stage.height);
    Stage.scaleMode = "exactfit";
    trace(Stage.scaleMode);
    Stage.scaleMode = "noBorder";
    trace(Stage.scaleMode);
    Stage.scaleMode = "zoom";
    trace(Stage.scaleMode + " " + Stage.width);
    Stage.width = 5;
    trace(Stage.width);
    trace(typeof Stage.displayState);
  )"}),
            (Strings{"showAll 200x100", "noScale 320x240", "exactFit", "noBorder", "showAll 200",
                     "200", "undefined"}));
}

TEST_F(StageAndFocus, AlignLettersAndUnchangedAlignments) {
  EXPECT_EQ(Play(6, {R"(
    trace("[" + Stage.align + "]");
    Stage.align = "tl";
    trace(Stage.align);
  )",
                     R"(
    Stage.align = "LT";
    Stage.scaleMode = "showAll";
  )",
                     R"(
    Stage.align = "xbRr";
    trace(Stage.align);
    Stage.align = "";
    trace("[" + Stage.align + "]");
  )"}),
            (Strings{"[]", "LT", "RB", "[]"}));
  EXPECT_EQ(driver_->player()->render_view().scale_and_align(), 0u);
  const std::vector<std::vector<IntRect>>& painted = driver_->host().painted;
  ASSERT_EQ(painted.size(), 3u);
  EXPECT_FALSE(painted[0].empty());
  EXPECT_TRUE(painted[1].empty()) << "the same alignment and mode again change nothing";
  EXPECT_FALSE(painted[2].empty());
}

TEST_F(StageAndFocus, KeysAndFocusWhileNothingIsRouted) {
  EXPECT_EQ(Play(6, {R"(
    trace(Key.isDown(65) + "," + Key.isDown(300) + "," + Key.isToggled(20));
    trace(Key.getAscii() + "," + Key.getCode());
    trace(Selection.getBeginIndex() + "," + Selection.getEndIndex() + "," + Selection.getCaretIndex());
    trace(Selection.getFocus());
    trace(Selection.setFocus() + "," + Selection.setFocus(mc, mc) + "," + Selection.setFocus(null));
    trace(Selection.setFocus("nowhere") + "," + Selection.setFocus(mc));
    mc.focusEnabled = true;
    trace(Selection.setFocus(mc) + "," + Selection.setFocus("mc"));
    trace(typeof Selection.setSelection(1, 2));
    b = new Button();
    trace(typeof b.getDepth() + "," + typeof b.tabIndex);
  )"}),
            // setFocus(null) gives the router's answer: the focus was taken
            // away (true) even though nothing had it.
            (Strings{"false,false,false", "0,0", "-1,-1,-1", "null", "false,false,true",
                     "false,false", "true,true", "undefined", "undefined,undefined"}));
}

TEST_F(StageAndFocus, OldMoviesPassTheFocusToAButton) {
  // A SWF 5 clip without a button in it takes no focus, focusEnabled or not.
  EXPECT_EQ(Play(5, {R"(
    mc.focusEnabled = true;
    trace(Selection.setFocus(mc));
  )"}),
            Strings{"false"});
}

}  // namespace
