// SI_Object: the port's side of the system interface. The engine reaches the
// port through the root record Root() hands out, which the player instance
// passes to EI_CreatePlayer and the engine copies at creation. The class has
// no instances: its members are the plain functions the tables point at.
//
// Every function takes the player handle first. Those that work for an
// instance find it by the handle; a failed lookup logs
// "ForPlayer(%08lx) failed at %s:%d" and gives the function's failure value.
//
// The port fills the core (memory and frame pacing), debug, frame-buffer,
// persistent-data and shared-memory, URL-stream, key-input, error, sound,
// system, client, image, text, socket and file tables; slots it leaves empty
// are null, which the engine takes as not provided. The device-font table is
// absent: the player has no device fonts.
#ifndef DORVIK_SI_OBJECT_H_
#define DORVIK_SI_OBJECT_H_

#include <cstddef>
#include <cstdint>

#include "player/host/system_interface.h"

class ClientObject;

class SI_Object {
 public:
  // The constant root record: version 1, the size that reaches past the 26
  // table pointers (112 with 32-bit pointers), no extension.
  static const SI_Interface* Root();

  // The name of an engine error code, taken modulo 12 (code 13 reads as
  // code 1's name); never null.
  static const char* ErrorName(int32_t code);
  // The WidgetLoadStatus soft event an error posts to the movies: value
  // "asfatalerror" or "aserror", the code as its comment. Returns buffer.
  static const char* ErrorEventText(char* buffer, size_t size, bool fatal, int32_t code);
  enum { kErrorEventMax = 96 };
  // The engine's device-id text and the dispatch's.
  enum { kDeviceIDBytes = 128, kDispatchIDBytes = 256 };

  // ---- Core (table 0) ----
  // A run of `blocks` 32 KB blocks from the player's AS heap, or null.
  static void* SI_AllocMemory(ZQ_Object* handle, uint16_t blocks);
  static void SI_FreeMemory(ZQ_Object* handle, void* address);
  // Free bytes of the player's AS heap; -1 when it has none and none can
  // be made.
  static int32_t SI_GetFreeMemory(ZQ_Object* handle);
  // The root movie's frame interval: the instance paces its frames by it.
  static void SI_SetFrameInterval(ZQ_Object* handle, int32_t milliseconds);

  // ---- Debug (table 1) ----
  static void SI_DebugTrace(ZQ_Object* handle, const char* text, int32_t number);

  // ---- Frame buffer (table 2) ----
  // The device frame buffer is never lent to the engine (it draws into the
  // display buffer the instance hands it): always null.
  static uint8_t* SI_GetLockedFrameBuffer(ZQ_Object* handle);
  static void SI_UnlockFrameBuffer(ZQ_Object* handle);

  // ---- Persistent data and shared memory (table 3) ----
  // The store's requests are queued on the master instance and performed by
  // its pump; 1 queued, else 0. A write keeps a copy of the data; a read
  // fills the engine's buffer later.
  static int32_t SI_SetPersistentData(ZQ_Object* handle, const EI_Text* movie, const EI_Text* item,
                                      const void* data, uint32_t size, int32_t id);
  static int32_t SI_GetPersistentDataSize(ZQ_Object* handle, const EI_Text* movie,
                                          const EI_Text* item, int32_t id);
  static int32_t SI_GetPersistentData(ZQ_Object* handle, const EI_Text* movie, const EI_Text* item,
                                      void* buffer, uint32_t size, int32_t id);
  // The largest item, 4096 bytes; always 1.
  static int32_t SI_GetMaxPersistentStorage(ZQ_Object* handle, const EI_Text* movie,
                                            uint32_t* size);
  static void SI_CancelSharedObjectRequest(ZQ_Object* handle, int32_t id);
  // Table 10's persistent block: what a movie stored as its persistent
  // text (SI_SetPersistentData without an item), read at once from the same
  // store, within SI_GetMaxPersistentStorage's limit; 1 when there is one.
  static int32_t SI_ReadPersistentBlock(ZQ_Object* handle, const EI_Text* key, uint32_t* size,
                                        void* buffer);
  // LocalConnection's block of that size, shared by every player of every
  // process of the program; null when none could be had.
  static void* SI_GetSharedMemory(ZQ_Object* handle, uint32_t size);
  static void SI_FreeSharedMemory(ZQ_Object* handle, void* address);

