// The input state of one instance: the pointer mapping the device natives
// set (scale, then offset), the gate of key events, and the capture of typed
// text that keys fill instead of reaching the engine while a script waits
// for it. The routing between the master and the slave is ClientObject's.
#ifndef DORVIK_INSTANCE_INPUT_H_
#define DORVIK_INSTANCE_INPUT_H_

#include <cstdint>

#include "player/host/host_records.h"

class ClientObject;

class InstanceInput {
 public:
  enum { kCaptureBytes = 128 };

  explicit InstanceInput(ClientObject& owner) : owner_(owner) {}
  ~InstanceInput();

  // ---- The pointer mapping ----

  void SetMouseOffset(int x, int y) { SetMouseMapping(x, y, 0, 0); }
  // With both scale targets, points of the screen (width x height) are
  // scaled to width x height of the movie before the offset.
  void SetMouseMapping(int x, int y, int width, int height) {
    mouse_offset_x_ = x;
    mouse_offset_y_ = y;
    mouse_scale_width_ = width;
    mouse_scale_height_ = height;
  }
  // Maps a screen point for the engine.
  void MapPointer(int* x, int* y, int screen_width, int screen_height) const;
  int mouseOffsetX() const { return mouse_offset_x_; }
  int mouseOffsetY() const { return mouse_offset_y_; }
  int mouseScaleWidth() const { return mouse_scale_width_; }
  int mouseScaleHeight() const { return mouse_scale_height_; }

  // ---- Key events ----

  // 0: key events are swallowed (taken without reaching the engine).
  int keyEventOfferMask() const { return key_event_offer_mask_; }
  void setKeyEventOfferMask(int mask) { key_event_offer_mask_ = mask; }

  // ---- Text capture ----
  // The capture edits the field's own text, held as it came (UTF-16 units,
  // or one unit per code-page byte): typing adds a character at the end
  // while there is room by the maximum and kCaptureBytes, backspace takes
  // the last one off, and what no key changed goes back as it was, however
  // long the text and whatever its characters.

  // Starts capturing typed text for the engine (initial text or null, the
  // field's maximum length).
  void StartTextCapture(const EI_Text* initial, int maximum);
  // Hands the text to the engine, which then plays and updates.
  void EndTextCapture();
  void CancelTextCapture();
  // A key that reaches the capture (a press, or a key event's up): 1.
  int CaptureKey(const void* key, bool press);
  bool captureActive() const { return capture_active_; }

 private:
  InstanceInput(const InstanceInput&) = delete;
  InstanceInput& operator=(const InstanceInput&) = delete;

  // Room for the units: the text and what may be typed after it.
  bool ReserveCapture(uint32_t units);

  ClientObject& owner_;
  int mouse_offset_x_ = 0;
  int mouse_offset_y_ = 0;
  int mouse_scale_width_ = 0;
  int mouse_scale_height_ = 0;
  int key_event_offer_mask_ = 1;
  uint16_t capture_encoding_ = 0;  // the encoding the text goes back in
  int capture_cursor_ = 0;         // units of the text, the end
  int capture_max_ = 0;
  uint16_t* capture_units_ = nullptr;
  uint32_t capture_capacity_ = 0;
  bool capture_active_ = false;
};

#endif  // DORVIK_INSTANCE_INPUT_H_
