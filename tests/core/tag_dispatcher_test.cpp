// The tag dispatcher one tag at a time over movies built by the SWF builder,
// loaded as the level-0 movie of a real player.
#include <gtest/gtest.h>

#include "player/core/movies/definition_tags.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/display/character_instance.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;
using swftest::Bytes;

// current_frame is -1 until the first ShowFrame has been handled, so the first RunFrame runs to
// frame 0. The level-0 movie comes from the fixture, and a test may change its flags or
// data_length between Load and the first DoTag.
class TagDispatcher : public MoviePlayerTest {
 protected:
  // Reads tags until a ShowFrame has been handled or a call answers non-zero.
  int RunFrame() { return level0().RunToFrame(level0().current_frame + 1); }
};

TEST_F(TagDispatcher, ScriptThreeContentStopsAndResetsTheMovie) {
  for (int code : {72, 76, 82, 85, 86, 87}) {
    SCOPED_TRACE(code);
    // A stopped movie leaves its error and flags on the player, so each code gets a fresh fixture.
    // Otherwise the error list compared below would grow from case to case.
    TearDown();
    SetUp();
    swftest::Movie movie(9);
    movie.Background({1, 2, 3}).Tag(static_cast<uint16_t>(code), Bytes{0, 0, 0, 0}).ShowFrame();
    Load(movie);
    EXPECT_EQ(level0().DoTag(), 0);  // the background
    // The answer is -5 at once, and error 15 is reported a single time. The ShowFrame behind the
    // tag is never reached, which is why current_frame is still -1.
    EXPECT_EQ(level0().DoTag(), -5);
    EXPECT_EQ(player().errors, (std::vector<int>{15}));
    EXPECT_TRUE(level0().TestMovieFlag(kMovieScript3Stopped));
    // Reset: no data, no header, nothing read any more.
    EXPECT_EQ(level0().data(), nullptr);
    EXPECT_FALSE(level0().TestMovieFlag(kMovieHeaderParsed));
    EXPECT_EQ(level0().current_frame, -1);
    // With its data gone the movie answers 1, the same as a movie that waits for more bytes, and
    // no longer -5.
    EXPECT_EQ(level0().DoTag(), 1);
  }
}

TEST_F(TagDispatcher, ScriptThreeContentInAClipStopsItsMovieAtItsNextStep) {
  swftest::Movie movie(9);
  movie.ShowFrame().ShowFrame();
  Load(movie);
  Timeline clip(engine->context());
  // The clip is built by hand and tied to level 0 through root_movie. That link is how a stop
  // found in the clip's tags reaches the movie.
  clip.root_movie = &level0();
  // A short tag header, low byte first: 72 * 64 + 2 = 4610 = 0x1202, so the bytes are 0x02 and
  // 0x12, followed by a body of two zero bytes.
  const Bytes tags = {static_cast<uint8_t>((72 << 6) | 2), static_cast<uint8_t>(72 >> 2), 0, 0};
  clip.reader.Attach(&level0(), tags.data(), 0, 9, static_cast<int32_t>(tags.size()), 0);
  clip.data_length = static_cast<int32_t>(tags.size());
  EXPECT_EQ(clip.DoTag(), -5);
  EXPECT_EQ(player().errors, (std::vector<int>{15}));
  // Neither the clip nor its movie reads on; the movie goes at its next step.
  EXPECT_EQ(clip.SeekFrame(1, false), -5);
  EXPECT_EQ(level0().SeekFrame(1, false), -5);
  // Up to here the level-0 movie still exists, though it refuses to seek. The swap for the
  // built-in movie waits for this step, so the movie is not torn down while one of its clips is
  // still reading tags.
  level0().AdvanceFrame(1, false);
  EXPECT_EQ(level0().load_status, 0);
  EXPECT_TRUE(level0().TestMovieFlag(kMovieHeaderParsed));
  EXPECT_EQ(level0().frame_count, 1) << "the built-in movie took its place";
  // The link was set by hand, so it is cleared by hand before the clip goes out of scope.
  clip.root_movie = nullptr;
}

