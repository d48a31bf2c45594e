// A clip's or a bitmap fill's hold on a script bitmap, as the display list
// draws it: the raster view of the bitmap's pixels, and the copies and
// releases that follow the drawings and clips holding it. The player's
// bitmap reference (BitmapDataRef) implements it.
#ifndef PLAYER_DISPLAY_DISPLAY_BITMAP_REF_H_
#define PLAYER_DISPLAY_DISPLAY_BITMAP_REF_H_

#include <cstdint>

class CharacterInstance;
class PixelSurface;
struct RasterBitmap;

class DisplayBitmapRef {
 public:
  enum PixelSnapping : uint8_t { kSnapNever = 0, kSnapAlways = 1, kSnapAuto = 2 };

  // Lets the bitmap go, then frees the reference.
  virtual void Destroy() = 0;
  // A new reference of the same bitmap, attached to the instance when one
  // is given; null once the bitmap is gone or without memory.
  virtual DisplayBitmapRef* NewFor(CharacterInstance* instance) const = 0;
  // The view over the bitmap's current storage, or null when it has none.
  virtual RasterBitmap* View() = 0;
  // Whether the bitmap held has an alpha channel.
  virtual bool Transparent() const = 0;
  // The bitmap's storage, or null.
  virtual const PixelSurface* Surface() const = 0;
  // The attached instance goes; the bitmap stays held until Destroy.
  virtual void Detach() = 0;

  CharacterInstance* instance = nullptr;  // null until attached
  uint8_t pixel_snapping = kSnapAuto;
  uint8_t smoothing = 0;

 protected:
  DisplayBitmapRef() = default;
  ~DisplayBitmapRef() = default;
  DisplayBitmapRef(const DisplayBitmapRef&) = delete;
  DisplayBitmapRef& operator=(const DisplayBitmapRef&) = delete;
};

#endif  // PLAYER_DISPLAY_DISPLAY_BITMAP_REF_H_
