/*
 * Builds a movie in which each shape of a list keeps its fill and only changes place. The index k
 * in the list ties together a shape's character id, its sprite's id, its clip name and its depth.
 * Characters are defined first, since placements refer to them by id. Then each frame writes
 * placement tags for what the timeline moves and gathers the script for the other clips into one
 * DoAction. Fills of the drawing API have no shape character: their sprite starts empty and the
 * first frame's script draws into it.
 */
#include "tests/support/moved_fill_movies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

// Must stay clear of the shape ids, from 100, and the sprite ids, from 400.
constexpr uint16_t kPatternBitmap = 5;

// Shape ids run into the sprite ids at k = 300, so a movie must hold at most 300 shapes.
uint16_t ShapeIdOf(size_t k) { return static_cast<uint16_t>(100 + k); }
uint16_t SpriteIdOf(size_t k) { return static_cast<uint16_t>(400 + k); }
std::string ClipOf(size_t k) { return "s" + std::to_string(k); }

// True for the fills that refer to kPatternBitmap. The drawing API's bitmap fills are left out
// because their script makes a bitmap of its own.
bool BitmapShape(MovedFill f) {
  return f == MovedFill::kBitmapClipped || f == MovedFill::kBitmapRepeating ||
         f == MovedFill::kBitmapClippedHard || f == MovedFill::kBitmapRepeatingHard || f == MovedFill::kBitmapUpright;
}

// An eighth of a turn, the angle that one curve of the circle spans.
const double kHalfPi4 = 3.14159265358979323846 / 4;

// A circle of eight quadratic curves about the origin: (control x, control
// y, anchor x, anchor y) of each, starting from (r, 0).
std::vector<std::vector<long>> CircleCurves(int32_t r) {
  // The tangents at a curve's two ends meet at r / cos(22.5 degrees), about 1.082 r, and the
  // control point lies there. For r = 1000 the first curve has control (1000, 414) and anchor
  // (707, 707).
  const double reach = r / std::cos(kHalfPi4 / 2);
  std::vector<std::vector<long>> out;
  for (int k = 0; k < 8; ++k) {
    const double c = kHalfPi4 * k + kHalfPi4 / 2, a = kHalfPi4 * (k + 1);
    out.push_back({std::lround(reach * std::cos(c)), std::lround(reach * std::sin(c)), std::lround(r * std::cos(a)),
                   std::lround(r * std::sin(a))});
  }
  return out;
}

// 8 by 8 opaque pixels, each of its own colour.
void DefinePattern(Movie* movie) {
  // Four bytes a pixel: alpha, red, green, blue. The factor 36 keeps the largest value, 7 * 36 =
  // 252, within a byte. Pixel (2, 1) gets red 72, green 36 and blue 255.
  Bytes pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      pixels.push_back(0xFF);
      pixels.push_back(static_cast<uint8_t>(x * 36));
      pixels.push_back(static_cast<uint8_t>(y * 36));
      pixels.push_back(static_cast<uint8_t>((x + y) & 1 ? 255 : 40));
    }
  }
  movie->DefineBitsLossless(kPatternBitmap, 5, 8, 8, {}, pixels);
}

// The same stops and colours as in DrawingScript's gradient; 0x00C800 there is (0, 200, 0) here.
const std::vector<std::pair<uint8_t, RGBA>> kFillStops = {
    {0, RGBA(255, 0, 0)}, {100, RGBA(0, 200, 0)}, {180, RGBA(250, 250, 0)}, {255, RGBA(0, 0, 255)}};

