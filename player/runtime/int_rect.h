// The integer rectangle of the display list, the rasterizer and hit tests:
// {xmin, xmax, ymin, ymax}, in twips in most uses.
//
// An empty rectangle has xmin = 0x80000000 (operations that make one set all
// four fields to it); emptiness is tested on xmin alone. xmin = xmax is a
// line, not empty. Operations taking a rectangle by pointer treat null as
// empty.
#ifndef PLAYER_RUNTIME_INT_RECT_H_
#define PLAYER_RUNTIME_INT_RECT_H_

#include <cstdint>

#include "player/runtime/point_math.h"

constexpr int32_t kRectEmpty = INT32_MIN;

struct IntRect {
  int32_t xmin;
  int32_t xmax;
  int32_t ymin;
  int32_t ymax;

  bool IsEmpty() const { return xmin == kRectEmpty; }
  void SetEmpty() { xmin = xmax = ymin = ymax = kRectEmpty; }
  // {-0x400000, 0x3fffff, -0x400000, 0x3fffff}.
  void SetHuge();
  // Empty when xmax < xmin or ymax < ymin.
  void Validate();
};

static_assert(sizeof(IntRect) == 16, "four 32-bit fields");

inline bool RectPresent(const IntRect* r) { return r && !r->IsEmpty(); }

void RectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntRect* out);
void RectFromPoint(const IntPoint& p, IntRect* out);
void RectOffset(int32_t dx, int32_t dy, IntRect* rect);
void RectOutset(int32_t d, IntRect* rect);
void RectInset(int32_t d, IntRect* rect);
void RectUnion(const IntRect* a, const IntRect* b, IntRect* out);
void RectAddPoint(const IntPoint& p, IntRect* rect);
// Touching rectangles give a line; disjoint ones give an empty rectangle.
void RectIntersect(const IntRect* a, const IntRect* b, IntRect* out);
// Edges count as overlapping.
bool RectsOverlap(const IntRect* a, const IntRect* b);
bool RectContainsPoint(const IntRect* rect, const IntPoint& p);
bool RectNearlyEqual(const IntRect* a, const IntRect* b, int32_t tolerance);
// Anchor 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin, ymin),
// 4 (centre x, ymax), 5 (xmax, centre y), 6 (centre x, ymin),
// 7 (xmin, centre y), anything else the centre.
void RectAnchorPoint(const IntRect& rect, int anchor, IntPoint* out);
int32_t RectDiagonalLength(const IntRect& rect);
// Each field r1 + t * (r2 - r1), t a 16.16 ratio.
void RectLerp(const IntRect& r1, const IntRect& r2, int32_t t, IntRect* out);

#endif  // PLAYER_RUNTIME_INT_RECT_H_
