// MouseWheelObject: the wheel of an attached mouse, offered to the engine
// of its player instance (built with the input devices).
#ifndef DORVIK_DEVICE_MOUSE_WHEEL_OBJECT_H_
#define DORVIK_DEVICE_MOUSE_WHEEL_OBJECT_H_

class MouseWheelObject {
 public:
  static void GlobalInit();
  static void GlobalCleanup();
  // Offers the wheel steps waiting on the device.
  void Pump();

 private:
  MouseWheelObject() = delete;
};

#endif  // DORVIK_DEVICE_MOUSE_WHEEL_OBJECT_H_
