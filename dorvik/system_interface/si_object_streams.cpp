// URL-stream, sound, image and socket functions of the system interface:
// they find the player's service object (streams, sound output, image map,
// sockets) and forward; the objects' pumps deliver the results later.
#include <cstdio>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/image_object.h"
#include "dorvik/device/sound_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"
#include "dorvik/system_interface/si_object.h"
#include "player/host/player_controls.h"
#include "player/host/sound_records.h"

using namespace host_sound;

namespace {

// Returned by the stream sound calls when the player has no sound object. SI_GetImageInfo reuses
// it through a cast to int16_t, where 65535 becomes -1.
constexpr int32_t kNoSoundObject = 65535;

// The lookup-failure line of the objects found by handle.
void LookupFailed(ZQ_Object* handle, int line) {
  // The line number comes from the caller, because __LINE__ written here would name this helper
  // for every failure.
  DorvikDebug::Print("ForPlayer(%08lx) failed at %s:%d\n", Addr(handle), "si_object_streams.cpp",
                     line);
}

}  // namespace

// Codes 1 to 7 index the table, so 3 gives "22khz". Code 0 and those from 8 up are formatted into
// one static buffer, which the next unknown code overwrites: use the text before calling again.
// The longest, "(unknown value 65535)", takes 21 characters and fits the 32 bytes.
const char* SI_Object::SoundRateName(uint16_t code) {
  static const char* const kNames[] = {nullptr, "5khz", "11khz", "22khz", "44khz",
                                       "8khz",  "16khz", "32khz"};
  if (code >= 1 && code <= 7) return kNames[code];
  static char unknown[32];
  snprintf(unknown, sizeof unknown, "(unknown value %d)", code);
  return unknown;
}

// Matches whole codec values, not single bits of them. 0 has its own name, so a log can tell
// "Unsupported" from a value missing here, which reads "Unknown".
const char* SI_Object::SoundCodecName(uint32_t codec) {
  switch (codec) {
    case 0:
      return "Unsupported";
    case 0x1010001:
      return "MP3";
    case 0x1020000:
      return "ADPCM";
    case 0x1030000:
      return "PCM";
    case 0x1030001:
      return "PCMI";
    default:
      return "Unknown";
  }
}

// ---- URL streams (table 4) ----

int32_t SI_Object::SI_OpenURLStream(ZQ_Object* handle, void* request, int32_t value) {
  StreamObject* streams = StreamObject::ForPlayer(handle);
  if (!streams) {
    LookupFailed(handle, __LINE__);
    return -1;
  }
  const SI_URLStreamOpen* open = static_cast<const SI_URLStreamOpen*>(request);
  // The value is cut to its low 16 bits, so 65537 arrives as 1 and -1 as 65535.
  return streams->OpenURLStream(handle, open, static_cast<uint16_t>(value),
                                StreamObject::kStartAfterReturn);
}

void SI_Object::SI_LoadURLStreamBuffer(ZQ_Object* handle, uint16_t stream, int32_t /*value*/) {
  StreamObject* streams = StreamObject::ForPlayer(handle);
  if (!streams) {
    LookupFailed(handle, __LINE__);
    return;
  }
  // The engine keeps one descriptor per stream and offers it again: null
  // names the one it handed out last.
  streams->LoadURLStreamBuffer(handle, stream, nullptr);
}

void SI_Object::SI_CancelURLStream(ZQ_Object* handle, uint16_t stream) {
  StreamObject* streams = StreamObject::ForPlayer(handle);
  if (!streams) {
    LookupFailed(handle, __LINE__);
    return;
  }
  streams->CancelURLStream(handle, stream);
  // Printed only once the process has been asked to quit, and after the cancel has come back, so a
  // shutdown log shows which cancels finished.
  if (ClientObject::process().QuitRequested()) {
    DorvikDebug::Print("SI_Object::SI_CancelURLStream(0x%08lx, %u) returning\n", Addr(handle),
                       static_cast<unsigned>(stream));
  }
}

// ---- Sound (table 8) ----

int32_t SI_Object::SI_CacheSound(ZQ_Object* /*handle*/, const void* /*data*/, uint32_t /*size*/) {
  // Nothing is stored: the answer is -1 whatever the data, and the cached play and free calls
  // below only log.
  DorvikDebug::Print("SI_Object::SI_CacheSound\n");
  return -1;
}

