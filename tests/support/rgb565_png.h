// RGB565 pictures to and from PNG files, so that end-to-end tests can leave a
// frame behind for a person to look at and read one back to compare.
#ifndef TESTS_SUPPORT_RGB565_PNG_H_
#define TESTS_SUPPORT_RGB565_PNG_H_

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels (rows bytes_per_row apart) through the fb2png
// tool's writer: an 8-bit RGB PNG, each channel widened by replicating its
// high bits. The pixels are in a little-endian frame buffer's order, as the
// player's surfaces hold them. False on failure.
bool WriteRgb565Png(const std::string& path, const uint16_t* pixels, int32_t width,
                    int32_t height, int32_t bytes_per_row);

// Reads an 8-bit RGB PNG back into RGB565 pixels (packed by truncation).
bool ReadPngAsRgb565(const std::string& path, std::vector<uint16_t>* pixels, int32_t* width,
                     int32_t* height);

#endif  // TESTS_SUPPORT_RGB565_PNG_H_