// In version 7 the tag body is kept in import_body and a load is queued. In version 8 the tag is
// passed over: nothing is kept or queued, and the next DoTag goes straight on to ShowFrame.
TEST_F(TagDispatcher, ImportAssetsIsIgnoredFromVersionEight) {
  struct Case {
    int version;
    bool imports;
  };
  for (const Case& c : {Case{7, true}, Case{8, false}}) {
    SCOPED_TRACE(c.version);
    TearDown();
    SetUp();
    swftest::Movie movie(c.version);
    movie.ImportAssets("lib.swf", {{1, "box"}}).ShowFrame();
    Load(movie);
    EXPECT_EQ(level0().DoTag(), 0);
    EXPECT_EQ(level0().import_body != nullptr, c.imports);
    if (c.imports) {
      // The library's load is queued into import level 0, and the movie
      // waits for it.
      EXPECT_EQ(level0().import_wait, 0);
      ASSERT_NE(player().net().load_queue().first_request(), nullptr);
      EXPECT_STREQ(player().net().load_queue().first_request()->target, "_level0");
      continue;
    }
    // -1 means that no library is awaited. Level 0 is a valid value to wait for, as the version 7
    // case shows, so zero cannot stand for "none".
    EXPECT_EQ(level0().import_wait, -1);
    EXPECT_EQ(player().net().load_queue().first_request(), nullptr);
    EXPECT_EQ(level0().DoTag(), 0);
    EXPECT_EQ(level0().current_frame, 0);
  }
}

// Version 9 is one where the older import tag would be ignored, so a kept body shows that the
// version limit does not apply to this tag.
TEST_F(TagDispatcher, ImportAssetsTwoIsReadInEveryVersion) {
  swftest::Movie movie(9);
  movie.ImportAssets2("lib.swf", {{1, "box"}}).ShowFrame();
  Load(movie);
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_NE(level0().import_body, nullptr);
}

TEST_F(TagDispatcher, AMovieWaitingForItsLibraryReadsNothing) {
  swftest::Movie movie(7);
  movie.ShowFrame().ShowFrame();
  Load(movie);
  // import_wait holds the level of the awaited library. No movie is at level 3 yet, so DoTag
  // answers 1 and leaves the reader where it is.
  level0().import_wait = 3;
  const int32_t before = level0().reader.Position();
  EXPECT_EQ(level0().DoTag(), 1);
  EXPECT_EQ(level0().reader.Position(), before);
  // The library arrives at level 3, complete: the wait ends and tags flow.
  Movie library(engine->context(), true);
  library.owner_player = &player();
  library.depth = 3;
  library.SetMovieFlag(kMovieImportLibrary, true);
  player().level_list().set_import_movies(&library);
  EXPECT_EQ(level0().DoTag(), 1) << "still loading";
  // Being in the list is not enough: the wait ends when the library is marked as completely
  // loaded. The same DoTag call then clears import_wait and handles the first ShowFrame.
  library.SetMovieFlag(kMovieLoadCompleted, true);
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(level0().import_wait, -1);
  EXPECT_EQ(level0().current_frame, 0);
  // The library lives on this test's stack, so it must leave the player's list before it is
  // destroyed.
  player().level_list().set_import_movies(nullptr);
}

// Level 0 waits for a, a for b and b for a. Both libraries are fully loaded, so the circle of
// waits is all that holds them up. The check must end and answer "not ready" instead of following
// the circle without end.
TEST_F(TagDispatcher, LibrariesWaitingForEachOtherDoNotRecurseForever) {
  swftest::Movie movie(7);
  movie.ShowFrame();
  Load(movie);
  Movie a(engine->context(), true);
  Movie b(engine->context(), true);
  for (Movie* m : {&a, &b}) {
    m->owner_player = &player();
    m->SetMovieFlag(kMovieImportLibrary | kMovieLoadCompleted, true);
  }
  a.depth = 1;
  b.depth = 2;
  // The list is chained through next_movie, so setting a as its head makes b reachable as well.
  a.next_movie = &b;
  a.import_wait = 2;
  b.import_wait = 1;
  player().level_list().set_import_movies(&a);
  level0().import_wait = 1;
  EXPECT_EQ(level0().DoTag(), 1);
  EXPECT_FALSE(level0().CheckImportsReady());
  player().level_list().set_import_movies(nullptr);
}

