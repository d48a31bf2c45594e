// Where a dragged clip goes for a pointer position: the arithmetic of one
// drag update, apart from the clip and the player. Positions are the clip's
// translation in its parent's space (twips); points are device pixels.
#ifndef PLAYER_DISPLAY_DRAG_GEOMETRY_H_
#define PLAYER_DISPLAY_DRAG_GEOMETRY_H_

#include <cstdint>

#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"
#include "player/runtime/point_math.h"

// A coordinate that is not known (the pointer outside the display, no
// anchor yet).
constexpr int32_t kPointUnknown = INT32_MIN;

inline bool PointKnown(const IntPoint& p) { return p.x != kPointUnknown && p.y != kPointUnknown; }

struct DragInput {
  FixedMatrix parent_to_device;  // the clip's parent space to device pixels
  IntPoint position;             // the clip's present translation
  IntPoint point;                // the pointer
  IntPoint anchor;               // the pointer that matches position
  bool lock_center;
  IntRect constraint;            // twips in parent space; empty for none
};

struct DragResult {
  IntPoint position;  // the clip's new translation
  IntPoint anchor;    // the pointer corrected to the constrained position
};

// False when the pointer is unknown: the clip stays where it is. Without
// lock-centre an unknown anchor is taken at the pointer, so the clip keeps
// its place until the pointer moves again.
bool ComputeDragStep(const DragInput& in, DragResult* out);

#endif  // PLAYER_DISPLAY_DRAG_GEOMETRY_H_
