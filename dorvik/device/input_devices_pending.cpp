// The wheel and the sensors as a player without the input-device service
// has them: nothing to read. This file only shrinks.
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/device/sensor_object.h"

void MouseWheelObject::GlobalInit() {}
void MouseWheelObject::GlobalCleanup() {}
void MouseWheelObject::Pump() {}

SensorObject::SensorObject() {}
SensorObject::~SensorObject() {}
void SensorObject::Pump() {}
void SensorObject::SetIntValueInFile(const char*, int) {}
