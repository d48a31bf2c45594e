// The player's hold on its sounds: pause and resume through the mixer, and
// the stops of the render entry and of stopSounds.
#include "player/core/core_player.h"
#include "player/media/sound_mixer.h"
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
  if (SoundMixer* mixer = MixerOf(engineContext)) mixer->StopAll(this);
}
