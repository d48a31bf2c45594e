// The frame entry points: the play step and its status word, the display
// buffer and rectangles, the update rectangles, and the run state.
#include <gtest/gtest.h>

#include <vector>

#include "player/core/frame_report.h"
#include "player/display/display_list.h"
#include "tests/host/host_fixture.h"
#include "tests/support/swf_actions.h"

namespace {

using FrameEntry = HostTest;

// The status word is not a copy of the work bits. Several low bits share 0x10, kWorkLate gives
// 0x20, and work 0xF therefore gives 0x10 | 0x20 = 0x30. Work bit 0x10 gives 0, so it must not be
// mistaken for the status value 0x10.
TEST_F(FrameEntry, WithoutARootMovieTheStepReportsOnlyPendingWork) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  struct Case {
    uint32_t work;
    uint16_t status;
  } cases[] = {
      {0, 0}, {kWorkURLRequests, 0x10}, {0x2, 0x10}, {kWorkEvents, 0x10},
      {kWorkLate, 0x20}, {0xF, 0x30}, {0x10, 0},
  };
  FrameReport& report = player()->frame_report();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work);
    // Bits left from the previous case would show up in the next status: after 0xF, the last case
    // could not read 0.
    report.ClearWork(0xFFFFFFFF);
    report.MarkWork(c.work);
    EXPECT_EQ(c.status, EI_PlayAndUpdate(handle, 1));
  }
  // Level zero exists even without a movie, and its current_frame stays at -1 until a first frame
  // has run.
  EXPECT_EQ(-1, player()->movies().level_zero()->current_frame) << "no frame ran";
  EXPECT_EQ(0, host.Count("RegisterForEvent")) << "the core step did not run";
}

TEST_F(FrameEntry, HostPacedStepsAdvanceOneFrameEach) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  // One frame a second; the clock stands still.
  ASSERT_TRUE(OpenEmpty(10, 1));
  // The second argument of 1 makes each call a frame step whatever the clock says. At one frame a
  // second on a still clock, steps passing 0 would stay on frame 1.
  for (uint16_t frame = 1; frame <= 4; ++frame) {
    EI_PlayAndUpdate(handle, 1);
    EXPECT_EQ(frame, EI_GetCurrentFrame(handle));
  }
  EXPECT_EQ(10, EI_GetFrameCount(handle));
}

TEST_F(FrameEntry, EnginePacedStepsWaitForTheFrameToBeDue) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(10, 1));
  EI_PlayAndUpdate(handle, 0);
  EXPECT_EQ(1, EI_GetCurrentFrame(handle)) << "the first frame shows at once";
  EI_PlayAndUpdate(handle, 0);
  EI_PlayAndUpdate(handle, 0);
  EXPECT_EQ(1, EI_GetCurrentFrame(handle)) << "the next frame is not due";
  // At one frame a second, 1000 ms is exactly one interval, so the next step with 0 moves from
  // frame 1 to frame 2 and no further.
  clock.Advance(1000);
  EI_PlayAndUpdate(handle, 0);
  EXPECT_EQ(2, EI_GetCurrentFrame(handle));
}

TEST_F(FrameEntry, TheStatusWordOfAStepThatDrew) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  EXPECT_EQ(EI_FrameBufferUpdated, EI_PlayAndUpdate(handle, 1));
  EI_Rect r;
  ASSERT_EQ(1, EI_GetUpdateRect(handle, &r));
  EXPECT_EQ(0, r.xmin);
  EXPECT_EQ(320, r.xmax);
  EXPECT_EQ(240, r.ymax);
  // Index 0 is the sole valid one here, so both 1, just past the end, and -1 have to be refused.
  ASSERT_EQ(1, EI_GetUpdateRectCount(handle));
  ASSERT_EQ(1, EI_GetUpdateRectAt(handle, 0, &r));
  EXPECT_EQ(320, r.xmax);
  EXPECT_EQ(0, EI_GetUpdateRectAt(handle, 1, &r));
  EXPECT_EQ(0, EI_GetUpdateRectAt(handle, -1, &r));
  // A step that changes nothing draws nothing.
  EXPECT_EQ(EI_FrameBufferNotUpdated, EI_PlayAndUpdate(handle, 1));
  EXPECT_EQ(0, EI_GetUpdateRect(handle, &r));
  // The OR is zero only if all four edges are, so one check covers the whole rectangle.
  EXPECT_EQ(0, r.xmin | r.xmax | r.ymin | r.ymax) << "zeroed";
  // The frame's statistics: the drawing step's duration was kept.
  EXPECT_EQ(0u, player()->play_state().statistics().last_frame_ms);
}

