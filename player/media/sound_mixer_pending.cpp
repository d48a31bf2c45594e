// The mixer's pause, resume and stops, which the sound work builds. Each
// answers as a mixer that plays nothing would; the work that builds them
// moves the body to its own file and removes it here.
#include "player/media/sound_mixer.h"

void SoundMixer::Pause(CorePlayer* /*player*/) {}
void SoundMixer::Resume(CorePlayer* /*player*/) {}
void SoundMixer::StopAll(CorePlayer* /*player*/) {}
void SoundMixer::StopTargetSounds(Timeline* /*timeline*/) {}