// Builds a decoder for the given format and codec. A null format is still logged, as "(none)" with
// zeros, and then yields a null decoder. The pointer returned is what the decompress, reset and
// destroy calls expect back as their decoder argument.
void* SI_Object::SI_CreateSoundDecompressor(ZQ_Object* /*handle*/, const void* format,
                                            uint32_t codec) {
  const SoundFormat* f = static_cast<const SoundFormat*>(format);
  DorvikDebug::Print(
      "SI_CreateSoundDecompressor: sampleRate: %s, sampleSize: %d bits, channels: %d, format: %lx "
      "(%s)\n",
      f ? SoundRateName(f->rate_code) : "(none)", f ? f->bytes_per_sample * 8 : 0,
      f ? f->channels : 0, static_cast<unsigned long>(codec), SoundCodecName(codec));
  return f ? CreateSoundDecompressor(f, codec) : nullptr;
}

int32_t SI_Object::SI_CloseStreamSoundDevice(ZQ_Object* handle) {
  DorvikDebug::Print("SI_CloseStreamSoundDevice(mmobj=0x%08lx)\n", Addr(handle));
  SoundObject* sound = SoundObject::ForPlayer(handle);
  if (!sound) {
    LookupFailed(handle, __LINE__);
    return kNoSoundObject;
  }
  // The cutSoundObjectOnClose option is read at each close and handed to Stop as a plain bool;
  // Stop's own result goes back to the engine.
  return sound->Stop(ClientObject::Options().cutSoundObjectOnClose != 0);
}

int32_t SI_Object::SI_DecompressSound(ZQ_Object* /*handle*/, void* decoder, const void* data,
                                      uint32_t size) {
  // The decoder alone identifies the stream, so the player handle is not needed. The const is cast
  // away only because DecompressSoundFrames takes a plain void pointer.
  return DecompressSoundFrames(static_cast<SoundDecompressor*>(decoder), const_cast<void*>(data),
                               size);
}

void SI_Object::SI_DestroySoundDecompressor(ZQ_Object* /*handle*/, void* decoder) {
  DorvikDebug::Print("SI_DestroySoundDecompressor\n");
  DestroySoundDecompressor(static_cast<SoundDecompressor*>(decoder));
}

void SI_Object::SI_FreeCachedSound(ZQ_Object* /*handle*/, uintptr_t /*sound*/) {
  DorvikDebug::Print("SI_Object::SI_FreeCachedSound\n");
}

int32_t SI_Object::SI_OpenStreamSoundDevice(ZQ_Object* handle) {
  DorvikDebug::Print("SI_OpenStreamSoundDevice(mmobj=0x%08lx)\n", Addr(handle));
  SoundObject* sound = SoundObject::ForPlayer(handle);
  if (!sound) {
    LookupFailed(handle, __LINE__);
    return kNoSoundObject;
  }
  return sound->Start();
}

int32_t SI_Object::SI_PlaySound(ZQ_Object* handle, const void* data, uint32_t size, uint32_t count) {
  DorvikDebug::Print("SI_Object::SI_PlaySound(mmobj=0x%08lx,%lu bytes,count=%lu\n", Addr(handle),
                     static_cast<unsigned long>(size), static_cast<unsigned long>(count));
  // Unlike the stream calls, this one and stop, pause and resume pass the handle straight to
  // static SoundObject functions, so no lookup failure is logged here.
  return SoundObject::PlaySound(handle, data, size, count);
}

int32_t SI_Object::SI_PlayCachedSound(ZQ_Object* /*handle*/, uintptr_t /*sound*/,
                                      uint32_t /*count*/) {
  DorvikDebug::Print("SI_Object::SI_PlayCachedSound\n");
  // Nothing is played, yet the result is 0, unlike the -1 that SI_CacheSound gives.
  return 0;
}

int32_t SI_Object::SI_PlayStreamSoundBuffer(ZQ_Object* handle, void* buffer) {
  SoundObject* sound = SoundObject::ForPlayer(handle);
  if (!sound) {
    LookupFailed(handle, __LINE__);
    return kNoSoundObject;
  }
  // The buffer goes on untyped and unchecked, and Play's result is returned as it is. This call
  // logs only when the lookup fails.
  return sound->Play(buffer);
}

void SI_Object::SI_ResetSoundDecompressor(ZQ_Object* /*handle*/, void* decoder, void* input) {
  ResetSoundDecompressor(static_cast<SoundDecompressor*>(decoder),
                         static_cast<const SoundInput*>(input));
}

void SI_Object::SI_StopSound(ZQ_Object* handle) {
  DorvikDebug::Print("SI_Object::SI_StopSound(mmobj=0x%08lx)\n", Addr(handle));
  SoundObject::StopSound(handle);
}

int32_t SI_Object::SI_PauseSound(ZQ_Object* handle) {
  DorvikDebug::Print("SI_Object::SI_PauseSound(mmobj=0x%08lx)\n", Addr(handle));
  return SoundObject::PauseSound(handle);
}