// The same movie is run twice, and the internal flag alone decides. The tag is consumed with
// answer 0 either way, but a font movie leaves the action queue empty.
TEST_F(TagDispatcher, DoActionIsQueuedExceptInFontMovies) {
  for (bool font_movie : {false, true}) {
    SCOPED_TRACE(font_movie);
    TearDown();
    SetUp();
    swftest::Movie movie(6);
    movie.DoAction().Push("x").Trace();
    movie.ShowFrame();
    Load(movie);
    // The flag has to be set between Load and DoTag, because the action is queued while its tag is
    // read.
    level0().SetMovieFlag(kMovieInternal, font_movie);
    EXPECT_EQ(level0().DoTag(), 0);
    EXPECT_EQ(Queued(), font_movie ? 0u : 1u);
  }
}

// The Background tag behind End is there as bait: a reader that went on would move its position.
// RunToFrame passes the 2 on to its caller instead of looping towards a frame that cannot come.
TEST_F(TagDispatcher, AfterTheEndTagEveryCallAnswersTwo) {
  swftest::Movie movie(6);
  movie.ShowFrame().End().Background({9, 9, 9});
  Load(movie);
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(level0().DoTag(), 0);  // End
  EXPECT_TRUE(level0().TestFlag(kTimelineEnded));
  const int32_t at = level0().reader.Position();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(level0().DoTag(), 2);
  EXPECT_EQ(level0().reader.Position(), at);
  EXPECT_EQ(level0().RunToFrame(5), 2);
}

TEST_F(TagDispatcher, FreeCharacterRemovesNothing) {
  swftest::Movie movie(6);
  movie.DefineShape(3, swftest::Shape::FilledRect(0, 0, 100, 100, {255, 0, 0}));
  // The body is the character id 3, low byte first. The tag is accepted, yet the shape can still
  // be found after the frame.
  movie.Tag(3, Bytes{3, 0});
  movie.ShowFrame();
  Load(movie);
  EXPECT_EQ(RunFrame(), 0);
  ASSERT_NE(level0().FindCharacter(3), nullptr);
  EXPECT_EQ(level0().FindCharacter(3)->type, kCharacterShape);
}

TEST_F(TagDispatcher, AnIncompleteTagIsReadAgainFromItsHeader) {
  swftest::Movie movie(6);
  movie.Background({10, 20, 30}).DoAction().Push("hello").Trace();
  movie.ShowFrame();
  Load(movie);
  // The full length is kept so that the missing bytes can "arrive" later by restoring it.
  const int32_t whole = level0().data_length;
  EXPECT_EQ(level0().DoTag(), 0);
  const int32_t header = level0().reader.Position();
  // Only part of the DoAction body has arrived.
  level0().data_length = header + 4;
  // The header has been read by the time the body proves too short, so the reader must go back to
  // it. If it stayed behind the header, the next call would take body bytes for a new tag.
  EXPECT_EQ(level0().DoTag(), 1);
  EXPECT_EQ(level0().reader.Position(), header);
  EXPECT_EQ(Queued(), 0u);
  level0().data_length = whole;
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(level0().current_frame, 0);
}

TEST_F(TagDispatcher, AMalformedHeaderAnswersMinusOne) {
  swftest::Movie movie(6);
  movie.ShowFrame();
  Load(movie);
  // The position is put 5 bytes past the reader's limit, so not even a header can be read. That
  // answers -1, unlike a short body, which answers 1 and is tried again.
  level0().reader.Seek(level0().reader.upper_limit() + 5);
  EXPECT_EQ(level0().DoTag(), -1);
}

