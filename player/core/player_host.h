// What the player asks of its host beyond the platform operations of
// CorePlayer: the frame interval, URL streams, files, shared memory, host
// events, vibration, transparent areas, the frame buffer, the code page,
// the clock and the locale. The core declares it and never names the host
// interface; the host layer implements it (CoreHostCalls) over its SI_
// call-outs and installs it, once, before it makes a player.
//
// Every operation takes the asking player. The parts call it through the
// player's HostCalls (host_calls.h); without an installed host each of the
// thin methods there and on CorePlayer gives the answer of a host that does
// not answer.
#ifndef PLAYER_CORE_PLAYER_HOST_H_
#define PLAYER_CORE_PLAYER_HOST_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"

class Allocator;
class AsObject;
struct AsNativeCall;
struct AsValue;
class CorePlayer;
struct DataRequestHandle;
struct EI_Text;
struct SI_SocketData;
struct SI_SocketOpenRecord;
struct HostValue;
struct ObjectHandle;
class PlayerEvent;

class PlayerHost {
 public:
  virtual void SetFrameInterval(CorePlayer* player, int32_t interval_ms) = 0;
  // Bytes the host can still give the player's heap; -1 when it does not say.
  virtual int32_t GetFreeMemory(CorePlayer* player) = 0;
  virtual void CancelStream(CorePlayer* player, int32_t stream_id) = 0;
  // Points the stream's descriptor at the buffer and asks for more.
  virtual void ContinueStream(CorePlayer* player, int32_t stream_id, uint8_t* buffer,
                              int32_t capacity) = 0;

  // Files for reading: opened (*file set) or not.
  virtual bool OpenFile(CorePlayer* player, const char* path, void** file) = 0;
  virtual int32_t FileSize(CorePlayer* player, void* file) = 0;
  // Bytes read, never more than count.
  virtual int32_t ReadFile(CorePlayer* player, void* file, void* buffer, uint32_t count) = 0;
  virtual bool SeekFile(CorePlayer* player, void* file, uint32_t position) = 0;
  virtual void CloseFile(CorePlayer* player, void* file) = 0;

  virtual void* GetSharedMemory(CorePlayer* player, uint32_t size) = 0;
  virtual void FreeSharedMemory(CorePlayer* player, void* block) = 0;

  // Every event the host sends, or the named one.
  virtual void RegisterForAllEvents(CorePlayer* player) = 0;
  virtual int32_t RegisterForEvent(CorePlayer* player, const char* name) = 0;
  virtual void UnregisterForEvent(CorePlayer* player, const char* name) = 0;

  virtual void StopVibrationIfActive(CorePlayer* player) = 0;
  virtual void NotifyTransparentRect(CorePlayer* player, int16_t xmin, int16_t xmax, int16_t ymin,
                                     int16_t ymax) = 0;
  virtual uint8_t* GetLockedFrameBuffer(CorePlayer* player) = 0;
  virtual void UnlockFrameBuffer(CorePlayer* player) = 0;
  // 0: not known.
  virtual int CodePage(CorePlayer* player) = 0;
  virtual void ClearDeviceCommandFlags(CorePlayer* player) = 0;

  // Texts between the host's code page and UTF-8, from the allocator.
  virtual char* ConvertCodePageToUTF8(CorePlayer* player, Allocator* allocator,
                                      const char* text) = 0;
  virtual char* ConvertUTF8ToCodePage(CorePlayer* player, Allocator* allocator,
                                      const char* text) = 0;

  // Sound and pictures the host decodes; the picture's bytes live only
  // during the call.
  virtual int32_t DecompressSound(CorePlayer* player, void* decoder, const void* data,
                                  uint32_t size) = 0;
  virtual void ResetSoundDecompressor(CorePlayer* player, void* decoder, void* input) = 0;
  virtual void FreeCachedSound(CorePlayer* player, uintptr_t sound) = 0;
  // The decoders the mixer's channels use (null: the host has none for the
  // codec).
  virtual void* CreateSoundDecompressor(CorePlayer* player, const void* format,
                                        uint32_t codec) = 0;
  virtual void DestroySoundDecompressor(CorePlayer* player, void* decoder) = 0;
  // The stream device the mixer's output buffers go to (0: not opened).
  virtual int32_t OpenStreamSoundDevice(CorePlayer* player) = 0;
  virtual int32_t CloseStreamSoundDevice(CorePlayer* player) = 0;
  virtual int32_t PlayStreamSoundBuffer(CorePlayer* player, void* buffer) = 0;
  // While script runs long: the host writes what its device takes now.
  virtual void FeedSoundDevice(CorePlayer* /*player*/) {}
  // How long (ms) the device still plays what it took of the buffers it
  // completed: a sound is heard whole that much after its last buffer was
  // taken. Below 0 once it plays the next buffer (what it took of that
  // counts against it).
  virtual int32_t SoundDeviceDelayMs(CorePlayer* /*player*/) { return 0; }
  // A sound is heard out in ms: the host steps the player then, not only at
  // its next frame (a step clears the request; the engine asks again).
  virtual void WakeForSound(CorePlayer* /*player*/, int32_t /*in_ms*/) {}
  // Device sounds the host plays itself: cached (-1 without a host), played
  // from data (-1 without a host) or from the cache, stopped, paused and
  // resumed.
  virtual int32_t CacheSound(CorePlayer* player, const void* data, uint32_t size) = 0;
  virtual int32_t PlaySound(CorePlayer* player, const void* data, uint32_t size,
                            uint32_t count) = 0;
  virtual int32_t PlayCachedSound(CorePlayer* player, uintptr_t sound, uint32_t count) = 0;
  virtual void StopSound(CorePlayer* player) = 0;
  virtual int32_t PauseSound(CorePlayer* player) = 0;
  virtual int32_t ResumeSound(CorePlayer* player) = 0;
  // The host's error notice alone (ReportError also stops the player).
  virtual void NotifyError(CorePlayer* player, int32_t code) = 0;
  // > 0: the host decodes it later and hands the pixels through the image
  // entry points.
  virtual int16_t GetImageInfo(CorePlayer* player, int32_t image, const uint8_t* data,
                               uint32_t length) = 0;
  // Decoded during the call.
  virtual int16_t DecodeImageSync(CorePlayer* player, int32_t image, const uint8_t* data,
                                  uint32_t length) = 0;
  virtual int32_t CancelImageRequest(CorePlayer* player, int32_t image) = 0;