int32_t SI_Object::SI_ResumeSound(ZQ_Object* handle) {
  DorvikDebug::Print("SI_Object::SI_ResumeSound(mmobj=0x%08lx)\n", Addr(handle));
  return SoundObject::ResumeSound(handle);
}

// ---- Images (table 12) ----

int16_t SI_Object::SI_GetImageInfo(ZQ_Object* handle, int32_t image, const void* data) {
  const SI_ImageData* encoded = static_cast<const SI_ImageData*>(data);
  // The id is handled as unsigned from here on, as in SI_CancelImageRequest, so a negative engine
  // value maps to the same key in both.
  const uint32_t id = static_cast<uint32_t>(image);
  DorvikDebug::Print("SI_Object::SI_GetImageInfo(%lx,%lu,{%lx,%lu})\n", Addr(handle),
                     static_cast<unsigned long>(id), Addr(encoded ? encoded->data : nullptr),
                     static_cast<unsigned long>(encoded ? encoded->size : 0));
  ClientObject* instance = ClientObject::ForPlayer(handle);
  if (!instance) {
    DorvikDebug::Print("SI_Object::SI_GetImageInfo(%lx) cannot get player\n", Addr(handle));
    return 0;
  }
  // This check must stay ahead of Create, which reads both fields of the record; the log line
  // above already copes with a null record.
  if (!encoded || !encoded->data) return 0;
  ImageObject* object = ImageObject::Create(
      encoded->data, encoded->size, ImageContextAllocator(instance->GetImageContext()), instance);
  if (!object) return 0;
  if (!object->IsSupported()) {
    DorvikDebug::Print("SI_Object::SI_GetImageInfo() - Image id %lu type %d (%s) not supported\n",
                       static_cast<unsigned long>(id), object->GetType(), object->GetTypeName());
    delete object;
    return 0;
  }
  // The id is set before PersistData runs, so the object already carries it while its data is
  // being stored.
  object->SetImageId(id);
  if (!object->PersistData()) {
    DorvikDebug::Print("SI_Object::SI_GetImageInfo() - failed to persist image id %lu for %lu bytes\n",
                       static_cast<unsigned long>(id), static_cast<unsigned long>(encoded->size));
    delete object;
    return 0;
  }
  // The player is looked up afresh instead of trusting the pointer from before the create and
  // persist steps. If it is gone, the object has no map to join and is deleted, and the result is
  // -1 instead of 0.
  instance = ClientObject::ForPlayer(handle);
  if (!instance) {
    LookupFailed(handle, __LINE__);
    delete object;
    return static_cast<int16_t>(kNoSoundObject);
  }
  // A result of zero or more means the map has taken the object, which must not be deleted here
  // after that.
  const int added = instance->AddImage(id, object);
  // An object the map did not take would be lost.
  if (added < 0) delete object;
  return static_cast<int16_t>(added);
}

// Returns 1 when the image was found and removed, and 0 when the player or the id is unknown, so a
// second cancel of a removed id has nothing left to do.
int32_t SI_Object::SI_CancelImageRequest(ZQ_Object* handle, int32_t image) {
  const uint32_t id = static_cast<uint32_t>(image);
  DorvikDebug::Print("SI_Object::SI_CancelImageRequest()\n");
  ClientObject* instance = ClientObject::ForPlayer(handle);
  if (!instance) {
    DorvikDebug::Print("SI_Object::SI_CancelImageRequest(%lu) - could not find client instance %08lx\n",
                       static_cast<unsigned long>(id), Addr(handle));
    return 0;
  }
  ImageObject* object = instance->FindImage(id);
  if (!object) {
    DorvikDebug::Print("SI_Object::SI_CancelImageRequest(%lu) - could not find image id\n",
                       static_cast<unsigned long>(id));
    return 0;
  }
  // The type name is read from the object before RemoveImage; nothing here touches the object
  // afterwards.
  DorvikDebug::Print("SI_Object::SI_CancelImageRequest() - cancelling %s image %lu\n",
                     object->GetTypeName(), static_cast<unsigned long>(id));
  instance->RemoveImage(id);
  return 1;
}

// ---- Sockets (table 16) ----

int32_t SI_Object::SI_OpenSocket(ZQ_Object* handle, SI_SocketOpenRecord* record,
                                 const void* /*context*/) {
  // Only opening needs the player handle. Close and send below find their socket by its number
  // alone.
  return SocketObject::HostOpen(handle, record);
}

int32_t SI_Object::SI_CloseSocket(ZQ_Object* /*handle*/, int32_t socket) {
  return SocketObject::HostClose(socket);
}

int16_t SI_Object::SI_SendSocket(ZQ_Object* /*handle*/, int32_t socket, const void* data) {
  // No length travels with the data at this level; the pointer is forwarded untouched.
  return SocketObject::HostSend(socket, data);
}
