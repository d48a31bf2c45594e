// What the fill tests set that only the placement writes in the engine: an
// inverse to sample by.
#ifndef DV_TESTS_DISPLAY_FILL_PLACE_ACCESS_H_
#define DV_TESTS_DISPLAY_FILL_PLACE_ACCESS_H_

#include "player/display/fill_placement.h"

struct FillPlaceTestAccess {
  static void SetInverse(FillPlace* place, const FixedMatrix& inverse) { place->inverse_ = inverse; }
};

#endif  // DV_TESTS_DISPLAY_FILL_PLACE_ACCESS_H_
