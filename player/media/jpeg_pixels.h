// Decoded JPEG samples to display pixels, shared by the engine's bitmap
// decoding and by hosts that draw JPEG pictures into an engine buffer: one
// conversion, so a picture looks the same whichever side decodes it.
#ifndef PLAYER_MEDIA_JPEG_PIXELS_H_
#define PLAYER_MEDIA_JPEG_PIXELS_H_

#include <cstdint>

// Writes width pixels of one row from decoded samples of the output colour
// space: grey (1 sample a pixel), RGB (3) or CMYK (4, ink values, black
// taken at half strength). wide gives ARGB8888 words (alpha 255), else
// RGB565. Other colour spaces write nothing.
void JpegSamplesToPixels(uint8_t* dest, const uint8_t* src, int32_t width, int color_space,
                         bool wide);

#endif  // PLAYER_MEDIA_JPEG_PIXELS_H_
