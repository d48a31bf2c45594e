// CorePlayer's thin methods over the installed PlayerHost: the host does
// the work; without one, each gives a quiet host's answer.
#include "player/core/player_host.h"

#include "player/core/core_player.h"

namespace {

PlayerHost* g_host = nullptr;

}  // namespace

void InstallPlayerHost(PlayerHost* host) { g_host = host; }

PlayerHost* InstalledPlayerHost() { return g_host; }

void CorePlayer::SetHostFrameInterval(int32_t interval_ms) {
  if (g_host) g_host->SetFrameInterval(this, interval_ms);
}

void CorePlayer::CancelHostStream(int32_t stream_id) {
  if (g_host) g_host->CancelStream(this, stream_id);
}

void CorePlayer::ContinueHostStream(int32_t stream_id, uint8_t* buffer, int32_t capacity) {
  if (g_host) g_host->ContinueStream(this, stream_id, buffer, capacity);
}

bool CorePlayer::OpenHostFile(const char* path, void** file) {
  *file = nullptr;
  return g_host && g_host->OpenFile(this, path, file);
}

int32_t CorePlayer::HostFileSize(void* file) { return g_host ? g_host->FileSize(this, file) : 0; }

int32_t CorePlayer::ReadHostFile(void* file, void* buffer, uint32_t count) {
  return g_host ? g_host->ReadFile(this, file, buffer, count) : 0;
}

bool CorePlayer::SeekHostFile(void* file, uint32_t position) {
  return g_host && g_host->SeekFile(this, file, position);
}

void CorePlayer::CloseHostFile(void* file) {
  if (g_host) g_host->CloseFile(this, file);
}

void* CorePlayer::GetSharedMemory(uint32_t size) {
  return g_host ? g_host->GetSharedMemory(this, size) : nullptr;
}

void CorePlayer::FreeSharedMemory(void* block) {
  if (g_host) g_host->FreeSharedMemory(this, block);
}

void CorePlayer::RegisterForHostEvents() {
  if (g_host) g_host->RegisterForAllEvents(this);
}

void CorePlayer::StopVibrationIfActive() {
  if (g_host) g_host->StopVibrationIfActive(this);
}

void CorePlayer::NotifyHostTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin,
                                           int16_t ymax) {
  if (g_host) g_host->NotifyTransparentRect(this, xmin, xmax, ymin, ymax);
}

uint8_t* CorePlayer::GetLockedFrameBuffer() {
  return g_host ? g_host->GetLockedFrameBuffer(this) : nullptr;
}

void CorePlayer::UnlockFrameBuffer(uint8_t* /*pixels*/) {
  if (g_host) g_host->UnlockFrameBuffer(this);
}

// 0: not known (callers count it as 1).
int CorePlayer::PlatformCodePage() { return g_host ? g_host->CodePage(this) : 0; }

void CorePlayer::ClearDeviceCommandFlags() {
  if (g_host) g_host->ClearDeviceCommandFlags(this);
}

int32_t CorePlayer::RegisterHostEvent(const char* name) {
  return g_host ? g_host->RegisterForEvent(this, name) : 0;
}

void CorePlayer::UnregisterHostEvent(const char* name) {
  if (g_host) g_host->UnregisterForEvent(this, name);
}

// The player's code-page converter for the engine's text functions.
char* CorePlayer::ConvertCodePageToUTF8(Allocator* allocator, const char* text) {
  return g_host ? g_host->ConvertCodePageToUTF8(this, allocator, text) : nullptr;
}

char* CorePlayer::ConvertUTF8ToCodePage(Allocator* allocator, const char* text) {
  return g_host ? g_host->ConvertUTF8ToCodePage(this, allocator, text) : nullptr;
}

FixedNumber CorePlayer::HostCurrentTime() {
  return g_host ? g_host->CurrentTime(this) : FixedNumber();
}

FixedNumber CorePlayer::HostCurrentLocalTime() {
  return g_host ? g_host->CurrentLocalTime(this) : FixedNumber();
}

FixedNumber CorePlayer::HostUTCToLocalTime(const FixedNumber& time) {
  if (time.IsNaN()) return time;
  return g_host ? g_host->UTCToLocalTime(this, time) : FixedNumber();
}

