// What an instance copies from its display buffer to the frame buffer after
// a frame: the painted rectangles one by one when their union would copy
// far more than they hold, else the union. Real instance, real engine, the
// frame-buffer device a file under the device root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/frame_buffer.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int32_t kTw = swftest::kTwips;

// 10 x 10 pixel squares at the given pixel corners that change colour on
// the second frame; the movie stops there.
swftest::Bytes SquaresMovie(const std::vector<std::pair<int, int>>& corners) {
  swftest::Movie movie(6);
  movie.Background({255, 255, 255});
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 10 * kTw, 10 * kTw, swftest::RGBA(255, 0, 0)));
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 10 * kTw, 10 * kTw, swftest::RGBA(0, 0, 255)));
  uint16_t depth = 1;
  for (const auto& c : corners) {
    movie.PlaceObject2(1, depth++).SetMatrix(swftest::Matrix::Translate(c.first * kTw, c.second * kTw));
  }
  movie.ShowFrame();
  depth = 1;
  for (const auto& c : corners) {
    movie.ReplaceObject2(2, depth++).SetMatrix(swftest::Matrix::Translate(c.first * kTw, c.second * kTw));
  }
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

class ScreenCopy : public ClientTest {
 protected:
  // Plays the first frame (the whole screen) and the second; what the
  // second copied.
  FrameBuffer::CopyCounts SecondFrameCopy(const std::vector<std::pair<int, int>>& corners) {
    ClientObject* c = Make(true);
    EXPECT_TRUE(GiveMovie(c, SquaresMovie(corners)));
    c->DoPlayAndUpdate();
    FrameBuffer* fb = c->display()->frameBuffer();
    fb->ResetCounts();
    c->DoPlayAndUpdate();
    const FrameBuffer::CopyCounts counts = fb->counts();
    // The whole screen is right: the device shows the display buffer.
    const std::string device = root_.ReadFile("/dev/fb0");
    const DisplayObject* d = c->display();
    const size_t bytes = static_cast<size_t>(d->width()) * d->height() * 2;
    EXPECT_GE(device.size(), bytes);
    if (device.size() >= bytes) {
      EXPECT_EQ(std::memcmp(device.data(), d->displayBuffer(), bytes), 0)
          << "the frame buffer differs from the display buffer";
    }
    // The blue squares are there.
    for (const auto& corner : corners) {
      const size_t at = (static_cast<size_t>(corner.second + 5) * d->width() + corner.first + 5) * 2;
      uint16_t pixel = 0;
      if (device.size() >= at + 2) std::memcpy(&pixel, device.data() + at, 2);
      EXPECT_EQ(pixel, 0x001F) << corner.first << "," << corner.second;
    }
    delete c;
    return counts;
  }
};

TEST_F(ScreenCopy, TwoFarApartChangesCopyOnlyTheirOwnPixels) {
  const FrameBuffer::CopyCounts counts = SecondFrameCopy({{5, 5}, {305, 225}});
  std::printf("two far-apart 10x10 changes: %llu bytes in %u rows copied\n",
              static_cast<unsigned long long>(counts.bytes), counts.rows);
  // Each square with the edge margin its rectangle is widened by stays far
  // below a tenth of the 153,600-byte screen.
  EXPECT_GT(counts.bytes, 2u * 10 * 10 * 2);
  EXPECT_LE(counts.bytes, 2u * 16 * 16 * 2);
  EXPECT_EQ(counts.writes, 0u);
}

TEST_F(ScreenCopy, NearbyChangesCopyTheirUnionOnce) {
  // Two squares side by side: their union holds little more than they do.
  const FrameBuffer::CopyCounts counts = SecondFrameCopy({{100, 100}, {112, 100}});
  EXPECT_GT(counts.bytes, 2u * 10 * 10 * 2);
  EXPECT_LE(counts.bytes, 30u * 16 * 2);
  // One rectangle: one row copy per row of the union.
  EXPECT_LE(counts.rows, 16u);
}

}  // namespace

namespace {

TEST(ScreenCopyChoice, PiecesOnlyWhenTheyAccountForTheUnionAndSaveMuch) {
  struct Case {
    const char* what;
    ScreenRect all;
    std::vector<ScreenRect> painted;
    int pieces;
  };
  const Case cases[] = {
      {"opposite corners", {0, 320, 0, 240}, {{0, 10, 0, 10}, {310, 320, 230, 240}}, 2},
      {"side by side", {0, 22, 0, 10}, {{0, 10, 0, 10}, {12, 22, 0, 10}}, 0},
      {"one rectangle", {0, 10, 0, 10}, {{0, 10, 0, 10}}, 0},
      {"none", {0, 320, 0, 240}, {}, 0},
      {"not reaching the union's edge", {0, 320, 0, 240}, {{0, 10, 0, 10}, {300, 310, 200, 210}}, 0},
      {"outside the union", {0, 320, 0, 240}, {{0, 10, 0, 10}, {310, 330, 230, 240}}, 0},
      {"an empty one", {0, 320, 0, 240}, {{0, 320, 0, 240}, {5, 5, 5, 9}}, 0},
      {"five", {0, 320, 0, 240}, {{0, 1, 0, 1}, {1, 2, 1, 2}, {2, 3, 2, 3}, {3, 4, 3, 4}, {310, 320, 230, 240}}, 0},
      {"four far apart",
       {0, 320, 0, 240},
       {{0, 10, 0, 10}, {310, 320, 0, 10}, {0, 10, 230, 240}, {310, 320, 230, 240}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRect out[DisplayObject::kMaxPieces];
    const int n = DisplayObject::ChoosePieces(c.all, c.painted.data(), static_cast<int>(c.painted.size()), out);
    ASSERT_EQ(n, c.pieces);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].xmin, c.painted[i].xmin);
      EXPECT_EQ(out[i].xmax, c.painted[i].xmax);
      EXPECT_EQ(out[i].ymin, c.painted[i].ymin);
      EXPECT_EQ(out[i].ymax, c.painted[i].ymax);
    }
  }
}

}  // namespace
