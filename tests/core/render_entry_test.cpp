// The player's render entry, view and pause over a real display list drawing
// into a 320 x 240 RGB565 buffer: what is drawn and when, what is kept
// pending while paused, the host's invalidations, the view from the display
// rectangle, quality and scale mode, and the frame timer around a pause.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_clock.h"

namespace {

// Drives the player's render, view, pause and frame timer calls and checks their effect in a pixel
// buffer the tests own. RenderEntry puts a surface over that buffer into a RenderPlayer; tests
// write marker values into pixels, invalidate rectangles or change view state, then render. A
// marker that survives shows nothing was drawn there, and one turned to the background colour
// shows a repaint. Drawing needs the player's inFrame set, which RenderInEntry and Step do around
// their calls. Rectangles are written xmin, xmax, ymin, ymax.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// Fills the buffer before the first render. It differs from the white 0xFFFF of the default
// background, so a pixel still holding it was not painted.
constexpr uint16_t kUntouched = 0x0001;

// The platform player of these tests: the display rectangle the host set,
// the player's own drawing, and what the render entry asks of it.
class RenderPlayer : public TestPlatformPlayer {
 public:
  explicit RenderPlayer(EngineContext* context) : TestPlatformPlayer(context) {
    host_display_rect = true;
    draws_for_real = true;
  }
  // Samples SurfaceKeepsContents here because it is true only during a render; once Render has
  // returned the test could not see it. Returning 0 refuses the render, and begins counts the call
  // either way.
  int BeginRender() override {
    ++begins;
    keeps_while_rendering = SurfaceKeepsContents();
    return refuse_render ? 0 : 1;
  }

  int begins = 0;
  bool refuse_render = false;
  bool keeps_while_rendering = false;
};

bool SameRect(const IntRect& a, const IntRect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

class RenderEntry : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so player and pixels exist before this body
  // builds the surface over them. The buffer is 320 * 240 = 76800 pixels of two bytes each, hence
  // a row pitch of 640 bytes.
  RenderEntry()
      : clock(root, 100000), pixels(static_cast<size_t>(kWidth) * kHeight, kUntouched) {
    surface.reset(new PixelSurface(&player, reinterpret_cast<uint8_t*>(pixels.data()), 0, kWidth,
                                   kHeight, kWidth * 2));
    player.SetDisplaySurface(surface.get());
    player.SetQuality(0);
    player.SetDisplayRect(IntRect{0, kWidth, 0, kHeight}, 0, false);
  }
  // surface is declared after player and so is destroyed before it; detaching it first keeps the
  // player from holding a pointer to a dead surface.
  ~RenderEntry() override { player.SetDisplaySurface(nullptr); }

  // Row-major and without a bounds check: Pixel(15, 35) is element 35 * 320 + 15 = 11215.
  uint16_t& Pixel(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * kWidth + x]; }
  // A render inside a host entry.
  void RenderInEntry() {
    player.inFrame = 1;
    player.Render();
    player.inFrame = 0;
  }
  uint16_t Step() {
    player.inFrame = 1;
    const uint16_t status = player.PlayAndUpdate(0, 0);
    player.inFrame = 0;
    // Time moves on only after the call, so the first step runs at the clock's starting time and
    // each later one finds it 100 further on.
    clock.Advance(100);
    return status;
  }
  void Load(const swftest::Movie& movie) {
    bytes = movie.Finish();
    ASSERT_TRUE(player.movies().level_zero()->LoadFromMemory(bytes.data(),
                                                    static_cast<int32_t>(bytes.size()),
                                                    Movie::kLoadCopy));
    player.movies().MarkMovieSet();
  }
  DisplayList& list() { return *player.display_list(); }

  TempDeviceRoot root;
  TestClock clock;
  EngineEnv engine;
  RenderPlayer player{engine.context()};
  std::vector<uint16_t> pixels;
  std::unique_ptr<PixelSurface> surface;
  swftest::Bytes bytes;
};

