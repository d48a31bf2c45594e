/*
 * Checks a timeline by itself and its search for frame labels. The first tests build a bare
 * Timeline on a player environment and look at its starting state, its flags and the counted
 * reference that others may keep after it is gone. The label tests load a small built movie into
 * level zero instead, since a search needs data to read. The search shares the timeline's one
 * reader with normal playback, so these tests compare the reader before and after each search.
 */
#include "player/core/movies/timeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "player/core/movies/movie.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"

namespace {

TEST(Timeline, FreshTimeline) {
  PlayerEnv env;
  Timeline t(env.engine.context());
  EXPECT_EQ(-1, t.current_frame);
  EXPECT_EQ(0, t.frame_count);
  EXPECT_EQ(0x2103u, t.flags);
  EXPECT_EQ(100, t.x_scale.ToInt());
  EXPECT_EQ(100, t.y_scale.ToInt());
  EXPECT_TRUE(t.rotation.IsZero());
  EXPECT_EQ(-1, t.frame_markers[0]);
  EXPECT_EQ(-1, t.frame_markers[1]);
  EXPECT_EQ(2, t.location_kind);
  EXPECT_EQ(Timeline::kDefaultPlaybackFormat, t.stream.playback_format);
  const int32_t display[5] = {100, 100, 0, 0, 100};
  EXPECT_EQ(0, memcmp(display, t.display_values, sizeof display));
  EXPECT_EQ(&t, t.script_object.GetTimeline());
  EXPECT_EQ(1, t.script_object.hold_count());
  EXPECT_EQ(-1, t.reader.tag_code());
  // Nothing to read until data is attached.
  EXPECT_EQ(nullptr, t.reader.data());
  EXPECT_EQ(0, t.reader.upper_limit());
}

TEST(Timeline, FlagsAndStop) {
  PlayerEnv env;
  Timeline t(env.engine.context());
  t.SetFlag(kTimelineSeeking | kTimelineEnded, true);
  EXPECT_TRUE(t.TestFlag(kTimelineSeeking));
  // TestFlag is true when at least one bit of the mask is set: here ended is set and unloaded is
  // not. A false answer for a mask of two bits therefore means that both are clear, as in the
  // check after Reset.
  EXPECT_TRUE(t.TestFlag(kTimelineEnded | kTimelineUnloaded));
  EXPECT_FALSE(t.TestFlag(kTimelineUnloaded));
  t.Stop();
  EXPECT_FALSE(t.TestFlag(kTimelinePlaying));
  // Not its own root: the root-stream flag stays clear.
  EXPECT_FALSE(t.TestFlag(kTimelineRootStream));
  t.Reset();
  EXPECT_TRUE(t.TestFlag(kTimelinePlaying | kTimelineLoop));
  EXPECT_FALSE(t.TestFlag(kTimelineSeeking | kTimelineEnded));
}

TEST(Timeline, SelfReferenceOutlivesTheTimeline) {
  PlayerEnv env;
  TimelineRef* ref;
  {
    Timeline t(env.engine.context());
    ref = t.GetSelfReference();
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(ref, t.GetSelfReference());
    EXPECT_EQ(&t, ref->timeline);
    // The count is raised by hand so that the reference survives the block. The timeline's
    // destructor clears the back pointer and gives up its own hold, which leaves a count of 1 for
    // the Release below.
    ++ref->count;  // another holder
  }
  EXPECT_EQ(nullptr, ref->timeline);
  EXPECT_EQ(1, ref->count);
  TimelineRef::Release(ref, &env.engine.context()->heap_allocator());
}

// A movie with labels in frames 0, 1 and 3.
swftest::Bytes LabelledMovie() {
  swftest::Movie m(6);
  m.FrameLabel("start").ShowFrame();
  m.FrameLabel("Middle").ShowFrame();
  m.ShowFrame();
  m.FrameLabel("end").FrameLabel("MIDDLE").ShowFrame();
  return m.Finish();
}

TEST(Timeline, FindLabeledFrame) {
  PlayerEnv env;
  Movie& movie = *env.player.movies().level_zero();
  swftest::Bytes bytes = LabelledMovie();
  ASSERT_TRUE(movie.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()),
                                   Movie::kLoadCopy));
  const int32_t position = movie.reader.Position();
  struct Case {
    const char* label;
    int32_t first;
    int32_t want;
  } cases[] = {
      {"start", 0, 0}, {"START", 0, 0}, {"middle", 0, 1}, {"middle", 2, 3},
      {"end", 0, 3},   {"start", 1, -1}, {"nothing", 0, -1},
  };
  // The search ignores case, begins at the given frame itself and doesn't wrap round. So "middle"
  // is found in frame 1 from frame 0, in frame 3 from frame 2, and "start" is not found from frame
  // 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.want, movie.FindLabeledFrame(c.label, c.first));
    EXPECT_EQ(position, movie.reader.Position());
  }
}

// A script run while the timeline is inside a tag may search for a label:
// the tag being read, and the bits read of it, stay as they were.
TEST(Timeline, FindLabeledFrameKeepsTheTagBeingRead) {
  PlayerEnv env;
  Movie& movie = *env.player.movies().level_zero();
  swftest::Bytes bytes = LabelledMovie();
  ASSERT_TRUE(movie.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()),
                                   Movie::kLoadCopy));
  // Tag 43 is FrameLabel, the movie's first tag. Reading 3 bits leaves the reader inside a byte,
  // so the bit buffer holds state that restoring the byte position alone would lose.
  ASSERT_EQ(movie.reader.NextTag(movie.data_length), 43);
  movie.reader.ReadUBits(3);
  const SwfReader before = movie.reader;
  // One label that is found and one that is not: the search ends in two ways, and the reader has
  // to be put back after both.
  for (const char* label : {"end", "nothing"}) {
    SCOPED_TRACE(label);
    movie.FindLabeledFrame(label, 0);
    const SwfReader& r = movie.reader;
    EXPECT_EQ(before.Position(), r.Position());
    EXPECT_EQ(before.bit_buffer(), r.bit_buffer());
    EXPECT_EQ(before.bit_count(), r.bit_count());
    EXPECT_EQ(before.tag_start(), r.tag_start());
    EXPECT_EQ(before.tag_end(), r.tag_end());
    EXPECT_EQ(before.tag_code(), r.tag_code());
  }
}

}  // namespace
