// DeviceClient: what the device objects of a player instance (its display
// surface, its touch screen, its keys) need of the instance that owns them. The player
// host's instance implements it: a repaint request goes to the engine's
// invalidate entry point, and input goes through the host's input routing,
// which offers it to the master instance, the slave instance or both.
#ifndef DORVIK_DEVICE_DEVICE_CLIENT_H_
#define DORVIK_DEVICE_DEVICE_CLIENT_H_

#include <cstdint>

#include "dorvik/device/frame_buffer.h"

// Engine event kinds of the port's input.
struct DeviceEvent {
  enum Kind {
    kKeyDown = 16,
    kKeyUp = 17,
    kKeyPress = 18,
    kMousePress = 32,
    kMouseRelease = 33,
    kMouseMove = 34,
  };
};

// Engine key codes the port's input devices send.
struct DeviceKey {
  enum Code {
    kLeft = 1,
    kRight = 2,
    kBend = 3,
    kUp = 14,
    kDown = 15,
  };
};

// A key as the input devices offer it: a character (0 for keys without one)
// and an engine key code.
struct DeviceKeyRecord {
  uint32_t character;
  uint16_t code;
};

class DeviceClient {
 public:
  // The engine repaints r at its next step; with force, also what it
  // believes unchanged.
  virtual void InvalidateRect(const ScreenRect& r, int force) = 0;
  // Offers an event through the host's routing; the engine's result.
  virtual int OfferMouseEvent(int x, int y, int kind) = 0;
  virtual int OfferKeyEvent(const DeviceKeyRecord& key, int kind) = 0;
  // A typed key (a character, or an engine key code) as one key press.
  virtual int OfferKeyPressEvent(const DeviceKeyRecord& key) = 0;
  // The routing bits: 1 the master instance, 2 the slave instance.
  virtual unsigned RouteMask() const = 0;

 protected:
  ~DeviceClient() {}
};

#endif  // DORVIK_DEVICE_DEVICE_CLIENT_H_
