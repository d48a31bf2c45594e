// Frame control over movies built by the SWF builder: seeks, the per-tick
// advance, looping and the first frame of level 0, down to the display list
// of each frame and the traces of each frame's actions, through the player's
// own frame entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "player/core/movies/timeline.h"
#include "player/script/engine_context.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::Layers;
using movietest::MoviePlayerTest;
using movietest::Strings;
using swftest::Shape;

// The tests move level 0 by calling its timeline directly, then drain the action queue by hand,
// because a goto or an advance leaves the frame's actions queued. Reading the traces also empties
// them, so each check sees only what ran since the last Log or Traces call.
class FrameControl : public MoviePlayerTest {
 protected:
  // Loaded and shown at frame 0, its first actions run.
  void Show(const swftest::Movie& movie) {
    Load(movie);
    level0().ShowFirstFrame();
    // A failed ASSERT leaves only this helper, not the test that called it, so the test carries on
    // with a movie that never started.
    ASSERT_EQ(player().rootMovieLoaded, 1);
    player().RunActionQueue(1, 0);
  }
  int RunActions() { return player().RunActionQueue(1, 0); }
};

// A negative frame is clamped to 0 instead of being ignored: the trace of f0 shows that frame 0
// was entered again and its actions queued anew. The goto also leaves the timeline stopped.
TEST_F(FrameControl, GotoFrameBelowZeroGoesToFrameZero) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 4);
  Show(movie);
  level0().GotoFrame(2);
  RunActions();
  // Drops f0 and f2, so the f0 expected below can come only from the second goto.
  Log();
  level0().GotoFrame(-3);
  EXPECT_EQ(level0().current_frame, 0);
  EXPECT_FALSE(level0().TestFlag(kTimelinePlaying));
  RunActions();
  EXPECT_EQ(Traces(), (Strings{"f0"}));
}

TEST_F(FrameControl, ABackwardJumpReplaysQuietlyAndKeepsWhatPersists) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Shape::FilledRect(0, 0, 200, 200, {255, 0, 0}));
  movie.DefineShape(2, Shape::FilledRect(0, 0, 200, 200, {0, 0, 255}));
  movie.PlaceObject2(1, 1).At(100, 100);
  // Tags added before a ShowFrame belong to that frame, so the sound lies in frame 2 and the
  // second shape appears from frame 6 on. The first shape, placed before the loop, is part of
  // frame 0 and no later tag removes it.
  for (int i = 0; i < 12; ++i) {
    if (i == 2) movie.Tag(15, swftest::Bytes{9, 0, 0});  // StartSound of id 9
    if (i == 6) movie.PlaceObject2(2, 5).At(300, 300);
    movie.DoAction().Push("f" + std::to_string(i)).Trace();
    movie.ShowFrame();
  }
  Show(movie);
  Log();
  // Kept as a pointer, so that the check after the backward jump can tell the same instance from
  // an equal one created anew.
  CharacterInstance* kept = ChildAt(1);
  ASSERT_NE(kept, nullptr);

  level0().GotoFrame(10);
  RunActions();
  EXPECT_EQ(Traces(), (Strings{"f10"}));
  // Each layer is a depth followed by a character id: {5, 2} is character 2 at depth 5, placed in
  // frame 6 and so present at frame 10.
  EXPECT_EQ(Children(), (Layers{{1, 1}, {5, 2}}));
  EXPECT_EQ(level0().frame_markers[0], -1) << "sounds of frames passed over stay silent";

  // Going back from 10 to 4 must drop depth 5, whose placement in frame 6 is still ahead, and must
  // trace f4 alone, nothing from frames 0 to 3 that lead up to it.
  level0().GotoFrame(4);
  EXPECT_EQ(level0().current_frame, 4);
  RunActions();
  EXPECT_EQ(Traces(), (Strings{"f4"}));
  EXPECT_EQ(Children(), (Layers{{1, 1}}));
  EXPECT_EQ(ChildAt(1), kept) << "the persisting instance keeps its identity";
  EXPECT_EQ(level0().frame_markers[0], -1);
  EXPECT_FALSE(level0().TestFlag(kTimelineSkipActions | kTimelineSeeking));

  // The frame jumped to runs its sounds.
  level0().GotoFrame(2);
  // Frame 2 is now the target and not a frame passed over, so its sound tag moves the marker away
  // from -1.
  EXPECT_NE(level0().frame_markers[0], -1);
}

