/*
 * Fills, copies, compares and frees key records, and turns their host key ids or characters into
 * script key codes. The flags set when a record is filled decide how GetKeyCode reads the key: as
 * a host id, a keypad key or a plain character. SetKey and NewKeyEvent leave the code unknown, and
 * the first GetKeyCode stores it in the record. A record's name is copied and freed through its
 * owner, so the old name must go before the owner changes.
 */
#include "player/text/key_event_data.h"

#include <cstring>
#include <new>

#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"

namespace {

char* CopyText(Allocator* allocator, const char* text) {
  return allocator ? StrDupAlloc(allocator, text) : nullptr;
}

// Characters sharing a key of a US keyboard, with the key's code. Letters
// and digits are worked out, the rest are listed.
struct SharedKey {
  const char* chars;
  int32_t code;
};
constexpr SharedKey kSharedKeys[] = {
    {")!@#$%^&*(", 48}, {";:", 186}, {"=+", 187}, {",<", 188}, {"-_", 189},  {".>", 190},
    {"/?", 191},        {"`~", 192}, {"[{", 219}, {"\\|", 220}, {"]}", 221}, {"'\"", 222},
};

// The code of a printable character (33 to 126).
int32_t CharacterKeyCode(uint16_t c) {
  // Both cases of a letter give the capital's code, so 'a' and 'A' are both 65.
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  for (const SharedKey& k : kSharedKeys) {
    // The callers pass printable characters only. A zero would match the terminator of the first
    // string.
    const char* at = strchr(k.chars, static_cast<char>(c));
    if (!at) continue;
    // The shifted digits give their digit's code.
    return k.code == 48 ? k.code + static_cast<int32_t>(at - k.chars) : k.code;
  }
  return c;
}

bool IsPrintable(uint16_t c) { return c >= 33 && c <= 126; }

// Host key ids with a code of their own; the rest keep their id.
struct HostKeyCode {
  uint16_t id;
  int32_t code;
};
constexpr HostKeyCode kHostKeyCodes[] = {
    {1, 37},  {2, 39},  {3, 36},   {4, 35},   {5, 45},   {6, 46},   {7, 12},
    {8, 8},   {13, 13}, {14, 38},  {15, 40},  {16, 33},  {17, 34},  {18, 9},
    {19, 27}, {22, 19}, {23, 20},  {24, 144}, {25, 145}, {32, 32},  {300, 9},
    {302, 20}, {303, 16}, {304, 17},
};

int32_t HostKeyCodeOf(uint16_t id) {
  // Ids from 33 to 126 are treated as characters, so the table is for ids outside that range.
  if (IsPrintable(id)) return CharacterKeyCode(id);
  for (const HostKeyCode& k : kHostKeyCodes) {
    if (k.id == id) return k.code;
  }
  return id;
}

}  // namespace

KeyEventData::KeyEventData(const KeyEventData& other)
    : text(CopyText(other.owner, other.text)),
      key(other.key),
      flags(other.flags),
      key_code(other.key_code),
      owner(other.owner) {}

KeyEventData::~KeyEventData() { FreeText(); }

void KeyEventData::FreeText() {
  if (text && owner) owner->Free(text);
  text = nullptr;
}

void KeyEventData::Set(Allocator* text_owner, uint16_t key_id, const char* key_text,
                       uint16_t key_flags, int32_t code) {
  // The old text goes back to the old owner, so this precedes the new owner. key_text must not be
  // this record's own text, which is gone by the time it is copied.
  FreeText();
  flags = static_cast<uint16_t>(key_flags | kFilled);
  key_code = code;
  owner = text_owner;
  if (!owner) return;
  key = key_id;
  text = CopyText(owner, key_text);
}

bool KeyEventData::SetKey(Allocator* text_owner, uint16_t key_id, const char* key_text) {
  if (key_text) {
    Set(text_owner, key_id, key_text, 0, kCodeUnknown);
    return true;
  }
  if (!IsAcceptedHostKey(key_id)) return false;
  Set(text_owner, key_id, nullptr, kHostKey, kCodeUnknown);
  return true;
}

void KeyEventData::Assign(const KeyEventData& other) {
  // Without this test the text would be freed before it was copied from itself.
  if (&other == this) return;
  FreeText();
  flags = other.flags;
  key_code = other.key_code;
  owner = other.owner;
  if (!owner) return;
  key = other.key;
  text = CopyText(owner, other.text);
}

bool KeyEventData::EqualsWithModifiers(const KeyEventData& other) const {
  return (flags & kModifierBits) == (other.flags & kModifierBits) && KeyEventEquals(*this, other);
}

int32_t KeyEventData::GetKeyCode() {
  // A stored code is returned as it is, so code that changes key or flags directly must also set
  // key_code back to kCodeUnknown.
  if (key_code != kCodeUnknown) return key_code;
  if (flags & kHostKey) {
    key_code = HostKeyCodeOf(key);
  } else if (flags & kKeypad) {
    // On the keypad '5' (53) becomes 101, and '.' (46), which sorts below the digits, becomes 110.
    key_code = key < '0' ? key + 64 : key + 48;
  } else {
    key_code = IsPrintable(key) ? CharacterKeyCode(key) : key;
  }
  return key_code;
}

bool KeyEventEquals(const KeyEventData& a, const KeyEventData& b) {
  if (a.text && b.text) return strcmp(a.text, b.text) == 0;
  return a.key == b.key;
}

KeyEventData* NewKeyEvent(Allocator* allocator, uint16_t key, const char* text, uint16_t flags) {
  void* block = AllocatorNew(sizeof(KeyEventData), allocator, 1);
  if (!block) return nullptr;
  KeyEventData* event = new (block) KeyEventData(allocator);
  event->Set(allocator, key, text, flags, KeyEventData::kCodeUnknown);
  // A name was given but could not be copied, so the whole record is dropped rather than returned
  // without it.
  if (text && !event->text) {
    delete event;
    return nullptr;
  }
  return event;
}

KeyEventData* CloneKeyEvent(Allocator* allocator, const KeyEventData* event) {
  if (!event) return nullptr;
  void* block = AllocatorNew(sizeof(KeyEventData), allocator, 1);
  if (!block) return nullptr;
  KeyEventData* copy = new (block) KeyEventData(allocator);
  // The fields are copied one by one because the copy constructor would take the text from the
  // source's owner instead of this allocator.
  copy->key = event->key;
  copy->flags = event->flags;
  copy->key_code = event->key_code;
  copy->text = CopyText(allocator, event->text);
  if (event->text && !copy->text) {
    delete copy;
    return nullptr;
  }
  return copy;
}

void DeleteKeyEvent(KeyEventData** holder) {
  if (!holder || !*holder) return;
  delete *holder;
  *holder = nullptr;
}

int IsAcceptedHostKey(uint16_t id) {
  if (id >= 1 && id <= 6) return 1;
  // Ids 26 and 31 are accepted though kHostKeyCodes does not list them, so their code is the id
  // itself.
  if (id == 8 || id == 26 || id == 31 || id == 300) return 1;
  if (id >= 13 && id <= 19) return 1;
  if (id >= 32 && id <= 126) return 1;
  return id >= 302 && id <= 304 ? 1 : 0;
}
