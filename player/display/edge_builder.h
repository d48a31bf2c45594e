// Turns the lines and quadratic curves of one object into RasterEdges, and
// strokes paths into closed outlines that the rasterizer fills under the
// non-zero rule, so that overlapping pieces of one stroke are painted once.
//
// Edges are y-monotonic with y0 <= y1 and 16-bit coordinates; each names the
// builder's two fills by their table index and carries the direction in
// which its piece of the path ran. Wide strokes (more than 3 sub-pixel units)
// offset every segment by half the width on both sides, with round joins on
// the outside of bends and round caps; thin ones are bands between two
// displaced copies of the path.
#ifndef PLAYER_DISPLAY_EDGE_BUILDER_H_
#define PLAYER_DISPLAY_EDGE_BUILDER_H_

#include <cstdint>

#include "player/display/curve_segment.h"
#include "player/display/raster_edge.h"
#include "player/runtime/point_math.h"

// Where a builder's edges come from: the display list's edge pool, and the
// antialias factor of the display's raster context.
class EdgeSupply {
 public:
  // An edge from the pool, or null when it is exhausted.
  virtual RasterEdge* NewEdge() = 0;
  virtual int AntialiasFactor() = 0;

 protected:
  ~EdgeSupply() {}
};

// The pen point of a stroke with no point.
constexpr int32_t kNoPenPoint = INT32_MIN;

// Lives on the caller's stack for one object.
struct EdgeBuilder {
  EdgeSupply* display_list;
  int32_t far_coordinates;  // clip pieces beyond +-32000 units (AddLine goes through AddCurve)
  int32_t rule;             // fill rule of the edges, 2 after Init
  int32_t depth;            // curve recursion depth of AddCurve
  RasterFill* fill_a;
  RasterFill* fill_b;
  RasterEdge** edge_list;  // head of the caller's list; edges are pushed at it
  uint8_t factor;
  // Stroke state.
  int32_t wide;     // width above 3
  int32_t started;  // a segment of the current path has been stroked
  int32_t width;
  IntPoint first_plus, first_point, first_minus;
  IntPoint last_plus, last_point, last_minus;
  IntPoint pen;  // end of the last stroked segment, or the point of a path without one

  void Init(EdgeSupply* supply, RasterEdge** list_head);

  // One y-monotonic piece per edge: curves are split at their vertical
  // extremum and halved while taller than 256 units (16 levels at most).
  // Answers 1 when the last edge made is nearly straight, 0 otherwise.
  int AddCurve(const CurveSegment& curve);
  // One straight edge (through AddCurve with far coordinates); the edge, or
  // null when nothing was made.
  RasterEdge* AddLine(const IntPoint& p0, const IntPoint& p1);

  // Per path: BeginStroke, StrokeSegment for each segment, EndStroke.
  void BeginStroke(int32_t stroke_width, RasterFill* fill);
  void SetPen(const IntPoint& p) { pen = p; }
  void StrokeSegment(const CurveSegment& segment);
  void EndStroke();
  // An arc from p0 to p1 around centre on the outside of a bend, else a
  // straight edge.
  void AddRoundJoin(const IntPoint& p0, const IntPoint& p1, const IntPoint& centre);

 private:
  void StrokeWideSegment(const CurveSegment& segment);
  void StrokeWidePiece(const CurveSegment& piece);
  void StrokeThinLine(const CurveSegment& segment);
  void StrokeThinCurve(const CurveSegment& segment);
  void StrokeThinPiece(const CurveSegment& piece);
  RasterEdge* PushEdge(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                       bool straight, bool down);
  uint32_t FillIndex(const RasterFill* fill) const { return fill ? fill->table_index : 0; }
};

#endif  // PLAYER_DISPLAY_EDGE_BUILDER_H_
