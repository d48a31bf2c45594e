/*
 * Builds a movie in which two very wide strips, one solid and one in a gradient, follow a given
 * list of x positions. Each strip is a shape inside a one-frame sprite, placed once under a name;
 * scripts in later frames set that name's _x instead of placing it again. Optional holds stop the
 * movie at chosen frames until the mouse is pressed, and a closing frame traces that the path is
 * done.
 */
#include "tests/support/wide_strip_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

constexpr int32_t kStripWidth = 9000;
constexpr int32_t kStripHeight = 60;
// Shape and sprite ids and the top (pixels) of each strip.
constexpr uint16_t kSolidShape = 1, kGradientShape = 2, kSolidSprite = 3, kGradientSprite = 4;
constexpr int32_t kSolidTop = 40, kGradientTop = 140;

void DefineStrip(Movie* movie, uint16_t id, bool gradient) {
  const int32_t w = kStripWidth * kTw, h = kStripHeight * kTw;
  Shape s;
  int style;
  if (!gradient) {
    style = s.AddFill(RGBA(0, 200, 0));
  } else {
    // The gradient's square (32,768 twips) spans the strip's length, so
    // that each part of it has its own colour.
    const double across = static_cast<double>(w) / 32768;
    // The gradient square is centred on the origin, hence the shift to the strip's middle. At 20
    // twips a pixel, 9,000 pixels are 180,000 twips, a scale of about 5.49.
    style = s.AddGradientFill(0x10, Matrix::Scale(across, across, w / 2, h / 2),
                              {{0, RGBA(255, 0, 0)}, {85, RGBA(0, 200, 0)}, {170, RGBA(250, 250, 0)},
                               {255, RGBA(0, 0, 255)}});
  }
  s.SetFill1(style).Rectangle(0, 0, w, h);
  movie->DefineShape3(id, s);
}

std::string MoveTo(int32_t x) {
  // The names must match those given with SetName when the strips are placed.
  const std::string at = std::to_string(x);
  return "solid._x = " + at + ";\ngradient._x = " + at + ";\n";
}

void Script(Movie* movie, const std::string& source) {
  std::string error;
  // A script that does not compile fails the test with its source, but building goes on.
  EXPECT_TRUE(WriteScript(&movie->DoAction(), source, &error)) << error << "\n" << source;
}

}  // namespace

std::vector<int32_t> WideStripPath() {
  std::vector<int32_t> path = {-100};
  // Ends at -100 + 60 * 4 = 140.
  for (int i = 0; i < 60; ++i) path.push_back(path.back() + 4);
  // Ends at 140 - 9,000 = -8,860, giving 151 positions in all.
  for (int i = 0; i < 90; ++i) path.push_back(path.back() - 100);
  return path;
}

Bytes WideStripMovie(const std::vector<int32_t>& path, bool at_once, const std::vector<size_t>& holds) {
  Movie movie(8);
  movie.SetFrameSize(PixelRect(320, 240));
  movie.SetFrameRate(60);
  movie.Background({250, 250, 240});
  DefineStrip(&movie, kSolidShape, false);
  DefineStrip(&movie, kGradientShape, true);
  for (uint16_t k : {0, 1}) {
    Sprite& sprite = movie.DefineSprite(k ? kGradientSprite : kSolidSprite);
    sprite.PlaceObject2(k ? kGradientShape : kSolidShape, 1);
    sprite.ShowFrame();
  }
  if (!holds.empty()) {
    // Goes into the first frame, ahead of any hold. The held variable doubles as the flag: a press
    // plays on only while it is set, and the enter-frame handler counts ticks only then, tracing
    // once at the second.
    Script(&movie, R"(
      Mouse.addListener({onMouseDown: function () {
        if (held != undefined) {
          held = undefined;
          play();
        }
      }});
      _root.onEnterFrame = function () {
        if (held != undefined) {
          ticks = ticks + 1;
          if (ticks == 2) trace("held " + held);
        }
      };
    )");
  }
  // An empty path places no strips, and at_once needs one frame however long the path is.
  const size_t frames = path.empty() ? 0 : (at_once ? 1 : path.size());
  for (size_t i = 0; i < frames; ++i) {
    if (i == 0) {
      movie.PlaceObject2(kSolidSprite, 1).SetName("solid").At(path[0] * kTw, kSolidTop * kTw);
      movie.PlaceObject2(kGradientSprite, 2).SetName("gradient").At(path[0] * kTw, kGradientTop * kTw);
      // Placed at the first position and moved to the last by script within the same frame, so the
      // positions between are not shown.
      if (at_once) Script(&movie, MoveTo(path.back()));
    } else {
      Script(&movie, MoveTo(path[i]));
    }
    // Holds are indexes into the path; with at_once only 0 can match.
    if (std::find(holds.begin(), holds.end(), i) != holds.end()) {
      Script(&movie, "held = " + std::to_string(i) + ";\nticks = 0;\nstop();\n");
    }
    movie.ShowFrame();
  }
  // The program turns its screen after the first frame: the next draws the
  // strips turned.
  if (at_once) movie.ShowFrame();
  // For the 151 positions of WideStripPath this lands in frame 152, or in the third with at_once.
  Script(&movie, "trace(\"shown\");\n");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace swftest
