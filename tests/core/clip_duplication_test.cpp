// Duplicated clips and the scale and rotation writes of clips, through
// sprites placed by the tag dispatcher in the real player.
#include <gtest/gtest.h>

#include "player/core/movies/timeline.h"
#include "player/display/drawing_command_list.h"
#include "player/script/clip_property_names.h"
#include "player/script/security_context.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;

constexpr uint16_t kSprite = 1;

// SetUp leaves the clip "a" on stage after the first frame, and each test duplicates or changes it
// through the player directly. The original is a plain pointer to the instance at depth 1; once
// something else takes that depth, look the child up again with ChildAt.
class ClipDuplication : public MoviePlayerTest {
 protected:
  // Sprite 1 (a 100-twip square inside) placed as "a" at depth 1, moved,
  // tinted, with a ratio and an onClipEvent(data) block.
  void SetUp() override {
    MoviePlayerTest::SetUp();
    swftest::Movie movie(6);
    movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 100, 100, {9, 9, 9}));
    swftest::Sprite& sprite = movie.DefineSprite(kSprite);
    sprite.PlaceObject2(2, 1);
    sprite.ShowFrame();
    swftest::Placement& place = movie.PlaceObject2(kSprite, 1)
                                    .SetName("a")
                                    .SetMatrix(swftest::Matrix::Scale(2, 1, 300, 400))
                                    .SetCxForm(swftest::CxForm::Multiply(128, 256, 256))
                                    .SetRatio(7);
    place.OnClipEvent(swftest::kClipData).Push("data").Trace();
    movie.ShowFrame();
    Load(movie);
    level0().ShowFirstFrame();
    original = ChildAt(1);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the original
    // without a check of their own.
    ASSERT_NE(original, nullptr);
  }
  Timeline* clip() { return original->timeline; }

  CharacterInstance* original = nullptr;
};

// The highest depth accepted is 0x7EFFFFFC; the next one up and negative ones are refused with
// null. The cases share one movie, so a copy made by an earlier case is still there when the next
// one runs.
TEST_F(ClipDuplication, DepthsFromThePlayersOwnAreRefused) {
  struct Case {
    int32_t depth;
    bool placed;
  };
  for (const Case& c : {Case{0x7EFFFFFC, true}, Case{0x7EFFFFFD, false}, Case{-1, false},
                        Case{16384, true}}) {
    SCOPED_TRACE(c.depth);
    CharacterInstance* copy = player().DuplicateClip(clip(), "b", c.depth, nullptr);
    EXPECT_EQ(copy != nullptr, c.placed);
    if (copy) {
      EXPECT_EQ(copy->depth, c.depth);
    }
  }
  EXPECT_EQ(player().DuplicateClip(nullptr, "b", 5, nullptr), nullptr);
  EXPECT_EQ(player().DuplicateClip(&level0(), "b", 5, nullptr), nullptr) << "a movie root";
}

TEST_F(ClipDuplication, TheCopyKeepsTransformRatioClipActionsAndDrawing) {
  // The drawing is attached before the clip is duplicated, so that there is something for the copy
  // to take over.
  DrawingCommandList* drawing = DrawingCommandList::Create(original);
  ASSERT_NE(drawing, nullptr);
  original->drawing = drawing;
  drawing->BeginFill(0xFF0000, 100, false);
  drawing->LineTo(200, 0, false);
  drawing->LineTo(200, 200, false);
  drawing->EndFill();
  SecurityContext* actions_context = clip()->clip_actions.security_context();
  ASSERT_NE(actions_context, nullptr);
  // Queued blocks hold the context too: counts are taken with empty queues.
  for (int i = 0; i < 4; ++i) player().queue(i)->Clear();
  const int32_t refs = actions_context->refs();

  CharacterInstance* copy = player().DuplicateClip(clip(), "b", 20, nullptr);
  ASSERT_NE(copy, nullptr);
  // Duplicating can queue blocks for the new clip, each holding the context. Without this second
  // clearing the count could exceed the single reference of the copy itself.
  for (int i = 0; i < 4; ++i) player().queue(i)->Clear();
  EXPECT_EQ(copy->character, original->character);
  EXPECT_EQ(0, memcmp(&copy->matrix, &original->matrix, sizeof(FixedMatrix)));
  EXPECT_EQ(copy->cxform.red_multiplier, 128);
  EXPECT_EQ(copy->ratio, 7);
  EXPECT_STREQ(copy->name->text(), "b");
  Timeline* t = copy->timeline;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->clip_actions.first(), nullptr);
  // Both clips point at the same action bytes; the records are shared, not copied.
  EXPECT_EQ(t->clip_actions.first()->data, clip()->clip_actions.first()->data);
  EXPECT_EQ(t->clip_actions.security_context(), actions_context);
  EXPECT_EQ(actions_context->refs(), refs + 1) << "the copy holds the context";
  ASSERT_NE(copy->drawing, nullptr);
  // Unlike the actions, the drawing is a list of its own with as many commands, and it names the
  // copy as its owner.
  EXPECT_NE(copy->drawing, drawing);
  EXPECT_EQ(copy->drawing->count(), drawing->count());
  EXPECT_EQ(copy->drawing->owner(), copy);
}

