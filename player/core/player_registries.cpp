// The player's small services: the level-0 movie's digest and the texts old
// movies keep under it, the "_cap..." variables of level 0, the sounds
// whose "onSoundComplete" is owed, the classes registered for symbols and
// the heap's free chunks.
#include "player/core/core_player.h"

#include <cstring>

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
  const Movie* movie = movies().level_zero();
  if (!movie->data() || movie->data_length <= 0) return nullptr;
  char* text = MD5TextAlloc(ScriptAllocator(), movie->data(),
                            static_cast<size_t>(movie->data_length));
  if (text) identity_.set_digest(text, ScriptAllocator());
  return identity_.digest();
}

const char* CorePlayer::PersistentTextKey(char* other_key, const char** url) {
  // The code that asks: no code (the player's own call), the level-0
  // movie's, or a movie of the level-0 movie's own URL keeps the text under
  // level 0's digest, as the device stored it; any other movie under its
  // own URL's key, never level 0's.
  SecurityContext* caller = net_.script_security().current();
  SecurityContext* root = TimelineSecurityContext(movies().level_zero());
  *url = nullptr;
  if (!caller || caller == root) return GetMovieDigest();
  const char* own = caller->url();
  if (!own || !*own) return nullptr;
  if (root && root->url() && std::strcmp(root->url(), own) == 0) return GetMovieDigest();
  *url = own;
  OtherMovieTexts::KeyOf(own, other_key);
  return other_key;
}

void CorePlayer::SetMoviePersistentText(const char* text) {
  char other[OtherMovieTexts::kKeySize];
  const char* url = nullptr;
  const char* key = PersistentTextKey(other, &url);
  if (!key) return;
  if (url) {
    identity_.other_texts().Set(this, key, url, text, net_.script_security().current());
    return;
  }
  PersistentStringTable* texts = identity_.Texts(engineContext);
  if (texts) texts->Set(key, text);
}

const char* CorePlayer::GetMoviePersistentText() {
  char other[OtherMovieTexts::kKeySize];
  const char* url = nullptr;
  const char* key = PersistentTextKey(other, &url);
  if (!key) return nullptr;
  if (url) return identity_.other_texts().Get(this, key, url);
  PersistentStringTable* texts = identity_.Texts(engineContext);
  return texts ? texts->Lookup(key) : nullptr;
}

void CorePlayer::SavePersistentTexts() {
  if (PersistentStringTable* texts = identity_.texts()) texts->Save(this);
  identity_.other_texts().Save(this);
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
    movies().level_zero()->script_object.SetPropertyByName(c.name, &value, 0, 0, true);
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
    movies().level_zero()->script_object.SetPropertyByName(c.name, &value, 0, 0, true);
  }
}

void CorePlayer::SetCapabilityVariables() {
  SetMediaCapabilityVariables();
  SetDeviceCapabilityVariables();
}

// ---- Finished sounds ----

void CorePlayer::QueueSoundComplete(AsObject* sound_object) {
  sound_.complete_list().Queue(sound_object, ScriptAllocator());
}

// ---- Registered classes ----

SecurityDomain* CorePlayer::CurrentSecurityDomain(bool strict) {
  SecurityContext* context = net_.script_security().current();
  return context ? context->GetDomainForm(strict) : nullptr;
}

SecurityDomain* CorePlayer::RunningClassDomain(bool* exact) {
  // Code of SWF 7 and later keeps its names apart by case, in its strict
  // domain; older code does neither.
  SecurityContext* context = net_.script_security().current();
  *exact = context ? context->swf_version() >= 7 : RunningMovieHasSwf7Rules();
  return context ? context->GetDomainForm(*exact) : nullptr;
}

bool CorePlayer::RegisterClassForName(const char* name, AsObject* constructor) {
  bool exact = false;
  SecurityDomain* domain = RunningClassDomain(&exact);
  return clips_.class_registry().Register(ScriptAllocator(), domain, name, constructor, exact);
}

// ---- Memory ----

void CorePlayer::ReleaseFreeHeapChunks() {
  if (engineContext) engineContext->buddy_heap().ReleaseFreeChunks();
}
