#include "player/display/bitmap_smoothing.h"

namespace {

// One value for every player of the process: the setting belongs to the
// device, not to a movie.
int32_t g_bitmap_smoothing = 0;

}  // namespace

int32_t GetBitmapSmoothing() { return g_bitmap_smoothing; }

void SetBitmapSmoothing(int32_t value) { g_bitmap_smoothing = value; }
