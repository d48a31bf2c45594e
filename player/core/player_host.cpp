// CorePlayer's and HostCalls' thin methods over the installed PlayerHost:
// the host does the work; without one, each gives a quiet host's answer.
#include "player/core/player_host.h"

#include "player/core/core_player.h"
#include "player/core/host_calls.h"

namespace {

// Passes the player's requests on to one installed host object and supplies a fixed answer when
// there is none. CorePlayer's methods hand over themselves as the asking player and HostCalls'
// hand over the player they hold, so a single host can serve several players through this one
// shared pointer. The pointer is tested on every call, so a host has to be installed before its
// answers count. The last few HostCalls methods run the other way and ask the player itself, with
// or without a host.
PlayerHost* g_host = nullptr;

}  // namespace

// Only the pointer is stored: an earlier host is not destroyed, and PlayerHost's protected
// destructor keeps it from being deleted through this type. The installer keeps ownership and must
// keep the host alive while players may call it. Passing null brings the fallback answers back.
void InstallPlayerHost(PlayerHost* host) { g_host = host; }

PlayerHost* InstalledPlayerHost() { return g_host; }

void* CorePlayer::GetSharedMemory(uint32_t size) {
  return g_host ? g_host->GetSharedMemory(this, size) : nullptr;
}

// The block goes to whichever host is installed now, so it must be given back while the host that
// supplied it is still in place.
void CorePlayer::FreeSharedMemory(void* block) {
  if (g_host) g_host->FreeSharedMemory(this, block);
}

uint8_t* CorePlayer::GetLockedFrameBuffer() {
  return g_host ? g_host->GetLockedFrameBuffer(this) : nullptr;
}

// The pixel pointer is ignored; the host learns only which player is done and must know that
// player's buffer itself.
void CorePlayer::UnlockFrameBuffer(uint8_t* /*pixels*/) {
  if (g_host) g_host->UnlockFrameBuffer(this);
}

// 0: not known (callers count it as 1).
int CorePlayer::PlatformCodePage() { return g_host ? g_host->CodePage(this) : 0; }

void CorePlayer::ClearDeviceCommandFlags() {
  if (g_host) g_host->ClearDeviceCommandFlags(this);
}

// The player's code-page converter for the engine's text functions.
char* CorePlayer::ConvertCodePageToUTF8(Allocator* allocator, const char* text) {
  return g_host ? g_host->ConvertCodePageToUTF8(this, allocator, text) : nullptr;
}

// Without a host the result is null, not a copy of the input, so a caller must be ready for a
// missing text.
char* CorePlayer::ConvertUTF8ToCodePage(Allocator* allocator, const char* text) {
  return g_host ? g_host->ConvertUTF8ToCodePage(this, allocator, text) : nullptr;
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

// The fallback is -1 here, where the storage calls below fall back to 0.
int32_t CorePlayer::CancelDataRequest(DataRequestHandle* handle) {
  return g_host ? g_host->CancelDataRequest(this, handle) : -1;
}

// Without a host the size is left unwritten, so a caller must see 1 before using it, as ReadStored
// does with its limit.
int32_t CorePlayer::GetMaxPersistentStorage(const EI_Text* movie, uint32_t* size) {
  return g_host ? g_host->GetMaxPersistentStorage(this, movie, size) : 0;
}

// SaveEntry passes a null item for a movie's single text, and null data with size 0 when the
// record holds no text. Otherwise its size counts the ending zero: "abc" is sent as 4 bytes.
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

// ---- HostCalls ----

void HostCalls::SetFrameInterval(int32_t interval_ms) {
  if (g_host) g_host->SetFrameInterval(&player_, interval_ms);
}

// The -1 must stay distinct from 0: OutsideDataRoom and ParseHasRoom take a negative value as no
// answer and leave the limit to the allocations, while 0 would read as memory used up.
int32_t HostCalls::FreeMemory() { return g_host ? g_host->GetFreeMemory(&player_) : -1; }

void HostCalls::CancelStream(int32_t stream_id) {
  if (g_host) g_host->CancelStream(&player_, stream_id);
}

void HostCalls::ContinueStream(int32_t stream_id, uint8_t* buffer, int32_t capacity) {
  if (g_host) g_host->ContinueStream(&player_, stream_id, buffer, capacity);
}

// The handle is cleared before the host is asked, so it is null when no host is there to set it.
bool HostCalls::OpenFile(const char* path, void** file) {
  *file = nullptr;
  return g_host && g_host->OpenFile(&player_, path, file);
}

int32_t HostCalls::FileSize(void* file) { return g_host ? g_host->FileSize(&player_, file) : 0; }

int32_t HostCalls::ReadFile(void* file, void* buffer, uint32_t count) {
  return g_host ? g_host->ReadFile(&player_, file, buffer, count) : 0;
}

bool HostCalls::SeekFile(void* file, uint32_t position) {
  return g_host && g_host->SeekFile(&player_, file, position);
}

void HostCalls::CloseFile(void* file) {
  if (g_host) g_host->CloseFile(&player_, file);
}

void HostCalls::RegisterForAllEvents() {
  if (g_host) g_host->RegisterForAllEvents(&player_);
}

void HostCalls::StopVibrationIfActive() {
  if (g_host) g_host->StopVibrationIfActive(&player_);
}

// The order is both x bounds, then both y bounds. All four share one type, so swapped arguments
// would still compile.
void HostCalls::NotifyTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax) {
  if (g_host) g_host->NotifyTransparentRect(&player_, xmin, xmax, ymin, ymax);
}

