// Fills that show a script bitmap (an attached bitmap's rectangle, a
// drawing's beginBitmapFill), read through the reference's view of the
// bitmap's storage, so that pixel changes show without copying.
#ifndef PLAYER_DISPLAY_BITMAP_DATA_FILL_H_
#define PLAYER_DISPLAY_BITMAP_DATA_FILL_H_

#include "player/runtime/fixed_matrix.h"

class DisplayBitmapRef;
struct RasterFill;
struct TransformPair;

// Makes the registered fill a bitmap fill of the reference under the fill
// matrix (bitmap pixels to twips) and the pair; flags are the bitmap fill
// type bits (1 no repeat, 2 not smoothed). A bitmap without storage (or no
// memory) leaves the fill an empty transparent one: false.
bool SetBitmapDataFill(RasterFill* fill, DisplayBitmapRef* ref, const FixedMatrix& fill_matrix,
                       const TransformPair& pair, int factor, int flags);

#endif  // PLAYER_DISPLAY_BITMAP_DATA_FILL_H_