TEST_F(FrameEntry, TheSystemInterruptFlagCutsStepsShort) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  EI_PlayAndUpdate(handle, 1);
  // The player hands out a pointer that the host writes through. The value set there is seen by
  // the next step without another call.
  int16_t* flag = EI_GetSystemInterruptFlag(handle);
  ASSERT_NE(nullptr, flag);
  *flag = 1;
  // The mask keeps the low four bits, which hold the step's result. Pending work is reported above
  // them, as 0x10 and 0x20, and could otherwise upset the comparison.
  EXPECT_EQ(EI_SystemError, EI_PlayAndUpdate(handle, 1) & 0xF);
  EXPECT_EQ(1, EI_GetCurrentFrame(handle));
  *flag = 0;
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(2, EI_GetCurrentFrame(handle));
  EXPECT_EQ(nullptr, EI_GetSystemInterruptFlag(nullptr));
}

// Pixels take two bytes, so a row needs at least width * 2: 320 pixels accept 640 and refuse 639,
// and one pixel accepts 2 and refuses 1. A longer row such as 700 is allowed as padding. A zero
// width, height or row length is refused.
TEST_F(FrameEntry, DisplayBufferArguments) {
  ASSERT_NE(nullptr, Create());
  std::vector<uint16_t> buffer(320 * 240);
  uint8_t* pixels = reinterpret_cast<uint8_t*>(buffer.data());
  struct Case {
    uint16_t width, height, bytes_per_row;
    int32_t result;
  } cases[] = {
      {320, 240, 639, -1}, {320, 240, 640, 1}, {0, 240, 640, -1}, {320, 0, 640, -1},
      {320, 240, 0, -1},   {1, 1, 2, 1},       {1, 1, 1, -1},     {320, 240, 700, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " / " << c.bytes_per_row);
    // Remembered so that a refused call can be shown to leave the surface of the last accepted one
    // in place.
    PixelSurface* before = player()->owned_surface();
    EXPECT_EQ(c.result, EI_SetDisplayBuffer(handle, pixels, c.width, c.height, c.bytes_per_row));
    if (c.result != 1) {
      EXPECT_EQ(before, player()->owned_surface());
      continue;
    }
    ASSERT_NE(nullptr, player()->owned_surface());
    EXPECT_EQ(c.bytes_per_row, player()->owned_surface()->bytes_per_row());
    // The player owns the surface while the display list only refers to it, so both have to change
    // together.
    EXPECT_EQ(player()->owned_surface(), player()->display_list()->surface());
    IntRect r;
    player()->GetDisplayRect(&r, 0);
    EXPECT_EQ((std::vector<int32_t>{0, c.width, 0, c.height}), Edges(r)) << "the whole buffer shows";
  }
}

TEST_F(FrameEntry, AHostDisplayRectStaysOverNewBuffers) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  // Equal x edges make the rectangle empty even though it is 50 high.
  const EI_Rect empty = {10, 10, 0, 50};
  EXPECT_EQ(-1, EI_SetDisplayRect(handle, &empty));
  EXPECT_EQ(-1, EI_SetDisplayRect(handle, nullptr));
  // The refused calls must leave the entry depth balanced as well, or the player would still count
  // as entered.
  EXPECT_EQ(0, player()->entry().depth()) << "entered and left";
  const EI_Rect rect = {20, 120, 10, 90};
  EXPECT_EQ(1, EI_SetDisplayRect(handle, &rect));
  // Without a rectangle from the host, this buffer would show as 0, 200, 0, 100. The host's
  // rectangle lies inside it and is kept unchanged.
  ASSERT_EQ(1, GiveDisplayBuffer(200, 100));
  IntRect r;
  player()->GetDisplayRect(&r, 0);
  EXPECT_EQ((std::vector<int32_t>{20, 120, 10, 90}), Edges(r));
}

TEST_F(FrameEntry, AFailedSurfaceKeepsTheOldOne) {
  ASSERT_NE(nullptr, Create(kCreateExtendedServices, 1u << 20));
  ASSERT_EQ(1, GiveDisplayBuffer(16, 16));
  PixelSurface* old = player()->owned_surface();
  // The pool used up, with the report deferred so the player goes on.
  player()->SetDeferOutOfMemory(1);
  Allocator* heap = player()->HeapAllocator();
  // Each size is taken until it fails, then halved, so smaller and smaller gaps are filled. At the
  // end not even an 8-byte request succeeds.
  for (size_t size = 1u << 19; size >= 8; size /= 2) {
    while (heap->Alloc(size)) {
    }
  }
  std::vector<uint16_t> other(8 * 8);
  // The arguments are valid, as 8 pixels need 16 bytes a row. The result is therefore 0 for the
  // failed allocation, not the -1 of a refused argument.
  EXPECT_EQ(0, EI_SetDisplayBuffer(handle, reinterpret_cast<uint8_t*>(other.data()), 8, 8, 16));
  EXPECT_EQ(old, player()->owned_surface());
  EXPECT_EQ(old, player()->display_list()->surface());
  EXPECT_TRUE(player()->frame_report().out_of_memory_deferred());
}

