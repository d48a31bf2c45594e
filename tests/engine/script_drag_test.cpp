// Script drags through the player's input router: a clip dragged by its
// centre within a constraint, one that keeps its offset to the pointer, the
// first move of a drag at the next frame, the drop target under the
// pointer, and a drag that ends with its clip.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/input_movie.h"

namespace {

using inputtest::Box;
using inputtest::InputMovieTest;
using inputtest::Strings;
using inputtest::kTw;

// A SWF 6 movie on a 320 x 240 stage: clip "t" (a 60 x 60 box) at
// (200, 150) and above it clip "d" (a 20 x 20 box) at (50, 50). The
// scripts run in frames of their own after the first; the last one stops.
class ScriptDrag : public InputMovieTest {
 protected:
  void Play(const std::vector<std::string>& scripts) {
    swftest::Movie movie(6);
    movie.SetFrameSize(swftest::PixelRect(320, 240));
    movie.DefineShape(1, Box(0, 0, 20, 20));
    movie.DefineSprite(2).PlaceObject2(1, 1);
    movie.DefineShape(3, Box(0, 0, 60, 60, swftest::RGBA(255, 0, 0)));
    movie.DefineSprite(4).PlaceObject2(3, 1);
    movie.PlaceObject2(4, 3).At(200 * kTw, 150 * kTw).SetName("t");
    movie.PlaceObject2(2, 5).At(50 * kTw, 50 * kTw).SetName("d");
    movie.ShowFrame();
    for (size_t i = 0; i < scripts.size(); ++i) {
      swftest::Actions& a = movie.DoAction();
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&a, scripts[i], &error)) << error;
      if (i + 1 == scripts.size()) a.Stop();
      movie.ShowFrame();
    }
    Start(&movie);
    // The frame of the placements is shown: the next step runs the first
    // script.
    driver().Step();
  }
  // The clip's position in pixels.
  std::pair<int32_t, int32_t> At(const char* name) {
    CharacterInstance* i = Named(name);
    if (!i) return {-1, -1};
    return {i->matrix.tx / kTw, i->matrix.ty / kTw};
  }
  using XY = std::pair<int32_t, int32_t>;
};

// Each test's first script runs in the step of its first pointer event,
// after the event: the pointer's place is known when the drag starts.
TEST_F(ScriptDrag, LockedToTheCentreWithinItsConstraint) {
  Play({"d.startDrag(true, 10, 20, 100, 80);"});
  Move(150, 100);
  driver().Step();
  EXPECT_EQ(At("d"), XY(100, 80)) << "the pending move, clamped";
  EXPECT_NE(Named("d")->flags & CharacterInstance::kScriptControlled, 0);
  const struct {
    int32_t x, y;
    XY want;
  } moves[] = {
      {300, 200, {100, 80}}, {5, 5, {10, 20}}, {50, 40, {50, 40}}, {0, 239, {10, 80}},
      {319, 0, {100, 20}},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
    Move(m.x, m.y);
    EXPECT_EQ(At("d"), m.want);
  }
}

TEST_F(ScriptDrag, WithoutLockCentreTheOffsetStays) {
  Play({"", "d.startDrag();"});
  Move(10, 10);
  driver().Step();
  driver().Step();
  EXPECT_EQ(At("d"), XY(50, 50)) << "the pending move does not jump";
  Move(30, 20);
  EXPECT_EQ(At("d"), XY(70, 60));
  Move(300, 230);
  EXPECT_EQ(At("d"), XY(340, 270)) << "no constraint";
  Move(10, 10);
  EXPECT_EQ(At("d"), XY(50, 50));
}

TEST_F(ScriptDrag, ThePendingMoveNeedsNoPointerMotion) {
  Play({"", "d.startDrag(true);"});
  Move(150, 100);
  EXPECT_EQ(At("d"), XY(50, 50));
  driver().Step();
  EXPECT_EQ(router()->drag_holder().object, Named("d"));
  driver().Step();
  EXPECT_EQ(router()->drag_pending(), 0);
  EXPECT_EQ(At("d"), XY(150, 100)) << "moved at a tick, the pointer still";
}

TEST_F(ScriptDrag, TheDropTargetIsTheClipUnderThePointerNeverTheDraggedOne) {
  Play({R"(
    this.onEnterFrame = function() { trace("drop " + d._droptarget); };
    d.startDrag(true);
  )"});
  Move(10, 10);
  driver().Step();
  driver().TakeTraces();
  Move(220, 170);
  ASSERT_NE(Named("d")->drop_target, nullptr);
  EXPECT_STREQ(Named("d")->drop_target, "/t");
  driver().Step();
  EXPECT_EQ(driver().TakeTraces(), Strings{"drop /t"});
  // Over the dragged clip alone: no drop target.
  Move(20, 20);
  EXPECT_EQ(Named("d")->drop_target, nullptr);
  driver().Step();
  EXPECT_EQ(driver().TakeTraces(), Strings{"drop "});
}

TEST_F(ScriptDrag, StopDragLooksOnceMoreAndTheClipKeepsIt) {
  Play({"d.startDrag(true);", "", "d.stopDrag(); trace(\"stopped \" + d._droptarget);"});
  Move(230, 180);
  driver().Step();
  driver().TakeTraces();
  driver().Step();
  EXPECT_EQ(driver().TakeTraces(), Strings{"stopped /t"});
  EXPECT_EQ(router()->drag_holder().object, nullptr);
  EXPECT_TRUE(router()->drag_constraint().IsEmpty());
  Move(20, 20);
  EXPECT_EQ(At("d"), XY(230, 180)) << "no longer dragged";
}

TEST_F(ScriptDrag, RemovingTheDraggedClipEndsTheDrag) {
  Play({"d.duplicateMovieClip(\"e\", 10); e.startDrag(true);", "", "e.removeMovieClip();"});
  Move(100, 100);
  driver().Step();
  EXPECT_EQ(At("e"), XY(100, 100));
  EXPECT_EQ(router()->drag_holder().object, Named("e"));
  driver().Step();
  EXPECT_EQ(Named("e"), nullptr);
  EXPECT_EQ(router()->drag_holder().object, nullptr);
  EXPECT_EQ(router()->drag_pending(), 0);
  Move(120, 120);
  EXPECT_EQ(At("d"), XY(50, 50));
  EXPECT_TRUE(driver().host().errors.empty());
}

}  // namespace