// Defines the character id with the fill, about the origin, r in twips. For a fill of the drawing
// API it defines nothing, so that id must not be placed.
void DefineFillShape(Movie* movie, uint16_t id, MovedFill fill, int32_t r) {
  // A bitmap: 4.5 pixels a texel, turned a little, its corner at the
  // shape's top left. A gradient's square spans the shape.
  const Matrix bitmap = Matrix::Full(90, 15, -15, 90, -r, -r);
  // A gradient's own square is 32768 units wide about the origin, from -16384 to 16384; this scale
  // maps it to -r..r.
  const double across = 2.0 * r / 32768;
  Shape s;
  int style = 0;
  bool circle = true;
  switch (fill) {
    case MovedFill::kSolid:
      style = s.AddFill(RGBA(200, 30, 90));
      circle = false;
      break;
    case MovedFill::kLinear:
    case MovedFill::kRadial:
      // Fill type 0x10 is a linear gradient, 0x12 a radial one.
      style = s.AddGradientFill(fill == MovedFill::kLinear ? 0x10 : 0x12, Matrix::Scale(across, across), kFillStops);
      break;
    case MovedFill::kBitmapClipped:
    case MovedFill::kBitmapClippedHard:
      // Fill types 0x40 and 0x41 are a repeating and a clipped bitmap, smoothed; 0x42 and 0x43 are
      // the same two without smoothing.
      style = s.AddBitmapFill(kPatternBitmap, bitmap, fill == MovedFill::kBitmapClipped ? 0x41 : 0x43);
      circle = false;
      break;
    case MovedFill::kBitmapUpright:
      // 60 twips a texel is 3 pixels, with no turn, so texel edges fall on whole pixels when the
      // shape's corner does.
      style = s.AddBitmapFill(kPatternBitmap, Matrix::Scale(60, 60, -r, -r), 0x43);
      circle = false;
      break;
    case MovedFill::kBitmapRepeating:
    case MovedFill::kBitmapRepeatingHard:
      style = s.AddBitmapFill(kPatternBitmap, bitmap, fill == MovedFill::kBitmapRepeating ? 0x40 : 0x42);
      break;
    case MovedFill::kMorphGradient: {
      MorphShape morph;
      // The end gradient is half as wide and its centre lies r / 2 to the right, so the gradient's
      // matrix changes with the ratio as well as its colours.
      const int f = morph.AddGradientFill(
          0x12, Matrix::Scale(across, across), Matrix::Scale(across / 2, across / 2, r / 2, 0),
          {{0, RGBA(255, 0, 0), 0, RGBA(0, 255, 0)}, {255, RGBA(0, 0, 255), 255, RGBA(255, 255, 0)}});
      Shape start, end;
      // Both outlines are rectangles, so their edges pair up one to one. Only the start names the
      // fill.
      start.SetFill1(f).Rectangle(-r, -r, r, r);
      end.Rectangle(-r, -r / 2, r, r);
      morph.SetEdges(start, end);
      movie->DefineMorphShape(id, morph);
      return;
    }
    default:
      return;  // drawn by script
  }
  s.SetFill1(style);
  if (circle) {
    // CircleCurves starts from this point, and its last anchor comes back to it, which closes the
    // outline.
    s.MoveTo(r, 0);
    for (const auto& c : CircleCurves(r)) {
      s.CurveTo(static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2]),
                static_cast<int32_t>(c[3]));
    }
  } else {
    s.Rectangle(-r, -r, r, r * 3 / 4);
  }
  movie->DefineShape3(id, s);
}

// The drawing API's fill of the clip, a circle of radius r pixels.
std::string DrawingScript(const std::string& clip, MovedFill fill, int r) {
  const std::string rs = std::to_string(r), ds = std::to_string(2 * r);
  std::string script;
  if (fill == MovedFill::kDrawingGradient) {
    script = clip + ".beginGradientFill(\"radial\", [0xFF0000, 0x00C800, 0xFAFA00, 0x0000FF], [100, 100, 100, 100], "
                    "[0, 100, 180, 255], {matrixType: \"box\", x: -" + rs + ", y: -" + rs + ", w: " + ds + ", h: " + ds +
             ", r: 0});\n";
  } else {
    // Later rectangles paint over earlier ones, so their order is part of the pattern. The matrix
    // is DefineFillShape's in pixels: 90 twips are 4.5 and 15 twips are 0.75.
    script = "B = vorla.display.BitmapData;\nR = vorla.geom.Rectangle;\nM = vorla.geom.Matrix;\n"
             "b = new B(8, 8, false, 0x0000FF);\n"
             "b.fillRect(new R(0, 0, 4, 4), 0xFF0000);\n"
             "b.fillRect(new R(4, 4, 4, 4), 0x00FF00);\n"
             "b.fillRect(new R(2, 0, 1, 8), 0xFFFF00);\n"
             "b.fillRect(new R(0, 6, 8, 1), 0xFF00FF);\n"
             "m = new M(4.5, 0.75, -0.75, 4.5, -" + rs + ", -" + rs + ");\n";
    script += clip + (fill == MovedFill::kDrawingBitmap ? ".beginBitmapFill(b, m, true, true);\n"
                                                        : ".beginBitmapFill(b, m, false, false);\n");
  }
  script += clip + ".moveTo(" + rs + ", 0);\n";
  // Here the curves are rounded to whole pixels, not twips: for r = 50 the first has control (50,
  // 21) and anchor (35, 35).
  for (const auto& c : CircleCurves(r)) {
    script += clip + ".curveTo(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
              ", " + std::to_string(c[3]) + ");\n";
  }
  return script + clip + ".endFill();\n";
}

// Turns twips into the pixels that _x and _y take. Dividing by 20.0 keeps the fraction: 1210 twips
// become 60.500000.
std::string MoveScript(const std::string& clip, const std::pair<int32_t, int32_t>& spot) {
  return clip + "._x = " + std::to_string(spot.first / 20.0) + ";\n" + clip + "._y = " +
         std::to_string(spot.second / 20.0) + ";\n";
}

}  // namespace

