// The drawing methods of MovieClip as movies call them: shapes drawn on an
// empty clip reach the screen through the engine driver, and the commands
// the methods record show how script values became twips, colours,
// percentages and gradient matrices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/drawing_command_list.h"
#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Play runs a script against a fresh clip "d" and leaves the player in driver_; tests then read
// the result from there, either as screen pixels or through Commands, which lists what the drawing
// methods recorded. MatrixOf and GradientOf follow addresses held in a gradient command's
// arguments, so their references are good only while the player that recorded them lives.
class DrawingNatives : public ::testing::Test {
 protected:
  // Plays a movie whose first frame runs the script (which draws on a clip
  // "d" it makes) and stops; the trace lines.
  Strings Play(int version, const std::string& script, int frames = 1) {
    swftest::Movie movie(version);
    // The line that makes "d" goes in front of each script, so a script can draw at once without
    // creating the clip.
    return enginetest::PlayScripts(&driver_, &movie,
                                   {"d = createEmptyMovieClip(\"d\", 1);\n" + script}, frames);
  }
  // The commands recorded on "d", close-path placeholders left out.
  std::vector<DrawingCommand> Commands() {
    std::vector<DrawingCommand> out;
    CorePlayer* player = driver_->player();
    Timeline* clip = player ? player->FindTargetFrom(player->movies().level_zero(), "d") : nullptr;
    DrawingCommandList* list = clip && clip->own_instance ? clip->own_instance->drawing : nullptr;
    // A missing player, clip, instance or list also ends here, so an empty result alone does not
    // prove that the clip exists.
    if (!list) return out;
    for (int32_t i = 0; i < list->count(); ++i) {
      // The copy is shallow: arguments that hold addresses still point at the recorded matrix and
      // gradient.
      if (list->commands()[i].code != kDrawClosePath) out.push_back(list->commands()[i]);
    }
    return out;
  }
  static const FixedMatrix& MatrixOf(const DrawingCommand& gradient) {
    return *reinterpret_cast<const FixedMatrix*>(gradient.args[1]);
  }
  static const DrawingGradient& GradientOf(const DrawingCommand& gradient) {
    return *reinterpret_cast<const DrawingGradient*>(gradient.args[3]);
  }

  std::unique_ptr<EngineDriver> driver_;
};

// A square of 50 pixels whose last lineTo returns to the start. It sets no fill itself, so the
// caller puts a beginFill or beginGradientFill in front.
constexpr const char* kSquare = R"(
  d.moveTo(10, 10);
  d.lineTo(60, 10);
  d.lineTo(60, 60);
  d.lineTo(10, 60);
  d.lineTo(10, 10);
  d.endFill();
)";

// Pixels are 16-bit 5-6-5 values: 0xF800 is full red, 0x001F full blue and 0xFFFF the white
// background. The probe at 35 is the middle of the square; those at 8 and 62 lie two pixels
// outside its edges at 10 and 60.
TEST_F(DrawingNatives, AFilledSquareIsDrawnAndTinted) {
  Play(8, std::string("d.beginFill(0xFF0000);") + kSquare);
  EXPECT_EQ(driver_->Pixel(35, 35), 0xF800);
  EXPECT_EQ(driver_->Pixel(8, 35), 0xFFFF);
  EXPECT_EQ(driver_->Pixel(62, 35), 0xFFFF);
  Play(8, std::string("d.beginFill(0xFF0000);") + kSquare + "new Color(d).setRGB(0x0000FF);");
  EXPECT_EQ(driver_->Pixel(35, 35), 0x001F);
  // beginFill() fills nothing; clear() takes the square away.
  Play(8, std::string("d.beginFill();") + kSquare);
  EXPECT_EQ(driver_->Pixel(35, 35), 0xFFFF);
  Play(8, std::string("d.beginFill(0xFF0000);") + kSquare + "d.clear();");
  EXPECT_EQ(driver_->Pixel(35, 35), 0xFFFF);
  EXPECT_TRUE(Commands().empty());
}

