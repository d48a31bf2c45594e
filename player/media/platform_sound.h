// The platform side of the engine's sound: device sounds the host plays,
// the stream-sound format the host's device takes, and the host's reports
// on them.
#ifndef PLAYER_MEDIA_PLATFORM_SOUND_H_
#define PLAYER_MEDIA_PLATFORM_SOUND_H_

#include <cstdint>

class CorePlayer;
class SoundMixer;

// No stream sound format selected.
constexpr int32_t kNoStreamSoundFormat = 0xFFFF;

class PlatformSound {
 public:
  // Device sound status 0 to 3 (3: resume) from the host.
  static void NotifyDeviceSoundStatus(SoundMixer* mixer, CorePlayer* player, int32_t status);
  // The device sound format codes the host plays.
  static void SetDeviceSoundTypes(SoundMixer* mixer, CorePlayer* player, int32_t count,
                                  const uint32_t* codes);
  // The host's stream sound format; the platform sound's result.
  static int32_t SetStreamFormat(SoundMixer* mixer, CorePlayer* player, const void* format,
                                 const void* layout);
  // The selected stream sound format code, kNoStreamSoundFormat when none.
  static int32_t GetStreamFormat(SoundMixer* mixer);
  // The host played one stream sound buffer.
  static int32_t BufferCompleted(SoundMixer* mixer);
  static void ResetStreamSound(SoundMixer* mixer);
};

#endif  // PLAYER_MEDIA_PLATFORM_SOUND_H_
