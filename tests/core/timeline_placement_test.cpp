// The placement tags of a timeline through the tag dispatcher into the real
// display list, and the movie's dictionary and font wrappers.
#include <gtest/gtest.h>

#include "player/core/movies/timeline.h"
#include "player/script/as_name.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::Layers;
using movietest::MoviePlayerTest;
using swftest::Bytes;
using swftest::Shape;

// The tests write a movie tag by tag, show it and read the display list back. In a Layers value
// each pair is the depth and then the character id, so {7, 2} is character 2 at depth 7.
class Placement : public MoviePlayerTest {
 protected:
  // Level 0 shown at frame 0 (its own instance placed).
  void Show(swftest::Movie* movie) {
    // Loading alone gives level 0 no instance of its own; ShowFirstFrame does. A fatal assertion
    // inside a helper returns only from the helper, so a test that calls Show still runs on after
    // a failure here.
    Load(*movie);
    level0().ShowFirstFrame();
    ASSERT_NE(level0().own_instance, nullptr);
  }
  // Call this before writing placement tags: the definitions have to come earlier in the stream
  // than the tags that use ids 1 and 2. The two shapes differ in size and colour.
  static void Shapes(swftest::Movie* movie) {
    movie->DefineShape(1, Shape::FilledRect(0, 0, 100, 100, {255, 0, 0}));
    movie->DefineShape(2, Shape::FilledRect(0, 0, 300, 300, {0, 255, 0}));
  }
};

TEST_F(Placement, PlaceObjectTakesAColourTransformOnlyWhenTheBodyGoesOn) {
  swftest::Movie movie(6);
  Shapes(&movie);
  movie.PlaceObject(1, 1, swftest::Matrix::Translate(40, 60));
  // The multipliers are 8.8 fixed point, so 256 leaves a channel as it is and 128 halves the red.
  const swftest::CxForm half = swftest::CxForm::Multiply(128, 256, 256);
  movie.PlaceObject(2, 2, swftest::Matrix(), half);
  movie.ShowFrame();
  Show(&movie);
  EXPECT_EQ(Children(), (Layers{{1, 1}, {2, 2}}));
  // The first tag ends after its matrix, and no flag says whether a colour transform follows. Only
  // the bytes left in the body tell, so this instance has to keep the identity transform.
  const CharacterInstance* plain = ChildAt(1);
  EXPECT_EQ(plain->matrix.tx, 40);
  EXPECT_EQ(plain->matrix.ty, 60);
  EXPECT_TRUE(plain->cxform.IsIdentity());
  const CharacterInstance* tinted = ChildAt(2);
  EXPECT_FALSE(tinted->cxform.IsIdentity());
  EXPECT_EQ(tinted->cxform.red_multiplier, 128);
  EXPECT_TRUE(player().errors.empty());
}

TEST_F(Placement, UnknownCharactersStopThePlayerOnlyForPlaceObject) {
  struct Case {
    bool version1;
    std::vector<int> errors;
  };
  for (const Case& c : {Case{true, {EI_CorruptSWFDataError}}, Case{false, {}}}) {
    SCOPED_TRACE(c.version1);
    // The framework has already called SetUp once and will call TearDown once more at the end.
    // Tearing down first keeps the calls paired and gives each case a fresh player, so the error
    // and the stop of the first case can't show in the second.
    TearDown();
    SetUp();
    swftest::Movie movie(6);
    Shapes(&movie);
    if (c.version1) {
      movie.PlaceObject(99, 4);
    } else {
      movie.PlaceObject2(99, 4);
    }
    // A valid placement after the unknown one shows whether the frame is still read to its end. It
    // is checked only for PlaceObject2, because PlaceObject has stopped the player by then.
    movie.PlaceObject2(1, 5);
    movie.ShowFrame();
    Show(&movie);
    EXPECT_EQ(player().errors, c.errors);
    EXPECT_EQ(player().stopping(), c.version1 ? 1 : 0);
    EXPECT_EQ(ChildAt(4), nullptr);
    if (!c.version1) {
      EXPECT_EQ(Children(), (Layers{{5, 1}}));
    }
  }
}

