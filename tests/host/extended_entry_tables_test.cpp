// The render and buffer-stream tables of hosts that render on request and
// feed movies from memory: rectangles at another resolution, the update
// information, frames without rendering, a display buffer in the host's
// frame buffer, rendering one rectangle now, and a movie written whole.
#include <gtest/gtest.h>

#include <vector>

#include "player/core/movies/movie.h"
#include "player/display/display_list.h"
#include "player/host/entry_records.h"
#include "tests/host/host_fixture.h"

namespace {

class RenderTable : public HostTest {
 protected:
  void Start(int frames = 3) {
    ASSERT_NE(nullptr, Create());
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(frames));
    EI_PlayAndUpdate(handle, 1);
  }
};

TEST_F(RenderTable, RectanglesAreBroughtToThePlayersResolution) {
  Start();
  const IntRect rects[] = {{0, 20, 0, 20}, {40, 40, 0, 8}};
  EI_UpdateInfo list = {2, 1, rects, IntRect{0, 0, 0, 0}};
  EXPECT_EQ(1, EI_InvalidateRects(handle, &list));
  EI_UpdateInfo info = {};
  EXPECT_EQ(1, EI_GetUpdateInfo(handle, &info));
  ASSERT_EQ(1, info.count);
  EXPECT_EQ(0, info.level);
  EXPECT_EQ(Edges(IntRect{0, 10, 0, 10}), Edges(info.rects[0]));
  EXPECT_EQ(static_cast<int32_t>(0x80000000u), info.bounds.xmin);
  // Level -3 multiplies by four; the Ex form adds and reports the dirty
  // area's bounds.
  const IntRect small[] = {{1, 2, 1, 2}};
  EI_UpdateInfo coarse = {1, -3, small, IntRect{0, 0, 0, 0}};
  EXPECT_EQ(2, EI_InvalidateRectsEx(handle, &coarse, &info));
  EXPECT_EQ(Edges(IntRect{4, 8, 4, 8}), Edges(info.rects[1]));
  EXPECT_LE(info.bounds.xmin, 0);
  EXPECT_GE(info.bounds.xmax, 10);
  // Without a player the list comes back as given.
  EI_UpdateInfo copy = {};
  EXPECT_EQ(0, EI_InvalidateRectsEx(nullptr, &coarse, &copy));
  EXPECT_EQ(-3, copy.level);
  EXPECT_EQ(small, copy.rects);
}

TEST_F(RenderTable, FramesAdvanceAndStatusIsTheRunState) {
  EXPECT_EQ(1, EI_GetPlayerStatus(nullptr));
  EXPECT_EQ(1, EI_AdvanceFrame(nullptr));
  Start();
  EXPECT_EQ(1, EI_GetCurrentFrame(handle));
  // The engine paces: nothing is due until the frame interval passed.
  EXPECT_EQ(0, EI_AdvanceFrame(handle));
  EXPECT_EQ(1, EI_GetCurrentFrame(handle));
  clock.Advance(100);
  EXPECT_EQ(0, EI_AdvanceFrame(handle));
  EXPECT_EQ(2, EI_GetCurrentFrame(handle));
  EXPECT_EQ(0, EI_GetPlayerStatus(handle));
}

TEST_F(RenderTable, ADisplayBufferSmallerThanTheDisplayIsRefused) {
  Start();
  EXPECT_EQ(0, EI_SetDisplayBufferAt(handle, 100, 100, 0, 200, 0));
  EXPECT_EQ(std::vector<int32_t>{12}, host.errors);
  EXPECT_EQ(1, EI_SetDisplayBufferAt(handle, 320, 240, 0, 640, 8));
  EXPECT_EQ(Edges(IntRect{8, 328, 0, 240}), Edges(player()->render_view().display_rect()));
  EI_SetDisplayOffset(handle, 0);
  EXPECT_EQ(Edges(IntRect{0, 320, 0, 240}), Edges(player()->render_view().display_rect()));
}

TEST_F(RenderTable, ClearingTheBackgroundAndRenderingARectangle) {
  Start();
  // The first step painted the white stage; the host wipes its buffer and
  // asks for one rectangle again.
  std::fill(pixels.begin(), pixels.end(), 0);
  const int32_t rect[4] = {0, 10, 0, 10};
  EI_RenderRect(handle, rect);
  EXPECT_EQ(0xFFFF, pixels[5 * 320 + 5]);
  EXPECT_EQ(0, pixels[50 * 320 + 50]);
  EI_ClearBackground(handle);
  uint8_t colour[4] = {1, 1, 1, 1};
  EI_GetBackgroundColor(handle, colour);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(colour, colour + 4));
  EXPECT_TRUE(player()->display_list()->transparent_background());
}

}  // namespace

namespace {

using BufferStreamTable = HostTest;

TEST_F(BufferStreamTable, AMovieWrittenFromMemoryPlays) {
  EXPECT_EQ(-1, EI_OpenBufferStream(nullptr, nullptr, 0));
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  const int32_t id = EI_OpenBufferStream(handle, nullptr, 3);
  ASSERT_GT(id, 0);
  ASSERT_EQ(1u, host.stream_opens.size());
  EXPECT_EQ("file://", host.stream_opens[0].protocol);
  EXPECT_NE(std::string::npos, host.stream_opens[0].location.find("playerbufferstream.swf"));
  EXPECT_EQ(id, host.stream_opens[0].stream);

  swftest::Movie movie(6);
  movie.Background({0, 0, 255});
  movie.ShowFrame();
  movie.ShowFrame();
  const std::vector<uint8_t> data = movie.Finish();
  EXPECT_EQ(-2, EI_WriteBufferStream(handle, id + 7, data.data(), static_cast<uint32_t>(data.size())));
  EXPECT_EQ(0, EI_WriteBufferStream(handle, id, data.data(), static_cast<uint32_t>(data.size())));
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(2, EI_GetFrameCount(handle));
  EXPECT_EQ(1, EI_GetCurrentFrame(handle));
  EXPECT_EQ(0x001F, pixels[120 * 320 + 160]) << "the movie's blue stage";
  // The stream is done: a second write finds nothing.
  EXPECT_EQ(-2, EI_WriteBufferStream(handle, id, data.data(), static_cast<uint32_t>(data.size())));
}

TEST_F(BufferStreamTable, RequestFlagsAndValues) {
  ASSERT_NE(nullptr, Create());
  EI_RequestFlagRecord record = {5, 0};
  EI_SetRequestFlag(handle, &record);
  EXPECT_EQ(1, record.flag);
  EXPECT_EQ(5, record.first);
  EI_ClearRequestFlag(handle, &record);
  EXPECT_EQ(0, record.flag);
  // A pointer that is no load of the player's changes nothing.
  int32_t not_a_request[4] = {0, 0, 0, 0};
  EI_SetStreamValues(handle, not_a_request, 8, 9);
  EXPECT_EQ(0, not_a_request[0]);
}

}  // namespace