  // The records handed to the host's data-request functions, made from the
  // player's heap and listed on its host handle lists.
  virtual HostValue* NewHostValue(CorePlayer* player, const AsValue* value) = 0;
  virtual void FreeHostValue(CorePlayer* player, HostValue* value) = 0;
  virtual ObjectHandle* NewObjectHandle(CorePlayer* player, AsObject* object) = 0;
  virtual void FreeObjectHandle(CorePlayer* player, ObjectHandle* handle) = 0;
  virtual DataRequestHandle* NewDataRequestHandle(CorePlayer* player, AsObject* object,
                                                  uintptr_t context) = 0;
  virtual void FreeDataRequestHandle(CorePlayer* player, DataRequestHandle* handle) = 0;
  virtual bool IsListedDataRequest(CorePlayer* player, const DataRequestHandle* handle) = 0;
  virtual void FreeHostHandles(CorePlayer* player) = 0;

  // A DataRequest's arguments as host texts, or as host values (-1: the
  // host has no function for values); its cancel; its final onLoad, after
  // which the handle is gone.
  virtual int32_t SendDataRequest(CorePlayer* player, int32_t count, const EI_Text* texts,
                                  DataRequestHandle* handle) = 0;
  virtual int32_t SendDataRequestValues(CorePlayer* player, int32_t count,
                                        HostValue* const* values, DataRequestHandle* handle) = 0;
  virtual int32_t CancelDataRequest(CorePlayer* player, DataRequestHandle* handle) = 0;
  virtual void CallDataRequestOnLoad(CorePlayer* player, DataRequestHandle* handle,
                                     bool success) = 0;
  // The persistent storage the host grants a movie (1: *size set).
  virtual int32_t GetMaxPersistentStorage(CorePlayer* player, const EI_Text* movie,
                                          uint32_t* size) = 0;
  // The host's persistent store: a movie's items (id: the SharedObject
  // request, 0 for none), the one block of old movies by key.
  virtual int32_t SetPersistentData(CorePlayer* player, const EI_Text* movie,
                                    const EI_Text* item, const void* data, uint32_t size,
                                    int32_t id) = 0;
  virtual int32_t GetPersistentDataSize(CorePlayer* player, const EI_Text* movie,
                                        const EI_Text* item, int32_t id) = 0;
  virtual int32_t GetPersistentData(CorePlayer* player, const EI_Text* movie,
                                    const EI_Text* item, void* buffer, uint32_t size,
                                    int32_t id) = 0;
  virtual void CancelSharedObjectRequest(CorePlayer* player, int32_t id) = 0;
  virtual int32_t ReadPersistentBlock(CorePlayer* player, const EI_Text* key, uint32_t* size,
                                      void* buffer) = 0;
  // The host's sockets: an open (the host's socket id in the low 16 bits,
  // 0 when refused), a send (the bytes taken) and a close.
  virtual int32_t OpenSocket(CorePlayer* player, SI_SocketOpenRecord* record,
                             const void* context) = 0;
  virtual int16_t SendSocket(CorePlayer* player, int32_t socket, const SI_SocketData* data) = 0;
  virtual int32_t CloseSocket(CorePlayer* player, int32_t socket) = 0;
  // A host text as an engine text from the allocator, or null.
  virtual char* EngineTextFromHost(CorePlayer* player, Allocator* allocator,
                                   const EI_Text& text) = 0;

  // Events the host's objects posted, on the player's event dispatch.
  virtual void DeliverDataRequestEvent(CorePlayer* player, PlayerEvent* event) = 0;
  virtual void DeliverFileManagerEvent(CorePlayer* player, PlayerEvent* event) = 0;
  virtual void DeliverSocketEvent(CorePlayer* player, PlayerEvent* event) = 0;

  // The host's natives: table 5 (the device functions), and the FileManager
  // and ApplicationManager of an extended client.
  virtual void DeviceNative(AsNativeCall* call) = 0;
  virtual void FileManager(AsNativeCall* call) = 0;
  virtual void ApplicationManager(AsNativeCall* call) = 0;

  // The clock and the locale of the Date class.
  virtual FixedNumber CurrentTime(CorePlayer* player) = 0;
  virtual FixedNumber CurrentLocalTime(CorePlayer* player) = 0;
  virtual FixedNumber UTCToLocalTime(CorePlayer* player, const FixedNumber& time) = 0;
  virtual FixedNumber LocalToUTCTime(CorePlayer* player, const FixedNumber& time) = 0;
  // A new text from the player's script allocator, or null.
  virtual char* FormatDateTime(CorePlayer* player, const FixedNumber& time, uint32_t style,
                               bool date) = 0;

 protected:
  ~PlayerHost() = default;
};

// The host the players of the process ask; null until one is installed.
void InstallPlayerHost(PlayerHost* host);
PlayerHost* InstalledPlayerHost();

#endif  // PLAYER_CORE_PLAYER_HOST_H_
