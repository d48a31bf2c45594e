// Input from the touch screen and the keys in the order it happened. Both
// devices are read before either is delivered, and what they read goes to
// the engine by the time each record carries: the time the kernel stamped
// an input_event with, or, for a tsdev sample (which has none), the time
// the port read it. A device whose input has all gone is read again before
// the next delivery is chosen (each delivery runs a step of the instance,
// during which more comes). A key typed before a tap that a late step
// reads with it so reaches the engine, and the field that has the focus,
// before the tap takes the focus away; in the devices' fixed order every
// tap went first. (Defined with the keys' reads, keyboard_object.cpp.)
#ifndef DORVIK_DEVICE_INPUT_ORDER_H_
#define DORVIK_DEVICE_INPUT_ORDER_H_

class KeyboardObject;
class TouchscreenObject;

// Reads and delivers what both have (either may be null); at equal times
// the touch screen goes first.
void PumpInputInOrder(TouchscreenObject* touch, KeyboardObject* keys);

#endif  // DORVIK_DEVICE_INPUT_ORDER_H_
