// What the player core tells and asks the host directly: the frame
// interval of the level-0 movie, cancelled URL streams, closed font files,
// the registration for host events, vibration, the transparent areas of a
// render, the host's frame buffer for screen surfaces and the host's code
// page (its text conversions are in code_page_text.cpp, the clock and the
// locale in core_date_calls.cpp).
#include "player/host/core_host_calls.h"

#include "player/core/core_player.h"
#include "player/core/net/host_handles.h"
#include "player/host/device_native_call.h"
#include "player/host/file_manager.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "player/host/port_functions.h"
#include "player/host/text_host_calls.h"

// Answers the core's requests to its host by three routes. Most methods pass their arguments on to
// the matching CallSI_ function; some reach the platform player through HandleOf and PlayerOf and
// use its state; a few sound methods go to the installed port interface. The class declares no
// fields, so one function-local static, built on first use, serves all players, and each method
// learns from its arguments whom to act for. InstallCoreHostCalls must have run before the core
// can reach any of this. The few methods with logic of their own check what the host answers or
// narrow values to the host's types.
CoreHostCalls* CoreHostCalls::Instance() {
  static CoreHostCalls calls;
  return &calls;
}

// Calling this again is harmless for the core's side, as Instance returns the same address each
// time.
void InstallCoreHostCalls() {
  InstallPlayerHost(CoreHostCalls::Instance());
  InstallTextHost(TextHostCalls::Instance());
}

void CoreHostCalls::SetFrameInterval(CorePlayer* player, int32_t interval_ms) {
  CallSI_SetFrameInterval(player, interval_ms);
}

int32_t CoreHostCalls::GetFreeMemory(CorePlayer* player) { return CallSI_GetFreeMemory(player); }

// The host's call takes the id as 16 bits, so only ids up to 65535 arrive unchanged; 65541 would
// arrive as 5.
void CoreHostCalls::CancelStream(CorePlayer* player, int32_t stream_id) {
  CallSI_CancelURLStream(player, static_cast<uint16_t>(stream_id));
}

// Gives the host room for the next part of a stream. The buffer does not travel in the call but in
// the stream's descriptor, which is looked up by the full 32-bit id, while the request to the host
// carries the id cut to 16 bits.
void CoreHostCalls::ContinueStream(CorePlayer* core, int32_t stream_id, uint8_t* buffer,
                                   int32_t capacity) {
  PlatformPlayer* player = PlayerOf(HandleOf(core));
  EI_URLStreamBuffer* descriptor =
      player ? player->stream_buffers().Find(static_cast<uint32_t>(stream_id)) : nullptr;
  // With no platform player or no descriptor for the id, the host is not asked and the caller is
  // not told.
  if (!descriptor) return;
  descriptor->buffer = buffer;
  // A negative capacity counts as no room; cast directly, -1 would become 4294967295 and promise
  // the host far more than the buffer has.
  descriptor->capacity = static_cast<uint32_t>(capacity > 0 ? capacity : 0);
  // Clears the count of an earlier fill. All three fields must be set before the call below, which
  // names only the stream.
  descriptor->length = 0;
  CallSI_LoadURLStreamBuffer(core, static_cast<uint16_t>(stream_id), 0);
}

// Clearing the result first means that a host which answers yes but stores nothing is seen as a
// failure, rather than leaving the caller's old pointer to pass for a file.
bool CoreHostCalls::OpenFile(CorePlayer* player, const char* path, void** file) {
  *file = nullptr;
  // Mode 0: reading. A host that says yes without a file gave nothing.
  return CallSI_OpenFile(player, path, 0, file) != 0 && *file;
}

int32_t CoreHostCalls::FileSize(CorePlayer* player, void* file) {
  return CallSI_GetFileSize(player, file);
}

