// The one key-event record of the player: what the host entries make of a
// host key, what the input events carry to the key tracker, what the router
// keeps as the last key (the Key natives read it), and the copies the input
// context and URL requests keep.
//
// The key's name is held in the engine's text (converted once where the
// host's key comes in), owned through the record's owner allocator. A
// record without an owner never frees its text: it only borrows one.
// Records made by NewKeyEvent and CloneKeyEvent live in their owner's
// memory and go with DeleteKeyEvent.
#ifndef PLAYER_TEXT_KEY_EVENT_DATA_H_
#define PLAYER_TEXT_KEY_EVENT_DATA_H_

#include <cstdint>

class Allocator;

struct KeyEventData {
  static constexpr int32_t kCodeUnknown = -1;
  // flags
  enum : uint16_t {
    kHostKey = 0x01,  // key is a host key id, not a character
    kShift = 0x02,    // the synthetic back-tab
    kKeypad = 0x08,   // a key of the numeric keypad
    kFilled = 0x10,   // set on every filled record
    kDown = 0x20,     // the key tracker's per-key records: held down
    kRepeat = 0x40,   // auto-repeat
  };
  // The low flag bits that make two keys differ as modifiers do.
  static constexpr uint16_t kModifierBits = 0x0F;

  char* text = nullptr;  // the key's name; null for keys without one
  uint16_t key = 0;      // the host key id or the character code
  uint16_t flags = kFilled;
  int32_t key_code = kCodeUnknown;  // the script key code, once worked out
  Allocator* owner = nullptr;       // owns text

  KeyEventData() = default;
  explicit KeyEventData(Allocator* text_owner) : owner(text_owner) {}
  // Copies the text through the source's owner (none without one).
  KeyEventData(const KeyEventData& other);
  KeyEventData& operator=(const KeyEventData&) = delete;
  ~KeyEventData();

  // Frees the old text; flags become the given ones with kFilled; with an
  // owner, key and a copy of text are taken.
  void Set(Allocator* text_owner, uint16_t key_id, const char* key_text, uint16_t key_flags,
           int32_t code);
  // A key with a name is stored as a character (flags 0); one without is
  // stored only when IsAcceptedHostKey takes its id, as a host key. False
  // when refused.
  bool SetKey(Allocator* text_owner, uint16_t key_id, const char* key_text);
  // Flags, code and owner of other, and with an owner its key and a copy
  // of its text; self-assignment does nothing.
  void Assign(const KeyEventData& other);
  // The same key with the same low flag bits.
  bool EqualsWithModifiers(const KeyEventData& other) const;
  // The script key code, worked out on first use and kept.
  int32_t GetKeyCode();
  bool has_text() const { return text != nullptr; }

 private:
  void FreeText();
};

// Both with names: the same name; otherwise the same key id.
bool KeyEventEquals(const KeyEventData& a, const KeyEventData& b);

// A filled record (name copied) in the allocator's memory; null without
// memory or allocator.
KeyEventData* NewKeyEvent(Allocator* allocator, uint16_t key, const char* text, uint16_t flags);
// A copy of the record (name copied) in the allocator's memory; null for a
// null record or without memory.
KeyEventData* CloneKeyEvent(Allocator* allocator, const KeyEventData* event);
// Frees a record of NewKeyEvent or CloneKeyEvent with its name and clears
// the holder.
void DeleteKeyEvent(KeyEventData** holder);

// Whether a host key id that comes without a name is one the player takes.
int IsAcceptedHostKey(uint16_t id);

#endif  // PLAYER_TEXT_KEY_EVENT_DATA_H_