TEST_F(TagDispatcher, AHandlerThatReadsPastTheBufferStopsThePlayer) {
  // A FrameLabel whose string would run past the end, last in the file.
  swftest::Movie movie(6);
  // NoEnd leaves the label as the last bytes of the data, so no later zero byte can end the string
  // by chance.
  movie.ShowFrame().NoEnd().Tag(43, Bytes{'a', 'b'});
  Load(movie);
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(level0().frame_label, nullptr) << "a label without its end is no label";
  EXPECT_TRUE(player().errors.empty());
  // A ScriptLimits body cut short reads past the end of the data.
  swftest::Movie cut(6);
  // The tag needs two 16-bit values but holds one byte, and nothing follows it.
  cut.ShowFrame().NoEnd().Tag(65, Bytes{1});
  TearDown();
  SetUp();
  Load(cut);
  EXPECT_EQ(level0().DoTag(), 0);
  // DoTag still answers 0 after the bad read. The stop shows in the player's error list and
  // stopping flag, so a caller cannot rely on the answer alone.
  EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_EQ(player().errors, (std::vector<int>{EI_CorruptSWFDataError}));
  EXPECT_EQ(player().stopping(), 1);
}

// The two values are judged apart, and one out of bounds leaves the old setting: 257 is refused
// while 15 seconds beside it become 15000 ms. The largest accepted values are 256 and 15.
TEST_F(TagDispatcher, ScriptLimitsTakeOnlyValuesWithinTheirBounds) {
  struct Case {
    uint16_t depth;
    uint16_t seconds;
    int expect_depth;
    int expect_ms;
  };
  // Before the tag: depth 200, 9000 ms.
  const Case cases[] = {
      {257, 15, 200, 15000},
      {256, 16, 256, 9000},
      {100, 10, 100, 10000},
      {300, 20, 200, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TearDown();
    SetUp();
    swftest::Movie movie(6);
    movie.ScriptLimits(c.depth, c.seconds).ShowFrame();
    Load(movie);
    // The starting values are set after Load and before the tag is read, so that a refused value
    // can be told from a default.
    player().maxRecursion = 200;
    player().frame_clock().set_script_timeout_ms(9000);
    EXPECT_EQ(level0().DoTag(), 0);
    EXPECT_EQ(player().maxRecursion, c.expect_depth);
    EXPECT_EQ(player().frame_clock().script_timeout_ms(), c.expect_ms);
  }
}

TEST_F(TagDispatcher, TheFirstDefinitionOfAnIdWins) {
  swftest::Movie movie(6);
  movie.DefineShape(5, swftest::Shape::FilledRect(0, 0, 100, 100, {255, 0, 0}));
  movie.DefineShape(5, swftest::Shape::FilledRect(0, 0, 900, 900, {0, 255, 0}));
  movie.ShowFrame();
  Load(movie);
  EXPECT_EQ(RunFrame(), 0);
  const CharacterEntry* shape = level0().FindCharacter(5);
  ASSERT_NE(shape, nullptr);
  // The second shape reaches to 900, so a smaller bound shows that the first definition was kept.
  EXPECT_LT(shape->bounds.xmax, 900);
}

TEST_F(TagDispatcher, AnImportLibraryRootRunsNoControlTags) {
  swftest::Movie movie(6);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 100, 100, {1, 1, 1}));
  movie.Background({4, 5, 6}).ShowFrame();
  Load(movie);
  level0().SetMovieFlag(kMovieImportLibrary, true);
  // Three calls cover the shape, the background and the ShowFrame. Each is consumed with 0, but
  // neither control tag acts: the frame stays -1 and the background keeps its default white.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(level0().DoTag(), 0);
  EXPECT_NE(level0().FindCharacter(1), nullptr) << "definitions are still read";
  EXPECT_EQ(level0().current_frame, -1);
  EXPECT_EQ(player().display_list()->background_color(), 0xFFFFFFFFu);
}

