// The player's small services: the level-0 movie's digest and the texts old
// movies keep under it, the "_cap..." variables of level 0, the sounds
// whose "onSoundComplete" is owed, the classes registered for symbols and
// the heap's free chunks.
#include "player/core/core_player.h"
#include "player/core/sound/sound_mixer.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/md5.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

struct CapabilityBit {
  const char* name;
  int bit;  // -1: always set
};

// ORDER: the order in which the variables are set.
const CapabilityBit kMediaCapabilities[] = {
    {"_capMFI", 0},  {"_capMIDI", 2}, {"_capSMAF", 3},        {"_capCMIDI", 1},
    {"_capCompoundSound", -1},        {"_capMP3", 4},         {"_capStreamSound", 15},
};

const CapabilityBit kDeviceCapabilities[] = {
    {"_capEmail", 0},          {"_capMMS", 2},   {"_capSMS", 1},    {"_capLoadData", 3},
    {"_cap4WayKeyAS", -2},     {"_capMouse", 4}, {"_capStylus", 5}, {"_capMappableSoftKeys", 6},
};

constexpr int kAlwaysSet = -1;
// Read from the engine context's creation flags, not the capability word.
constexpr int kFourWayKeys = -2;

}  // namespace

// ---- Digest and persistent texts ----

const char* CorePlayer::GetMovieDigest() {
  if (identity_.digest()) return identity_.digest();
  const Movie* movie = level_zero();
  if (!movie->data() || movie->data_length <= 0) return nullptr;
  char* text = MD5TextAlloc(ScriptAllocator(), movie->data(),
                            static_cast<size_t>(movie->data_length));
  if (text) identity_.set_digest(text, ScriptAllocator());
  return identity_.digest();
}

void CorePlayer::SetMoviePersistentText(const char* text) {
  PersistentStringTable* texts = identity_.Texts(engineContext);
  const char* key = GetMovieDigest();
  if (texts && key) texts->Set(key, text);
}

const char* CorePlayer::GetMoviePersistentText() {
  PersistentStringTable* texts = identity_.Texts(engineContext);
  const char* key = GetMovieDigest();
  return texts && key ? texts->Lookup(key) : nullptr;
}

void CorePlayer::SavePersistentTexts() {
  if (PersistentStringTable* texts = identity_.texts()) texts->Save(this);
}

int CorePlayer::LoadPersistentTexts() {
  const int version = GetActiveSwfVersion();
  if (version > 6) return version;
  if (PersistentStringTable* texts = identity_.Texts(engineContext)) texts->Load(this);
  return 0;
}

void CorePlayer::LoadPersistentStrings() { LoadPersistentTexts(); }

// ---- Capability variables ----

void CorePlayer::SetMediaCapabilityVariables() {
  const uint32_t word = host().MediaCapabilities() & 0xFFFF;
  for (const CapabilityBit& c : kMediaCapabilities) {
    const bool set = c.bit == kAlwaysSet || ((word >> c.bit) & 1);
    AsValue value = AsValue::Undefined();
    value.SetInt(ScriptAllocator(), set ? 1 : 0);
    level_zero()->script_object.SetPropertyByName(c.name, &value, 0, 0, true);
  }
}

void CorePlayer::SetDeviceCapabilityVariables() {
  const uint32_t word = host().DeviceCapabilities();
  const uint32_t creation = engineContext ? engineContext->creation_flags() : 0;
  for (const CapabilityBit& c : kDeviceCapabilities) {
    const bool set = c.bit == kFourWayKeys ? (creation & kCreateFourWayKeys) != 0
                                           : ((word >> c.bit) & 1) != 0;
    AsValue value = AsValue::Undefined();
    value.SetInt(ScriptAllocator(), set ? 1 : 0);
    level_zero()->script_object.SetPropertyByName(c.name, &value, 0, 0, true);
  }
}

void CorePlayer::SetCapabilityVariables() {
  SetMediaCapabilityVariables();
  SetDeviceCapabilityVariables();
}

// ---- Finished sounds ----

void CorePlayer::QueueSoundComplete(AsObject* sound_object) {
  sounds_.Queue(sound_object, ScriptAllocator());
}

void CorePlayer::DeliverFinishedSounds() {
  AsObject* finished[SoundCompleteList::kSlots];
  // The mixer's thread adds to the list: it is taken whole under its lock,
  // and the handlers run on the copy.
  SoundMixer* mixer = engineContext ? engineContext->sound_mixer() : nullptr;
  if (mixer) mixer->Lock();
  const int count = sounds_.TakeAll(finished);
  if (mixer) mixer->Unlock();
  for (int i = 0; i < count; ++i) {
    AsObject* object = finished[i];
    // A handler in bytecode runs now; its result is dropped once it ran.
    const bool queued =
        !stopping() && CallMethod(object, nullptr, "onSoundComplete", 0, false, false);
    if (!stopping() && !(queued && RunActionQueue(1, 0) == 0)) DropValue();
    object->Release(ScriptAllocator());
  }
}

// ---- Registered classes ----

SecurityDomain* CorePlayer::CurrentSecurityDomain(bool strict) {
  SecurityContext* context = net_.script_security().current();
  return context ? context->GetDomainForm(strict) : nullptr;
}

bool CorePlayer::RegisterClassForName(const char* name, AsObject* constructor) {
  // Code of SWF 7 and later keeps its names apart by case, in its strict
  // domain; older code does neither.
  const bool exact = RunningMovieHasSwf7Rules();
  return clips_.class_registry().Register(ScriptAllocator(), CurrentSecurityDomain(exact), name,
                                          constructor, exact);
}

// ---- Memory ----

void CorePlayer::ReleaseFreeHeapChunks() {
  if (engineContext) engineContext->buddy_heap().ReleaseFreeChunks();
}