// Lengths are recorded in twips, 20 to the pixel. A line width drops its fraction first (2.9 gives
// 40) and stops at 255 pixels. Coordinates keep theirs: 1.5 and -2.25 give 30 and -45, and NaN
// counts as 0. moveTo with one argument and curveTo with three record nothing, so 13 calls leave
// 12 commands, one of them the line that endFill adds.
TEST_F(DrawingNatives, FillsLineStylesAndPoints) {
  Play(6, R"(
    d.beginFill();
    d.beginFill(0xFF0000);
    d.beginFill(0x00FF00, 30);
    d.lineStyle(2.9);
    d.lineStyle();
    d.lineStyle(3, 0x0000FF, 40);
    d.lineStyle(400);
    d.moveTo(NaN, 5);
    d.moveTo(7);
    d.lineTo(1.5, -2.25);
    d.curveTo(1, 2, 3);
    d.curveTo(1, 2, 3, 4);
    d.endFill();
  )");
  struct Want {
    int32_t code;
    // What the values mean depends on the command. For a fill they are the no-fill flag, colour
    // and alpha percentage; for a line style, width, colour, alpha percentage and the flag set by
    // lineStyle() without arguments. Points are x, y pairs.
    intptr_t a1, a2, a3, a4;
  } want[] = {
      {kDrawBeginFill, 1, 0xFFFFFF, 100, 0},  {kDrawBeginFill, 0, 0xFF0000, 100, 0},
      {kDrawBeginFill, 0, 0x00FF00, 30, 0},   {kDrawLineStyle, 40, 0, 100, 0},
      {kDrawLineStyle, 20, 0, 100, 1},        {kDrawLineStyle, 60, 0x0000FF, 40, 0},
      {kDrawLineStyle, 255 * 20, 0, 100, 0},  {kDrawMoveTo, 0, 100, 0, 0},
      {kDrawLineTo, 30, -45, 1, 0},           {kDrawCurveTo, 20, 40, 60, 80},
      // endFill closes the open fill back to its start.
      {kDrawLineTo, 0, 100, 0, 0},            {kDrawEndFill, 0, 0, 0, 0},
  };
  std::vector<DrawingCommand> got = Commands();
  ASSERT_EQ(got.size(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].code, want[i].code);
    EXPECT_EQ(got[i].args[0], want[i].a1);
    EXPECT_EQ(got[i].args[1], want[i].a2);
    EXPECT_EQ(got[i].args[2], want[i].a3);
    // The fourth argument of a line is left unchecked; the table's 0 there says nothing about it.
    if (got[i].code != kDrawLineTo) {
      EXPECT_EQ(got[i].args[3], want[i].a4);
    }
  }
}

// The same call with a sixth argument, "pad", records nothing in a version 7 movie and a full
// gradient in version 8.
TEST_F(DrawingNatives, GradientArgumentCountsFollowTheRunningVersion) {
  const std::string six = R"(
    d.beginGradientFill("linear", [0xFF0000, 0x0000FF], [100, 50], [0, 255],
                        {a: 1, b: 0, d: 0, e: 1, g: 0, h: 0}, "pad");
  )";
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    Play(version, six);
    const std::vector<DrawingCommand> got = Commands();
    if (version == 7) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kDrawBeginGradientFill);
    EXPECT_EQ(got[0].args[2], 1) << "linear";
    const DrawingGradient& g = GradientOf(got[0]);
    ASSERT_EQ(g.count, 2);
    // Each stop is red, green, blue, alpha in bytes. Alpha comes from a percentage and is cut, not
    // rounded: 50 * 255 / 100 = 127.5 becomes 127.
    EXPECT_EQ(g.stops[0][0], 255);
    EXPECT_EQ(g.stops[1][2], 255);
    EXPECT_EQ(g.stops[1][3], 127) << "alpha 50 percent";
    EXPECT_EQ(g.ratios[1], 255);
  }
}

