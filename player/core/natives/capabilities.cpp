// System.capabilities: native table 11, method 0, fills the object it is
// called on (the class library calls it once, then deletes it). The
// engine's own record and the version text are enumerable; what comes from
// the platform player (sound and device bits, soft keys, MIME types) is
// hidden from enumeration. The platform player adds its own members last.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"

namespace {

// A member and its bit in a capability word (in the record: its value).
struct Capability {
  const char* name;
  uint32_t bit;
};

// The engine's capability record: every feature but audio is absent.
constexpr Capability kRecord[] = {
    {"hasAudio", 1},         {"hasStreamingAudio", 0}, {"hasStreamingVideo", 0},
    {"hasEmbeddedVideo", 0}, {"hasAudioEncoder", 0},   {"hasVideoEncoder", 0},
    {"hasAccessibility", 0}, {"hasPrinting", 0},       {"hasScreenPlayback", 0},
    {"hasScreenBroadcast", 0}, {"isDebugger", 0},
};

// Device-sound bits of the platform player.
constexpr Capability kSoundBits[] = {
    {"hasMP3", 16}, {"hasMFI", 1}, {"hasMIDI", 4}, {"hasSMAF", 8}, {"hasCMIDI", 2},
};

// Device capability bits of the host.
constexpr Capability kDeviceBits[] = {
    {"hasEmail", 1u << 0},         {"hasMMS", 1u << 2},       {"hasSMS", 1u << 1},
    {"hasDataLoading", 1u << 3},   {"hasMouse", 1u << 4},     {"hasMappableSoftKeys", 1u << 6},
    {"hasXMLSocket", 1u << 7},     {"hasQWERTYKeyboard", 1u << 8},
};

// Engine-context creation flags that capabilities report.
constexpr uint32_t kCreateSharedObjects = 0x200;

// The MIME-type arrays: by kind, and every type.
struct MimeList {
  const char* name;
  int32_t kind;  // 0: all kinds
};
constexpr MimeList kMimeLists[] = {
    {"imageMIMETypes", 1}, {"videoMIMETypes", 2}, {"audioMIMETypes", 3}, {"MIMETypes", 0},
};

void SetFlags(AsObject* caps, const Capability* list, size_t count, uint32_t word,
              uint16_t flags) {
  for (size_t i = 0; i < count; ++i) {
    caps->SetBooleanProperty(list[i].name, (word & list[i].bit) != 0, 0, flags);
  }
}

void SetMimeTypes(CorePlayer* player, AsObject* caps) {
  int32_t kind = 0;
  if (!player->host().MimeTypeAt(0, &kind)) return;
  Allocator* cells = player->ScriptAllocator();
  const int version = player->GetActiveSwfVersion();
  const int code_page = player->PlatformCodePage() ? player->PlatformCodePage() : 1;
  for (const MimeList& list : kMimeLists) {
    ScopedValue array_value(cells);
    AsObject* array = array_value.value.NewArray(player);
    if (!array) continue;
    const char* type = nullptr;
    for (int32_t i = 0; (type = player->host().MimeTypeAt(i, &kind)) != nullptr; ++i) {
      if (list.kind != 0 && kind != list.kind) continue;
      AsValue text = AsValue::Undefined();
      text.SetCString(cells, type, version, code_page);
      array->ArrayPush(&text, 0, true);
      text.Release(cells);
    }
    caps->SetPropertyByName(list.name, &array_value.value, 0, kPropDontEnum, false);
  }
}

}  // namespace

void CapabilitiesProc(AsNativeCall* call) {
  if (!call || !call->player || call->index != 0) return;
  CorePlayer* player = call->player;
  AsObject* caps = player->ObjectOfValue(&call->self);
  if (!caps) return;
  caps->SetStringProperty("version", CorePlayer::kVersionText, 0);
  for (const Capability& c : kRecord) caps->SetBooleanProperty(c.name, c.bit != 0, 0, 0);

  SetFlags(caps, kSoundBits, sizeof kSoundBits / sizeof kSoundBits[0],
           player->host().MediaCapabilities(), kPropDontEnum);
  caps->SetBooleanProperty("hasCompoundSound", true, 0, kPropDontEnum);

  SetFlags(caps, kDeviceBits, sizeof kDeviceBits / sizeof kDeviceBits[0],
           player->host().DeviceCapabilities(), kPropDontEnum);
  EngineContext* context = player->GetEngineContext();
  const uint32_t creation = context ? context->creation_flags() : 0;
  caps->SetBooleanProperty("has4WayKeyAS", (creation & CorePlayer::kCreateFourWayKeys) != 0, 0,
                           kPropDontEnum);
  caps->SetBooleanProperty("hasSharedObjects", (creation & kCreateSharedObjects) != 0, 0,
                           kPropDontEnum);
  caps->SetBooleanProperty("hasStylus", false, 0, kPropDontEnum);

  const int32_t soft_keys = player->input().SoftKeyCount();
  if (soft_keys != -1) {
    caps->SetNumberProperty("softKeyCount", FixedNumber(soft_keys), 0, kPropDontEnum);
  }
  caps->SetBooleanProperty("localFileReadDisable", true, 0, 0);
  caps->SetBooleanProperty("avHardwareDisable", true, 0, 0);
  SetMimeTypes(player, caps);
  player->AddPlatformCapabilities(caps);
}
