// Edge helpers shared by the drawing code: rectangles as edges, and the
// device-to-bitmap mapping of bitmap fills.
#ifndef PLAYER_DISPLAY_CHARACTER_EDGES_H_
#define PLAYER_DISPLAY_CHARACTER_EDGES_H_

#include "player/display/raster_color.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

struct CharacterData;
struct CharacterEntry;
struct CxForm;
class DisplayList;
class ShapeParser;
struct TransformPair;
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
// True when edges built at these drawn bounds are clipped (beyond
// +-32000 sub-pixels): such edges are no longer the shape once moved.
bool EdgesClippedAt(const IntRect* drawn_bounds);
// A solid fill of a straight colour seen through the colour transform:
// premultiplied and transparent below full alpha.
void SetSolidFill(RasterFill* fill, RasterColor color, const CxForm& cx);
// Glyphs of a font definition (static text and text fields).
// The outline of the glyph: the offset-table entry (32-bit with the font's
// wide-offsets flag) at the index, read inside [font data, end). Null when
// the entry or the position it names lies outside.
const uint8_t* FontGlyphOutline(const CharacterEntry* font, const uint8_t* end, uint32_t index);
// Readies the parser for one outline ending at end, read under the pair
// (DefineFont3 coordinates scaled by the font's tag) and filled with fill
// under the non-zero rule; EndGlyph after the edges are built.
void BeginGlyph(ShapeParser* parser, DisplayList* list, const CharacterData& font_data,
                const CharacterEntry* font, const uint8_t* outline, const uint8_t* end,
                const TransformPair& pair, RasterFill* fill);
void EndGlyph(ShapeParser* parser);
// Shifts every edge of the list by (dx, dy) sub-pixels.
void TranslateEdgeList(RasterEdge* edges, int16_t dx, int16_t dy);
// The inverse of the object matrix after the fill matrix at the antialias
// factor: device sub-pixels back to bitmap pixels.
void BitmapFillMatrix(const FixedMatrix& object, const FixedMatrix& fill, int factor, FixedMatrix* out);

#endif  // PLAYER_DISPLAY_CHARACTER_EDGES_H_