// Of the eight calls only the first and the last record a command. Those between are dropped
// whole: a ratio above 255, fewer ratios than colours, an unknown type, a matrix with members
// missing, an unknown matrixType, and a matrix that is not an object.
TEST_F(DrawingNatives, GradientEntriesAndRatios) {
  Play(8, R"(
    m = {a: 1, b: 0, d: 0, e: 1, g: 0, h: 0};
    c = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
    d.beginGradientFill("radial", c, c, c, m);
    d.beginGradientFill("radial", [1, 2], [100, 100], [0, 300], m);
    d.beginGradientFill("radial", [1, 2], [100, 100], [0], m);
    d.beginGradientFill("conic", [1], [100], [0], m);
    d.beginGradientFill("radial", [1], [100], [0], {a: 1});
    d.beginGradientFill("radial", [1], [100], [0], {matrixType: "other", x: 0, y: 0, w: 1, h: 1, r: 0});
    d.beginGradientFill("linear", [1], [100], [0], 5);
    d.beginGradientFill();
  )");
  const std::vector<DrawingCommand> got = Commands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args[2], 0) << "radial";
  EXPECT_EQ(GradientOf(got[0]).count, 8) << "ten colours use eight";
  // The eighth entry of c, which serves as colours, alphas and ratios alike.
  EXPECT_EQ(GradientOf(got[0]).ratios[7], 8);
  // Without a type the gradient ends: no fill.
  EXPECT_EQ(got[1].args[0], 1);
  EXPECT_EQ(GradientOf(got[1]).count, 0);
}

// Matrix entries are 16.16 fixed point, and a gradient's own square is 32768 twips (1638.4 pixels)
// wide, so a box of that size has scale 0x10000, or 1. In a plain matrix a and e are the two
// scales, so 819.2 gives 0x8000, or one half; g and h are the offset in pixels, 3 and 4 becoming
// 60 and 80 twips.
TEST_F(DrawingNatives, GradientMatrices) {
  Play(8, R"(
    d.beginGradientFill("linear", [1], [100], [0],
                        {matrixType: "box", x: 10, y: 20, w: 1638.4, h: 1638.4, r: 0});
    d.beginGradientFill("linear", [1], [100], [0],
                        {matrixType: "box", x: 0, y: 0, w: 3276.8, h: 1638.4, r: 1.5707963267949});
    d.beginGradientFill("linear", [1], [100], [0], {a: 1638.4, b: 0, d: 0, e: 819.2, g: 3, h: 4});
  )");
  const std::vector<DrawingCommand> got = Commands();
  ASSERT_EQ(got.size(), 3u);
  const FixedMatrix& box = MatrixOf(got[0]);
  EXPECT_EQ(box.a, 0x10000);
  EXPECT_EQ(box.b, 0);
  EXPECT_EQ(box.c, 0);
  EXPECT_EQ(box.d, 0x10000);
  EXPECT_EQ(box.tx, (10 + 819) * 20 + 4) << "the centre, 829.2 px";
  EXPECT_EQ(box.ty, (20 + 819) * 20 + 4);
  // A quarter turn, then the box's scale of 2 by 1: x goes down by 1, y
  // goes left by 2.
  const FixedMatrix& turned = MatrixOf(got[1]);
  // The script's angle is a rounded quarter turn, so the entries may miss by up to 64 of 65536.
  EXPECT_NEAR(turned.a, 0, 64);
  EXPECT_NEAR(turned.b, 0x10000, 64);
  EXPECT_NEAR(turned.c, -0x20000, 64);
  EXPECT_NEAR(turned.d, 0, 64);
  const FixedMatrix& plain = MatrixOf(got[2]);
  EXPECT_EQ(plain.a, 0x10000);
  EXPECT_EQ(plain.d, 0x8000);
  EXPECT_EQ(plain.tx, 60);
  EXPECT_EQ(plain.ty, 80);
}