TEST_F(FrameControl, AtTheEndALoopingTimelineGoesBackUnlessItHasOneFrame) {
  struct Case {
    int frames;
    bool loop;
    int32_t frame_after;
    bool playing_after;
  };
  const Case cases[] = {
      {1, true, 0, false},
      {3, true, 0, true},
      {3, false, 2, false},
  };
  for (const Case& c : cases) {
    // Labels a failure by its case: 11, 31 and 30 are one looping frame, three looping frames and
    // three without the loop.
    SCOPED_TRACE(c.frames * 10 + c.loop);
    // Each case needs a fresh player, since the level keeps its frame and flags from the case
    // before.
    TearDown();
    SetUp();
    swftest::Movie movie(6);
    movietest::TraceEachFrame(&movie, c.frames);
    Show(movie);
    level0().SetFlag(kTimelineLoop, c.loop);
    // Walks to the last frame: two advances for three frames, none for a single one.
    for (int i = 1; i < c.frames; ++i) level0().AdvanceFrame(1, false);
    ASSERT_EQ(level0().current_frame, c.frames - 1);
    // Reaching the last frame does not stop the timeline; the next advance decides whether it
    // wraps or stops.
    EXPECT_TRUE(level0().TestFlag(kTimelinePlaying));
    level0().AdvanceFrame(1, false);
    EXPECT_EQ(level0().current_frame, c.frame_after);
    EXPECT_EQ(level0().TestFlag(kTimelinePlaying), c.playing_after);
  }
}

TEST_F(FrameControl, LevelZeroNeverPassesItsLoadedFrames) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 6);
  Show(movie);
  // Frames 0 and 1 are all that has arrived.
  level0().frames_loaded = 1;
  // The first advance goes from 0 to 1 and the other three are held there. The timeline must stay
  // in the playing state meanwhile, so that it moves on by itself once more frames arrive.
  for (int i = 0; i < 4; ++i) {
    level0().AdvanceFrame(1, false);
    EXPECT_LE(level0().current_frame, 1);
  }
  EXPECT_EQ(level0().current_frame, 1);
  EXPECT_TRUE(level0().TestFlag(kTimelinePlaying));
  level0().frames_loaded = 3;
  level0().AdvanceFrame(1, false);
  EXPECT_EQ(level0().current_frame, 2);
}

// The rewind needs both conditions at once: the timeline stands on its last frame, here 2, and the
// loop flag is off. The two later parts break one condition each and expect the frame to stay put.
TEST_F(FrameControl, PlayWithRewindRestartsAStoppedLastFrame) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 3);
  Show(movie);
  level0().SetFlag(kTimelineLoop, false);
  level0().GotoFrame(2);
  level0().Play(true);
  EXPECT_EQ(level0().current_frame, 0);
  EXPECT_TRUE(level0().TestFlag(kTimelinePlaying));
  // Not on the last frame, or looping: no rewind.
  level0().GotoFrame(1);
  level0().Play(true);
  EXPECT_EQ(level0().current_frame, 1);
  level0().GotoFrame(2);
  level0().SetFlag(kTimelineLoop, true);
  level0().Play(true);
  EXPECT_EQ(level0().current_frame, 2);
}

TEST_F(FrameControl, ARefreshRebuildsTheCurrentFrame) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Shape::FilledRect(0, 0, 200, 200, {255, 0, 0}));
  movie.PlaceObject2(1, 1);
  movietest::TraceEachFrame(&movie, 3);
  Show(movie);
  level0().GotoFrame(1);
  RunActions();
  Log();
  CharacterInstance* kept = ChildAt(1);
  // With the second argument true the advance stays on frame 1 but queues its actions again, hence
  // a second f1 after the first was logged away. The shape from frame 0 must survive the rebuild
  // as the same instance.
  level0().AdvanceFrame(1, true);
  EXPECT_EQ(level0().current_frame, 1);
  RunActions();
  EXPECT_EQ(Traces(), (Strings{"f1"}));
  EXPECT_EQ(ChildAt(1), kept);
}

TEST_F(FrameControl, AClipShownAtCreationSkipsOneAdvance) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 3);
  Show(movie);
  level0().SetFlag(kTimelineShownAtCreation, true);
  // This advance is used up by clearing the flag; only the next one moves to frame 1.
  level0().AdvanceFrame(1, false);
  EXPECT_EQ(level0().current_frame, 0);
  EXPECT_FALSE(level0().TestFlag(kTimelineShownAtCreation));
  level0().AdvanceFrame(1, false);
  EXPECT_EQ(level0().current_frame, 1);
  // An unloaded timeline ignores the advance altogether and stays on frame 1, although frame 2
  // exists.
  level0().SetFlag(kTimelineUnloaded, true);
  level0().AdvanceFrame(1, false);
  EXPECT_EQ(level0().current_frame, 1);
}

