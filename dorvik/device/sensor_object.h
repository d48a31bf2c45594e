// SensorObject: the board's accelerometer and bend switch, and the integer
// values of the board's driver files (speaker mute, headphone, brightness,
// light and dim levels, supply voltage).
//
// The main loop makes one for the whole run and pumps it on every pass. The
// latest accelerometer record stays in memory for the device natives; a
// change of the bend switch becomes key events of the bend key code, offered
// through the instances' key routing (the keyboard's fake bend key takes the
// same path).
#ifndef DORVIK_DEVICE_SENSOR_OBJECT_H_
#define DORVIK_DEVICE_SENSOR_OBJECT_H_

#include <cstdint>

class DeviceClient;

class SensorObject {
 public:
  enum {
    kRecordBytes = 72,
    kBendKeyCode = 3,
    kMaxBendLine = 1023,
  };

  SensorObject();
  ~SensorObject();

  static void GlobalInit() {}
  // The bend switch, then the accelerometer.
  void Pump();

  // Values of the latest record by index (0..13 words, 20, 30 words, 21,
  // 22, 31, 32 bytes); 0 for any other index.
  static int GetAccelValue(int index);
  // The same with readings 2..10 centred on 0 for records below version 5.
  static int GetAccelValueCentred(int index);
  static int RecordSize();

  // Offers the bend key's down (and press) or up for value; 1 when offered
  // (or there is no bend key), 0 when the routing refused it.
  static int SendBentKey(int value);
  // Where bend keys go; null (the start) is the master instance.
  static void SetKeyClient(DeviceClient* client);

  static int GetIntValueFromFile(const char* path);
  static void SetIntValueInFile(const char* path, int value);
  static int GetSpeakerMute();
  static int GetHeadphone();
  static int GetBrightness();
  static int GetLightLevel();
  static void SetSpeakerMute(int value);
  static void SetBrightness(int value);
  static void SetDimLevel(int value);
  static float GetSupplyVoltage();

  // Option UseAccelShm: the record comes from the daemon's shared memory.
  static void SetUseShm(bool on);
  // True when the bend switch is the text device /dev/bend (the older
  // boards), false for /dev/switch.
  static bool BendIsText();
  static int BendState();
  static int BendAverage();
  static int BendLatest();

  // Back to the start values (options, record, counters). For tests.
  static void ResetForTest();

 private:
  SensorObject(const SensorObject&) = delete;
  SensorObject& operator=(const SensorObject&) = delete;

  void OpenAccelerometer();
  void AttachShm();
  // Lets go of the segment, and removes it if the player made it.
  static void DetachShm();
  void PumpBend();
  void PumpAccelerometer();
  void BendLine(const char* line);

  int bend_fd_;
  int accel_fd_;
  // Text of the bend device not yet ended by a newline.
  char bend_text_[kMaxBendLine + 1];
  int bend_used_;
};

#endif  // DORVIK_DEVICE_SENSOR_OBJECT_H_
