#include "player/media/sound_mixer.h"

// Not built yet: the sound work fills these in.

void SoundChannel::Release(SoundChannel* /*channel*/) {}

void SoundMixer::FillBuffers() {}

void SoundMixer::StopChannel(SoundChannel* /*channel*/) {}

void SoundMixer::RetargetChannels(Timeline* /*timeline*/) {}

bool SoundMixer::IsActive() { return false; }

void SoundMixer::Lock() {}

void SoundMixer::Unlock() {}