  // ---- System (table 9) ----
  // Local time and UTC, 64-bit ms; always 1.
  static int32_t SI_ConvertUTCToLocalTime(ZQ_Object* handle, const int64_t* utc, int64_t* local);
  // A local time in the hour that repeats when summer time ends is taken
  // as the later (standard-time) one.
  static int32_t SI_ConvertLocalToUTCTime(ZQ_Object* handle, const int64_t* local, int64_t* utc);
  // The instance's fscommand; 65535 without an instance.
  static int32_t SI_FSCommand(ZQ_Object* handle, const EI_Text* command, const EI_Text* arguments,
                              const InputEventContext* context);
  // The time as a local date or time text (bit 0x400: the long form) for
  // the setter; the setter's result.
  static int16_t SI_FormatDate(ZQ_Object* handle, const int64_t* time, uint32_t style,
                               HostTextSetter* setter);
  static int16_t SI_FormatTime(ZQ_Object* handle, const int64_t* time, uint32_t style,
                               HostTextSetter* setter);
  static int16_t SI_GetBatteryLevel(ZQ_Object* handle);
  static int32_t SI_GetDevice(ZQ_Object* handle, char* out);
  static uint32_t SI_GetDeviceCapabilities(ZQ_Object* handle);
  // What guidgen.sh prints, at most 127 characters; -1 when it prints
  // nothing.
  static int32_t SI_GetDeviceID(ZQ_Object* handle, char* out);
  static int32_t SI_GetLanguage(ZQ_Object* handle, char* out);
  static int16_t SI_GetMaxBatteryLevel(ZQ_Object* handle);
  static int16_t SI_GetMaxVolumeLevel(ZQ_Object* handle);
  static int32_t SI_GetPlatform(ZQ_Object* handle, char* out);
  static int16_t SI_GetPowerSource(ZQ_Object* handle);
  static int32_t SI_GetCurrentTime(ZQ_Object* handle, int64_t* now);
  // The volume tool's number; 100 when it prints nothing.
  static int16_t SI_GetVolumeLevel(ZQ_Object* handle);
  static int32_t SI_Launch(ZQ_Object* handle, int32_t count, EI_Text* const* items,
                           const InputEventContext* context, int32_t embedded);
  static int32_t SI_Quit(ZQ_Object* handle, const InputEventContext* context);
  static int32_t SI_ResetSoftKeys(ZQ_Object* handle);
  static int32_t SI_GetSoftKeyCount(ZQ_Object* handle);
  static int32_t SI_GetSoftKeyLocation(ZQ_Object* handle, int32_t key, int16_t* location);
  static int32_t SI_SetFullScreen(ZQ_Object* handle, int32_t on);
  static int32_t SI_SetSoftKeys(ZQ_Object* handle, int32_t count, EI_Text* const* texts);
  static int32_t SI_StartVibrate(ZQ_Object* handle, int32_t on_ms, int32_t off_ms, int32_t repeat);
  static int32_t SI_StopVibrate(ZQ_Object* handle);
  static int32_t SI_ExtendBacklightDuration(ZQ_Object* handle, int32_t seconds);
  static int32_t SI_GetScreenInfo(ZQ_Object* handle, int16_t* width, int16_t* height,
                                  int16_t* third);
  // Selectors 4, 5, 8 and 9; -1 for the others.
  static int16_t SI_GetNetworkStatus(ZQ_Object* handle, int32_t selector, int32_t* value);
  static int32_t SI_GetNetworkName(ZQ_Object* handle, int32_t kind, HostTextSetter* setter);
  static int32_t SI_GetCallerInfo(ZQ_Object* handle, HostTextSetter* first, HostTextSetter* second);

  // ---- Client (table 10) ----
  // The fscommand2 hand-overs only log their texts: 1, 0 for none, -1
  // without an instance.
  static int32_t SI_FSCommand2Get(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                  HostTextSetter* setter);
  static int32_t SI_FSCommand2Set(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                  const InputEventContext* context);
  static int32_t SI_FSCommand2GetVars(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                      HostTextSetter* setter);
  static int32_t SI_FSCommand2SetVars(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                      const InputEventContext* context);
  static int32_t SI_FSCommand2Send(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                   const InputEventContext* context);
  static int32_t SI_RegisterForEvent(ZQ_Object* handle, const EI_Text* event);
  static int32_t SI_UnregisterForEvent(ZQ_Object* handle, const EI_Text* event);
  static int32_t SI_SendDataRequest(ZQ_Object* handle, int32_t count, const EI_Text* texts,
                                    DataRequestHandle* request);
  static int32_t SI_CancelDataRequest(ZQ_Object* handle, DataRequestHandle* request);
  // A file download of the player's download object (the request is laid
  // out as a URL-stream open record; the destination is a folder or null):
  // 1 started, 0 refused, -1 without a download object.
  static int32_t SI_Download(ZQ_Object* handle, const SI_URLStreamOpen* request, int32_t download,
                             const char* destination, const InputEventContext* context);
  // Cancels the download of that id (taken as 16-bit).
  static int32_t SI_CancelDownload(ZQ_Object* handle, int32_t download,
                                   const InputEventContext* context);

  // The device's own fscommand2 queries (gc, memory, device id, battery,
  // power source, volume, device), in any letter case: the answer is set
  // as the movie variable of that name. The result as 16-bit; -1 for an
  // unknown command.
  static int16_t SI_FSCommand2Dispatch(ZQ_Object* handle, const char* command,
                                       const char* variable);

  // ---- URL streams (table 4) ----
  // Forwarded to the player's StreamObject; -1 (open) without one.
  static int32_t SI_OpenURLStream(ZQ_Object* handle, void* request, int32_t value);
  static void SI_LoadURLStreamBuffer(ZQ_Object* handle, uint16_t stream, int32_t value);
  static void SI_CancelURLStream(ZQ_Object* handle, uint16_t stream);

