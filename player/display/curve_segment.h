// A quadratic segment or a line in the rasterizer's sub-pixel units, and the
// curve operations shared by edge building, the stroker and hit testing.
// A line keeps its control point at the midpoint of its ends.
#ifndef PLAYER_DISPLAY_CURVE_SEGMENT_H_
#define PLAYER_DISPLAY_CURVE_SEGMENT_H_

#include <cstdint>

#include "player/runtime/int_rect.h"
#include "player/runtime/point_math.h"

struct CurveSegment {
  int32_t x0, y0;  // start
  int32_t cx, cy;  // control point
  int32_t x1, y1;  // end
  int32_t straight;  // 1: a line

  IntPoint Start() const { return IntPoint{x0, y0}; }
  IntPoint Control() const { return IntPoint{cx, cy}; }
  IntPoint End() const { return IntPoint{x1, y1}; }

  // The box of the ends, widened to the control point for curves.
  void Bounds(IntRect* out) const;
  // 0 for a line; else a + b - min(a, b) / 2 with a and b the distances of
  // the control point from the chord's midpoint along x and y.
  int32_t FlatnessEstimate() const;
  // de Casteljau at one half with arithmetic shifts; both halves keep the
  // straight flag.
  void SplitHalf(CurveSegment* first, CurveSegment* second) const;
  // de Casteljau at a 16.16 parameter.
  void SplitAt(int32_t t, CurveSegment* first, CurveSegment* second) const;
  // Start and end swapped; out may be this.
  void Reverse(CurveSegment* out) const;
  // The curve from start' to end' whose control point follows this segment's
  // shorter control leg, scaled by the ratio of the chords.
  void OffsetControl(const IntPoint& start, const IntPoint& end, CurveSegment* out) const;
  // A curve bent so much that one stroke outline would not follow it.
  bool NeedsStrokeSplit() const;
  // Crossings of the horizontal ray from p to the right.
  int CountCrossings(const IntPoint& p, int depth) const;
  // The vertical line at x over the segment's y range clamped to +-32000.
  void FlattenToVertical(int32_t x);
};

void CurveFromLine(const IntPoint& p0, const IntPoint& p1, CurveSegment* out);
void CurveFromPoints(const IntPoint& p0, const IntPoint& control, const IntPoint& p1,
                     CurveSegment* out);

#endif  // PLAYER_DISPLAY_CURVE_SEGMENT_H_