TEST_F(FrameControl, TheFirstFrameOfLevelZeroStartsThePlayer) {
  swftest::Movie movie(6);
  movie.SetFrameRate(20);
  movietest::TraceEachFrame(&movie, 2);
  Load(movie);
  EXPECT_EQ(level0().own_instance, nullptr);
  level0().ShowFirstFrame();
  EXPECT_EQ(player().rootMovieLoaded, 1);
  // The interval is in milliseconds: 1000 / 20 frames per second = 50. The list holds one entry,
  // so the timer was started once.
  EXPECT_EQ(player().timer_intervals, (std::vector<int32_t>{50}));
  EXPECT_EQ(level0().current_frame, 0);
  ASSERT_NE(level0().own_instance, nullptr);
  EXPECT_EQ(level0().own_instance->timeline, &level0());
  EXPECT_EQ(level0().own_instance->character->type, kCharacterMovieRoot);
  EXPECT_EQ(level0().own_instance->parent, player().display_list()->root());
  // Once running, later deliveries change nothing.
  level0().ShowFirstFrame();
  EXPECT_EQ(level0().current_frame, 0);
}

TEST_F(FrameControl, AWholeFileWhoseFirstFrameNeverCompletesIsCorrupt) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 2);
  struct Case {
    bool data_complete;
    uint32_t creation_flags;
    bool reported;
  };
  // The player stays unstarted in all three cases; only the report differs. It takes complete data
  // and no creation flag, so the second case lacks the first condition and the third breaks the
  // other.
  for (const Case& c : {Case{true, 0, true}, Case{false, 0, false},
                        Case{true, 0x20000000, false}}) {
    SCOPED_TRACE(c.data_complete * 10 + (c.creation_flags != 0));
    TearDown();
    SetUp();
    Load(movie);
    engine->context()->set_creation_flags(c.creation_flags);
    engine->context()->set_data_complete(c.data_complete);
    // A stream load that delivered less than the header promised: frame 0
    // stays incomplete.
    level0().load_stream_id = 7;
    // Shortened only after Load, so the movie is read normally and then appears to end before its
    // first frame does.
    level0().data_length = 24;
    level0().ShowFirstFrame();
    EXPECT_EQ(player().rootMovieLoaded, 0);
    EXPECT_EQ(player().errors, c.reported ? std::vector<int>{3} : std::vector<int>{});
  }
}

TEST_F(FrameControl, DataArrivingShowsTheFirstFrameOnceItIsComplete) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 2);
  Load(movie);
  const int32_t whole = level0().data_length;
  level0().load_stream_id = 7;
  level0().data_length = 24;
  level0().OnDataArrived();
  EXPECT_EQ(player().rootMovieLoaded, 0);
  EXPECT_TRUE(player().errors.empty()) << "a chunk in progress is no complete file";
  // The context does count as complete here, the state in which a direct ShowFirstFrame reports an
  // error, yet the arrival of a chunk must not report one.
  EXPECT_TRUE(engine->context()->data_complete());
  level0().data_length = whole;
  level0().OnDataArrived();
  EXPECT_EQ(player().rootMovieLoaded, 1);
  EXPECT_EQ(level0().current_frame, 0);
}

TEST_F(FrameControl, AGotoEventGoesToTheFrameAndRunsItsActions) {
  swftest::Movie movie(6);
  movietest::TraceEachFrame(&movie, 5);
  Show(movie);
  Log();
  player().PostGotoFrame(3);
  // The event is handled and its frame's actions run within this call, so the trace is there
  // without draining the queue by hand.
  EXPECT_EQ(player().ProcessEvents(0), 1);
  EXPECT_EQ(level0().current_frame, 3);
  EXPECT_FALSE(level0().TestFlag(kTimelinePlaying));
  EXPECT_EQ(Traces(), (Strings{"f3"}));
}

