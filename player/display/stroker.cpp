// The stroke operations of EdgeBuilder.
//
// A wide stroke's outline runs backwards along the plus side (the path offset
// by the normal turned right) and forwards along the minus side, so that caps
// go from the plus side to the minus side at the start and back at the end,
// and every piece of it winds the same way under the non-zero rule.
#include "player/display/edge_builder.h"
#include "player/runtime/fixed_point.h"

namespace {

// Halvings of one segment at most before it is stroked as it is.
constexpr int kMaxWideSplits = 5;
constexpr int kMaxThinSplits = 7;
// Joins whose ends lie this close (approximately) are straight edges.
constexpr int32_t kJoinStraightDistance = 4;
constexpr int32_t kDegree = kFixedOne;

inline IntPoint Add(const IntPoint& a, const IntPoint& b) {
  return IntPoint{WrapAdd(a.x, b.x), WrapAdd(a.y, b.y)};
}
inline IntPoint Sub(const IntPoint& a, const IntPoint& b) {
  return IntPoint{WrapSub(a.x, b.x), WrapSub(a.y, b.y)};
}
inline bool Same(const IntPoint& a, const IntPoint& b) { return a.x == b.x && a.y == b.y; }
inline IntPoint Midpoint(const IntPoint& a, const IntPoint& b) {
  return IntPoint{static_cast<int32_t>((static_cast<int64_t>(a.x) + b.x) >> 1),
                  static_cast<int32_t>((static_cast<int64_t>(a.y) + b.y) >> 1)};
}
inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
inline int32_t Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A vector turned by a right angle: (dy, -dx) of the leg from a to b.
inline IntPoint Normal(const IntPoint& a, const IntPoint& b) {
  return IntPoint{WrapSub(b.y, a.y), WrapSub(a.x, b.x)};
}

// A leg counts as steep when it is taller than wide.
inline bool Steep(int64_t dx, int64_t dy) { return Abs64(dy) > Abs64(dx); }

// Snapping of axis-aligned wide lines, so that a line of an odd number of
// pixels lies on pixel centres and one of an even number on pixel edges.
// Rounding wraps at the ends of the coordinate range, as paths do.
inline int32_t SnapAcross(int32_t v, int32_t width, int factor) {
  if (factor == 4) {
    if (width == 4 || width == 12) return (v & ~3) | 2;
    if (width == 8) return WrapAdd(v, 2) & ~3;
  } else if (factor == 2) {
    if (width == 2 || width == 6) return v | 1;
    if (width == 4) return WrapAdd(v, 1) & ~1;
  }
  return v;
}

// Halves the segment while split(piece) holds, at most kMaxSplits times in a
// row, and strokes the pieces in path order: each halving keeps the second
// half on a stack and goes on with the first.
template <int kMaxSplits, class Split, class Stroke>
void StrokePieces(const CurveSegment& segment, Split split, Stroke stroke) {
  CurveSegment stack[kMaxSplits + 1];
  int levels[kMaxSplits + 1];
  int n = 0;
  stack[n] = segment;
  levels[n++] = 0;
  while (n > 0) {
    --n;
    CurveSegment piece = stack[n];
    int level = levels[n];
    while (level < kMaxSplits && split(piece)) {
      CurveSegment first, second;
      piece.SplitHalf(&first, &second);
      ++level;
      stack[n] = second;
      levels[n++] = level;
      piece = first;
    }
    stroke(piece);
  }
}

}  // namespace

void EdgeBuilder::BeginStroke(int32_t stroke_width, RasterFill* fill) {
  started = 0;
  // A stroke is at least one pixel wide.
  width = stroke_width > factor ? stroke_width : factor;
  wide = width > 3 ? 1 : 0;
  fill_a = fill;
  pen = IntPoint{kNoPenPoint, kNoPenPoint};
}

void EdgeBuilder::StrokeSegment(const CurveSegment& segment) {
  if (segment.x0 == segment.x1 && segment.y0 == segment.y1 && segment.x0 == segment.cx &&
      segment.y0 == segment.cy) {
    return;
  }
  if (wide) {
    CurveSegment s = segment;
    if (s.straight && (factor == 4 || factor == 2)) {
      const int64_t threshold = factor == 4 ? 12 : 6;
      if (s.x0 == s.x1 && Abs64(static_cast<int64_t>(s.y1) - s.y0) > threshold) {
        s.x0 = s.x1 = s.cx = SnapAcross(s.x0, width, factor);
      } else if (s.y0 == s.y1 && Abs64(static_cast<int64_t>(s.x1) - s.x0) > threshold) {
        s.y0 = s.y1 = s.cy = SnapAcross(s.y0, width, factor);
      }
    }
    StrokeWideSegment(s);
  } else if (segment.straight) {
    StrokeThinLine(segment);
  } else {
    StrokeThinCurve(segment);
  }
  pen = segment.End();
}

