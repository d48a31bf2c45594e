// Edge helpers shared by the drawing code: rectangles as edges, and the
// device-to-bitmap mapping of bitmap fills.
#ifndef PLAYER_DISPLAY_CHARACTER_EDGES_H_
#define PLAYER_DISPLAY_CHARACTER_EDGES_H_

#include "player/display/raster_color.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

struct CxForm;
class DisplayList;
struct EdgeBuilder;
struct RasterEdge;
struct RasterFill;

// One side of a rectangle under the non-zero rule: nothing for a horizontal
// side; through the builder when there is one. True when the edge is
// straight.
bool AddRectEdge(const IntPoint& p0, const IntPoint& p1, RasterFill* fill, DisplayList* list,
                 RasterEdge** edge_list, EdgeBuilder* builder);
// The four sides of the transformed rectangle; with a builder an
// axis-aligned result is snapped to the antialias grid first.
void AddTransformedRectEdges(const IntRect& rect, const FixedMatrix& m, RasterFill* fill,
                             DisplayList* list, RasterEdge** edge_list, EdgeBuilder* builder);
// A builder over an instance's cached edge list; drawn bounds beyond
// +-32000 sub-pixels make it clip coordinates to the 16 bits edges hold.
void StartEdgeBuilder(EdgeBuilder* builder, DisplayList* list, RasterEdge** edges,
                      const IntRect* drawn_bounds);
// A solid fill of a straight colour seen through the colour transform:
// premultiplied and transparent below full alpha.
void SetSolidFill(RasterFill* fill, RasterColor color, const CxForm& cx);
// The inverse of the object matrix after the fill matrix at the antialias
// factor: device sub-pixels back to bitmap pixels.
void BitmapFillMatrix(const FixedMatrix& object, const FixedMatrix& fill, int factor, FixedMatrix* out);

#endif  // PLAYER_DISPLAY_CHARACTER_EDGES_H_
