// The host's system interface as the engine reads it: the root record of 26
// numbered function tables that the host hands to EI_CreatePlayer, the
// extension record, the copy size of each table and the type of every host
// function the engine calls.
//
// SI_FUNCTIONS and SI_SPECIAL_FUNCTIONS list those functions: table, slot,
// name, result type, the result the engine uses when the host left the slot
// empty, how the call is made and the parameters (the handle first). Kinds:
// kClosure runs through the player's InvokeHostCall, kTimed through
// TimedHostCall (its time counts against neither the frame nor the script
// limit), kDirect calls the host itself; kUnlocked adds that a held host
// frame buffer is let go around the call. Records whose layout belongs to
// other parts of the host interface are passed as untyped pointers.
#ifndef PLAYER_HOST_SYSTEM_INTERFACE_H_
#define PLAYER_HOST_SYSTEM_INTERFACE_H_

#include <cstddef>
#include <cstdint>

#include "player/host/host_records.h"

struct DataRequestHandle;
struct DeviceFontDescriptor;
struct HostValue;
struct HostTextSetter;
struct SI_SocketOpenRecord;
struct SI_URLStreamOpen;

// The root record. size must reach past the 26 table pointers; the size of
// the whole record announces the extension pointer.
struct SI_Interface {
  uint16_t version;
  uint16_t size;
  uint32_t reserved;
  const SI_Function* tables[kSiTableCount];
  uint32_t unread;
  const SI_InterfaceExtension* extension;
};
// The smallest size field accepted (112 with 32-bit pointers).
constexpr uint16_t kSiRootMinimumSize = offsetof(SI_Interface, unread);
// The size that carries the extension pointer (120 with 32-bit pointers).
constexpr uint16_t kSiRootExtendedSize = sizeof(SI_Interface);

// What SI_GetURL receives for a getURL aimed at a browser window; context
// points at the copy at the end.
struct SI_GetURLRequest {
  const char* url;
  uint16_t url_length;
  const char* post_data;
  uint32_t post_length;
  const InputEventContext* context;
  uint16_t second_option;
  uint16_t first_option;
  const char* window;
  InputEventContext context_copy;
};

// What SI_OpenURLStream receives. It lives only during the call: the host
// copies what it keeps. Texts are 8-bit and the request's.
struct SI_URLStreamOpen {
  const char* protocol;        // the scheme with its separator ("http://")
  const char* host;
  uint16_t port;
  const char* location;        // path and query
  uint16_t post;               // 1: post data or a content type (a POST)
  const char* post_data;       // or null
  uint32_t post_length;        // 0: the post data is a NUL-terminated text
  const char* second_content_type;  // always null from the engine
  const char* content_type;    // the header block, or null
  uint16_t into_target;        // request flag 0x80
  const InputEventContext* context;
  uint16_t no_input_context;   // request flag 0x20
  uint16_t into_object;        // request flag 0x100
  uint16_t reserved_a;
  uint16_t reserved_b;
  uint32_t reserved_c;
  uint32_t reserved_d;
  uint16_t reserved_e;
  uint32_t reserved_f;
  const char* version;         // the player's version text
};

// The encoded picture SI_GetImageInfo and SI_DecodeImageSync receive (a
// JPEG, GIF, PNG or any type the host decodes). It lives only during the
// call: a host that decodes later copies the bytes.
struct SI_ImageData {
  const uint8_t* data;
  uint32_t size;
};

// Three host functions; the engine calls slot 1 (SI_FSCommandEx) only.
struct SI_InterfaceExtension {
  SI_Function slots[3];
};

// Slots copied of each table (0: not copied, its pointer stays null).
constexpr int kSiTableSlots[kSiTableCount] = {
    5,   // 0 core
    1,   // 1 debug
    16,  // 2 frame buffer
    7,   // 3 persistent data
    7,   // 4 URL stream
    1,   // 5 key input
    13,  // 6 device font
    1,   // 7 error
    14,  // 8 sound
    31,  // 9 system
    13,  // 10 client
    0,  3,  // 12 image
    0,  2,  // 14 text
    0,  3,  // 16 socket
    5,      // 17 file
    0,  0,  0,  0,
    6,      // 22 reserved, copied and never called
    0,  1,  // 24 security
    0,
};