TEST_F(Placement, ABareMoveChangesNothingOfTheInstance) {
  swftest::Movie movie(6);
  Shapes(&movie);
  movie.PlaceObject2(1, 3).At(70, 80);
  movie.ShowFrame();
  // The move carries no matrix, character or name. Frame 1 must therefore leave the very same
  // instance at depth 3, which the pointer comparison below checks, with the 70 that frame 0 gave
  // it.
  movie.MoveObject2(3);
  movie.ShowFrame();
  Show(&movie);
  CharacterInstance* before = ChildAt(3);
  level0().GotoFrame(1);
  EXPECT_EQ(ChildAt(3), before);
  EXPECT_EQ(before->matrix.tx, 70);
  EXPECT_EQ(before->character->id, 1);
}

TEST_F(Placement, PlaceObject2BeforeTheTimelineIsShownDoesNothing) {
  swftest::Movie movie(6);
  Shapes(&movie);
  movie.PlaceObject2(1, 3);
  movie.ShowFrame();
  Load(movie);
  ASSERT_EQ(level0().own_instance, nullptr);
  // The frame's tags are run without ShowFirstFrame, so level 0 has no instance that could hold a
  // child. The run still reports 0, and the root of the display list stays empty.
  EXPECT_EQ(level0().RunToFrame(0), 0);
  EXPECT_EQ(player().display_list()->root()->first_child, nullptr);
}

TEST_F(Placement, PlaceObject3WithFiltersAndBlendModeStillPlaces) {
  swftest::Movie movie(8);
  Shapes(&movie);
  // A drop shadow and a blend mode before the placement's clip actions.
  Bytes filters = {1, 0};
  // The filter list is 25 bytes long: two leading bytes and 23 zeros. The reader has to step over
  // exactly that many, or the fields after it would be read from the wrong place.
  filters.insert(filters.end(), 23, 0);
  movie.PlaceObject3(2, 6).At(10, 10).SetFilters(filters).SetBlendMode(3).OnClipEvent(
      swftest::kClipLoad);
  movie.ShowFrame();
  Show(&movie);
  EXPECT_EQ(Children(), (Layers{{6, 2}}));
  EXPECT_EQ(ChildAt(6)->matrix.tx, 10);
  EXPECT_TRUE(player().errors.empty());
}

TEST_F(Placement, RemoveObjectTakesWhateverIsAtTheDepth) {
  swftest::Movie movie(6);
  Shapes(&movie);
  movie.PlaceObject2(1, 3);
  movie.PlaceObject2(2, 7);
  movie.ShowFrame();
  movie.RemoveObject(3, 7);  // names character 3; depth 7 holds character 2
  movie.ShowFrame();
  movie.RemoveObject2(3);
  movie.ShowFrame();
  Show(&movie);
  // Frame 0 holds both shapes. Frame 1 empties depth 7 although its tag names the other character,
  // and leaves depth 3 alone, so the depth decides and not the id.
  EXPECT_EQ(Children(), (Layers{{3, 1}, {7, 2}}));
  level0().GotoFrame(1);
  EXPECT_EQ(Children(), (Layers{{3, 1}}));
  level0().GotoFrame(2);
  EXPECT_EQ(Children(), Layers{});
}

TEST_F(Placement, ReplaceChildPutsAnEmptySpriteWithTheOldNameAndTransform) {
  swftest::Movie movie(6);
  Shapes(&movie);
  movie.PlaceObject2(2, 9).At(33, 44).SetRatio(12).SetName("old");
  movie.ShowFrame();
  Show(&movie);
  CharacterInstance* old_instance = ChildAt(9);
  ASSERT_NE(old_instance, nullptr);
  // The bounds are copied by value before the call, because ReplaceChild exchanges what stands at
  // depth 9 and the old character can't be asked afterwards.
  const IntRect old_bounds = old_instance->character->bounds;
  // This timeline stands for the clip that plays in the placed instance. It only borrows level 0
  // and the instance, so both pointers are cleared again before it goes out of scope.
  Timeline child(engine->context());
  child.root_movie = &level0();
  child.own_instance = old_instance;

  level0().ReplaceChild(&child, true);
  child.own_instance = nullptr;
  const CharacterInstance* replaced = ChildAt(9);
  ASSERT_NE(replaced, nullptr);
  ASSERT_NE(replaced->character, nullptr);
  EXPECT_EQ(replaced->character->id, kCharIdEmptySprite);
  EXPECT_EQ(replaced->character->type, kCharacterSprite);
  EXPECT_EQ(replaced->character->u.sprite.frame_count, 0);
  EXPECT_EQ(replaced->character->bounds.xmax, old_bounds.xmax);
  EXPECT_EQ(replaced->matrix.tx, 33);
  EXPECT_EQ(replaced->matrix.ty, 44);
  EXPECT_EQ(replaced->ratio, 12);
  ASSERT_NE(replaced->name, nullptr);
  EXPECT_STREQ(replaced->name->text(), "old");
  EXPECT_EQ(level0().FindCharacter(kCharIdEmptySprite), nullptr) << "in no dictionary";

  // Without replace the child's instance just goes.
  child.own_instance = ChildAt(9);
  level0().ReplaceChild(&child, false);
  child.own_instance = nullptr;
  EXPECT_EQ(Children(), Layers{});
  child.root_movie = nullptr;
}

