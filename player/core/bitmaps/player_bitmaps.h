// The player's bitmaps: the cache every decoded bitmap links into, with the
// time spent decoding, and how JPEG data is decoded.
#ifndef PLAYER_CORE_BITMAPS_PLAYER_BITMAPS_H_
#define PLAYER_CORE_BITMAPS_PLAYER_BITMAPS_H_

#include "player/core/bitmaps/decoded_bitmaps.h"

class CorePlayer;

class PlayerBitmaps {
 public:
  explicit PlayerBitmaps(CorePlayer& player) : player_(player) {}
  PlayerBitmaps(const PlayerBitmaps&) = delete;
  PlayerBitmaps& operator=(const PlayerBitmaps&) = delete;

  DecodedBitmaps& decoded() { return decoded_; }
  // Whether the engine context was made with host image decoding (JPEG
  // bitmap tags go to the host first) (bitmap_decoding.cpp).
  bool HostDecodesImages() const;

 private:
  CorePlayer& player_;
  DecodedBitmaps decoded_;
};

#endif  // PLAYER_CORE_BITMAPS_PLAYER_BITMAPS_H_
