// SensorObject: the bend switch and the accelerometer, read once a step by
// the main loop (built with the input devices), and the board's value files.
#ifndef DORVIK_DEVICE_SENSOR_OBJECT_H_
#define DORVIK_DEVICE_SENSOR_OBJECT_H_

class SensorObject {
 public:
  SensorObject();
  ~SensorObject();
  // Reads the sensors and reports their changes to the players.
  void Pump();
  // Writes value as a decimal number to the board file at path (a device
  // path).
  static void SetIntValueInFile(const char* path, int value);

 private:
  SensorObject(const SensorObject&) = delete;
  SensorObject& operator=(const SensorObject&) = delete;
};

#endif  // DORVIK_DEVICE_SENSOR_OBJECT_H_
