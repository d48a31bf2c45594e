// Movies of shapes that only move, filled each with one kind of fill: a
// solid colour, a linear or radial gradient, a bitmap (clipped or
// repeating, smoothed or not), a morph's gradient, or the drawing API's
// gradient and bitmap fills; each moved by script (_x, _y of its sprite),
// by timeline placements of its sprite, or placed on the root as the shape
// itself and moved there. A moved shape must draw as the same shape drawn
// from scratch at its new place. The engine's tests and the program's
// play them.
#ifndef TESTS_SUPPORT_MOVED_FILL_MOVIES_H_
#define TESTS_SUPPORT_MOVED_FILL_MOVIES_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

enum class MovedFill {
  kSolid,
  kLinear,
  kRadial,
  kBitmapClipped,        // smoothed
  kBitmapRepeating,      // smoothed
  kBitmapClippedHard,    // not smoothed
  kBitmapRepeatingHard,  // not smoothed
  kBitmapUpright,        // clipped, not smoothed, upright and scaled: copied as a rectangle
  kMorphGradient,
  kDrawingGradient,
  kDrawingBitmap,      // repeating, smoothed
  kDrawingBitmapHard,  // clipped, not smoothed
};

enum class FillMover {
  kScript,     // its sprite's _x and _y set by script
  kTimeline,   // its sprite moved by PlaceObject2
  kRootShape,  // the shape itself on the root, moved by PlaceObject2
};

struct MovedFillCase {
  MovedFill fill;
  const char* name;
};
struct FillMoverCase {
  FillMover mover;
  const char* name;
};
const std::vector<MovedFillCase>& MovedFillCases();
const std::vector<FillMoverCase>& FillMoverCases();

// Drawn by the drawing API into its sprite: never a root shape.
bool FillDrawnByScript(MovedFill fill);

// One moving shape: where it is in each frame (twips; every shape of a
// movie has as many spots).
struct MovingFill {
  MovedFill fill;
  FillMover mover;
  std::vector<std::pair<int32_t, int32_t>> spots;
};

// Frame i shows each shape at its spot i; the frame after the last traces
// "shown" and stops. With at_once, the first frame already shows each at
// its last spot, drawn from scratch there (placed at its first spot and
// moved to its last in that frame, the way its mover moves it), and the
// second traces "shown" and stops. The shapes reach radius twips from
// their origins; the stage is 320 by 240 pixels of (250, 250, 240).
Bytes MovingFillsMovie(const std::vector<MovingFill>& shapes, int32_t radius, bool at_once);

// The stage's colour as RGB565.
constexpr uint16_t kMovedFillsBackground = 0xFFDE;

}  // namespace swftest

#endif  // TESTS_SUPPORT_MOVED_FILL_MOVIES_H_
