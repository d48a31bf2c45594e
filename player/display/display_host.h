// What a display list asks of its player while it paints: the display
// rectangle, the host's transparent-area notification, the rendering-time
// counter, and (through the player's input router) the camera notice and the
// focus rectangle to draw. The platform player answers; the defaults are
// those of a player with no host and no keyboard focus.
#ifndef PLAYER_DISPLAY_DISPLAY_HOST_H_
#define PLAYER_DISPLAY_DISPLAY_HOST_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class DisplayHost {
 public:
  // The player's display rectangle in pixels; false when it has none (the
  // whole surface is then shown).
  virtual bool GetDisplayRect(IntRect* /*out*/) { return false; }
  // Part of the display is painted with a background that is not opaque.
  virtual void NotifyTransparentRect(int16_t /*xmin*/, int16_t /*xmax*/, int16_t /*ymin*/,
                                     int16_t /*ymax*/) {}
  virtual void AddRenderingTime(uint32_t /*ms*/) {}
  // The camera changed (the input router maps pointer positions by it).
  virtual void OnCameraChanged() {}
  // The focus rectangle to draw, in sub-pixels, or null; and whether the
  // focused object is a text field.
  virtual const IntRect* VisibleFocusRect() { return nullptr; }
  virtual bool FocusIsTextField() { return false; }

 protected:
  ~DisplayHost() = default;
};

#endif  // PLAYER_DISPLAY_DISPLAY_HOST_H_
