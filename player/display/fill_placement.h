// Where a gradient or bitmap fill lies on the device: its inverse matrix,
// worked out from the object matrix its shape is drawn under (device
// sub-pixels) by the rule of the code that made the fill. The record keeps
// that matrix and rule, so a shape that only moves moves its fills with its
// edges: the inverse is worked out again, by the same rule, from the shifted
// matrix, which gives the fill a new build at the new place gives it.
#ifndef PLAYER_DISPLAY_FILL_PLACEMENT_H_
#define PLAYER_DISPLAY_FILL_PLACEMENT_H_

#include <cstdint>

#include "player/runtime/fixed_matrix.h"

struct BitmapFillRecord;
struct GradientFillRecord;
struct RasterFill;

enum class FillPlacementRule : uint8_t {
  kUnplaced = 0,     // no inverse yet: a move leaves the record alone
  kShapeFill,        // a fill of a shape's own styles (SWF 7 on), or of the drawing API
  kShapeFillBefore7, // the same before SWF 7: the object matrix goes to pixels first
  kBitmapData,       // a script bitmap's fill (BitmapFillMatrix)
};

struct FillPlacement {
  FixedMatrix object;  // the object matrix the inverse was worked out from
  FillPlacementRule rule;
  uint8_t factor;      // the antialias factor it was worked out at
};

// The record's inverse (its fill matrix under the object matrix, at the
// antialias factor) by the rule; the record keeps what it took.
void PlaceGradientFill(GradientFillRecord* record, const FixedMatrix& object, FillPlacementRule rule,
                       int factor);
void PlaceBitmapFill(BitmapFillRecord* record, const FixedMatrix& object, FillPlacementRule rule,
                     int factor);

// Moves every gradient and bitmap fill of a shape's fill list (next_in_shape)
// by the sub-pixels its edges move by. The one door of a fill that moves.
void TranslateFillList(RasterFill* fills, int32_t dx, int32_t dy);

#endif  // PLAYER_DISPLAY_FILL_PLACEMENT_H_