enum SiTable : int {
  kSiCore = 0,
  kSiDebug = 1,
  kSiFrameBuffer = 2,
  kSiPersistentData = 3,
  kSiURLStream = 4,
  kSiKeyInput = 5,
  kSiDeviceFont = 6,
  kSiError = 7,
  kSiSound = 8,
  kSiSystem = 9,
  kSiClient = 10,
  kSiImage = 12,
  kSiText = 14,
  kSiSocket = 16,
  kSiFile = 17,
  kSiSecurity = 24,
  // Not a table: the extension record.
  kSiExtension = 100,
};

enum SiCallKind : int {
  kClosure = 0,
  kTimed = 1,
  kDirect = 2,
  kUnlocked = 4,
};

// clang-format off
#define SI_FUNCTIONS(X) \
  X(kSiCore, 1, GetFreeMemory, int32_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiCore, 3, SetFrameInterval, void, 0, kClosure, (ZQ_Object*, int32_t ms)) \
  X(kSiCore, 4, NotifyTransparentRect, int32_t, 0, kClosure, \
    (ZQ_Object*, int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax)) \
  X(kSiDebug, 0, DebugTrace, void, 0, kClosure, (ZQ_Object*, const char* text, int32_t number)) \
  X(kSiFrameBuffer, 0, GetLockedFrameBuffer, uint8_t*, 0, kDirect, (ZQ_Object*)) \
  X(kSiFrameBuffer, 1, UnlockFrameBuffer, void, 0, kDirect, (ZQ_Object*)) \
  X(kSiPersistentData, 0, SetPersistentData, int32_t, 0, kClosure, \
    (ZQ_Object*, const EI_Text* movie, const EI_Text* item, const void* data, uint32_t size, \
     int32_t id)) \
  X(kSiPersistentData, 1, GetPersistentDataSize, int32_t, 0, kClosure, \
    (ZQ_Object*, const EI_Text* movie, const EI_Text* item, int32_t id)) \
  X(kSiPersistentData, 2, GetPersistentData, int32_t, 0, kClosure, \
    (ZQ_Object*, const EI_Text* movie, const EI_Text* item, void* buffer, uint32_t size, \
     int32_t id)) \
  X(kSiPersistentData, 3, GetMaxPersistentStorage, int32_t, 0, kClosure, \
    (ZQ_Object*, const EI_Text* movie, uint32_t* size)) \
  X(kSiPersistentData, 4, CancelSharedObjectRequest, void, 0, kClosure, (ZQ_Object*, int32_t id)) \
  X(kSiPersistentData, 5, GetSharedMemory, void*, 0, kClosure, (ZQ_Object*, uint32_t size)) \
  X(kSiPersistentData, 6, FreeSharedMemory, void, 0, kClosure, (ZQ_Object*, void* block)) \
  X(kSiURLStream, 0, GetURL, int32_t, 0, kClosure, (ZQ_Object*, const SI_GetURLRequest* request)) \
  X(kSiURLStream, 1, OpenURLStream, int32_t, 0, kClosure, \
    (ZQ_Object*, void* request, int32_t value)) \
  X(kSiURLStream, 2, LoadURLStreamBuffer, void, 0, kClosure, \
    (ZQ_Object*, uint16_t stream, int32_t value)) \
  X(kSiURLStream, 3, CancelURLStream, void, 0, kClosure, (ZQ_Object*, uint16_t stream)) \
  X(kSiURLStream, 5, SeekURLStream, int32_t, 0, kClosure, \
    (ZQ_Object*, uint16_t stream, uint32_t position)) \
  X(kSiURLStream, 6, URLStreamReserved6, int32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiKeyInput, 0, GetKeyInput, void, 0, kClosure, \
    (ZQ_Object*, const EI_Text* field, const EI_Text* second, int32_t max_length, uint16_t flags)) \
  X(kSiDeviceFont, 0, BeginDeviceText, void, 0, kClosure, (ZQ_Object*, void* target)) \
  X(kSiDeviceFont, 2, DrawDeviceText, int32_t, 0, kDirect | kUnlocked, (ZQ_Object*, void* record)) \
  X(kSiDeviceFont, 3, MeasureDeviceText, int32_t, 0, kDirect | kUnlocked, \
    (ZQ_Object*, const EI_Text* text, void* layout)) \
  X(kSiDeviceFont, 5, EndDeviceText, void, 0, kClosure, (ZQ_Object*)) \
  X(kSiDeviceFont, 6, GetGlyphBitmap, int32_t, 0, kDirect, \
    (ZQ_Object*, uintptr_t host_font, uint16_t code, void* bitmap)) \
  X(kSiDeviceFont, 7, GetGlyphInfo, int32_t, 0, kDirect, \
    (ZQ_Object*, uintptr_t host_font, uint16_t code, void* info)) \
  X(kSiDeviceFont, 8, GetDeviceFontMetrics, void, 0, kDirect | kUnlocked, \
    (ZQ_Object*, uintptr_t host_font, int32_t size, void* metrics)) \
  X(kSiDeviceFont, 9, GetDeviceTextWidth, int32_t, 0, kDirect | kUnlocked, \
    (ZQ_Object*, const EI_Text* text)) \
  X(kSiDeviceFont, 11, DeviceFontReserved11, int32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiDeviceFont, 12, DeviceFontReserved12, void, 0, kDirect, (ZQ_Object*)) \
  X(kSiError, 0, NotifyError, void, 0, kClosure, (ZQ_Object*, int32_t code)) \
  X(kSiSound, 0, CacheSound, int32_t, -1, kClosure, (ZQ_Object*, const void* data, uint32_t size)) \
  X(kSiSound, 1, CreateSoundDecompressor, void*, 0, kClosure, \
    (ZQ_Object*, const void* format, uint32_t codec)) \
  X(kSiSound, 2, CloseStreamSoundDevice, int32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiSound, 3, DecompressSound, int32_t, -1, kDirect, \
    (ZQ_Object*, void* decoder, const void* data, uint32_t size)) \
  X(kSiSound, 4, DestroySoundDecompressor, void, 0, kClosure, (ZQ_Object*, void* decoder)) \
  X(kSiSound, 5, FreeCachedSound, void, 0, kClosure, (ZQ_Object*, uintptr_t sound)) \
  X(kSiSound, 6, OpenStreamSoundDevice, int32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiSound, 7, PlaySound, int32_t, -1, kClosure, \
    (ZQ_Object*, const void* data, uint32_t size, uint32_t count)) \
  X(kSiSound, 8, PlayCachedSound, int32_t, 0, kClosure, \
    (ZQ_Object*, uintptr_t sound, uint32_t count)) \
  X(kSiSound, 9, PlayStreamSoundBuffer, int32_t, 0, kDirect, (ZQ_Object*, void* buffer)) \
  X(kSiSound, 10, ResetSoundDecompressor, void, 0, kDirect, \
    (ZQ_Object*, void* decoder, void* input)) \
  X(kSiSound, 11, StopSound, void, 0, kClosure, (ZQ_Object*)) \
  X(kSiSound, 12, PauseSound, int32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiSound, 13, ResumeSound, int32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 0, ConvertUTCToLocalTime, int32_t, 0, kDirect, \
    (ZQ_Object*, const int64_t* utc, int64_t* local)) \
  X(kSiSystem, 1, ConvertLocalToUTCTime, int32_t, 0, kDirect, \
    (ZQ_Object*, const int64_t* local, int64_t* utc)) \
  X(kSiSystem, 2, FSCommand, int32_t, 0, kClosure, \
    (ZQ_Object*, const EI_Text* command, const EI_Text* arguments, \
     const InputEventContext* context)) \
  X(kSiSystem, 3, FormatDate, int16_t, -1, kDirect, \
    (ZQ_Object*, const int64_t* time, uint32_t style, HostTextSetter* setter)) \
  X(kSiSystem, 4, FormatTime, int16_t, -1, kDirect, \
    (ZQ_Object*, const int64_t* time, uint32_t style, HostTextSetter* setter)) \
  X(kSiSystem, 5, GetBatteryLevel, int16_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 6, GetDevice, int32_t, -1, kClosure, (ZQ_Object*, char* out)) \
  X(kSiSystem, 7, GetDeviceCapabilities, uint32_t, 0, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 8, GetDeviceID, int32_t, -1, kTimed, (ZQ_Object*, char* out)) \
  X(kSiSystem, 9, GetLanguage, int32_t, -1, kClosure, (ZQ_Object*, char* out)) \
  X(kSiSystem, 10, GetMaxBatteryLevel, int16_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 11, GetMaxVolumeLevel, int16_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 12, GetPlatform, int32_t, -1, kClosure, (ZQ_Object*, char* out)) \
  X(kSiSystem, 13, GetPowerSource, int16_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 14, GetCurrentTime, int32_t, 0, kDirect, (ZQ_Object*, int64_t* now)) \
  X(kSiSystem, 15, GetVolumeLevel, int16_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 16, Launch, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t count, EI_Text* const* items, const InputEventContext* context, \
     int32_t embedded)) \
  X(kSiSystem, 17, Quit, int32_t, -1, kClosure, (ZQ_Object*, const InputEventContext* context)) \
  X(kSiSystem, 18, ResetSoftKeys, int32_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 19, GetSoftKeyCount, int32_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 20, GetSoftKeyLocation, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t key, int16_t* location)) \
  X(kSiSystem, 21, SetFullScreen, int32_t, -1, kClosure, (ZQ_Object*, int32_t on)) \
  X(kSiSystem, 22, SetSoftKeys, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t count, EI_Text* const* texts)) \
  X(kSiSystem, 23, StartVibrate, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t on_ms, int32_t off_ms, int32_t repeat)) \
  X(kSiSystem, 24, StopVibrate, int32_t, -1, kClosure, (ZQ_Object*)) \
  X(kSiSystem, 25, ExtendBacklightDuration, int32_t, -1, kClosure, (ZQ_Object*, int32_t seconds)) \
  X(kSiSystem, 26, GetScreenInfo, int32_t, -1, kClosure, \
    (ZQ_Object*, int16_t* width, int16_t* height, int16_t* third)) \
  X(kSiSystem, 27, GetNetworkStatus, int16_t, -1, kClosure, \
    (ZQ_Object*, int32_t selector, int32_t* value)) \
  X(kSiSystem, 28, GetNetworkName, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t kind, HostTextSetter* setter)) \
  X(kSiSystem, 29, GetCallerInfo, int32_t, -1, kClosure, \
    (ZQ_Object*, HostTextSetter* first, HostTextSetter* second)) \
  X(kSiClient, 0, FSCommand2Get, int32_t, -1, kTimed, \
    (ZQ_Object*, int32_t count, EI_Text* const* texts, HostTextSetter* setter)) \
  X(kSiClient, 1, FSCommand2Set, int32_t, -1, kTimed, \
    (ZQ_Object*, int32_t count, EI_Text* const* texts, const InputEventContext* context)) \
  X(kSiClient, 2, FSCommand2GetVars, int32_t, -1, kTimed, \
    (ZQ_Object*, int32_t count, EI_Text* const* texts, HostTextSetter* setter)) \
  X(kSiClient, 3, FSCommand2SetVars, int32_t, -1, kTimed, \
    (ZQ_Object*, int32_t count, EI_Text* const* texts, const InputEventContext* context)) \
  X(kSiClient, 4, FSCommand2Send, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t count, EI_Text* const* texts, const InputEventContext* context)) \
  X(kSiClient, 5, RegisterForEvent, int32_t, -1, kClosure, (ZQ_Object*, const EI_Text* event)) \
  X(kSiClient, 6, SendDataRequest, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t count, const EI_Text* texts, DataRequestHandle* handle)) \
  X(kSiClient, 7, CancelDataRequest, int32_t, -1, kClosure, \
    (ZQ_Object*, DataRequestHandle* request)) \
  X(kSiClient, 8, Download, int32_t, -1, kClosure, \
    (ZQ_Object*, const SI_URLStreamOpen* request, int32_t download, const char* destination, \
     const InputEventContext* context)) \
  X(kSiClient, 9, CancelDownload, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t download, const InputEventContext* context)) \
  X(kSiClient, 10, ReadPersistentBlock, int32_t, -1, kClosure, \
    (ZQ_Object*, const EI_Text* key, uint32_t* size, void* buffer)) \
  X(kSiClient, 11, SendDataRequestValues, int32_t, -1, kClosure, \
    (ZQ_Object*, int32_t count, HostValue* const* values, DataRequestHandle* handle)) \
  X(kSiClient, 12, UnregisterForEvent, int32_t, -1, kClosure, (ZQ_Object*, const EI_Text* event)) \
  X(kSiImage, 0, GetImageInfo, int16_t, -1, kClosure, \
    (ZQ_Object*, int32_t image, const void* data)) \
  X(kSiImage, 1, CancelImageRequest, int32_t, -1, kClosure, (ZQ_Object*, int32_t image)) \
  X(kSiText, 0, ConvertCStringToUTF16String, int32_t, -1, kDirect, \
    (ZQ_Object*, const char* text, HostTextSetter* setter)) \
  X(kSiText, 1, ConvertUTF16StringToCString, int32_t, -1, kDirect, \
    (ZQ_Object*, const uint16_t* text, HostTextSetter* setter)) \
  X(kSiSocket, 0, OpenSocket, int32_t, 0, kClosure, \
    (ZQ_Object*, SI_SocketOpenRecord* record, const void* context)) \
  X(kSiSocket, 1, CloseSocket, int32_t, -1, kClosure, (ZQ_Object*, int32_t socket)) \
  X(kSiSocket, 2, SendSocket, int16_t, -1, kClosure, \
    (ZQ_Object*, int32_t socket, const void* data)) \
  X(kSiFile, 0, OpenFile, int32_t, 0, kClosure, \
    (ZQ_Object*, const char* path, int32_t mode, void** file)) \
  X(kSiFile, 1, CloseFile, void, 0, kClosure, (ZQ_Object*, void* file)) \
  X(kSiFile, 2, ReadFile, int32_t, 0, kClosure, \
    (ZQ_Object*, void* file, void* buffer, uint32_t count)) \
  X(kSiFile, 3, GetFileSize, int32_t, 0, kClosure, (ZQ_Object*, void* file)) \
  X(kSiFile, 4, SeekFile, int32_t, 0, kClosure, \
    (ZQ_Object*, void* file, int32_t offset, int32_t origin)) \
  X(kSiSecurity, 0, SecurityWarning, void, 0, kTimed, (ZQ_Object*, const EI_Text* text)) \
  X(kSiExtension, 1, FSCommandEx, int32_t, 0, kClosure, \
    (ZQ_Object*, const EI_Text* command, const EI_Text* arguments, const EI_Text* extra, \
     const InputEventContext* context))

