// The host side of the core's PlayerHost: each operation goes through the
// player's copied host tables (CallSI_), or the platform player's state
// reached through the handle. A player without a host (or a host without
// the function) gets the neutral answer, as does a player being destroyed,
// whose handle has let it go.
#ifndef PLAYER_HOST_CORE_HOST_CALLS_H_
#define PLAYER_HOST_CORE_HOST_CALLS_H_

#include "player/core/player_host.h"

// Implements the core's PlayerHost interface for all players through one shared object, so that
// the core reaches its host only by virtual calls. The class holds no fields: each method finds
// the host from the player it is given, or from the native call. The methods are defined in
// several sources, grouped by subject as the notes between them tell. Control runs both ways: most
// methods carry a request out to the host, while the Deliver methods take an event posted earlier
// and bring it to the script side. Several methods work in pairs that get and give back, and the
// caller must keep these balanced.
class CoreHostCalls final : public PlayerHost {
 public:
  // The one instance, installed for the core by InstallCoreHostCalls.
  static CoreHostCalls* Instance();

  void SetFrameInterval(CorePlayer* player, int32_t interval_ms) override;
  int32_t GetFreeMemory(CorePlayer* player) override;
  void CancelStream(CorePlayer* player, int32_t stream_id) override;
  // The stream's descriptor keeps the buffer pointer after the return, so the buffer must stay
  // valid for as long as the host may fill it.
  void ContinueStream(CorePlayer* player, int32_t stream_id, uint8_t* buffer,
                      int32_t capacity) override;
  // True guarantees a file that is not null, to be given back through CloseFile. After false the
  // caller must not use what the pointer holds.
  bool OpenFile(CorePlayer* player, const char* path, void** file) override;
  int32_t FileSize(CorePlayer* player, void* file) override;
  // The result lies between 0 and count. A failed read gives 0 as well, so it cannot be told from
  // a read that found no bytes.
  int32_t ReadFile(CorePlayer* player, void* file, void* buffer, uint32_t count) override;
  // Positions above 2147483647 fail without reaching the host.
  bool SeekFile(CorePlayer* player, void* file, uint32_t position) override;
  void CloseFile(CorePlayer* player, void* file) override;
  void* GetSharedMemory(CorePlayer* player, uint32_t size) override;
  // Gives back a block obtained from GetSharedMemory; the size is not passed again.
  void FreeSharedMemory(CorePlayer* player, void* block) override;
  void RegisterForAllEvents(CorePlayer* player) override;
  int32_t RegisterForEvent(CorePlayer* player, const char* name) override;
  void UnregisterForEvent(CorePlayer* player, const char* name) override;
  void StopVibrationIfActive(CorePlayer* player) override;
  void NotifyTransparentRect(CorePlayer* player, int16_t xmin, int16_t xmax, int16_t ymin,
                             int16_t ymax) override;
  uint8_t* GetLockedFrameBuffer(CorePlayer* player) override;
  // Ends the access begun by GetLockedFrameBuffer; the pointer from that call must not be used
  // after this.
  void UnlockFrameBuffer(CorePlayer* player) override;
  int CodePage(CorePlayer* player) override;
  void ClearDeviceCommandFlags(CorePlayer* player) override;
  void DeviceNative(AsNativeCall* call) override;
  void FileManager(AsNativeCall* call) override;
  void ApplicationManager(AsNativeCall* call) override;
  int32_t DecompressSound(CorePlayer* player, void* decoder, const void* data,
                          uint32_t size) override;
  void ResetSoundDecompressor(CorePlayer* player, void* decoder, void* input) override;
  void FreeCachedSound(CorePlayer* player, uintptr_t sound) override;
  void* CreateSoundDecompressor(CorePlayer* player, const void* format, uint32_t codec) override;
  void DestroySoundDecompressor(CorePlayer* player, void* decoder) override;
  int32_t OpenStreamSoundDevice(CorePlayer* player) override;
  int32_t CloseStreamSoundDevice(CorePlayer* player) override;
  int32_t PlayStreamSoundBuffer(CorePlayer* player, void* buffer) override;
  void FeedSoundDevice(CorePlayer* player) override;
  int32_t SoundDeviceDelayMs(CorePlayer* player) override;
  void WakeForSound(CorePlayer* player, int32_t in_ms) override;
  int32_t CacheSound(CorePlayer* player, const void* data, uint32_t size) override;
  int32_t PlaySound(CorePlayer* player, const void* data, uint32_t size, uint32_t count) override;
  int32_t PlayCachedSound(CorePlayer* player, uintptr_t sound, uint32_t count) override;
  void StopSound(CorePlayer* player) override;
  int32_t PauseSound(CorePlayer* player) override;
  int32_t ResumeSound(CorePlayer* player) override;
  void NotifyError(CorePlayer* player, int32_t code) override;
  int16_t GetImageInfo(CorePlayer* player, int32_t image, const uint8_t* data,
                       uint32_t length) override;
  int16_t DecodeImageSync(CorePlayer* player, int32_t image, const uint8_t* data,
                          uint32_t length) override;
  int32_t CancelImageRequest(CorePlayer* player, int32_t image) override;
  // code_page_text.cpp
  char* ConvertCodePageToUTF8(CorePlayer* player, Allocator* allocator, const char* text) override;
  // Goes through UTF-16 on the way, while the opposite conversion takes one step. When the text is
  // null or empty, or the conversion fails, the result is a new empty text, so null comes back
  // only when there is no allocator or it has no memory left. The result is the caller's to free
  // with the same allocator.
  char* ConvertUTF8ToCodePage(CorePlayer* player, Allocator* allocator, const char* text) override;
  // host_handles.cpp
  HostValue* NewHostValue(CorePlayer* player, const AsValue* value) override;
  // Takes a value made by NewHostValue; object and data request handles have free methods of their
  // own.
  void FreeHostValue(CorePlayer* player, HostValue* value) override;
  ObjectHandle* NewObjectHandle(CorePlayer* player, AsObject* object) override;
  void FreeObjectHandle(CorePlayer* player, ObjectHandle* handle) override;
  DataRequestHandle* NewDataRequestHandle(CorePlayer* player, AsObject* object,
                                          uintptr_t context) override;
  void FreeDataRequestHandle(CorePlayer* player, DataRequestHandle* handle) override;
  // Lets DeliverDataRequestEvent check a handle that comes out of a posted event. The handle may
  // have been freed while the event waited, so this must be asked before the handle is used.
  bool IsListedDataRequest(CorePlayer* player, const DataRequestHandle* handle) override;
  void FreeHostHandles(CorePlayer* player) override;
  int32_t SendDataRequest(CorePlayer* player, int32_t count, const EI_Text* texts,
                          DataRequestHandle* handle) override;
  int32_t SendDataRequestValues(CorePlayer* player, int32_t count, HostValue* const* values,
                                DataRequestHandle* handle) override;
  int32_t CancelDataRequest(CorePlayer* player, DataRequestHandle* handle) override;
  // Reports the outcome to the request's object directly, without waiting for a posted event.
  void CallDataRequestOnLoad(CorePlayer* player, DataRequestHandle* handle,
                             bool success) override;
  int32_t GetMaxPersistentStorage(CorePlayer* player, const EI_Text* movie,
                                  uint32_t* size) override;
  int32_t SetPersistentData(CorePlayer* player, const EI_Text* movie, const EI_Text* item,
                            const void* data, uint32_t size, int32_t id) override;
  // The movie, item and id must be the ones later given to GetPersistentData, or the size will
  // belong to other data.
  int32_t GetPersistentDataSize(CorePlayer* player, const EI_Text* movie, const EI_Text* item,
                                int32_t id) override;
  int32_t GetPersistentData(CorePlayer* player, const EI_Text* movie, const EI_Text* item,
                            void* buffer, uint32_t size, int32_t id) override;
  void CancelSharedObjectRequest(CorePlayer* player, int32_t id) override;
  int32_t ReadPersistentBlock(CorePlayer* player, const EI_Text* key, uint32_t* size,
                              void* buffer) override;
  int32_t OpenSocket(CorePlayer* player, SI_SocketOpenRecord* record,
                     const void* context) override;
  int16_t SendSocket(CorePlayer* player, int32_t socket, const SI_SocketData* data) override;
  int32_t CloseSocket(CorePlayer* player, int32_t socket) override;
  // Wraps the free function of the same name so that the core can convert host texts through this
  // interface.
  char* EngineTextFromHost(CorePlayer* player, Allocator* allocator,
                           const EI_Text& text) override;
  // data_request_events.cpp, file_manager.cpp, host_socket.cpp
  void DeliverDataRequestEvent(CorePlayer* player, PlayerEvent* event) override;
  void DeliverFileManagerEvent(CorePlayer* player, PlayerEvent* event) override;
  void DeliverSocketEvent(CorePlayer* player, PlayerEvent* event) override;
  // core_date_calls.cpp
  FixedNumber CurrentTime(CorePlayer* player) override;
  // Without a platform player this gives 0, as CurrentTime does, so a caller cannot tell a missing
  // host from a real time of 0.
  FixedNumber CurrentLocalTime(CorePlayer* player) override;
  // A time that is NaN comes back unchanged even without a host, so an invalid date stays invalid;
  // any other time becomes 0 when there is no platform player. LocalToUTCTime keeps the same rule.
  FixedNumber UTCToLocalTime(CorePlayer* player, const FixedNumber& time) override;
  FixedNumber LocalToUTCTime(CorePlayer* player, const FixedNumber& time) override;
  // The text is made with the player's script allocator and passes to the caller. Null means that
  // there is no platform player, no setter to receive the text, or that the host did not format
  // the time.
  char* FormatDateTime(CorePlayer* player, const FixedNumber& time, uint32_t style,
                       bool date) override;
};

// Installs the instance as the core's host, and TextHostCalls as the text
// layer's; every way a player is made calls it first.
void InstallCoreHostCalls();

#endif  // PLAYER_HOST_CORE_HOST_CALLS_H_