TEST_F(Placement, AConstructEventWithoutActionsLeavesNothingBehind) {
  swftest::Movie movie(6);
  movie.ShowFrame();
  Show(&movie);
  level0().RunConstructEvent();
  EXPECT_EQ(player().TopFrame(), nullptr);
  EXPECT_EQ(Queued(), 0u);
}

TEST_F(Placement, DictionaryWrappers) {
  swftest::Movie movie(6);
  Shapes(&movie);
  movie.PlaceObject2(1, 3);
  movie.ShowFrame();
  movie.RemoveObject2(3);
  movie.ShowFrame();
  Show(&movie);
  EXPECT_EQ(level0().CreateCharacter(1), nullptr) << "defined already";
  CharacterEntry* made = level0().CreateCharacter(40);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->owner, &level0());
  EXPECT_EQ(level0().FindCharacter(40), made);
  // A placed character survives removal from the dictionary.
  CharacterEntry* shape = level0().FindCharacter(1);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(ChildAt(3), nullptr);
  EXPECT_EQ(ChildAt(3)->character, shape);
  level0().RemoveCharacter(1);
  // The instance at depth 3 still uses the shape, so RemoveCharacter leaves the entry findable and
  // FreeCharacter answers false. Frame 1 takes the instance away, and the same removal then
  // succeeds.
  EXPECT_EQ(level0().FindCharacter(1), shape);
  EXPECT_FALSE(level0().FreeCharacter(shape, false));
  // Once its instance is gone, it goes.
  level0().GotoFrame(1);
  EXPECT_EQ(Children(), Layers{});
  level0().RemoveCharacter(1);
  EXPECT_EQ(level0().FindCharacter(1), nullptr);
  level0().RemoveCharacter(40);
  EXPECT_EQ(level0().FindCharacter(40), nullptr);
  level0().PurgeBitmaps();
}

TEST_F(Placement, FontsAreFoundByNameAndStyleInTheRootThenTheHostMovie) {
  // DefineFont2: id 1, bold, no language, "Arial", no glyphs.
  const Bytes font = {1, 0, 0x01, 0, 5, 'A', 'r', 'i', 'a', 'l', 0, 0, 0, 0};
  swftest::Movie movie(6);
  movie.Tag(48, font).ShowFrame();
  Load(movie);
  EXPECT_EQ(level0().RunToFrame(0), 0);
  // The name matches in any case, but the style must match too: asking for style 0 below doesn't
  // settle for the bold font.
  CharacterEntry* bold = level0().FindFont("ARIAL", 0x01);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->id, 1);
  EXPECT_EQ(level0().FindFont("arial", 0), nullptr);
  // The qualified call goes straight to the lookup of the base class Timeline, past the one of
  // Movie. Only the base lookup goes on to the host movie, as the last two checks show.
  EXPECT_EQ(level0().Timeline::FindFont("Arial", 0x01), bold);

  // A movie loaded into level 0's clip finds level 0's fonts after its own.
  Movie loaded(engine->context(), true);
  loaded.host_movie = &level0();
  EXPECT_EQ(loaded.Timeline::FindFont("arial", 0x01), bold);
  EXPECT_EQ(loaded.FindFont("arial", 0x01), nullptr);
}

}  // namespace
