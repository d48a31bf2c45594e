// The device-wide bitmap smoothing setting: 0 at start, changed by the device
// natives. Bitmap fills are sampled bilinearly only while it is 1.
#ifndef PLAYER_DISPLAY_BITMAP_SMOOTHING_H_
#define PLAYER_DISPLAY_BITMAP_SMOOTHING_H_

#include <cstdint>

int32_t GetBitmapSmoothing();
void SetBitmapSmoothing(int32_t value);

#endif  // PLAYER_DISPLAY_BITMAP_SMOOTHING_H_