TEST_F(TagDispatcher, BackgroundAndLabelsAreControlTags) {
  swftest::Movie movie(6);
  movie.Background({0x33, 0x66, 0x99}).FrameLabel("intro").ShowFrame();
  Load(movie);
  EXPECT_EQ(RunFrame(), 0);
  // The colour is packed with alpha on top and red in the low byte: 0x33, 0x66, 0x99 become
  // 0xFF996633.
  EXPECT_EQ(player().display_list()->background_color(), 0xFF996633u);
  ASSERT_NE(level0().frame_label, nullptr);
  EXPECT_STREQ(level0().frame_label, "intro");
  // A font movie keeps the background.
  TearDown();
  SetUp();
  Load(movie);
  level0().SetMovieFlag(kMovieInternal, true);
  EXPECT_EQ(RunFrame(), 0);
  EXPECT_EQ(player().display_list()->background_color(), 0xFFFFFFFFu);
}

// The depth of the chain of first children under level 0's own instance.
int ChainDepth(const CharacterInstance* top) {
  int depth = 0;
  // Follows first children and ignores siblings, which gives the full depth as long as each sprite
  // places one child. A null top counts as 0.
  for (const CharacterInstance* c = top ? top->first_child : nullptr; c; c = c->first_child) {
    ++depth;
  }
  return depth;
}

TEST_F(TagDispatcher, NestedSpritesArePlacedToTheirFullDepth) {
  constexpr int kLevels = 40;
  swftest::Movie movie(6);
  // Sprite i places sprite i + 1; the last one is empty.
  movie.DefineSprite(kLevels).ShowFrame();
  // Sprites are defined from the innermost outwards, 40 down to 1, so each one is already known
  // when another places it.
  for (int i = kLevels - 1; i >= 1; --i) {
    swftest::Sprite& s = movie.DefineSprite(static_cast<uint16_t>(i));
    s.PlaceObject2(static_cast<uint16_t>(i + 1), 1);
    s.ShowFrame();
  }
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  Load(movie);
  level0().ShowFirstFrame();
  EXPECT_TRUE(player().errors.empty());
  EXPECT_EQ(player().stopping(), 0);
  EXPECT_EQ(ChainDepth(level0().own_instance), kLevels);
  // The nesting counter must be back at 0, or later tags would start with part of the allowed
  // depth used up.
  EXPECT_EQ(player().tagDepth, 0);
}

TEST_F(TagDispatcher, ASpriteThatPlacesItselfStopsThePlayer) {
  // Sprite 1 places sprite 2, which places sprite 1 again.
  swftest::Movie movie(6);
  for (uint16_t id : {1, 2}) {
    swftest::Sprite& s = movie.DefineSprite(id);
    // 3 - id turns 1 into 2 and 2 into 1. Both sprites are defined by the time the main timeline
    // places sprite 1, so the circle is closed.
    s.PlaceObject2(static_cast<uint16_t>(3 - id), 1);
    s.ShowFrame();
  }
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  Load(movie);
  level0().ShowFirstFrame();
  EXPECT_EQ(player().errors, (std::vector<int>{EI_CorruptSWFDataError}));
  EXPECT_EQ(player().stopping(), 1);
  EXPECT_EQ(player().tagDepth, 0);
  const int depth = ChainDepth(level0().own_instance);
  // The stop must come later than the 40 levels a valid movie reaches in the test above, and
  // before 100. The instances placed up to then stay in the chain.
  EXPECT_GT(depth, 40);
  EXPECT_LT(depth, 100);
}

TEST_F(TagDispatcher, RunToFrameStopsWhenThePlayerStops) {
  swftest::Movie movie(6);
  movie.ShowFrame().ShowFrame().ShowFrame();
  Load(movie);
  EXPECT_EQ(level0().RunToFrame(1), 0);
  EXPECT_EQ(level0().current_frame, 1);
  EXPECT_EQ(level0().RunToFrame(0), 0) << "already beyond";
  player().SetStopping(1);
  // A stopping player also gets 0, though the frame has not moved. Zero therefore does not prove
  // that the wanted frame was reached; current_frame has to be checked.
  EXPECT_EQ(level0().RunToFrame(2), 0);
  EXPECT_EQ(level0().current_frame, 1);
}

}  // namespace