int32_t CoreHostCalls::ReadFile(CorePlayer* player, void* file, void* buffer, uint32_t count) {
  // The sign is tested first, so the cast only sees values from 0 up. With a count of 512, an
  // answer of 300 is returned as it is, while -1 and 600 both become 0. Callers can thus advance
  // by the result without leaving the buffer.
  const int32_t got = CallSI_ReadFile(player, file, buffer, count);
  // A host that claims more than it was asked for is not believed.
  return got < 0 || static_cast<uint32_t>(got) > count ? 0 : got;
}

bool CoreHostCalls::SeekFile(CorePlayer* player, void* file, uint32_t position) {
  // The host takes a signed position. Without this test 2147483648 would become negative in the
  // cast; it is refused here and the host is not called.
  if (position > static_cast<uint32_t>(INT32_MAX)) return false;
  return CallSI_SeekFile(player, file, static_cast<int32_t>(position), 0) != 0;
}

void CoreHostCalls::CloseFile(CorePlayer* player, void* file) { CallSI_CloseFile(player, file); }

void* CoreHostCalls::GetSharedMemory(CorePlayer* player, uint32_t size) {
  return CallSI_GetSharedMemory(player, size);
}

void CoreHostCalls::FreeSharedMemory(CorePlayer* player, void* block) {
  CallSI_FreeSharedMemory(player, block);
}

// The registration for every event the host sends.
void CoreHostCalls::RegisterForAllEvents(CorePlayer* player) {
  // A null text stands for every event; RegisterForEvent passes a name to the same host function.
  CallSI_RegisterForEvent(player, nullptr);
}

void CoreHostCalls::StopVibrationIfActive(CorePlayer* core) {
  // The platform player keeps the vibration state, so it decides whether there is anything to
  // stop; without one the call does nothing.
  if (PlatformPlayer* player = PlayerOf(HandleOf(core))) player->StopVibrateIfActive();
}

void CoreHostCalls::NotifyTransparentRect(CorePlayer* player, int16_t xmin, int16_t xmax,
                                          int16_t ymin, int16_t ymax) {
  CallSI_NotifyTransparentRect(player, xmin, xmax, ymin, ymax);
}

uint8_t* CoreHostCalls::GetLockedFrameBuffer(CorePlayer* player) {
  return CallSI_GetLockedFrameBuffer(player);
}

void CoreHostCalls::UnlockFrameBuffer(CorePlayer* player) { CallSI_UnlockFrameBuffer(player); }

int CoreHostCalls::CodePage(CorePlayer* core) {
  PlatformPlayer* player = PlayerOf(HandleOf(core));
  // A result of 0 can mean either that there is no platform player or that its setting is 0.
  return player ? player->settings().host_code_page() : 0;
}

// These three receive only the native call, with no player argument, and hand it on whole to the
// function that does the work.
void CoreHostCalls::DeviceNative(AsNativeCall* call) { PortDeviceNative(call); }
void CoreHostCalls::FileManager(AsNativeCall* call) { HostFileManagerProc(call); }
void CoreHostCalls::ApplicationManager(AsNativeCall* call) { HostApplicationManagerProc(call); }

void CoreHostCalls::ClearDeviceCommandFlags(CorePlayer* core) {
  if (PlatformPlayer* player = PlayerOf(HandleOf(core))) player->device_commands().StartRun();
}

// The host text exists only for the length of the call and is freed whatever the host answers. If
// it cannot be made, the host is not asked and the result is 0.
int32_t CoreHostCalls::RegisterForEvent(CorePlayer* player, const char* name) {
  EI_Text* text = MakeHostText(player, name);
  if (!text) return 0;
  const int32_t answer = CallSI_RegisterForEvent(player, text);
  FreeHostText(player, text);
  return answer;
}

void CoreHostCalls::UnregisterForEvent(CorePlayer* player, const char* name) {
  EI_Text* text = MakeHostText(player, name);
  // Without a text the host is not told, and its registration for the name stays as it was.
  if (!text) return;
  CallSI_UnregisterForEvent(player, text);
  FreeHostText(player, text);
}

