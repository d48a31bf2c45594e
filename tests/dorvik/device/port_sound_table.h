// The host's sound table as the port will give it (until the port's own
// sound functions exist): the decompressor functions go to the factory, the
// stream device functions to the player's StreamSoundObject, the device
// sounds to SoundObject's MP3 sounds; nothing is cached.
#ifndef TESTS_DORVIK_DEVICE_PORT_SOUND_TABLE_H_
#define TESTS_DORVIK_DEVICE_PORT_SOUND_TABLE_H_

#include "dorvik/device/sound_object.h"
#include "player/host/system_interface.h"
#include "player/media/sound_decompressor.h"
#include "tests/support/recording_host.h"

namespace porttest {

inline int32_t CacheSound(ZQ_Object*, const void*, uint32_t) { return -1; }
inline void* CreateDecompressor(ZQ_Object*, const void* format, uint32_t codec) {
  return CreateSoundDecompressor(static_cast<const SoundFormat*>(format), codec);
}
inline int32_t CloseDevice(ZQ_Object* h) {
  SoundObject* o = SoundObject::ForPlayer(h);
  return o ? o->Stop(false) : 0xffff;
}
inline int32_t Decompress(ZQ_Object*, void* decoder, const void* out, uint32_t frames) {
  return DecompressSoundFrames(static_cast<SoundDecompressor*>(decoder), const_cast<void*>(out),
                               frames);
}
inline void DestroyDecompressor(ZQ_Object*, void* decoder) {
  DestroySoundDecompressor(static_cast<SoundDecompressor*>(decoder));
}
inline int32_t OpenDevice(ZQ_Object* h) {
  SoundObject* o = SoundObject::ForPlayer(h);
  return o ? o->Start() : 0xffff;
}
inline int32_t PlaySound(ZQ_Object* h, const void* data, uint32_t size, uint32_t count) {
  return SoundObject::PlaySound(h, data, size, count);
}
inline int32_t PlayCachedSound(ZQ_Object*, uintptr_t, uint32_t) { return 0; }
inline int32_t PlayBuffer(ZQ_Object* h, void* buffer) {
  SoundObject* o = SoundObject::ForPlayer(h);
  return o ? o->Play(buffer) : 0xffff;
}
inline void ResetDecompressor(ZQ_Object*, void* decoder, void* input) {
  ResetSoundDecompressor(static_cast<SoundDecompressor*>(decoder),
                         static_cast<const SoundInput*>(input));
}
inline void StopSound(ZQ_Object* h) { SoundObject::StopSound(h); }
inline int32_t PauseSound(ZQ_Object* h) { return SoundObject::PauseSound(h); }
inline int32_t ResumeSound(ZQ_Object* h) { return SoundObject::ResumeSound(h); }

inline void FillSoundTable(RecordingHost* host) {
  SI_Function* t = host->Table(kSiSound);
  t[0] = reinterpret_cast<SI_Function>(&CacheSound);
  t[1] = reinterpret_cast<SI_Function>(&CreateDecompressor);
  t[2] = reinterpret_cast<SI_Function>(&CloseDevice);
  t[3] = reinterpret_cast<SI_Function>(&Decompress);
  t[4] = reinterpret_cast<SI_Function>(&DestroyDecompressor);
  t[6] = reinterpret_cast<SI_Function>(&OpenDevice);
  t[7] = reinterpret_cast<SI_Function>(&PlaySound);
  t[8] = reinterpret_cast<SI_Function>(&PlayCachedSound);
  t[9] = reinterpret_cast<SI_Function>(&PlayBuffer);
  t[10] = reinterpret_cast<SI_Function>(&ResetDecompressor);
  t[11] = reinterpret_cast<SI_Function>(&StopSound);
  t[12] = reinterpret_cast<SI_Function>(&PauseSound);
  t[13] = reinterpret_cast<SI_Function>(&ResumeSound);
}

}  // namespace porttest

#endif  // TESTS_DORVIK_DEVICE_PORT_SOUND_TABLE_H_
