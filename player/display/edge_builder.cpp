/*
 * Cuts lines and curves into pieces that run one way vertically and pushes them as edges at the
 * head of the caller's list. Init comes first; after it the caller sets the two fills and the
 * rule, which PushEdge reads for every edge, so they have to be right before each AddCurve or
 * AddLine. AddCurve calls itself on the parts of a curve, with depth as the shared guard, until a
 * piece can be pushed or dropped.
 */
#include "player/display/edge_builder.h"

#include "player/runtime/fixed_point.h"

namespace {

// Deepest nesting of curve splits; a curve needing more is dropped.
constexpr int32_t kMaxCurveDepth = 16;
// Taller pieces are halved, so that forward differencing stays exact.
constexpr int64_t kMaxEdgeHeight = 256;
// Far-coordinate mode: pieces wholly beyond the near range vanish or become
// verticals at the far range.
constexpr int32_t kNearCoordinate = 16000;
// Fits the 16-bit fields of an edge, whose upper limit is 32767.
constexpr int32_t kFarCoordinate = 32000;
// Pieces whose flatness estimate is below this are marked straight.
constexpr int32_t kNearlyStraight = 2;

inline int32_t Narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

void EdgeBuilder::Init(EdgeSupply* supply, RasterEdge** list_head) {
  display_list = supply;
  edge_list = list_head;
  far_coordinates = 0;
  rule = kRuleNonZero;
  depth = 0;
  fill_a = nullptr;
  fill_b = nullptr;
  const int f = supply ? supply->AntialiasFactor() : 1;
  factor = static_cast<uint8_t>(f == 2 || f == 4 ? f : 1);
  wide = 0;
  started = 0;
  width = 0;
  first_plus = first_point = first_minus = IntPoint{0, 0};
  last_plus = last_point = last_minus = IntPoint{0, 0};
  pen = IntPoint{kNoPenPoint, kNoPenPoint};
}

RasterEdge* EdgeBuilder::PushEdge(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1,
                                  int32_t y1, bool straight, bool down) {
  if (!edge_list || !display_list) return nullptr;
  RasterEdge* e = display_list->NewEdge();
  if (!e) return nullptr;
  e->next_in_bucket = nullptr;
  e->flags = MakeEdgeFlags(FillIndex(fill_a), FillIndex(fill_b), straight, down,
                           static_cast<uint32_t>(rule));
  e->x0 = static_cast<int16_t>(x0);
  e->y0 = static_cast<int16_t>(y0);
  e->cx = static_cast<int16_t>(cx);
  e->cy = static_cast<int16_t>(cy);
  e->x1 = static_cast<int16_t>(x1);
  e->y1 = static_cast<int16_t>(y1);
  // Pushed at the head, which AddLine relies on to find the last edge made.
  e->next = *edge_list;
  *edge_list = e;
  return e;
}

// Works on c, turned so that y0 is the smaller y, but splits the curve as given, so that each part
// finds its own direction again. A reversed quadratic keeps its control point, so only the ends
// change places.
int EdgeBuilder::AddCurve(const CurveSegment& curve) {
  // Both halves are added one level deeper; past the deepest level the
  // curve is dropped and the depth stays as it was.
  auto add_halves = [this](const CurveSegment& first, const CurveSegment& second) {
    if (depth + 1 > kMaxCurveDepth) return 0;
    ++depth;
    AddCurve(first);
    const int result = AddCurve(second);
    --depth;
    return result;
  };

  CurveSegment c = curve;
  bool down = true;
  if (c.y1 < c.y0) {
    c.x0 = curve.x1;
    c.y0 = curve.y1;
    c.x1 = curve.x0;
    c.y1 = curve.y0;
    down = false;
  }

  if (!c.straight) {
    bool split = false;
    // A control point up to 2 units past an end is moved level with it; from 3 on the curve is
    // split. With y0 = 10, cy = 8 becomes 10 and cy = 7 splits.
    if (c.cy < c.y0) {
      if (static_cast<int64_t>(c.y0) - c.cy >= 3) {
        split = true;
      } else {
        c.cy = c.y0;
      }
    }
    if (!split && c.cy > c.y1) {
      if (static_cast<int64_t>(c.cy) - c.y1 > 2) {
        split = true;
      } else {
        c.cy = c.y1;
      }
    }
    // With y0 = 0, cy = 100, y1 = 0, t is -100 / -200, one half.
    if (split) {
      // The vertical extremum of the caller's curve: there dy/dt = 0.
      const int32_t t = FixedDiv(Narrow(static_cast<int64_t>(curve.y0) - curve.cy),
                                 Narrow(static_cast<int64_t>(curve.y0) + curve.y1 - 2 * static_cast<int64_t>(curve.cy)));
      CurveSegment first, second;
      curve.SplitAt(t, &first, &second);
      return add_halves(first, second);
    }
  }

  if (static_cast<int64_t>(c.y1) - c.y0 > kMaxEdgeHeight) {
    CurveSegment first, second;
    curve.SplitHalf(&first, &second);
    return add_halves(first, second);
  }
  if (c.y0 == c.y1) return 0;

  if (far_coordinates) {
    IntRect b;
    c.Bounds(&b);
    if (b.ymax < -kNearCoordinate || b.ymin > kNearCoordinate) return 0;
    // A piece far to one side still counts for the rows it crosses, so it is kept as a vertical: x
    // from -40000 to -20000 lies wholly below -16000 and moves to -32000.
    if (b.xmin < -kFarCoordinate || b.xmax > kFarCoordinate || b.ymin < -kFarCoordinate ||
        b.ymax > kFarCoordinate) {
      if (b.xmax < -kNearCoordinate) {
        c.FlattenToVertical(-kFarCoordinate);
      } else if (b.xmin > kNearCoordinate) {
        c.FlattenToVertical(kFarCoordinate);
      } else if (depth <= kMaxCurveDepth - 1) {
        CurveSegment first, second;
        curve.SplitHalf(&first, &second);
        ++depth;
        AddCurve(first);
        const int result = AddCurve(second);
        --depth;
        return result;
      }
      if (c.y0 == c.y1) return 0;
    }
  }

  const int nearly_straight = c.FlatnessEstimate() < kNearlyStraight ? 1 : 0;
  if (!PushEdge(c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, nearly_straight != 0, down)) return 0;
  return nearly_straight;
}

RasterEdge* EdgeBuilder::AddLine(const IntPoint& p0, const IntPoint& p1) {
  if (p0.y == p1.y) return nullptr;
  if (far_coordinates) {
    CurveSegment c;
    CurveFromLine(p0, p1, &c);
    // AddCurve does not return its edges, so a changed list head shows that one was made; of
    // several, the last is returned.
    RasterEdge* before = edge_list ? *edge_list : nullptr;
    AddCurve(c);
    RasterEdge* after = edge_list ? *edge_list : nullptr;
    return after != before ? after : nullptr;
  }
  const bool down = p1.y >= p0.y;
  const IntPoint& top = down ? p0 : p1;
  const IntPoint& bottom = down ? p1 : p0;
  // Summed in 64 bits so that two large coordinates cannot overflow; the shift rounds down, so -3
  // and 0 give -2.
  const int32_t mx = Narrow((static_cast<int64_t>(top.x) + bottom.x) >> 1);
  const int32_t my = Narrow((static_cast<int64_t>(top.y) + bottom.y) >> 1);
  return PushEdge(top.x, top.y, mx, my, bottom.x, bottom.y, true, down);
}