int32_t CoreHostCalls::DecompressSound(CorePlayer* player, void* decoder, const void* data,
                                       uint32_t size) {
  return CallSI_DecompressSound(player, decoder, data, size);
}

void CoreHostCalls::ResetSoundDecompressor(CorePlayer* player, void* decoder, void* input) {
  CallSI_ResetSoundDecompressor(player, decoder, input);
}

void CoreHostCalls::FreeCachedSound(CorePlayer* player, uintptr_t sound) {
  CallSI_FreeCachedSound(player, sound);
}

void* CoreHostCalls::CreateSoundDecompressor(CorePlayer* player, const void* format,
                                             uint32_t codec) {
  return CallSI_CreateSoundDecompressor(player, format, codec);
}

// Takes the pointer that CreateSoundDecompressor returned. DecompressSound and
// ResetSoundDecompressor take the same pointer, so neither may be called with it afterwards.
void CoreHostCalls::DestroySoundDecompressor(CorePlayer* player, void* decoder) {
  CallSI_DestroySoundDecompressor(player, decoder);
}

int32_t CoreHostCalls::OpenStreamSoundDevice(CorePlayer* player) {
  return CallSI_OpenStreamSoundDevice(player);
}

int32_t CoreHostCalls::CloseStreamSoundDevice(CorePlayer* player) {
  return CallSI_CloseStreamSoundDevice(player);
}

int32_t CoreHostCalls::PlayStreamSoundBuffer(CorePlayer* player, void* buffer) {
  return CallSI_PlayStreamSoundBuffer(player, buffer);
}

// The port interface is not looked up per player, which is why the player goes unused here. With
// no port installed nothing is fed.
void CoreHostCalls::FeedSoundDevice(CorePlayer* /*player*/) {
  if (PortInterface* port = InstalledPortInterface()) port->FeedSoundDevice();
}

int32_t CoreHostCalls::SoundDeviceDelayMs(CorePlayer* player) {
  PortInterface* port = InstalledPortInterface();
  // The port knows players by their handle, not by the core's pointer. Without a port the delay
  // counts as 0 ms.
  return port ? port->SoundDeviceDelayMs(HandleOf(player)) : 0;
}

void CoreHostCalls::WakeForSound(CorePlayer* player, int32_t in_ms) {
  if (PortInterface* port = InstalledPortInterface()) port->WakeForSound(HandleOf(player), in_ms);
}

int32_t CoreHostCalls::CacheSound(CorePlayer* player, const void* data, uint32_t size) {
  return CallSI_CacheSound(player, data, size);
}

int32_t CoreHostCalls::PlaySound(CorePlayer* player, const void* data, uint32_t size,
                                 uint32_t count) {
  return CallSI_PlaySound(player, data, size, count);
}

int32_t CoreHostCalls::PlayCachedSound(CorePlayer* player, uintptr_t sound, uint32_t count) {
  return CallSI_PlayCachedSound(player, sound, count);
}

void CoreHostCalls::StopSound(CorePlayer* player) { CallSI_StopSound(player); }

int32_t CoreHostCalls::PauseSound(CorePlayer* player) { return CallSI_PauseSound(player); }

int32_t CoreHostCalls::ResumeSound(CorePlayer* player) { return CallSI_ResumeSound(player); }

void CoreHostCalls::NotifyError(CorePlayer* player, int32_t code) {
  CallSI_NotifyError(player, code);
}

int16_t CoreHostCalls::GetImageInfo(CorePlayer* player, int32_t image, const uint8_t* data,
                                    uint32_t length) {
  // The record is a local that points at the caller's bytes, so its address is good only until the
  // call returns. DecodeImageSync builds its record in the same way.
  SI_ImageData encoded{data, length};
  return CallSI_GetImageInfo(player, image, &encoded);
}