// The host functions whose call-outs do more than the common form (their
// call-outs are declared in host_call.h).
#define SI_SPECIAL_FUNCTIONS(X) \
  X(kSiCore, 0, FreeMemory, void, 0, kDirect, (ZQ_Object*, void* block)) \
  X(kSiCore, 2, AllocMemory, void*, 0, kDirect, (ZQ_Object*, uint16_t units)) \
  X(kSiDeviceFont, 1, CreateDeviceFont, int32_t, 0, kClosure | kUnlocked, \
    (ZQ_Object*, const DeviceFontDescriptor* font, uintptr_t* host_font)) \
  X(kSiDeviceFont, 4, ReleaseDeviceFont, int32_t, 0, kClosure | kUnlocked, \
    (ZQ_Object*, uintptr_t host_font)) \
  X(kSiDeviceFont, 10, SelectDeviceFont, int32_t, 0, kClosure | kUnlocked, \
    (ZQ_Object*, uintptr_t host_font, int32_t size)) \
  X(kSiImage, 2, DecodeImageSync, int16_t, -1, kDirect, \
    (ZQ_Object*, int32_t image, void* argument))
// clang-format on

// The type of each host function: SI_GetBatteryLevel_Fn and so on.
#define DV_SI_FUNCTION_TYPE(table, slot, name, result, neutral, kind, params) \
  using SI_##name##_Fn = result(*) params;
SI_FUNCTIONS(DV_SI_FUNCTION_TYPE)
SI_SPECIAL_FUNCTIONS(DV_SI_FUNCTION_TYPE)
#undef DV_SI_FUNCTION_TYPE

// A typed host function as a slot of a table the host fills.
template <typename Fn>
inline SI_Function SiSlot(Fn function) {
  return reinterpret_cast<SI_Function>(function);
}

#endif  // PLAYER_HOST_SYSTEM_INTERFACE_H_
