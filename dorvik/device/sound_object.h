// SoundObject: the sound output of the player (the OSS device, the mixer
// and the engine's sound buffers; built with the sound service). The main
// loop pumps it every step and while it waits.
#ifndef DORVIK_DEVICE_SOUND_OBJECT_H_
#define DORVIK_DEVICE_SOUND_OBJECT_H_

class SoundObject {
 public:
  static void GlobalInit();
  // With force, the device is closed even while a sound still plays.
  static void GlobalCleanup(int force);
  // Feeds the device what the engine has mixed; wait_ms 0 never waits.
  static int Pump(int wait_ms);

 private:
  SoundObject() = delete;
};

#endif  // DORVIK_DEVICE_SOUND_OBJECT_H_