const std::vector<MovedFillCase>& MovedFillCases() {
  static const std::vector<MovedFillCase> cases = {
      {MovedFill::kSolid, "solid"},
      {MovedFill::kLinear, "linear gradient"},
      {MovedFill::kRadial, "radial gradient"},
      {MovedFill::kBitmapClipped, "clipped bitmap"},
      {MovedFill::kBitmapRepeating, "repeating bitmap"},
      {MovedFill::kBitmapClippedHard, "clipped bitmap, not smoothed"},
      {MovedFill::kBitmapRepeatingHard, "repeating bitmap, not smoothed"},
      {MovedFill::kBitmapUpright, "upright bitmap, not smoothed"},
      {MovedFill::kMorphGradient, "morph gradient"},
      {MovedFill::kDrawingGradient, "drawing API gradient"},
      {MovedFill::kDrawingBitmap, "drawing API bitmap"},
      {MovedFill::kDrawingBitmapHard, "drawing API bitmap, not smoothed"},
  };
  return cases;
}

const std::vector<FillMoverCase>& FillMoverCases() {
  static const std::vector<FillMoverCase> cases = {
      {FillMover::kScript, "moved by script"},
      {FillMover::kTimeline, "moved by the timeline"},
      {FillMover::kRootShape, "a root shape moved by the timeline"},
  };
  return cases;
}

bool FillDrawnByScript(MovedFill fill) {
  return fill == MovedFill::kDrawingGradient || fill == MovedFill::kDrawingBitmap ||
         fill == MovedFill::kDrawingBitmapHard;
}

// Each shape needs at least one spot, and as many as the first shape, whose count sets the number
// of frames. A fill of the drawing API must not come with kRootShape, which has no sprite to draw
// into. An empty list gives just the frame that traces.
Bytes MovingFillsMovie(const std::vector<MovingFill>& shapes, int32_t radius, bool at_once) {
  Movie movie(8);
  movie.SetFrameSize(PixelRect(320, 240));
  movie.Background({250, 250, 240});
  bool pattern = false;
  for (const MovingFill& m : shapes) pattern = pattern || BitmapShape(m.fill);
  // Defined once, ahead of the shapes whose fills refer to it.
  if (pattern) DefinePattern(&movie);
  for (size_t k = 0; k < shapes.size(); ++k) {
    const MovingFill& m = shapes[k];
    DefineFillShape(&movie, ShapeIdOf(k), m.fill, radius);
    if (m.mover == FillMover::kRootShape) continue;
    Sprite& sprite = movie.DefineSprite(SpriteIdOf(k));
    if (!FillDrawnByScript(m.fill)) {
      Placement& p = sprite.PlaceObject2(ShapeIdOf(k), 1);
      // 0x6000 of 65535 is about 0.375 of the way from start to end: with r = 1000 the top edge
      // lies near -812 instead of -1000.
      if (m.fill == MovedFill::kMorphGradient) p.SetRatio(0x6000);
    }
    sprite.ShowFrame();
  }
  const size_t frames = shapes.empty() ? 0 : (at_once ? 1 : shapes[0].spots.size());
  for (size_t i = 0; i < frames; ++i) {
    std::string script;
    for (size_t k = 0; k < shapes.size(); ++k) {
      const MovingFill& m = shapes[k];
      const uint16_t depth = static_cast<uint16_t>(k + 1);
      const auto& last = m.spots.back();
      // With at_once, what the timeline moves is placed straight at its last spot. A script's clip
      // is still placed at its first spot, and the script below moves it.
      const auto& spot = at_once && m.mover != FillMover::kScript ? last : m.spots[i];
      const Matrix at = Matrix::Translate(spot.first, spot.second);
      if (i == 0) {
        if (m.mover == FillMover::kRootShape) {
          Placement& p = movie.PlaceObject2(ShapeIdOf(k), depth).SetMatrix(at);
          if (m.fill == MovedFill::kMorphGradient) p.SetRatio(0x6000);
        } else {
          movie.PlaceObject2(SpriteIdOf(k), depth).SetName(ClipOf(k)).SetMatrix(at);
        }
        // Drawn in the first frame only, so that later frames change nothing but the clip's place.
        // The radius goes from twips to whole pixels.
        if (FillDrawnByScript(m.fill)) script += DrawingScript(ClipOf(k), m.fill, radius / 20);
        if (at_once && m.mover == FillMover::kScript) script += MoveScript(ClipOf(k), last);
      } else if (m.mover == FillMover::kScript) {
        script += MoveScript(ClipOf(k), spot);
      } else {
        // Only the matrix is given, so the character, and a morph's ratio, stay as first placed.
        movie.MoveObject2(depth).SetMatrix(at);
      }
    }
    // One DoAction after the frame's placements, so the clips it names are already there. A script
    // that cannot be written fails the test and is printed, but building goes on.
    if (!script.empty()) {
      std::string error;
      EXPECT_TRUE(WriteScript(&movie.DoAction(), script, &error)) << error << "\n" << script;
    }
    movie.ShowFrame();
  }
  std::string error;
  EXPECT_TRUE(WriteScript(&movie.DoAction(), "trace(\"shown\");\n", &error)) << error;
  // Keeps the movie on this frame, where the shapes rest at their last spots; otherwise it would
  // loop to the first.
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace swftest