TEST_F(RenderEntry, DrawsOnlyInsideAHostEntry) {
  player.Render();
  EXPECT_EQ(kUntouched, Pixel(0, 0));
  EXPECT_EQ(0, player.render_view().frame_buffer_updated());
  EXPECT_TRUE(player.render_view().pending_area().IsEmpty()) << "the pending area is left alone";
  EXPECT_EQ(0, player.begins);

  RenderInEntry();
  EXPECT_EQ(0xFFFF, Pixel(0, 0)) << "the white background";
  EXPECT_EQ(0xFFFF, Pixel(kWidth - 1, kHeight - 1));
  EXPECT_EQ(1, player.render_view().frame_buffer_updated());
  EXPECT_EQ(0, player.render_view().rendering());
  EXPECT_TRUE(player.render_view().pending_area().IsEmpty());
  IntRect update;
  ASSERT_TRUE(player.GetUpdateRect(&update));
  EXPECT_TRUE(SameRect(IntRect{0, kWidth, 0, kHeight}, update));
  ASSERT_EQ(1, player.GetUpdateRectCount());
  IntRect first;
  ASSERT_TRUE(player.GetUpdateRectAt(0, &first));
  EXPECT_FALSE(player.GetUpdateRectAt(1, &first));
  EXPECT_FALSE(player.GetUpdateRectAt(-1, &first));

  // Nothing changed: nothing drawn and nothing reported.
  Pixel(5, 5) = 0x1234;
  RenderInEntry();
  EXPECT_EQ(0, player.render_view().frame_buffer_updated());
  EXPECT_EQ(0x1234, Pixel(5, 5));
  EXPECT_FALSE(player.GetUpdateRect(&update));
  EXPECT_TRUE(SameRect(IntRect{0, 0, 0, 0}, update));
  EXPECT_EQ(1, player.begins);
}

TEST_F(RenderEntry, HostInvalidationsRepaintTheirRectangleAlone) {
  // The first render uses up the initial full repaint; without it the next one would cover both
  // markers and prove nothing about the rectangle.
  RenderInEntry();
  Pixel(15, 35) = 0x1234;  // inside the invalidated rectangle
  Pixel(25, 35) = 0x4321;  // beside it
  player.InvalidateRect(IntRect{10, 20, 30, 40});
  RenderInEntry();
  EXPECT_EQ(1, player.render_view().frame_buffer_updated());
  EXPECT_EQ(0xFFFF, Pixel(15, 35));
  EXPECT_EQ(0x4321, Pixel(25, 35));
  IntRect update;
  ASSERT_TRUE(player.GetUpdateRect(&update));
  EXPECT_TRUE(SameRect(IntRect{10, 20, 30, 40}, update));
}

