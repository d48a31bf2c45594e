// What a RasterContext needs of the player that owns it and of the player's
// engine context. The engine context keeps one of these for its player (the
// routine table and squares table are its members; the player fills in its
// services when it is constructed); tests fill one with doubles.
#ifndef PLAYER_DISPLAY_RASTER_ENVIRONMENT_H_
#define PLAYER_DISPLAY_RASTER_ENVIRONMENT_H_

#include <cstdint>

#include "player/runtime/engine_error_report.h"

class Allocator;
class BitmapCache;
class BuddyHeap;
struct RasterRoutines;

// Squares for radial gradients: entry i = min(i * i, 65535). Built by the
// first RasterContext made on an engine context.
constexpr int kSquaresTableSize = 258;
struct RasterSquaresTable {
  uint16_t entries[kSquaresTableSize];
  uint8_t built;
};
void BuildSquaresTable(uint16_t table[kSquaresTableSize]);

struct RasterEnvironment {
  Allocator* allocator;          // engine allocator: row buckets, fill table, owned data
  BuddyHeap* pool_heap;          // blocks of the element pools
  const RasterRoutines* routines;
  RasterSquaresTable* squares;
  BitmapCache* bitmap_cache;

  // The player. fatal_error reports the code to the host and stops the player;
  // render_interrupt is set when rendering has run out of time and is read
  // between rows; active_swf_version is the version of the running movie.
  void* player;
  void (*fatal_error)(void* player, EngineError code, int32_t argument);
  int32_t (*active_swf_version)(void* player);
  const volatile uint8_t* render_interrupt;
};

#endif  // PLAYER_DISPLAY_RASTER_ENVIRONMENT_H_
