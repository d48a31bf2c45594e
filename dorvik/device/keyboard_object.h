// KeyboardObject: the keyboard and the other key devices of a player
// instance (reading their events comes with the key-input service). What
// exists now is what the system interface asks before it starts a text
// capture: the player's keyboard object and whether any key device is
// attached.
#ifndef DORVIK_DEVICE_KEYBOARD_OBJECT_H_
#define DORVIK_DEVICE_KEYBOARD_OBJECT_H_

struct ZQ_Object;

class KeyboardObject {
 public:
  // The keyboard object of the player handle, or null.
  static KeyboardObject* ForPlayer(ZQ_Object* handle);
  // Rescans the input devices: 0 when none is attached, above 0 when a
  // keyboard, media keys, a mouse or a joystick is.
  static int ProbeKeyboardAvailable();
  // Offers the key events waiting on the instance's key devices.
  void Pump();

 private:
  KeyboardObject() = delete;
};

#endif  // DORVIK_DEVICE_KEYBOARD_OBJECT_H_
