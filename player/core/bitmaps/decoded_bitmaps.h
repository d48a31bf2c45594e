// The player's decoded bitmaps: the cache through which their pixels are
// given back, least recently used first, when memory runs short (the engine
// context points at it, so the block heap can purge before it fails), and
// the time spent decoding images.
#ifndef PLAYER_CORE_DECODED_BITMAPS_H_
#define PLAYER_CORE_DECODED_BITMAPS_H_

#include <cstdint>

#include "player/display/raster_bitmap.h"

class DecodedBitmaps {
 public:
  DecodedBitmaps() {}
  DecodedBitmaps(const DecodedBitmaps&) = delete;
  DecodedBitmaps& operator=(const DecodedBitmaps&) = delete;

  BitmapCache* cache() { return &cache_; }
  void AddDecodeTime(uint32_t ms) { decode_ms_ += ms; }
  uint32_t decode_ms() const { return decode_ms_; }

 private:
  BitmapCache cache_;
  uint32_t decode_ms_ = 0;
};

#endif  // PLAYER_CORE_DECODED_BITMAPS_H_
