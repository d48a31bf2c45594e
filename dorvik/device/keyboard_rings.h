// The process-wide key rings and key flags that the keyboard's pump fills
// and its cooking reads (keyboard_object.cpp, key_cooking.cpp).
#ifndef DORVIK_DEVICE_KEYBOARD_RINGS_H_
#define DORVIK_DEVICE_KEYBOARD_RINGS_H_

#include <cstdint>

// A ring of N entries (N a power of two): empty when head = tail; a push
// onto a full ring drops the oldest entry, so it holds N - 1.
template <typename T, uint32_t N>
struct KeyRing {
  static_assert((N & (N - 1)) == 0, "a power of two");
  uint32_t head = 0;
  uint32_t tail = 0;
  T slots[N] = {};

  bool Empty() const { return head == tail; }
  uint32_t Count() const { return (tail - head) & (N - 1); }
  // The i-th entry from the oldest.
  T At(uint32_t i) const { return slots[(head + i) & (N - 1)]; }
  // False when the oldest entry had to go.
  bool Push(T v) {
    slots[tail] = v;
    tail = (tail + 1) & (N - 1);
    if (tail != head) return true;
    head = (head + 1) & (N - 1);
    return false;
  }
  bool Pop(T* v) {
    if (Empty()) return false;
    *v = slots[head];
    head = (head + 1) & (N - 1);
    return true;
  }
  // Drops the n oldest entries.
  void Drop(uint32_t n) { head = (head + n) & (N - 1); }
  void Clear() { head = tail = 0; }
};

struct JoystickEntry {
  uint8_t kind;
  uint8_t value;
  uint16_t code;
};

struct KeyboardRings {
  KeyRing<uint16_t, 1024> keys;
  KeyRing<uint16_t, 256> media;
  KeyRing<JoystickEntry, 128> mouse;
  KeyRing<JoystickEntry, 128> joystick;
};

KeyboardRings& TheKeyRings();
// Key flags of every scan code, as compose mode has them now.
uint16_t* TheKeyFlags();
int KeyboardDebugLevel();
// Pushes with the overflow line.
void PushKeyEntry(uint16_t entry);

#endif  // DORVIK_DEVICE_KEYBOARD_RINGS_H_
