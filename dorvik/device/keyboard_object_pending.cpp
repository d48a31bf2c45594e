// Key devices as a player without the key-input service sees them: no
// keyboard object, nothing attached. This file only shrinks.
#include "dorvik/device/keyboard_object.h"

KeyboardObject* KeyboardObject::ForPlayer(ZQ_Object*) { return nullptr; }
int KeyboardObject::ProbeKeyboardAvailable() { return 0; }
void KeyboardObject::Pump() {}
