// The camera of a display: the matrix that maps the stage (twips) onto the
// display rectangle in sub-pixel device units, by the Stage scale mode and
// alignment of the movie, followed by the host's view matrix.
#ifndef PLAYER_DISPLAY_CAMERA_H_
#define PLAYER_DISPLAY_CAMERA_H_

#include <cstdint>

#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

// Stage scale modes (low four bits of the scale flags).
enum CameraScaleMode : uint32_t {
  kScaleShowAll = 0,
  kScaleNoBorder = 1,
  kScaleExactFit = 2,
  kScaleNoScale = 3,
};

// Stage alignment bits of the scale flags.
constexpr uint32_t kAlignLeft = 0x10;
constexpr uint32_t kAlignRight = 0x20;
constexpr uint32_t kAlignTop = 0x40;
constexpr uint32_t kAlignBottom = 0x80;

// The camera for a stage rectangle (twips) shown in a display rectangle
// (pixels; an empty or zero-sized one means the stage's own size) at an
// antialias level (0 to 2). The translation is a multiple of the factor.
void ComputeCamera(const IntRect& stage, const IntRect& display, int level, uint32_t flags,
                   const FixedMatrix& view, FixedMatrix* out);

#endif  // PLAYER_DISPLAY_CAMERA_H_