// The whole path: the frame entry shows, advances and loops a movie with
// shapes, a sprite, labels and placements, and each frame's actions trace.
TEST_F(FrameControl, AMovieStepsThroughItsFramesInTheFrameEntry) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Shape::FilledRect(0, 0, 400, 400, {255, 0, 0}));
  movie.DefineShape(2, Shape::FilledRect(0, 0, 400, 400, {0, 255, 0}));
  swftest::Sprite& sprite = movie.DefineSprite(3);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  // Frame 0: a shape.
  movie.PlaceObject2(1, 1).At(20, 20);
  movie.DoAction().Push("f0").Trace();
  movie.ShowFrame();
  // Frame 1: the sprite joins.
  movie.PlaceObject2(3, 3).SetName("clip");
  movie.DoAction().Push("f1").Trace();
  movie.ShowFrame();
  // Frame 2: the shape moves and the sprite goes.
  movie.MoveObject2(1).At(60, 20);
  movie.RemoveObject2(3);
  movie.FrameLabel("two");
  movie.DoAction().Push("f2").Trace();
  movie.ShowFrame();
  // Frame 3: a second shape below the first.
  movie.PlaceObject(2, 0, swftest::Matrix::Translate(5, 5));
  movie.DoAction().Push("f3").Trace();
  movie.ShowFrame();
  // The first Step after this lands on frame 0 rather than 1, so step i is expected on frame i %
  // 4.
  Open(movie);

  struct Expect {
    Layers layers;
    int32_t x;  // depth 1's translation, twips
  };
  // Six steps over four frames cover the wrap. Frame 3 has no move tag, so x stays 60; back at
  // frame 0 the shape returns to 20 and the one at depth 0, placed in frame 3, is gone.
  const Expect frames[] = {
      {{{1, 1}}, 20},
      {{{1, 1}, {3, 3}}, 20},
      {{{1, 1}}, 60},
      {{{0, 2}, {1, 1}}, 60},
      {{{1, 1}}, 20},  // looped
      {{{1, 1}, {3, 3}}, 20},
  };
  Strings expected_traces;
  for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
    SCOPED_TRACE(i);
    Step();
    EXPECT_EQ(level0().current_frame, static_cast<int32_t>(i % 4));
    EXPECT_EQ(Children(), frames[i].layers);
    const CharacterInstance* shape = ChildAt(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->matrix.tx, frames[i].x);
    expected_traces.push_back("f" + std::to_string(i % 4));
    if (i % 4 == 2) {
      ASSERT_NE(level0().frame_label, nullptr);
      EXPECT_STREQ(level0().frame_label, "two");
    }
  }
  // Read once after the loop, so this also checks the order and that each step ran its frame's
  // actions exactly once: f0, f1, f2, f3, f0, f1.
  EXPECT_EQ(Traces(), expected_traces);
  // The last step ended on frame 1 of the second round, so this clip was placed again after frame
  // 2 removed it, and it must have its name again.
  const CharacterInstance* clip = ChildAt(3);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->name, nullptr);
  EXPECT_STREQ(clip->name->text(), "clip");
  EXPECT_TRUE(player().errors.empty());
}

// A sprite plays on its own timeline while its one-frame level stops.
TEST_F(FrameControl, ASpriteStepsThroughItsFramesInsideAStoppedLevel) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Shape::FilledRect(0, 0, 100, 100, {255, 0, 0}));
  movie.DefineShape(2, Shape::FilledRect(0, 0, 100, 100, {0, 0, 255}));
  swftest::Sprite& sprite = movie.DefineSprite(3);
  sprite.PlaceObject2(1, 1);
  sprite.DoAction().Push("s0").Trace();
  sprite.ShowFrame();
  sprite.PlaceObject2(2, 2);
  sprite.DoAction().Push("s1").Trace();
  sprite.ShowFrame();
  sprite.RemoveObject2(1);
  sprite.DoAction().Push("s2").Trace();
  sprite.ShowFrame();
  movie.DoAction().Push("root").Trace();
  movie.PlaceObject2(3, 5).SetName("spinner");
  movie.ShowFrame();
  Open(movie);

  struct Expect {
    int32_t frame;
    Layers layers;
    Strings traces;
  };
  // The fourth step wraps the sprite from frame 2 to 0: depth 2 goes and depth 1, removed in frame
  // 2, comes back. The root trace appears only in the first step, because the level does not enter
  // its single frame again.
  const Expect steps[] = {
      {0, {{1, 1}}, {"root", "s0"}},
      {1, {{1, 1}, {2, 2}}, {"s1"}},
      {2, {{2, 2}}, {"s2"}},
      {0, {{1, 1}}, {"s0"}},
      {1, {{1, 1}, {2, 2}}, {"s1"}},
  };
  const CharacterInstance* first = nullptr;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE(i);
    Step();
    const CharacterInstance* clip = ChildAt(5);
    ASSERT_NE(clip, nullptr);
    if (!first) first = clip;
    EXPECT_EQ(clip, first) << "the clip stays the same instance";
    ASSERT_NE(clip->timeline, nullptr);
    ASSERT_NE(clip->timeline, &level0());
    EXPECT_EQ(clip->timeline->current_frame, steps[i].frame);
    EXPECT_EQ(Children(clip), steps[i].layers);
    Strings traces = Traces();
    // Sorted because the order between the level's actions and the sprite's is not under test; the
    // expected lists are therefore in alphabetical order.
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, steps[i].traces);
    EXPECT_EQ(level0().current_frame, 0);
  }
  EXPECT_FALSE(level0().TestFlag(kTimelinePlaying)) << "the one-frame level stopped";
  EXPECT_TRUE(player().errors.empty());
}

}  // namespace
