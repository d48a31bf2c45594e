// Calls the host interface makes into parts of the player that are not
// built yet. Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"
#include "player/data/shared_object_manager.h"
#include "player/host/file_manager.h"
#include "player/media/platform_sound.h"

// ---- Sound ----

void PlatformSound::NotifyDeviceSoundStatus(SoundMixer* /*mixer*/, CorePlayer* /*player*/,
                                            int32_t /*status*/) {}
void PlatformSound::SetDeviceSoundTypes(SoundMixer* /*mixer*/, CorePlayer* /*player*/,
                                        int32_t /*count*/, const uint32_t* /*codes*/) {}
int32_t PlatformSound::SetStreamFormat(SoundMixer* /*mixer*/, CorePlayer* /*player*/,
                                       const void* /*format*/, const void* /*layout*/) {
  return 0;
}
int32_t PlatformSound::GetStreamFormat(SoundMixer* /*mixer*/) { return kNoStreamSoundFormat; }
int32_t PlatformSound::BufferCompleted(SoundMixer* /*mixer*/) { return 0; }
void PlatformSound::ResetStreamSound(SoundMixer* /*mixer*/) {}

// ---- Input routing: no event reaches a script yet ----

int IsAcceptedHostKey(uint16_t /*id*/) { return 1; }
bool CorePlayer::TakeCapturedText(void* /*field*/, const EI_Text* /*text*/) { return false; }

// ---- SharedObjects, downloads ----

void SharedObjectManager::CompleteRequest(CorePlayer* /*player*/, int32_t /*request*/,
                                          int32_t /*status*/, int32_t /*value*/) {}
int32_t FileManager::PostNotification(CorePlayer* /*player*/, int32_t /*download*/,
                                      int32_t /*state*/, int32_t /*progress*/,
                                      const void* /*details*/) {
  return 0;
}
