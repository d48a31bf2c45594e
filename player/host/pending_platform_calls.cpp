// Calls the host interface makes into parts of the player that are not
// built yet. Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"
#include "player/core/image_request_list.h"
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

// ---- Text capture ----

bool CorePlayer::TakeCapturedText(void* /*field*/, const EI_Text* /*text*/) { return false; }

// ---- Images, SharedObjects, downloads ----

EI_ImageDestination* ImageRequestList::GetDestination(CorePlayer* /*player*/, int32_t /*image_id*/,
                                                      const EI_ImageRequest& /*request*/) {
  return nullptr;
}
int32_t ImageRequestList::Complete(CorePlayer* /*player*/, int32_t /*image_id*/,
                                   int32_t /*status*/) {
  return 0;
}
void SharedObjectManager::CompleteRequest(CorePlayer* /*player*/, int32_t /*request*/,
                                          int32_t /*status*/, int32_t /*value*/) {}
int32_t FileManager::PostNotification(CorePlayer* /*player*/, int32_t /*download*/,
                                      int32_t /*state*/, int32_t /*progress*/,
                                      const void* /*details*/) {
  return 0;
}
