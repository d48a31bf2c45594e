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

class RasterContext;
struct BitmapFillRecord;
struct GradientFillRecord;
struct RasterFill;

enum class FillPlacementRule : uint8_t {
  kUnplaced = 0,     // no inverse yet: a move leaves the record alone
  kShapeFill,        // a fill of a shape's own styles (SWF 7 on), or of the drawing API
  kShapeFillBefore7, // the same before SWF 7: the object matrix goes to pixels first
  kBitmapData,       // a script bitmap's fill (BitmapFillMatrix)
  kDrawnOnce,        // a bitmap drawn into a script bitmap: never moves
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
// A bitmap drawn into a script bitmap once, under the drawing's matrix at
// the context's level: it never moves (kDrawnOnce).
void PlaceDrawnBitmap(BitmapFillRecord* record, const FixedMatrix& object, const RasterContext* context);

// A fill record's inverse and what it was worked out from. Anyone reads
// them (as copies, which the compiler folds into the reads: no cast makes
// one a way in); only the placement above writes them (its functions are
// the friends), so a move works the inverse out again by the rule that
// placed it. A record made zeroed, or from {}, is unplaced.
class FillPlace {
 public:
  FixedMatrix inverse() const { return inverse_; }
  FillPlacement placement() const { return placement_; }

 private:
  friend void PlaceGradientFill(GradientFillRecord*, const FixedMatrix&, FillPlacementRule, int);
  friend void PlaceBitmapFill(BitmapFillRecord*, const FixedMatrix&, FillPlacementRule, int);
  friend void PlaceDrawnBitmap(BitmapFillRecord*, const FixedMatrix&, const RasterContext*);
  // The fill tests' inverses to sample by (tests/display); no engine
  // source names it.
  friend struct FillPlaceTestAccess;
  FixedMatrix inverse_;
  FillPlacement placement_;
};

// Moves every gradient and bitmap fill of a shape's fill list (next_in_shape)
// by the sub-pixels its edges move by. The one door of a fill that moves.
void TranslateFillList(RasterFill* fills, int32_t dx, int32_t dy);

#endif  // PLAYER_DISPLAY_FILL_PLACEMENT_H_
