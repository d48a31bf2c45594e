/*
 * Passes the host's key, mouse and text-capture input on to the player, and keeps a copy of the
 * last key event for later comparison. The sink turns a key's name into engine text before the
 * player sees it and the display list's hit-test answer into a result code; its other entries are
 * thin calls. The remembered event owns its text, which is freed through the allocator given to
 * Init.
 */
#include "player/host/host_input.h"

#include "player/core/core_player.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/host_text.h"
#include "player/runtime/allocator.h"

namespace {

constexpr int32_t kHitNothing = 1;
constexpr int32_t kHitObject = 2;
constexpr int32_t kHitEditText = 3;

// Units up to the length or the first terminator, whichever comes first.
template <typename Unit>
bool SameUnits(const void* a, const void* b, uint32_t length) {
  const auto* x = static_cast<const Unit*>(a);
  const auto* y = static_cast<const Unit*>(b);
  for (uint32_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return false;
    // Both units are equal here, so a zero ends both texts and whatever follows it does not count.
    if (x[i] == 0) return true;
  }
  return true;
}

bool SameText(const EI_Text& a, const EI_Text& b) {
  if (a.encoding != b.encoding || a.length != b.length) return false;
  if (!a.text || !b.text) return a.text == b.text;
  switch (a.encoding) {
    case kTextCodePage:
      return SameUnits<uint8_t>(a.text, b.text, a.length);
    case kTextUTF16:
      return SameUnits<uint16_t>(a.text, b.text, a.length);
    default:
      return false;
  }
}

}  // namespace

bool KeyRecordsEqual(const EI_KeyRecord& a, const EI_KeyRecord& b) {
  // Two named keys are compared by name even if their ids differ; the ids decide only when a
  // record lacks a text.
  if (a.text && b.text) return SameText(*a.text, *b.text);
  return a.key == b.key;
}

// ---- The core's entries ----

bool CoreInputSink::IsKnownKey(uint16_t key) { return IsAcceptedHostKey(key) != 0; }

int32_t CoreInputSink::DispatchKeyEvent(const EI_KeyRecord& key, int32_t type) {
  // The key's name, when the host gave one, in the engine's encoding.
  ConvertedText name;
  const char* text = nullptr;
  if (key.text) {
    name.InitFromHostText(player_, player_->HeapAllocator(), key.text);
    // The pointer belongs to the host's text or to name's cache, so name has to outlive the
    // HostKeyEvent call. A name that cannot be converted goes on as null, with the key id.
    text = name.GetEngineText();
  }
  return player_->HostKeyEvent(key.key, text, type, 1);
}

int32_t CoreInputSink::DispatchSoftKey(int32_t type) { return player_->HostKeyCode26(type); }

int32_t CoreInputSink::PostMouseEvent(int32_t x, int32_t y, int32_t type) {
  return player_->HostMouseEvent(x, y, type);
}

int32_t CoreInputSink::HitTest(int32_t x, int32_t y) {
  CharacterInstance* target = player_->display_list()->FindMouseTarget(x, y);
  if (!target) return kHitNothing;
  const CharacterEntry* character = target->character;
  return character && character->type == kCharacterEditText ? kHitEditText : kHitObject;
}

int32_t CoreInputSink::OfferMouseWheel(int32_t delta, int32_t x, int32_t y) {
  return player_->OfferMouseWheel(delta, x, y);
}

bool CoreInputSink::ReplaceCapturedText(void* field, const EI_Text& text) {
  return player_->input().TakeCapturedText(field, &text);
}

void CoreInputSink::EndTextCapture() { player_->EndTextCapture(); }

// ---- What the entry points remember ----

void HostInputState::SetLastKeyEvent(const EI_KeyRecord& key, int32_t type) {
  if (last_text_ && allocator_) allocator_->Free(last_text_);
  last_text_ = key.text ? CopyEIText(allocator_, *key.text) : nullptr;
  // The record points to the copy, not to the host's text; without a copy the event is matched by
  // key id alone.
  last_key_ = EI_KeyRecord{last_text_, key.key};
  last_type_ = type;
}

bool HostInputState::LastKeyWas(const EI_KeyRecord& key, uint32_t type_bits) const {
  // Keeps the shift in KeyTypeBit within 0 to 2 and rejects the cleared state, whose type is 0. A
  // mask of 3 accepts key down (bit 0) and key up (bit 1) but not key press.
  if (last_type_ < kHostKeyDown || last_type_ > kHostKeyPress) return false;
  if (!(type_bits & KeyTypeBit(last_type_))) return false;
  return KeyRecordsEqual(last_key_, key);
}

void HostInputState::Clear() {
  if (last_text_ && allocator_) allocator_->Free(last_text_);
  last_text_ = nullptr;
  last_key_ = EI_KeyRecord{nullptr, 0};
  last_type_ = 0;
}
