// Calls the host interface makes into parts of the player that are not
// built yet. Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"
#include "player/media/platform_sound.h"

// ---- Sound ----

void PlatformSound::NotifyDeviceSoundStatus(SoundMixer* /*mixer*/, CorePlayer* /*player*/,
                                            int32_t /*status*/) {}
void CorePlayer::StopSounds() {}

// ---- Caches ----

void CorePlayer::FreeCaches() {}
