// A morph shape's gradient is drawn the same every time, whatever the
// engine's memory held before: a linear gradient pads beyond its square,
// and a focal gradient (whose morph record carries no focal point) has its
// focus at the centre. Each movie is drawn by ten players: one over memory
// as the system hands it out, nine over memory filled with nine different
// bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::kTw;
using swftest::Matrix;
using swftest::RGBA;

// A morph of a rectangle (20,40)-(300,200) into (20,30)-(300,210), filled
// with a red-to-blue gradient whose square (164 pixels across at the start,
// 196 at the end) is centred at (160,120); placed half way.
swftest::Bytes GradientMorph(uint8_t type) {
  swftest::Movie movie(8);
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  movie.Background({255, 255, 255});
  swftest::MorphShape morph;
  const int fill = morph.AddGradientFill(
      type, Matrix::Scale(0.1, 0.1, 160 * kTw, 120 * kTw), Matrix::Scale(0.12, 0.12, 160 * kTw, 120 * kTw),
      {{0, RGBA(255, 0, 0), 0, RGBA(255, 0, 0)}, {255, RGBA(0, 0, 255), 255, RGBA(0, 0, 255)}});
  swftest::Shape start, end;
  start.SetFill1(fill).Rectangle(20 * kTw, 40 * kTw, 300 * kTw, 200 * kTw);
  end.Rectangle(20 * kTw, 30 * kTw, 300 * kTw, 210 * kTw);
  morph.SetEdges(start, end);
  movie.DefineMorphShape(1, morph);
  movie.PlaceObject2(1, 1).SetRatio(0x8000);
  movie.ShowFrame();
  return movie.Finish();
}

std::vector<uint16_t> Drawn(const swftest::Bytes& movie, int block_fill) {
  DriverOptions options;
  options.block_fill = block_fill;
  EngineDriver driver(options);
  EXPECT_TRUE(driver.ok());
  EXPECT_TRUE(driver.Load(movie));
  driver.Step();
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.pixels();
}

TEST(MorphGradient, EachMovieGivesOnePictureWhateverTheMemoryHeld) {
  const int fills[] = {-1, 0x00, 0x04, 0x08, 0x13, 0x37, 0x5A, 0x80, 0xA5, 0xFF};
  const struct {
    const char* name;
    uint8_t type;
  } kinds[] = {{"linear", 0x10}, {"focal", 0x13}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const swftest::Bytes movie = GradientMorph(kind.type);
    const std::vector<uint16_t> first = Drawn(movie, fills[0]);
    ASSERT_EQ(first.size(), 320u * 240u);
    int pictures = 1;
    for (size_t i = 1; i < sizeof fills / sizeof fills[0]; ++i) {
      if (Drawn(movie, fills[i]) != first) {
        ++pictures;
        ADD_FAILURE() << "memory filled with " << fills[i] << " gives another picture";
      }
    }
    EXPECT_EQ(pictures, 1);
    if (kind.type == 0x10) {
      // Padded: the first stop's colour left of the square, the last one's
      // right of it, all the way to the shape's edges.
      for (int x : {25, 40, 60}) EXPECT_EQ(first[120 * 320 + x], 0xF800) << "red at " << x;
      for (int x : {260, 280, 295}) EXPECT_EQ(first[120 * 320 + x], 0x001F) << "blue at " << x;
    } else {
      // Focus at the centre: the first stop's colour there, the last one's
      // in the shape's corners beyond the circle.
      EXPECT_EQ(first[120 * 320 + 160], 0xF800);
      EXPECT_EQ(first[45 * 320 + 25], 0x001F);
      EXPECT_EQ(first[195 * 320 + 295], 0x001F);
    }
  }
}

}  // namespace
