// A clip layer's fill: the RasterFill (kind 3) that gates the fills clipped by
// it, followed by what the display list keeps of the layer. The rectangle is
// in sub-pixel units (all zero until set); a layer that is one axis-aligned
// rectangle clips by that rectangle and files no edges.
#ifndef PLAYER_DISPLAY_CLIP_FILL_H_
#define PLAYER_DISPLAY_CLIP_FILL_H_

#include <cstdint>

#include "player/display/raster_edge.h"
#include "player/runtime/int_rect.h"

class CharacterInstance;

struct ClipFill {
  RasterFill fill;
  IntRect rect;
  uint8_t rect_only;         // 1 at creation
  CharacterInstance* instance;
  ClipFill* enclosing;       // or the end marker (ClipChainEnd) for none
  uint32_t added;            // its edges are in the RasterContext

  // One part of the layer: a part that is one axis-aligned rectangle sets
  // the rectangle while none is set; any other part makes the layer a
  // general one.
  void TryRectClip(const RasterEdge* part);
};

#endif  // PLAYER_DISPLAY_CLIP_FILL_H_
