// Sound output as a player without the sound service has it: nothing to
// open, nothing to feed. This file only shrinks.
#include "dorvik/device/sound_object.h"

void SoundObject::GlobalInit() {}
void SoundObject::GlobalCleanup(int) {}
int SoundObject::Pump(int) { return 0; }