// ---------------------------------------------------------------------------
// Wide strokes

void EdgeBuilder::StrokeWideSegment(const CurveSegment& segment) {
  StrokePieces<kMaxWideSplits>(
      segment, [](const CurveSegment& piece) { return piece.NeedsStrokeSplit(); },
      [this](const CurveSegment& piece) { StrokeWidePiece(piece); });
}

void EdgeBuilder::StrokeWidePiece(const CurveSegment& piece) {
  const IntPoint s = piece.Start(), c = piece.Control(), e = piece.End();
  const int32_t half = width >> 1;
  IntPoint n0 = Same(c, s) ? Normal(s, e) : Normal(s, c);
  VectorSetLength(&n0, half);
  IntPoint n1 = n0;
  if (!piece.straight) {
    n1 = Same(c, e) ? Normal(s, e) : Normal(c, e);
    VectorSetLength(&n1, half);
  }
  const IntPoint plus_start = Add(s, n0), plus_end = Add(e, n1);
  const IntPoint minus_start = Sub(s, n0), minus_end = Sub(e, n1);

  if (piece.straight) {
    AddLine(plus_end, plus_start);
    AddLine(minus_start, minus_end);
  } else {
    CurveSegment side;
    piece.OffsetControl(plus_start, plus_end, &side);
    side.Reverse(&side);
    AddCurve(side);
    piece.OffsetControl(minus_start, minus_end, &side);
    AddCurve(side);
  }

  if (started) {
    AddRoundJoin(plus_start, last_plus, last_point);
    AddRoundJoin(last_minus, minus_start, last_point);
  } else {
    first_plus = plus_start;
    first_point = s;
    first_minus = minus_start;
    started = 1;
  }
  last_plus = plus_end;
  last_point = e;
  last_minus = minus_end;
}

void EdgeBuilder::AddRoundJoin(const IntPoint& p0, const IntPoint& p1, const IntPoint& centre) {
  if (ApproxPointDistance(p0, p1) <= kJoinStraightDistance) {
    AddLine(p0, p1);
    return;
  }
  int64_t a = PointAngle(p0, &centre);
  const int64_t b = PointAngle(p1, &centre);
  while (a < b) a += 360 * static_cast<int64_t>(kDegree);
  const int64_t turn = a - b;
  if (turn <= kDegree || turn > 180 * static_cast<int64_t>(kDegree)) {
    // The inside of a bend (hidden in the stroke body) or almost no turn.
    AddLine(p0, p1);
    return;
  }
  int32_t pieces = static_cast<int32_t>((turn + 44 * static_cast<int64_t>(kDegree)) / (45 * static_cast<int64_t>(kDegree)));
  if (pieces < 1) pieces = 1;
  const int32_t step = static_cast<int32_t>(-turn / pieces);
  // Control points on the circle's tangents: radius / cos(step / 2).
  const int32_t radius = FixedDiv(width >> 1, FixedCos(step / 2, 16, 16));
  IntPoint start = p0;
  IntPoint control;
  PolarToPoint(radius, static_cast<int32_t>(a + step / 2), &centre, &control);
  for (int32_t k = 0; k < pieces; ++k) {
    IntPoint end = p1;
    IntPoint next_control = control;
    if (k + 1 < pieces) {
      PolarToPoint(radius, static_cast<int32_t>(a + step / 2 + static_cast<int64_t>(k + 1) * step), &centre,
                   &next_control);
      end = Midpoint(control, next_control);
    }
    CurveSegment arc;
    CurveFromPoints(start, control, end, &arc);
    AddCurve(arc);
    start = end;
    control = next_control;
  }
}

