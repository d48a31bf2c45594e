// The player's hold on its sounds: pause and resume through the mixer, and
// the stops of the render entry and of stopSounds.
#include "player/core/core_player.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/player_host.h"
#include "player/core/sound/sound_mixer.h"
#include "player/display/character_entry.h"
#include "player/script/engine_context.h"

namespace {

SoundMixer* MixerOf(EngineContext* context) { return context ? context->sound_mixer() : nullptr; }

}  // namespace

void CorePlayer::PauseSoundMixer() {
  if (SoundMixer* mixer = MixerOf(engineContext)) mixer->Pause(this);
}

void CorePlayer::ResumeSoundMixer() {
  if (SoundMixer* mixer = MixerOf(engineContext)) mixer->Resume(this);
}

// The levels stand for the timelines that play sound: each stops its
// stream sound and the sounds it started.
void CorePlayer::StopSoundTimelineSounds() {
  SoundMixer* mixer = MixerOf(engineContext);
  for (Movie* level = level_zero(); level; level = level->next_movie) {
    level->StopStreamSound();
    if (mixer) mixer->StopTargetSounds(level);
  }
}

void CorePlayer::StopAllSounds() {
  if (SoundMixer* mixer = MixerOf(engineContext)) mixer->StopAllSounds();
}

bool CorePlayer::SoundMixerActive() {
  SoundMixer* mixer = MixerOf(engineContext);
  return mixer && mixer->IsAudible();
}

bool CorePlayer::PlaysDeviceSounds() {
  PlatformSound* sound = PlatformSound::Of(MixerOf(engineContext));
  return sound && sound->device_sounds_enabled();
}

int32_t CorePlayer::ParseDeviceSound(const uint8_t* data, int32_t length,
                                     const uint8_t** sound_data, int32_t* sound_length) {
  PlatformSound* sound = PlatformSound::Of(MixerOf(engineContext));
  if (!sound) return 0;
  return sound->FindDeviceSoundType(this, data, length, sound_data, sound_length);
}

void CorePlayer::ReleaseSound(SoundRecord* sound) {
  if (!sound) return;
  if (SoundMixer* mixer = MixerOf(engineContext)) mixer->StopSoundData(sound);
  if (sound->host_handle) {
    if (PlayerHost* host = InstalledPlayerHost()) host->FreeCachedSound(this, sound->host_handle);
    sound->host_handle = 0;
  }
}