// The source sits at the very depth the copy is to take, so the duplication has to read all it
// needs before the source is displaced.
TEST_F(ClipDuplication, ACopyOverTheOriginalsOwnDepthReplacesIt) {
  CharacterInstance* copy = player().DuplicateClip(clip(), "b", 1, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ChildAt(1), copy);
  EXPECT_STREQ(copy->name->text(), "b");
}

// The result tells whether the matrix changed, so repeating a value gives false. The clip starts
// with scales 2 and 1; the turn makes the y axis (-1, 0), and the y scale of 50 percent then
// halves it.
TEST_F(ClipDuplication, ScaleAndRotationWritesChangeOnlyForNewValues) {
  Timeline* t = clip();
  const FixedNumber ninety(int64_t{90});
  EXPECT_TRUE(t->SetScaleRotation(kClipPropertyRotation, ninety));
  EXPECT_FALSE(t->SetScaleRotation(kClipPropertyRotation, ninety));
  const FixedNumber fifty(int64_t{50});
  EXPECT_TRUE(t->SetScaleRotation(kClipPropertyYScale, fifty));
  EXPECT_FALSE(t->SetScaleRotation(kClipPropertyYScale, fifty));
  EXPECT_FALSE(t->SetScaleRotation(kClipPropertyAlpha, fifty)) << "not a scale property";
  // Rotated by 90 degrees: x axis (0, 2), y axis (-0.5, 0), place kept.
  const FixedMatrix& m = original->matrix;
  EXPECT_NEAR(m.a, 0, 4);
  // Matrix entries are 16.16 fixed point: 2 << 16 is 2.0 and 1 << 15 is 0.5. The margins leave
  // room for rounding in the rotation.
  EXPECT_NEAR(m.b, 2 << 16, 64);
  EXPECT_NEAR(m.c, -(1 << 15), 64);
  EXPECT_NEAR(m.d, 0, 4);
  EXPECT_EQ(m.tx, 300);
  EXPECT_EQ(m.ty, 400);
}

// Going out, x is 10 * 2 + 300 = 320 and y is 10 + 400 = 410; the way back may be off by one
// through rounding. The 100-twip square spans 300 to 300 + 200 and 400 to 400 + 100.
TEST_F(ClipDuplication, StagePointsAndBoundsFollowTheParents) {
  IntPoint p = {10, 10};
  player().LocalToGlobal(original, &p, false);
  EXPECT_EQ(p.x, 320);
  EXPECT_EQ(p.y, 410);
  player().GlobalToLocal(original, &p, false);
  EXPECT_NEAR(p.x, 10, 1);
  EXPECT_NEAR(p.y, 10, 1);
  IntRect bounds;
  player().GetStageBounds(original, &bounds, false);
  EXPECT_EQ(bounds.xmin, 300);
  EXPECT_EQ(bounds.xmax, 500);
  EXPECT_EQ(bounds.ymin, 400);
  EXPECT_EQ(bounds.ymax, 500);
}

}  // namespace
