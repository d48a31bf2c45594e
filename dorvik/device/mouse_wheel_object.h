// MouseWheelObject: an optional wheel device (the WheelDevice option, a
// Linux input-event device) gives the engine mouse-wheel input.
//
// One process-wide reader puts the wheel's movement into a ring of 64
// deltas; every instance's object consumes it at its own pace and offers the
// sum of its unseen deltas to its player. A device that reports absolute
// values instead has its current wheel value offered whenever it changes.
#ifndef DORVIK_DEVICE_MOUSE_WHEEL_OBJECT_H_
#define DORVIK_DEVICE_MOUSE_WHEEL_OBJECT_H_

#include <cstdint>

struct ZQ_Object;
class ClientSettings;

class MouseWheelObject {
 public:
  enum { kRingSize = 64, kMaxWarnings = 20 };
  // How an offer reaches the engine: the handle, x, y and delta; the
  // engine's result (1 taken).
  using OfferFunction = int32_t (*)(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta);

  MouseWheelObject(ZQ_Object* player, const ClientSettings* settings);
  ~MouseWheelObject() {}

  // The device path (null: no wheel).
  static void SetDevice(const char* path);
  // Opens the device once at start-up; nothing without a path.
  static void GlobalInit();
  // Closes the device and drops the path, at shutdown.
  static void GlobalCleanup();
  // What the device's event-type bits mean for the wheel (null: they could
  // not be read): relative, else absolute mode, else a warning.
  static void ChooseMode(const unsigned long* type_bits);
  static bool AbsoluteMode();

  // Reads the device and offers this instance's unseen movement.
  void Pump();
  // Reads everything the device has into the ring.
  static void GlobalPump();
  // The device's descriptor for the main loop's wait, -1 when none.
  static int Descriptor();

  static int X();
  static int Y();
  static bool IsOpen();

  // For tests: the engine's entry replaced (null: the real one), and the
  // start state back (device closed, ring empty).
  static void SetOfferForTest(OfferFunction offer);
  static void ResetForTest();

 private:
  MouseWheelObject(const MouseWheelObject&) = delete;
  MouseWheelObject& operator=(const MouseWheelObject&) = delete;

  // The slots from the read position up to the tail; the position moves on.
  int32_t TakeUnseen();
  void Offer(int32_t delta);

  ZQ_Object* player_;
  uint64_t read_position_;
  int last_absolute_;
};

#endif  // DORVIK_DEVICE_MOUSE_WHEEL_OBJECT_H_