void EdgeBuilder::EndStroke() {
  if (started) {
    if (Same(last_point, first_point)) {
      if (wide) {
        AddRoundJoin(first_plus, last_plus, last_point);
        AddRoundJoin(last_minus, first_minus, last_point);
      } else {
        AddLine(first_plus, last_plus);
        AddLine(last_minus, first_minus);
      }
    } else if (wide) {
      AddRoundJoin(first_plus, first_minus, first_point);
      AddRoundJoin(last_minus, last_plus, last_point);
    } else {
      AddLine(first_plus, first_minus);
      AddLine(last_minus, last_plus);
    }
  } else if (pen.x != kNoPenPoint) {
    const int32_t d = width >> 1;
    const IntPoint top = {pen.x, WrapSub(pen.y, d)};
    const IntPoint bottom = {pen.x, WrapAdd(top.y, width)};
    if (wide) {
      AddRoundJoin(top, bottom, pen);
      AddRoundJoin(bottom, top, pen);
    } else {
      const int32_t left = WrapSub(pen.x, d), right = WrapAdd(left, width);
      AddLine(IntPoint{left, top.y}, IntPoint{left, bottom.y});
      AddLine(IntPoint{right, bottom.y}, IntPoint{right, top.y});
    }
  }
  started = 0;
}

// ---------------------------------------------------------------------------
// Thin strokes (1 to 3 units): bands between two displaced copies, A run
// backwards and B forwards.

void EdgeBuilder::StrokeThinLine(const CurveSegment& segment) { StrokeThinPiece(segment); }

void EdgeBuilder::StrokeThinCurve(const CurveSegment& segment) {
  // Bent across axes: the two control legs have different major directions,
  // or the control point leaves the ends' range.
  auto bent_across = [](const CurveSegment& piece) {
    return piece.FlatnessEstimate() > 2 &&
           (Steep(static_cast<int64_t>(piece.cx) - piece.x0, static_cast<int64_t>(piece.cy) - piece.y0) !=
                Steep(static_cast<int64_t>(piece.x1) - piece.cx, static_cast<int64_t>(piece.y1) - piece.cy) ||
            piece.cx < (piece.x0 < piece.x1 ? piece.x0 : piece.x1) ||
            piece.cx > (piece.x0 > piece.x1 ? piece.x0 : piece.x1) ||
            piece.cy < (piece.y0 < piece.y1 ? piece.y0 : piece.y1) ||
            piece.cy > (piece.y0 > piece.y1 ? piece.y0 : piece.y1));
  };
  StrokePieces<kMaxThinSplits>(segment, bent_across,
                               [this](const CurveSegment& piece) { StrokeThinPiece(piece); });
}

void EdgeBuilder::StrokeThinPiece(const CurveSegment& piece) {
  const int64_t dx = static_cast<int64_t>(piece.x1) - piece.x0;
  const int64_t dy = static_cast<int64_t>(piece.y1) - piece.y0;
  const bool steep = Steep(dx, dy);
  int32_t shift_a = 0, shift_b = 0;
  if (width <= 1) {
    if (steep) {
      if (dy > 0) shift_a = 1; else shift_b = 1;
    } else if (dx < 0) {
      shift_a = 1;
    } else if (dx > 0) {
      shift_b = 1;
    }
  } else {
    const int32_t s = steep ? Sign(dy) : Sign(-dx);
    shift_a = s;
    shift_b = width == 2 ? -s : -2 * s;
  }
  // Copies displaced across the major direction: x for steep pieces, else y.
  const IntPoint da = steep ? IntPoint{shift_a, 0} : IntPoint{0, shift_a};
  const IntPoint db = steep ? IntPoint{shift_b, 0} : IntPoint{0, shift_b};
  const IntPoint s = piece.Start(), c = piece.Control(), e = piece.End();
  const IntPoint a_start = Add(s, da), a_end = Add(e, da);
  const IntPoint b_start = Add(s, db), b_end = Add(e, db);

  if (piece.straight) {
    AddLine(a_end, a_start);
    AddLine(b_start, b_end);
  } else {
    CurveSegment copy;
    CurveFromPoints(a_end, Add(c, da), a_start, &copy);
    AddCurve(copy);
    CurveFromPoints(b_start, Add(c, db), b_end, &copy);
    AddCurve(copy);
  }

  if (started) {
    if (!Same(a_start, last_plus)) AddLine(a_start, last_plus);
    if (!Same(last_minus, b_start)) AddLine(last_minus, b_start);
  } else {
    first_plus = a_start;
    first_point = s;
    first_minus = b_start;
    started = 1;
  }
  last_plus = a_end;
  last_point = e;
  last_minus = b_end;
}