TEST_F(FrameEntry, BackgroundQualityAndLoop) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  DisplayList* list = player()->display_list();
  EI_SetBackgroundColor(handle, 300, -5, 128);
  // Components are clamped to 0..255 before packing, so 300 becomes 255 and -5 becomes 0. Red sits
  // in the lowest byte and alpha in the highest.
  EXPECT_EQ(0xFF8000FFu, list->background_color()) << "red 255, green 0, blue 128, alpha 255";
  EI_SetBackgroundAlpha(handle, 1000, 1);
  EXPECT_EQ(255, list->background_alpha());
  EXPECT_TRUE(list->transparent_background());
  // The last argument sets transparency on its own: an alpha of 40 with 0 there still leaves the
  // background not transparent.
  EI_SetBackgroundAlpha(handle, 40, 0);
  EXPECT_EQ(40, list->background_alpha());
  EXPECT_FALSE(list->transparent_background());

  // Quality is clamped to 0..2, so 7 reads back as 2 and -1 as 0.
  struct Case {
    int32_t set;
    int32_t quality;
  } qualities[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}};
  for (const Case& c : qualities) {
    SCOPED_TRACE(c.set);
    EI_SetQuality(handle, c.set);
    EXPECT_EQ(c.quality, EI_GetQuality(handle));
    EXPECT_EQ(c.quality, player()->render_view().quality());
  }
  EI_SetLoop(handle, 1);
  EXPECT_TRUE(player()->movies().level_zero()->TestFlag(kTimelineLoop));
  EI_SetLoop(handle, 0);
  EXPECT_FALSE(player()->movies().level_zero()->TestFlag(kTimelineLoop));
  int16_t w = -1, h = -1;
  EXPECT_EQ(1, EI_GetMovieSize(handle, &w, &h));
  EXPECT_EQ(320, w);
  EXPECT_EQ(240, h);
}

TEST_F(FrameEntry, IsPlayingStaysTrueOneComputationLonger) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  // With looping off the movie rests on frame 3, so the fourth and fifth steps have no new frame
  // to show.
  EI_SetLoop(handle, 0);
  std::vector<int32_t> answers;
  for (int i = 0; i < 5; ++i) {
    EI_PlayAndUpdate(handle, 1);
    answers.push_back(EI_IsPlaying(handle));
    // Asking twice shows that the query does not use up the one extra 1; only a step moves the
    // answer on.
    EXPECT_EQ(answers.back(), EI_IsPlaying(handle)) << "the answer holds until the next step";
  }
  // Frames 1 and 2 still need frames, frame 3 is the last: one more 1.
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 0, 0}), answers);
  EXPECT_EQ(3, EI_GetCurrentFrame(handle));
  EXPECT_EQ(0, EI_IsPlaying(nullptr));
}

TEST_F(FrameEntry, PauseResumeAndStop) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(5));
  EI_PlayAndUpdate(handle, 1);
  EI_PlayAndUpdate(handle, 1);
  ASSERT_EQ(2, EI_GetCurrentFrame(handle));
  EI_Pause(handle);
  EXPECT_EQ(0, EI_IsPlaying(handle)) << "a suspended player";
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(2, EI_GetCurrentFrame(handle)) << "nothing runs while suspended";
  EI_Resume(handle);
  EXPECT_EQ(1, EI_IsPlaying(handle));
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(3, EI_GetCurrentFrame(handle));
  // Unlike a pause, which goes on from the same frame, a stop lasts only until the next step. That
  // step clears the paused state and shows frame 1 instead of 4.
  EI_Stop(handle);
  EXPECT_TRUE(player()->play_state().paused());
  EXPECT_EQ(0, EI_IsPlaying(handle)) << "stopped by the host";
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(1, EI_GetCurrentFrame(handle)) << "the levels start again";
  EXPECT_FALSE(player()->play_state().paused());
  // Resume of a running player sets its root playing again.
  player()->movies().level_zero()->SetFlag(kTimelinePlaying, false);
  // The playing flag was cleared directly, without EI_Pause, so this covers Resume when nothing is
  // suspended.
  EI_Resume(handle);
  EXPECT_TRUE(player()->movies().level_zero()->TestFlag(kTimelinePlaying));
}

TEST_F(FrameEntry, InvalidatedAndClippedRectangles) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  // No width but a height of 1: one empty axis is enough for a refusal.
  const EI_Rect empty = {5, 5, 5, 6};
  const EI_Rect rect = {0, 10, 0, 10};
  EXPECT_EQ(0, EI_InvalidateRect(handle, nullptr, 0));
  EXPECT_EQ(0, EI_InvalidateRect(handle, &empty, 0));
  EXPECT_EQ(0, EI_SetClipRect(handle, &empty));
  // Cleared first, so that the flag found set below can only come from the invalidation with 1 as
  // its last argument.
  player()->render_view().set_redraw_requested(false);
  EXPECT_EQ(1, EI_InvalidateRect(handle, &rect, 1));
  EXPECT_TRUE(player()->render_view().redraw_requested()) << "a full repaint";
  EXPECT_EQ(1, EI_SetClipRect(handle, &rect));
  EXPECT_TRUE(player()->render_view().clip_rect_set());
  EXPECT_EQ((std::vector<int32_t>{0, 10, 0, 10}), Edges(player()->render_view().clip_rect()));
}

}  // namespace
