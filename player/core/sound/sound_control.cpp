// The player's hold on its sounds: pause, resume and fill through the mixer,
// the stops of the render entry and of stopSounds, and the "onSoundComplete"
// of finished sounds.
#include "player/core/core_player.h"
#include "player/core/sound/player_sound.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/player_host.h"
#include "player/core/sound/sound_mixer.h"
#include "player/data/security_context_scope.h"
#include "player/display/character_entry.h"
#include "player/script/engine_context.h"

namespace {

SoundMixer* MixerOf(EngineContext* context) { return context ? context->sound_mixer() : nullptr; }

}  // namespace

void PlayerSound::PauseSoundMixer() {
  if (SoundMixer* mixer = MixerOf(player_.GetEngineContext())) mixer->Pause(&player_);
}

void PlayerSound::ResumeSoundMixer() {
  if (SoundMixer* mixer = MixerOf(player_.GetEngineContext())) mixer->Resume(&player_);
}

// The levels stand for the timelines that play sound: each stops its
// stream sound and the sounds it started.
void PlayerSound::StopSoundTimelineSounds() {
  SoundMixer* mixer = MixerOf(player_.GetEngineContext());
  for (Movie* level = player_.movies().level_zero(); level; level = level->next_movie) {
    level->StopStreamSound();
    if (mixer) mixer->StopTargetSounds(level);
  }
}

void CorePlayer::StopAllSounds() {
  if (SoundMixer* mixer = MixerOf(engineContext)) mixer->StopAllSounds();
}

bool PlayerSound::SoundMixerActive() {
  SoundMixer* mixer = MixerOf(player_.GetEngineContext());
  return mixer && mixer->IsAudible();
}

void PlayerSound::CompleteHeardSounds() {
  if (PlatformSound* platform = PlatformSound::Of(MixerOf(player_.GetEngineContext()))) {
    platform->CompleteHeardSounds();
  }
}

void PlayerSound::FillSoundBuffers() {
  // Each step reports what the device has played out by now.
  CompleteHeardSounds();
  if (SoundMixer* mixer = MixerOf(player_.GetEngineContext())) mixer->FillBuffers();
}

void PlayerSound::FeedWhileScriptRuns() {
  if (PlayerHost* host = InstalledPlayerHost()) host->FeedSoundDevice(&player_);
  // The script stands between two actions (or two steps of a native that
  // touches no sound): the channels are as its last action left them. A
  // mix already under way (code run from inside it) is left to finish, and
  // a run being cut (its allocations refused) mixes nothing more.
  if (player_.stopping() || player_.abortScript()) return;
  if (SoundMixer* mixer = MixerOf(player_.GetEngineContext())) mixer->FillBuffers(false);
}

void CorePlayer::FeedSoundWhileRunning() { sound_.FeedWhileScriptRuns(); }

void PlayerSound::DeliverFinishedSounds() {
  AsObject* finished[SoundCompleteList::kSlots];
  // The mixer's thread adds to the list: it is taken whole under its lock,
  // and the handlers run on the copy.
  SoundMixer* mixer = MixerOf(player_.GetEngineContext());
  if (mixer) mixer->Lock();
  const int count = complete_.TakeAll(finished);
  if (mixer) mixer->Unlock();
  for (int i = 0; i < count; ++i) {
    AsObject* object = finished[i];
    // As the Sound object's movie, never unrestricted.
    SecurityContextScope as_owner(&player_);
    player_.EnterOwnerWhenNoCodeRuns(&as_owner, object);
    // A movie's own run, which may wait aside.
    if (!player_.stopping() &&
        player_.RunEventCall(object, "onSoundComplete", 0, player_.net().script_security().current())) {
      object->Release(player_.ScriptAllocator());
      continue;
    }
    // A handler in bytecode runs now; its result is dropped once it ran.
    const bool queued = !player_.stopping() &&
                        player_.CallMethod(object, nullptr, "onSoundComplete", 0, false, false);
    if (!player_.stopping() && !(queued && player_.RunActionQueue(1, 0) == 0)) {
      player_.DropValue();
    }
    object->Release(player_.ScriptAllocator());
  }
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
