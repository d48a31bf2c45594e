// RGB565 pixels to an 8-bit RGB PNG, each channel widened by replicating its
// high bits as the display does. Shared by the fb2png tool and the tests that
// leave a frame behind for a person to look at.
#ifndef TOOLS_FB2PNG_RGB565_PNG_WRITER_H_
#define TOOLS_FB2PNG_RGB565_PNG_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Pixels are little-endian 16-bit words, as in the frame buffer; rows start
// bytes_per_row apart (at least width * 2). False when libpng fails.
bool WriteRgb565Png(FILE* out, const uint8_t* pixels, int32_t width, int32_t height,
                    size_t bytes_per_row);

#endif  // TOOLS_FB2PNG_RGB565_PNG_WRITER_H_
