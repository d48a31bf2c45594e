// The decoder source of the port's JPEG pictures: the whole buffer at once.
// Asked for more (cut data), it warns (114) and hands out an end-of-image
// marker from its own two bytes, so the rest of the picture decodes flat.
#ifndef PLAYER_HOST_JPEG_MEMORY_SOURCE_H_
#define PLAYER_HOST_JPEG_MEMORY_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "player/media/jpeg_decompress.h"

struct JpegMemorySource {
  JpegSource pub;
  uint8_t eoi[2];
  // How often the decoder asked for more than the buffer held.
  uint32_t fills;
};

// Installs the memory source for data and size into a created record
// (allocated once, from the record's permanent pool): 0, or the decoder's
// negative code when it cannot be allocated.
int JpegMemorySourceInstall(JpegDecompress* d, const uint8_t* data, size_t size);

#endif  // PLAYER_HOST_JPEG_MEMORY_SOURCE_H_