// A gradient-filled square reaches the screen: a linear ramp runs from its
// first colour at the left to its last at the right, a radial one from the
// centre out; a translucent stop lets the white behind show through, and a
// clip's colour transform reaches the stops.
TEST_F(DrawingNatives, GradientFilledShapesAreDrawnWithTheirRamps) {
  const std::string box = "{matrixType: \"box\", x: 10, y: 10, w: 100, h: 100, r: 0}";
  const std::string square = R"(
    d.moveTo(10, 10); d.lineTo(110, 10); d.lineTo(110, 110); d.lineTo(10, 110); d.lineTo(10, 10);
    d.endFill();
  )";
  // These unpack a 5-6-5 pixel: red and blue run from 0 to 31, green from 0 to 63, so the limits
  // below differ by channel.
  auto red = [](uint16_t p) { return p >> 11; };
  auto green = [](uint16_t p) { return (p >> 5) & 63; };
  auto blue = [](uint16_t p) { return p & 31; };

  Play(8, "d.beginGradientFill(\"linear\", [0xFF0000, 0x0000FF], [100, 100], [0, 255], " + box + ");" +
              square);
  // Both probes lie 4 pixels inside the edges, about 4 percent along the ramp from either end.
  // Some of the other colour is expected there, hence limits instead of exact values.
  const uint16_t left = driver_->Pixel(14, 60), right = driver_->Pixel(106, 60);
  EXPECT_GT(red(left), 25) << std::hex << left;
  EXPECT_LT(blue(left), 6) << std::hex << left;
  EXPECT_GT(blue(right), 25) << std::hex << right;
  EXPECT_LT(red(right), 6) << std::hex << right;
  EXPECT_EQ(driver_->Pixel(14, 20), left) << "a linear ramp is the same down a column";
  EXPECT_EQ(driver_->Pixel(8, 60), 0xFFFF) << "outside the square";

  Play(8, "d.beginGradientFill(\"radial\", [0x00FF00, 0x0000FF], [100, 100], [0, 255], " + box + ");" +
              square);
  // The corner probe is about 68 pixels from the centre, beyond the gradient's radius of 50, where
  // the last colour continues.
  const uint16_t centre = driver_->Pixel(60, 60), corner = driver_->Pixel(12, 12);
  EXPECT_GT(green(centre), 55) << std::hex << centre;
  EXPECT_LT(blue(centre), 6) << std::hex << centre;
  EXPECT_GT(blue(corner), 25) << std::hex << corner;
  EXPECT_LT(green(corner), 10) << std::hex << corner;

  Play(8, "d.beginGradientFill(\"linear\", [0xFF0000, 0xFF0000], [50, 50], [0, 255], " + box + ");" +
              square);
  const uint16_t pale = driver_->Pixel(60, 60);
  EXPECT_GT(red(pale), 25) << std::hex << pale;
  // Red at half alpha over white leaves green near 31 of 63, while red stays full.
  EXPECT_GT(green(pale), 20) << "half the white shows through " << std::hex << pale;
  EXPECT_LT(green(pale), 45) << std::hex << pale;

  Play(8, "d.beginGradientFill(\"linear\", [0xFF0000, 0xFF0000], [100, 100], [0, 255], " + box + ");" +
              square + "new Color(d).setRGB(0x0000FF);");
  EXPECT_EQ(driver_->Pixel(60, 60), 0x001F) << "the clip's colour transform";
}

// A borrowed beginFill on a plain object reaches no clip, and beginBitmapFill records nothing with
// an empty object or without arguments. The one command left is from the traced d.beginFill(1),
// recognised by its colour, 1.
TEST_F(DrawingNatives, ReceiversWithoutAClipAndBitmapFillsDoNothing) {
  EXPECT_EQ(Play(8, R"(
    o = {};
    o.beginFill = d.beginFill;
    o.beginFill(0xFF0000);
    d.beginBitmapFill({});
    d.beginBitmapFill();
    trace(typeof d.beginFill(1));
  )"),
            Strings{"undefined"});
  const std::vector<DrawingCommand> got = Commands();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args[1], 1);
}

}  // namespace
