// DisplayObject: the screen surface of one player instance. It owns the
// instance's display buffer (RGB565, rows of width pixels) into which the
// engine renders, and holds a reference on one of the two device frame
// buffers. After a frame that changed the screen, Update copies the dirty
// rectangle (or part of it, or a half-size picture) from the display buffer
// into the frame buffer. The update modes let a master and a slave instance
// share the screen:
//
//   0 nothing                      4 the dirty rectangle outside the centre
//   1, 6 the dirty rectangle         window (the ring)
//   2 the dirty rectangle inside   5 the whole screen
//     the centre window            other values: nothing
//   3 the whole buffer at half size in the centre window
//
// The centre window is x in [W/2 - W/4, W/2 + W/4), y in [H/2 - H/4, H/2 + H/4).
#ifndef DORVIK_DEVICE_DISPLAY_OBJECT_H_
#define DORVIK_DEVICE_DISPLAY_OBJECT_H_

#include <cstdint>

#include "dorvik/device/frame_buffer.h"

struct ZQ_Object;
class ClientSettings;
class DeviceClient;

class DisplayObject {
 public:
  enum Mode {
    kModeNothing = 0,
    kModeDirty = 1,
    kModeCentre = 2,
    kModeHalfSize = 3,
    kModeRing = 4,
    kModeFullScreen = 5,
    kModeOverlay = 6,
  };

  // Takes the screen size, stride, screen-update flag and frame-buffer index
  // from the settings; client is asked for repaints (may be null).
  DisplayObject(ZQ_Object* player, const ClientSettings* settings, DeviceClient* client);
  ~DisplayObject();

  // The instance of a player, or null (logged).
  static DisplayObject* ForPlayer(ZQ_Object* player);
  static DisplayObject* Instances();

  // Copies by the mode; always 1.
  int Update(const ScreenRect& r, int mode);

  // The engine paints at most this many rectangles a frame.
  static constexpr int kMaxPieces = 4;
  // What to copy of a frame whose changes span all: the painted rectangles
  // (into out) when all holds more than twice their pixels, so that two
  // small changes far apart do not copy the screen between them; 0 (copy
  // all) otherwise, or when the rectangles do not account for all (more
  // than kMaxPieces, empty, outside it, or not reaching its edges).
  static int ChoosePieces(const ScreenRect& all, const ScreenRect* painted, int count,
                          ScreenRect* out);
  // Asks the engine to repaint the whole screen.
  void Redraw();
  // Moves to frame buffer 0 or 1; the previous index, -1 for a bad one.
  int SwitchActiveDisplay(int index);

  DisplayObject* next() const { return next_; }
  ZQ_Object* player() const { return player_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  bool screenUpdate() const { return screen_update_; }
  unsigned long bufferSize() const { return buffer_size_; }
  uint16_t* displayBuffer() const { return display_buffer_; }
  FrameBuffer* frameBuffer() const { return frame_buffer_; }
  int frameBufferIndex() const { return frame_buffer_index_; }

 private:
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  void CopyDirty(const ScreenRect& r);
  ScreenRect FullScreen() const;

  // Fields in the order of the device's own record.
  DisplayObject* next_;
  ZQ_Object* player_;
  int width_;
  int height_;
  int stride_;
  bool screen_update_;
  unsigned long buffer_size_;
  uint16_t* display_buffer_;
  FrameBuffer* frame_buffer_;
  int frame_buffer_index_;
  DeviceClient* client_;
};

#endif  // DORVIK_DEVICE_DISPLAY_OBJECT_H_
