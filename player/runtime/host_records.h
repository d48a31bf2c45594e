// Records that cross the boundary between the engine and its host, in both
// directions: the per-player handle, texts and the setters that return
// them, rectangles, the input-event context of user-initiated requests, and
// the creation flags.
//
// Layouts keep the field order of the boundary; pointer fields are native,
// so sizes follow from the pointer size.
#ifndef PLAYER_RUNTIME_HOST_RECORDS_H_
#define PLAYER_RUNTIME_HOST_RECORDS_H_

#include <cstddef>
#include <cstdint>

class HostContext;
class HostTextResult;
class PlatformPlayer;
struct EI_Interface;
struct SI_InterfaceExtension;

// A host function as the copied tables keep it; each is called through its
// own type (system_interface.h).
using SI_Function = void (*)();

// Host tables of the system interface, numbered 0 to 25.
constexpr int kSiTableCount = 26;
// The largest table (the system functions) has 31 slots.
constexpr int kSiMaxSlots = 31;

// Creation flags of EI_CreatePlayer: optional behaviour across the engine.
enum CreationFlag : uint32_t {
  kCreateFourWayKeys = 0x1,
  kCreateDeviceText = 0x2,
  kCreateExtendedServices = 0x10,
  kCreatePersistentData = 0x20,
  kCreateStartupShutdownEvents = 0x40,
  kCreateHostMemory = 0x100,
  kCreateUTF16HostStrings = 0x400,
  kCreateVectorDeviceFonts = 0x800000,
  // With kCreateExtendedRecords: the root movie plays as soon as it is set.
  kCreateStartRootAtOnce = 0x2000000,
  kCreateRefused = 0x10000000,
  kCreateExtendedRecords = 0x20000000,
};
// What the port passes.
constexpr uint32_t kPortCreationFlags = 0x18007FD;

// Text encodings of EI_Text.
enum HostTextEncoding : uint16_t {
  kTextNone = 0,
  kTextCodePage = 1,  // 8-bit, host code page, NUL-terminated
  kTextUTF16 = 2,     // 16-bit units, NUL-terminated
  kTextUTF8 = 3,      // inside the engine only
};

// A text handed across the boundary; length counts characters (bytes for
// code-page text, units for UTF-16) without the terminator.
struct EI_Text {
  const void* text;
  uint16_t encoding;
  uint32_t length;
};

// A key event from the host: the text the key types (or none) and the
// host's key id.
struct EI_KeyRecord {
  const EI_Text* text;
  uint16_t key;
};

// The record through which a host function hands a text back to the
// engine's receiver (host_text.h); each setter returns 1 when the text was
// taken, 0 otherwise.
struct HostTextSetter {
  int32_t (*set_text)(HostTextSetter* setter, const char* text);
  int32_t (*set_wide_text)(HostTextSetter* setter, const uint16_t* text);
  HostTextResult* owner;
};

// The record through which the host builds a UTF-16 text unit by unit:
// reserve n units, then append them one at a time.
struct HostWideTextBuilder {
  int32_t (*reserve)(HostWideTextBuilder* builder, uint32_t count);
  int32_t (*append)(HostWideTextBuilder* builder, uint16_t unit);
  HostTextResult* owner;
};

// Display pixels; empty when xmin >= xmax or ymin >= ymax.
struct EI_Rect {
  int16_t xmin;
  int16_t xmax;
  int16_t ymin;
  int16_t ymax;
};

// Where a movie's data came from, as the host tells with it: from the URL
// it names, or by redirection to it.
enum EI_LocationKind : int32_t {
  kLocationURL = 1,
  kLocationRedirected = 2,
};

// What EI_GetSWFInfo writes of a movie's header; the reserved byte is
// never written.
struct EI_SWFInfo {
  int32_t xmin;  // frame rectangle, twips
  int32_t xmax;
  int32_t ymin;
  int32_t ymax;
  uint8_t version;
  uint8_t reserved;
  uint16_t frame_count;
};
static_assert(offsetof(EI_SWFInfo, version) == 16 && offsetof(EI_SWFInfo, frame_count) == 18 &&
                  sizeof(EI_SWFInfo) == 20,
              "the header facts keep their offsets");

// The host's memory for EI_GetSWFMetadata: the text handed back comes from
// allocate and is the host's; the temporary buffers that inflate a
// compressed movie also come from allocate and go back through free (a
// host without free gets no metadata of compressed movies).
struct EI_MetadataAllocator {
  void* context;
  void* (*allocate)(void* context, size_t size);
  void (*free)(void* context, void* block);
};

// The record EI_GetSWFMetadata fills: the NUL-terminated text and its
// length in bytes without the terminator.
struct EI_SWFMetadata {
  char* text;
  uint32_t length;
  const EI_MetadataAllocator* allocator;
};

// The user input being dispatched when a request is made, so that the host
// can tell requests the user started: kind (16 key down, 17 key up, 18 key
// press, 32 pointer down, 33 pointer up, 64 host event, 0 none), the key
// event and the gesture serial.
struct InputEventContext {
  int32_t kind;
  uint32_t key_event;
  uint32_t serial;
};

// The per-player handle the host holds. It lives inside the engine context
// at the start of the host's block; the interface pointer comes first so
// that the handle reads as a pointer to a pointer to the entry-point record.
struct ZQ_Object {
  EI_Interface* interface;
  // The host's own pointer, never interpreted.
  void* host_context;
  // Header of the host's root record, copied.
  uint16_t si_version;
  uint16_t si_size;
  uint32_t si_reserved;
  // The engine's copies of the host tables; an absent table is the shared
  // zero table, so only slots need testing.
  SI_Function* tables[kSiTableCount];
  SI_InterfaceExtension* extension;
  PlatformPlayer* player;
  // Set while the table area is in use (between scripting set-up and
  // teardown).
  uint32_t si_ready;
  // The host's SI_FreeMemory, kept for the pool's large blocks.
  void (*release)(ZQ_Object* handle, void* block);
  SI_Function* zero_table;
  uint32_t flags;
  // Device font names (sans, serif, typewriter), engine-owned, then three
  // further string slots that are only cleared and freed.
  char* font_names[3];
  char* further_strings[3];
  // The engine context the handle lives in.
  HostContext* context;
};

#endif  // PLAYER_RUNTIME_HOST_RECORDS_H_