TEST_F(RenderEntry, InvalidatedPixelsAreScaledToTheAntialiasGrid) {
  // The factor is 1 << quality: x 10 to 20 becomes 20 to 40 at quality 1 and 40 to 80 at quality
  // 2. The last case shows that a set clip rectangle does not alter the scaling.
  struct Case {
    int quality;
    bool clip_set;
    IntRect want;  // sub-pixels
  } cases[] = {
      {0, false, {10, 20, 30, 40}}, {1, false, {20, 40, 60, 80}},
      {2, false, {40, 80, 120, 160}}, {2, true, {40, 80, 120, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality * 10 + c.clip_set);
    player.SetQuality(c.quality);
    player.render_view().set_clip_rect_set(c.clip_set);
    // Drops whatever the quality change may have marked, so the count of 1 below can only be this
    // case's rectangle.
    list().dirty().ClearDirty();
    player.InvalidateRect(IntRect{10, 20, 30, 40});
    ASSERT_EQ(1, list().dirty().dirty().count);
    EXPECT_TRUE(SameRect(c.want, list().dirty().dirty().rects[0]));
  }
}

TEST_F(RenderEntry, DuringAScreenUpdateOnlyTheClipPathInvalidatesAtOnce) {
  list().dirty().ClearDirty();
  // Between BeginUpdate and EndUpdate a rectangle goes to the deferred list unless a clip
  // rectangle is set, which sends it straight to the dirty list. EndUpdate then empties the
  // deferred list.
  list().dirty().BeginUpdate();
  player.InvalidateRect(IntRect{10, 20, 30, 40});
  EXPECT_EQ(0, list().dirty().dirty().count);
  EXPECT_EQ(1, list().dirty().deferred().count) << "deferred until the update ends";
  player.SetClipRect(IntRect{0, 100, 0, 100});
  EXPECT_EQ(1, player.render_view().clip_rect_set());
  EXPECT_TRUE(SameRect(IntRect{0, 100, 0, 100}, player.render_view().clip_rect()));
  player.InvalidateRect(IntRect{50, 60, 50, 60});
  EXPECT_EQ(1, list().dirty().dirty().count);
  list().dirty().EndUpdate();
  EXPECT_EQ(0, list().dirty().deferred().count);
}

TEST_F(RenderEntry, APausedPlayerKeepsTheAreaPendingUntilADrawIsForced) {
  RenderInEntry();
  player.render_view().set_paused(true);
  // A set view_changed would force a draw even while paused, so it is cleared to test the pause
  // alone.
  player.render_view().set_view_changed(false);
  Pixel(15, 35) = 0x1234;
  player.InvalidateRect(IntRect{10, 20, 30, 40});
  // Two rounds show that the pending area survives a render that draws nothing. The updated flag
  // reads 1 although no pixel changed, so the pixel itself has to be checked.
  for (int i = 0; i < 2; ++i) {
    RenderInEntry();
    EXPECT_EQ(1, player.render_view().frame_buffer_updated());
    EXPECT_EQ(0x1234, Pixel(15, 35)) << "not drawn while paused";
    EXPECT_TRUE(SameRect(IntRect{10, 20, 30, 40}, player.render_view().pending_area()));
  }
  EXPECT_EQ(1, player.begins);
  // A view change draws once and is then forgotten.
  player.render_view().set_view_changed(true);
  RenderInEntry();
  EXPECT_EQ(0xFFFF, Pixel(15, 35));
  EXPECT_EQ(0, player.render_view().view_changed());
  EXPECT_TRUE(player.render_view().pending_area().IsEmpty());
  EXPECT_EQ(2, player.begins);
}

TEST_F(RenderEntry, CollectingTheChangedAreaDrawsNothing) {
  RenderInEntry();
  IntRect before;
  ASSERT_TRUE(player.GetUpdateRect(&before));
  Pixel(15, 35) = 0x1234;
  player.InvalidateRect(IntRect{10, 20, 30, 40});
  player.render_view().set_view_changed(true);
  // Clears view_changed as a render would, but leaves the pixels, the update rectangle and the
  // updated flag of the previous render alone.
  player.UpdateDirtyArea();
  EXPECT_EQ(0x1234, Pixel(15, 35));
  EXPECT_EQ(0, player.render_view().view_changed());
  EXPECT_TRUE(player.render_view().pending_area().IsEmpty());
  EXPECT_EQ(1, player.render_view().frame_buffer_updated()) << "left as it was";
  IntRect after;
  ASSERT_TRUE(player.GetUpdateRect(&after));
  EXPECT_TRUE(SameRect(before, after));
  // The display list still holds the rectangle: the next render draws it.
  RenderInEntry();
  EXPECT_EQ(0xFFFF, Pixel(15, 35));

  // Paused, the area stays pending.
  player.render_view().set_paused(true);
  player.InvalidateRect(IntRect{10, 20, 30, 40});
  player.UpdateDirtyArea();
  EXPECT_TRUE(SameRect(IntRect{10, 20, 30, 40}, player.render_view().pending_area()));
}

TEST_F(RenderEntry, ARefusedRenderPaintsNothing) {
  player.refuse_render = true;
  RenderInEntry();
  EXPECT_EQ(1, player.begins);
  EXPECT_EQ(kUntouched, Pixel(100, 100));
  // frame_buffer_updated reports a changed area, not finished painting, so a refused render still
  // leaves it at 1 while the pixels keep their fill value.
  EXPECT_EQ(1, player.render_view().frame_buffer_updated()) << "the area had changed";
  EXPECT_FALSE(player.DrawDisplay(true));
}

TEST_F(RenderEntry, TheSurfaceKeepsItsContentsOnlyWhileRendering) {
  EXPECT_FALSE(player.SurfaceKeepsContents());
  RenderInEntry();
  EXPECT_TRUE(player.keeps_while_rendering);
  EXPECT_FALSE(player.SurfaceKeepsContents());
  // With this flag off the answer is false even in the middle of a render, yet the invalidated
  // area is still painted.
  player.render_view().set_surface_keeps_contents(false);
  player.InvalidateRect(IntRect{0, 10, 0, 10});
  RenderInEntry();
  EXPECT_FALSE(player.keeps_while_rendering);
  EXPECT_EQ(0xFFFF, Pixel(5, 5));
}

TEST_F(RenderEntry, TheViewFollowsQualityAndScaleMode) {
  swftest::Movie movie(6);
  // 160 x 120 pixels are 3200 x 2400 twips, half the display rectangle in each direction, so show
  // all and exact fit both double the size.
  movie.SetFrameSize(swftest::PixelRect(160, 120));
  movie.ShowFrame();
  Load(movie);
  // a and d are 16.16 fixed point, truncated. Doubled at quality 0, 20 twips make 2 sub-pixels: 2
  // / 20 * 65536 = 6553.6, kept as 6553. Unscaled at quality 1 the ratio is the same, and the
  // centring margin is (320 - 160) / 2 = 80 pixels, or tx = 160 sub-pixels.
  struct Case {
    int quality;
    uint32_t scale;
    int32_t a, d, tx, ty;  // the camera: twips to sub-pixels
  } cases[] = {
      {0, 0, 6553, 6553, 0, 0},                  // show all: twice the size
      {1, 0, 13107, 13107, 0, 0},                // in half pixels
      {1, 3, 6553, 6553, 160, 120},              // no scale, centred
      {0, 3 | 0x10 | 0x40, 3276, 3276, 0, 0},    // no scale, top left
      {2, 2, 26214, 26214, 0, 0},                // exact fit at quarter pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality * 100 + static_cast<int>(c.scale));
    player.render_view().set_scale_and_align(c.scale);
    player.render_view().set_quality(c.quality);
    player.UpdateView(0, true);
    EXPECT_EQ(c.a, list().camera().a);
    EXPECT_EQ(c.d, list().camera().d);
    EXPECT_EQ(c.tx, list().camera().tx);
    EXPECT_EQ(c.ty, list().camera().ty);
    EXPECT_EQ(1 << c.quality, list().AntialiasFactor());
  }
}

TEST_F(RenderEntry, NothingIsPaintedOutsideTheDisplayRectangle) {
  // The upper bounds are exclusive: column 159 and row 119 are painted, column 160 and row 120 are
  // not.
  player.SetDisplayRect(IntRect{0, 160, 0, 120}, 1, true);
  EXPECT_EQ(1, player.render_view().display_rect_extra());
  RenderInEntry();
  EXPECT_EQ(0xFFFF, Pixel(0, 0));
  EXPECT_EQ(0xFFFF, Pixel(159, 119));
  EXPECT_EQ(kUntouched, Pixel(160, 0));
  EXPECT_EQ(kUntouched, Pixel(0, 120));
  EXPECT_EQ(kUntouched, Pixel(300, 200));
  IntRect update;
  ASSERT_TRUE(player.GetUpdateRect(&update));
  EXPECT_TRUE(SameRect(IntRect{0, 160, 0, 120}, update));
  // A rectangle wholly outside it is collected but neither painted nor
  // reported.
  player.InvalidateRect(IntRect{200, 220, 150, 170});
  RenderInEntry();
  EXPECT_EQ(kUntouched, Pixel(210, 160));
  EXPECT_FALSE(player.GetUpdateRect(&update));
  EXPECT_EQ(0, player.GetUpdateRectCount());
  EXPECT_EQ(0, list().dirty().dirty().count);
}

TEST_F(RenderEntry, ViewModesRenderOrCollect) {
  // UpdateView renders in mode 1, and a render draws only inside a host entry, so inFrame stays
  // set for the whole test.
  player.inFrame = 1;
  player.render_view().set_quality(1);
  player.UpdateView(1, true);
  EXPECT_EQ(1, player.renders);
  EXPECT_EQ(1, player.render_view().frame_buffer_updated());
  EXPECT_EQ(0xFFFF, Pixel(0, 0));
  // Mode 2 collects the area of a changed camera without drawing it.
  player.render_view().set_quality(0);
  Pixel(0, 0) = 0x1234;
  player.render_view().set_view_changed(true);
  player.UpdateView(2, true);
  EXPECT_EQ(1, player.renders);
  EXPECT_EQ(0x1234, Pixel(0, 0));
  EXPECT_EQ(0, player.render_view().view_changed());
  // While script callbacks are suspended the view changes without either.
  player.render_view().set_callbacks_suspended(true);
  player.render_view().set_quality(2);
  player.UpdateView(1, true);
  EXPECT_EQ(1, player.renders);
  EXPECT_EQ(4, list().AntialiasFactor());
  player.inFrame = 0;
}

TEST_F(RenderEntry, QualityIsClampedAndAppliedAtOnce) {
  player.SetQuality(7);
  EXPECT_EQ(2, player.render_view().quality());
  EXPECT_EQ(4, list().AntialiasFactor());
  player.SetQuality(-1);
  EXPECT_EQ(0, player.render_view().quality());
  EXPECT_EQ(1, list().AntialiasFactor());
  // The script's quality toggle goes the same way.
  player.ChangeQuality(2);
  EXPECT_EQ(4, list().AntialiasFactor());
}

TEST_F(RenderEntry, PauseAndResumeStopAndRestartTheFrameTimer) {
  player.ApplyFrameInterval();
  EXPECT_TRUE(player.timer_intervals.empty()) << "level 0 does not run yet";
  player.rootMovieLoaded = 1;
  player.movies().level_zero()->frame_interval = 0;
  player.ApplyFrameInterval();
  ASSERT_EQ(1u, player.timer_intervals.size());
  EXPECT_EQ(1, player.timer_intervals.back()) << "at least 1 ms";

  player.movies().level_zero()->frame_interval = 83;
  // Non-zero values, so that the zeros read after Resume prove it resets the clock's times and its
  // lag.
  player.frame_clock().RestartAt(5);
  player.frame_clock().set_frame_lag(7);
  player.Pause();
  EXPECT_EQ(1, player.render_view().paused());
  EXPECT_EQ(1, player.timer_stops);
  player.Resume();
  EXPECT_EQ(0, player.render_view().paused());
  ASSERT_EQ(2u, player.timer_intervals.size());
  EXPECT_EQ(83, player.timer_intervals.back());
  EXPECT_EQ(0u, player.frame_clock().last_frame_time());
  EXPECT_EQ(0u, player.frame_clock().next_frame_due());
  EXPECT_EQ(0, player.frame_clock().frame_lag());
  player.Resume();
  EXPECT_EQ(2u, player.timer_intervals.size()) << "not paused: nothing to resume";
  player.PauseSound();
  EXPECT_EQ(0, player.render_view().paused());

  player.HaltFrameTimer();
  EXPECT_EQ(1, player.timer_stops) << "the timer was never started";
  player.frame_clock().set_timer_started(true);
  // HaltFrameTimer stops the timer only when timer_started is set, and then clears it.
  player.HaltFrameTimer();
  EXPECT_EQ(2, player.timer_stops);
  EXPECT_EQ(0, player.frame_clock().timer_started());
}

TEST_F(RenderEntry, APausedPlayerRepaintsThroughTheFrameEntryWhenTheViewChanged) {
  swftest::Movie movie(6);
  movie.Background({0x33, 0x66, 0x99});
  movie.ShowFrame().ShowFrame();
  Load(movie);
  EXPECT_EQ(EI_FrameBufferUpdated, Step());
  // The background in RGB565: red 0x33 >> 3 = 6, green 0x66 >> 2 = 25, blue 0x99 >> 3 = 19, so 6
  // << 11 | 25 << 5 | 19 = 0x3333.
  EXPECT_EQ(0x3333, Pixel(100, 100));
  player.Pause();
  Pixel(100, 100) = 0x1234;
  player.InvalidateRect(IntRect{90, 110, 90, 110});
  // A paused step repeats the last status, so EI_FrameBufferUpdated does not prove a repaint here;
  // the surviving marker shows there was none.
  EXPECT_EQ(EI_FrameBufferUpdated, Step()) << "the last status, nothing run";
  EXPECT_EQ(0x1234, Pixel(100, 100));
  // The host changes the view of the paused player: it repaints.
  player.render_view().set_view_changed(true);
  EXPECT_EQ(EI_FrameBufferUpdated, Step());
  EXPECT_EQ(0x3333, Pixel(100, 100));
  EXPECT_EQ(0, player.render_view().view_changed());
  EXPECT_EQ(EI_FrameBufferUpdated, Step()) << "paused again: the last status";
}

}  // namespace