FixedNumber CorePlayer::HostLocalToUTCTime(const FixedNumber& time) {
  if (time.IsNaN()) return time;
  return g_host ? g_host->LocalToUTCTime(this, time) : FixedNumber();
}

char* CorePlayer::HostFormatDateTime(const FixedNumber& time, uint32_t style, bool date) {
  return g_host ? g_host->FormatDateTime(this, time, style, date) : nullptr;
}

HostValue* CorePlayer::NewHostValue(const AsValue* value) {
  return g_host ? g_host->NewHostValue(this, value) : nullptr;
}

void CorePlayer::FreeHostValue(HostValue* value) {
  if (g_host) g_host->FreeHostValue(this, value);
}

ObjectHandle* CorePlayer::NewObjectHandle(AsObject* object) {
  return g_host ? g_host->NewObjectHandle(this, object) : nullptr;
}

void CorePlayer::FreeObjectHandle(ObjectHandle* handle) {
  if (g_host) g_host->FreeObjectHandle(this, handle);
}

DataRequestHandle* CorePlayer::NewDataRequestHandle(AsObject* object, uintptr_t context) {
  return g_host ? g_host->NewDataRequestHandle(this, object, context) : nullptr;
}

void CorePlayer::FreeDataRequestHandle(DataRequestHandle* handle) {
  if (g_host) g_host->FreeDataRequestHandle(this, handle);
}

bool CorePlayer::IsListedDataRequest(const DataRequestHandle* handle) {
  return g_host && g_host->IsListedDataRequest(this, handle);
}

void CorePlayer::FreeHostHandles() {
  if (g_host) g_host->FreeHostHandles(this);
}

int32_t CorePlayer::SendDataRequest(int32_t count, const EI_Text* texts,
                                    DataRequestHandle* handle) {
  return g_host ? g_host->SendDataRequest(this, count, texts, handle) : -1;
}

int32_t CorePlayer::SendDataRequestValues(int32_t count, HostValue* const* values,
                                          DataRequestHandle* handle) {
  return g_host ? g_host->SendDataRequestValues(this, count, values, handle) : -1;
}

int32_t CorePlayer::CancelDataRequest(DataRequestHandle* handle) {
  return g_host ? g_host->CancelDataRequest(this, handle) : -1;
}

void CorePlayer::CallDataRequestOnLoad(DataRequestHandle* handle, bool success) {
  if (g_host) g_host->CallDataRequestOnLoad(this, handle, success);
}

int32_t CorePlayer::GetMaxPersistentStorage(const EI_Text* movie, uint32_t* size) {
  return g_host ? g_host->GetMaxPersistentStorage(this, movie, size) : 0;
}

int32_t CorePlayer::SetPersistentData(const EI_Text* movie, const EI_Text* item,
                                      const void* data, uint32_t size, int32_t id) {
  return g_host ? g_host->SetPersistentData(this, movie, item, data, size, id) : 0;
}

int32_t CorePlayer::GetPersistentDataSize(const EI_Text* movie, const EI_Text* item, int32_t id) {
  return g_host ? g_host->GetPersistentDataSize(this, movie, item, id) : 0;
}

int32_t CorePlayer::GetPersistentData(const EI_Text* movie, const EI_Text* item, void* buffer,
                                      uint32_t size, int32_t id) {
  return g_host ? g_host->GetPersistentData(this, movie, item, buffer, size, id) : 0;
}

void CorePlayer::CancelSharedObjectRequest(int32_t id) {
  if (g_host) g_host->CancelSharedObjectRequest(this, id);
}

int32_t CorePlayer::ReadPersistentBlock(const EI_Text* key, uint32_t* size, void* buffer) {
  return g_host ? g_host->ReadPersistentBlock(this, key, size, buffer) : -1;
}

char* CorePlayer::EngineTextFromHost(Allocator* allocator, const EI_Text& text) {
  return g_host ? g_host->EngineTextFromHost(this, allocator, text) : nullptr;
}

void CorePlayer::DeliverDataRequestEvent(PlayerEvent* event) {
  if (g_host) g_host->DeliverDataRequestEvent(this, event);
}

void CorePlayer::DeliverFileManagerEvent(PlayerEvent* event) {
  if (g_host) g_host->DeliverFileManagerEvent(this, event);
}

void CorePlayer::DeliverSocketEvent(PlayerEvent* event) {
  if (g_host) g_host->DeliverSocketEvent(this, event);
}
