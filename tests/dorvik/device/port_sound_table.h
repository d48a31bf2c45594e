// The host's sound table as the port will give it (until the port's own
// sound functions exist): the decompressor functions go to the factory, the
// stream device functions to the player's StreamSoundObject, the device
// sounds to SoundObject's MP3 sounds; nothing is cached.
#ifndef TESTS_DORVIK_DEVICE_PORT_SOUND_TABLE_H_
#define TESTS_DORVIK_DEVICE_PORT_SOUND_TABLE_H_

#include "dorvik/device/sound_object.h"
#include "player/host/system_interface.h"
#include "player/media/sound_decompressor.h"
#include "tests/media/sound_host_double.h"
#include "tests/support/recording_host.h"

namespace porttest {

struct PortSoundTable {
  static int32_t CacheSound(ZQ_Object*, const void*, uint32_t) { return -1; }
  static void* CreateDecompressor(ZQ_Object*, const void* format, uint32_t codec) {
    return CreateSoundDecompressor(static_cast<const SoundFormat*>(format), codec);
  }
  static int32_t CloseDevice(ZQ_Object* h) {
    SoundObject* o = SoundObject::ForPlayer(h);
    return o ? o->Stop(false) : 0xffff;
  }
  static int32_t Decompress(ZQ_Object*, void* decoder, const void* out, uint32_t frames) {
    return DecompressSoundFrames(static_cast<SoundDecompressor*>(decoder), const_cast<void*>(out),
                                 frames);
  }
  static void DestroyDecompressor(ZQ_Object*, void* decoder) {
    DestroySoundDecompressor(static_cast<SoundDecompressor*>(decoder));
  }
  static int32_t OpenDevice(ZQ_Object* h) {
    SoundObject* o = SoundObject::ForPlayer(h);
    return o ? o->Start() : 0xffff;
  }
  static int32_t PlaySound(ZQ_Object* h, const void* data, uint32_t size, uint32_t count) {
    return SoundObject::PlaySound(h, data, size, count);
  }
  static int32_t PlayCachedSound(ZQ_Object*, uintptr_t, uint32_t) { return 0; }
  static int32_t PlayBuffer(ZQ_Object* h, void* buffer) {
    SoundObject* o = SoundObject::ForPlayer(h);
    return o ? o->Play(buffer) : 0xffff;
  }
  static void ResetDecompressor(ZQ_Object*, void* decoder, void* input) {
    ResetSoundDecompressor(static_cast<SoundDecompressor*>(decoder),
                           static_cast<const SoundInput*>(input));
  }
  static void StopSound(ZQ_Object* h) { SoundObject::StopSound(h); }
  static int32_t PauseSound(ZQ_Object* h) { return SoundObject::PauseSound(h); }
  static int32_t ResumeSound(ZQ_Object* h) { return SoundObject::ResumeSound(h); }
};

inline void FillSoundTable(RecordingHost* host) { InstallSoundTable<PortSoundTable>(host); }

}  // namespace porttest

#endif  // TESTS_DORVIK_DEVICE_PORT_SOUND_TABLE_H_