int32_t HostCalls::RegisterForEvent(const char* name) {
  return g_host ? g_host->RegisterForEvent(&player_, name) : 0;
}

void HostCalls::UnregisterForEvent(const char* name) {
  if (g_host) g_host->UnregisterForEvent(&player_, name);
}

FixedNumber HostCalls::CurrentTime() {
  return g_host ? g_host->CurrentTime(&player_) : FixedNumber();
}

FixedNumber HostCalls::CurrentLocalTime() {
  return g_host ? g_host->CurrentLocalTime(&player_) : FixedNumber();
}

// NaN is handed back before the host is asked, so an invalid date stays invalid and host clock
// code never has to handle it.
FixedNumber HostCalls::UTCToLocalTime(const FixedNumber& time) {
  if (time.IsNaN()) return time;
  return g_host ? g_host->UTCToLocalTime(&player_, time) : FixedNumber();
}

FixedNumber HostCalls::LocalToUTCTime(const FixedNumber& time) {
  if (time.IsNaN()) return time;
  return g_host ? g_host->LocalToUTCTime(&player_, time) : FixedNumber();
}

char* HostCalls::FormatDateTime(const FixedNumber& time, uint32_t style, bool date) {
  return g_host ? g_host->FormatDateTime(&player_, time, style, date) : nullptr;
}

bool HostCalls::IsListedDataRequest(const DataRequestHandle* handle) {
  return g_host && g_host->IsListedDataRequest(&player_, handle);
}

void HostCalls::FreeHostHandles() {
  if (g_host) g_host->FreeHostHandles(&player_);
}

int32_t HostCalls::SendDataRequest(int32_t count, const EI_Text* texts, DataRequestHandle* handle) {
  return g_host ? g_host->SendDataRequest(&player_, count, texts, handle) : -1;
}

// Without a host this gives the same -1 as a host that has no function for values, so callers need
// only one test for both.
int32_t HostCalls::SendDataRequestValues(int32_t count, HostValue* const* values,
                                         DataRequestHandle* handle) {
  return g_host ? g_host->SendDataRequestValues(&player_, count, values, handle) : -1;
}

void HostCalls::CallDataRequestOnLoad(DataRequestHandle* handle, bool success) {
  if (g_host) g_host->CallDataRequestOnLoad(&player_, handle, success);
}

// ReadStored calls this twice: first with a null buffer to learn the size, then with a block to
// fill. For a stored size of 4 it allocates 5 bytes, reads at most 4 and puts a zero after them.
// The -1 fails its test for 1, so nothing is loaded without a host.
int32_t HostCalls::ReadPersistentBlock(const EI_Text* key, uint32_t* size, void* buffer) {
  return g_host ? g_host->ReadPersistentBlock(&player_, key, size, buffer) : -1;
}

char* HostCalls::EngineText(Allocator* allocator, const EI_Text& text) {
  return g_host ? g_host->EngineTextFromHost(&player_, allocator, text) : nullptr;
}

// The event is only passed through; this method neither releases nor keeps it.
void HostCalls::DeliverDataRequestEvent(PlayerEvent* event) {
  if (g_host) g_host->DeliverDataRequestEvent(&player_, event);
}

void HostCalls::DeliverFileManagerEvent(PlayerEvent* event) {
  if (g_host) g_host->DeliverFileManagerEvent(&player_, event);
}

void HostCalls::DeliverSocketEvent(PlayerEvent* event) {
  if (g_host) g_host->DeliverSocketEvent(&player_, event);
}

// The platform player's answers: its hooks are CorePlayer's protected
// virtuals (HostCalls is its friend).
uint32_t HostCalls::MediaCapabilities() { return player_.MediaCapabilities(); }

uint32_t HostCalls::DeviceCapabilities() { return player_.DeviceCapabilities(); }

const char* HostCalls::MimeTypeAt(int32_t index, int32_t* kind) {
  return player_.MimeTypeAt(index, kind);
}

void HostCalls::SetSoundCapability(uint32_t bit, bool on) { player_.SetSoundCapability(bit, on); }

// The player's own hook decides the result, which is returned unchanged; the installed host is not
// consulted here.
int HostCalls::RunFSCommand(const char* command, const char* arguments, const char* extra,
                            const URLRequest* request) {
  return player_.RunFSCommand(command, arguments, extra, request);
}