  // ---- Sound (table 8) ----
  // Decoders are the engine's own; the stream device is the player's sound
  // object (65535 without one); device sounds are SoundObject's. Nothing is
  // cached.
  static int32_t SI_CacheSound(ZQ_Object* handle, const void* data, uint32_t size);
  static void* SI_CreateSoundDecompressor(ZQ_Object* handle, const void* format, uint32_t codec);
  static int32_t SI_CloseStreamSoundDevice(ZQ_Object* handle);
  static int32_t SI_DecompressSound(ZQ_Object* handle, void* decoder, const void* data,
                                    uint32_t size);
  static void SI_DestroySoundDecompressor(ZQ_Object* handle, void* decoder);
  static void SI_FreeCachedSound(ZQ_Object* handle, uintptr_t sound);
  static int32_t SI_OpenStreamSoundDevice(ZQ_Object* handle);
  static int32_t SI_PlaySound(ZQ_Object* handle, const void* data, uint32_t size, uint32_t count);
  static int32_t SI_PlayCachedSound(ZQ_Object* handle, uintptr_t sound, uint32_t count);
  static int32_t SI_PlayStreamSoundBuffer(ZQ_Object* handle, void* buffer);
  static void SI_ResetSoundDecompressor(ZQ_Object* handle, void* decoder, void* input);
  static void SI_StopSound(ZQ_Object* handle);
  static int32_t SI_PauseSound(ZQ_Object* handle);
  static int32_t SI_ResumeSound(ZQ_Object* handle);
  // The log's names of a rate code ("(unknown value 9)" in one shared
  // buffer for codes without a name) and of a codec id.
  static const char* SoundRateName(uint16_t code);
  static const char* SoundCodecName(uint32_t codec);

  // ---- Images (table 12) ----
  // Keeps a copy of a picture of a supported type in the instance's image
  // map for its next step to decode; 0 (nothing kept) otherwise.
  static int16_t SI_GetImageInfo(ZQ_Object* handle, int32_t image, const void* data);
  // 1 when the image was still waiting and is dropped, else 0.
  static int32_t SI_CancelImageRequest(ZQ_Object* handle, int32_t image);

  // ---- Sockets (table 16) ----
  static int32_t SI_OpenSocket(ZQ_Object* handle, SI_SocketOpenRecord* record, const void* context);
  // -1 for an unknown id, else 1.
  static int32_t SI_CloseSocket(ZQ_Object* handle, int32_t socket);
  static int16_t SI_SendSocket(ZQ_Object* handle, int32_t socket, const void* data);

  // ---- Key input (table 5) ----
  // Starts capturing keyboard text for an input field; the text reaches the
  // engine later through EI_EndKeyInput.
  static void SI_GetKeyInput(ZQ_Object* handle, const EI_Text* field, const EI_Text* second,
                             int32_t max_length, uint16_t flags);

  // ---- Errors (table 7) ----
  // Codes 1 to 4 are fatal: they end the slave instance when it reported
  // them, otherwise the program. Every other code posts an error status.
  static void SI_NotifyError(ZQ_Object* handle, int32_t code);

  // ---- Text (table 14) ----
  // 1 when the converted text was handed to the setter, else 0.
  static int32_t SI_ConvertCStringToUTF16String(ZQ_Object* handle, const char* text,
                                                HostTextSetter* setter);
  static int32_t SI_ConvertUTF16StringToCString(ZQ_Object* handle, const uint16_t* text,
                                                HostTextSetter* setter);

  // ---- Files (table 17) ----
  // Files are C streams, always opened for reading; absolute paths are taken
  // under the device root.
  static int32_t SI_OpenFile(ZQ_Object* handle, const char* path, int32_t mode, void** file);
  static void SI_CloseFile(ZQ_Object* handle, void* file);
  static int32_t SI_ReadFile(ZQ_Object* handle, void* file, void* buffer, uint32_t count);
  static int32_t SI_GetFileSize(ZQ_Object* handle, void* file);
  static int32_t SI_SeekFile(ZQ_Object* handle, void* file, int32_t offset, int32_t origin);

 private:
  SI_Object() = delete;

  // The instance of the handle; null after the lookup-failure line naming
  // the caller's file and line.
  static ClientObject* InstanceFor(ZQ_Object* handle, const char* file, int line);
  // guidgen.sh's output into out, at most size - 1 characters and the
  // terminator; 1, or -1 when it printed nothing.
  static int32_t DeviceID(char* out, size_t size);
  // DumpArgv of the texts (records, or pointers to them) for the instance
  // of the handle; -1 without one.
  static int32_t LogTexts(ZQ_Object* handle, int32_t count, const EI_Text* texts, int line);
  static int32_t LogTexts(ZQ_Object* handle, int32_t count, const EI_Text* const* texts, int line);
  // Hands a C string to the engine's text setter (its 8-bit operation); 1
  // when the setter took it.
  static int32_t SetCodePageResult(HostTextSetter* setter, const char* text);
};

#endif  // DORVIK_SI_OBJECT_H_
