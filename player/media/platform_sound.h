// The platform side of the engine's sound: device sounds the host plays,
// the stream-sound format the host's device takes, and the host's reports
// on them.
#ifndef PLAYER_MEDIA_PLATFORM_SOUND_H_
#define PLAYER_MEDIA_PLATFORM_SOUND_H_

#include <cstdint>

class CorePlayer;
class SoundMixer;

class PlatformSound {
 public:
  // Device sound status 0 to 3 (3: resume) from the host.
  static void NotifyDeviceSoundStatus(SoundMixer* mixer, CorePlayer* player, int32_t status);
};

#endif  // PLAYER_MEDIA_PLATFORM_SOUND_H_