int16_t CoreHostCalls::DecodeImageSync(CorePlayer* player, int32_t image, const uint8_t* data,
                                       uint32_t length) {
  SI_ImageData encoded{data, length};
  return CallSI_DecodeImageSync(player, image, &encoded);
}

int32_t CoreHostCalls::CancelImageRequest(CorePlayer* player, int32_t image) {
  return CallSI_CancelImageRequest(player, image);
}

int32_t CoreHostCalls::SendDataRequest(CorePlayer* player, int32_t count, const EI_Text* texts,
                                       DataRequestHandle* handle) {
  return CallSI_SendDataRequest(player, count, texts, handle);
}

int32_t CoreHostCalls::SendDataRequestValues(CorePlayer* player, int32_t count,
                                             HostValue* const* values,
                                             DataRequestHandle* handle) {
  return CallSI_SendDataRequestValues(player, count, values, handle);
}

int32_t CoreHostCalls::CancelDataRequest(CorePlayer* player, DataRequestHandle* handle) {
  return CallSI_CancelDataRequest(player, handle);
}

// Involves no host: it runs the same CallOnLoad that DeliverDataRequestEvent uses for a
// completion. That method first checks that the handle is still listed; this one does not, so the
// caller must pass a live handle.
void CoreHostCalls::CallDataRequestOnLoad(CorePlayer* /*player*/, DataRequestHandle* handle,
                                          bool success) {
  DataRequestHandle::CallOnLoad(handle, success);
}

int32_t CoreHostCalls::GetMaxPersistentStorage(CorePlayer* player, const EI_Text* movie,
                                               uint32_t* size) {
  return CallSI_GetMaxPersistentStorage(player, movie, size);
}

char* CoreHostCalls::EngineTextFromHost(CorePlayer* player, Allocator* allocator,
                                        const EI_Text& text) {
  // The leading :: picks the free function. Without it the name would resolve to this method,
  // which would call itself without end.
  return ::EngineTextFromHost(player, allocator, text);
}

int32_t CoreHostCalls::SetPersistentData(CorePlayer* player, const EI_Text* movie,
                                         const EI_Text* item, const void* data, uint32_t size,
                                         int32_t id) {
  return CallSI_SetPersistentData(player, movie, item, data, size, id);
}

int32_t CoreHostCalls::GetPersistentDataSize(CorePlayer* player, const EI_Text* movie,
                                             const EI_Text* item, int32_t id) {
  return CallSI_GetPersistentDataSize(player, movie, item, id);
}

// The size is that of the caller's buffer and goes to the host unchanged. GetPersistentDataSize,
// asked with the same movie, item and id, is the way to learn how much room is needed.
int32_t CoreHostCalls::GetPersistentData(CorePlayer* player, const EI_Text* movie,
                                         const EI_Text* item, void* buffer, uint32_t size,
                                         int32_t id) {
  return CallSI_GetPersistentData(player, movie, item, buffer, size, id);
}

void CoreHostCalls::CancelSharedObjectRequest(CorePlayer* player, int32_t id) {
  CallSI_CancelSharedObjectRequest(player, id);
}

int32_t CoreHostCalls::ReadPersistentBlock(CorePlayer* player, const EI_Text* key,
                                           uint32_t* size, void* buffer) {
  return CallSI_ReadPersistentBlock(player, key, size, buffer);
}

int32_t CoreHostCalls::OpenSocket(CorePlayer* player, SI_SocketOpenRecord* record,
                                  const void* context) {
  return CallSI_OpenSocket(player, record, context);
}

int16_t CoreHostCalls::SendSocket(CorePlayer* player, int32_t socket, const SI_SocketData* data) {
  return CallSI_SendSocket(player, socket, data);
}

int32_t CoreHostCalls::CloseSocket(CorePlayer* player, int32_t socket) {
  return CallSI_CloseSocket(player, socket);
}
