// Turning key-ring entries into characters (US layout with shift, caps lock
// and num lock), or into the engine's key codes, and composing accented
// Latin-1 letters from a dead key and its second key. The tables come from
// tools/gen/data/key_tables.txt.
#include <cstring>

#include "dorvik/device/keyboard_object.h"
#include "dorvik/device/keyboard_rings.h"
#include "dorvik/process/dorvik_debug.h"
#include "key_tables.h"

namespace {

// A writable copy of the starting flags, because ToggleComposeMode changes entries at run time.
// The source must hold at least kKeyScanCodes 16-bit values, as memcpy takes sizeof flags bytes
// from it.
struct KeyFlagTable {
  uint16_t flags[kKeyScanCodes];
  KeyFlagTable() { memcpy(flags, kKeyFlagsAtStart, sizeof flags); }
};

KeyFlagTable g_flags;

// Entry bits (scan code | entry flags << 8).
enum : uint16_t {
  kEntryShift = KeyboardObject::kShift << 8,
  kEntryCtrlAlt = (KeyboardObject::kCtrl | KeyboardObject::kAlt) << 8,
  kEntryCaps = KeyboardObject::kCapsLock << 8,
  kEntryNum = KeyboardObject::kNumLock << 8,
  kEntryModifier = KeyboardObject::kModifierEntry << 8,
};

int Scan(uint16_t entry) { return entry & 0xFF; }

// Codes past the table count as keys without flags. The lower end is not tested, so a signed code
// must be checked for below zero first, as KeyFlags does; Scan gives 0 to 255.
uint16_t FlagsOf(int scan) { return scan < kKeyScanCodes ? g_flags.flags[scan] : 0; }

// Shift, with caps lock acting as shift on letters only.
bool Shifted(uint16_t entry) {
  const bool shift = (entry & kEntryShift) != 0;
  const bool caps = (entry & kEntryCaps) && (FlagsOf(Scan(entry)) & KeyboardObject::kLetter);
  // Unequal means exactly one of the two is in force, so shift with caps lock on gives the plain
  // letter again. On a digit caps is false and shift alone decides.
  return shift != caps;
}

int MapChar(int scan, bool shifted) {
  if (scan >= kKeyScanCodes) return 0;
  return shifted ? kShiftedKeyMap[scan] : kPlainKeyMap[scan];
}

// The plain and the shifted form of a dead key can have separate tables, so both scan code and
// shift state must match. On null, Cook falls back to the key's own character.
const ComposeTable* FindCompose(uint16_t dead, bool shifted) {
  for (int i = 0; i < kComposeTableCount; ++i) {
    const ComposeTable& t = kComposeTables[i];
    if (t.dead_code == Scan(dead) && t.dead_shifted == shifted) return &t;
  }
  DorvikDebug::Print("findComposeIndex(%x, %d) failed to find compose lookup entry\n", dead,
                     shifted ? 1 : 0);
  return nullptr;
}

int LookupComposed(const ComposeTable* t, uint16_t dead, bool dead_shifted, uint16_t second) {
  const bool upper = Shifted(second);
  const int scan = Scan(second);
  // The rows run from first to last inclusive and are indexed by the distance from first: with
  // first 16, scan 18 reads element 2. Without this test a key outside the span would read beyond
  // the row.
  if (scan < t->first || scan > t->last) {
    DorvikDebug::Print("lookupComposed(%x,%d,%x,%d) failed, valid scan range is %x:%x\n", dead,
                       dead_shifted ? 1 : 0, second, upper ? 1 : 0, t->first, t->last);
    return 0;
  }
  const int c = (upper ? t->upper : t->lower)[scan - t->first];
  if (!c && KeyboardDebugLevel() >= 1) {
    DorvikDebug::Print("lookupComposed(%x,%d,%x,%d) code is in range but maps to null\n", dead,
                       dead_shifted ? 1 : 0, second, upper ? 1 : 0);
  }
  return c;
}

// Whether every entry after the oldest is a modifier: a dead key followed
// only by shift and the like still waits for its second key (a shifted
// second key comes after its shift).
bool OnlyModifiersAfterFirst(const KeyRing<uint16_t, 1024>& ring) {
  const uint32_t count = ring.Count();
  for (uint32_t i = 1; i < count; ++i) {
    if (!(ring.At(i) & kEntryModifier)) return false;
  }
  return true;
}

}  // namespace

uint16_t* TheKeyFlags() { return g_flags.flags; }

uint16_t KeyboardObject::KeyFlags(int scan_code) {
  return scan_code >= 0 ? FlagsOf(scan_code) : 0;
}

int KeyboardObject::RawKeyCode(int scan_code) {
  return scan_code >= 0 && scan_code < kKeyScanCodes ? kRawKeyMap[scan_code] : 0;
}

// Flips the flags by exclusive or, so a second call restores the earlier state. The three keys
// must change together, as ComposeMode looks at key 7 alone to tell whether the mode is on.
void KeyboardObject::ToggleComposeMode() {
  g_flags.flags[7] ^= kComposeShifted;
  g_flags.flags[40] ^= kComposePlain | kComposeShifted;
  g_flags.flags[41] ^= kComposePlain | kComposeShifted;
}

bool KeyboardObject::ComposeMode() { return (g_flags.flags[7] & kComposeShifted) != 0; }

// Gives the character of an entry, or 0 when it has none. *composed turns true once the compose
// path is entered, even if the result is then 0 or the key's own character; GetCooked uses that to
// tell a dead key from a key without a character.
int KeyboardObject::Cook(uint16_t entry, bool* composed, bool allow_compose) {
  if (composed) *composed = false;
  if (entry == 0 || (entry & kEntryModifier) || (entry & kEntryCtrlAlt)) return 0;
  const int scan = Scan(entry);
  const uint16_t kf = FlagsOf(scan);
  if ((kf & kKeypad) && !(entry & kEntryNum)) return 0;
  const bool shifted = Shifted(entry);
  const int own = MapChar(scan, shifted);
  if (!(kf & (shifted ? kComposeShifted : kComposePlain))) return own;
  // DumpQueue passes false so that listing the ring does not change it.
  if (!allow_compose) return 0;

  if (composed) *composed = true;
  const int debug = KeyboardDebugLevel();
  if (debug >= 1) DorvikDebug::Print("KeyboardObject::Cook(%x,true) shift map %d\n", entry, shifted);
  KeyRing<uint16_t, 1024>& ring = TheKeyRings().keys;
  const uint32_t count = ring.Count();
  if (count == 0) {
    if (debug >= 1)
      DorvikDebug::Print(
          "KeyboardObject::Cook(%x,true) - returning on compose with no second key available\n",
          entry);
    return 0;
  }
  if (debug >= 1) DorvikDebug::Print("KeyboardObject::Cook(%x,true) - getting %d key events\n", entry, count);
  // GetCooked has already popped the dead key, so the search starts at the oldest entry left. A
  // shift pressed for the second key is skipped: shift, then a letter, gives at = 1.
  uint32_t at = 0;
  while (at < count && (ring.At(at) & kEntryModifier)) ++at;
  // Only modifiers so far: the second key has not come yet.
  if (at == count) return 0;
  const uint16_t second = ring.At(at);
  const ComposeTable* table = FindCompose(entry, shifted);
  const int c = table ? LookupComposed(table, entry, shifted, second) : 0;
  if (debug >= 1)
    DorvikDebug::Print("KeyboardObject::Cook(%x,true) - lookupComposed returned %d (%c)\n", entry,
                       c, c ? c : ' ');
  // An accent that does not combine yields its own character, and the second key stays in the ring
  // to be read next.
  if (!c) return own;
  ring.Drop(at);
  return c;
}

bool KeyboardObject::TakeEntry(uint16_t* entry) {
  KeyboardRings& rings = TheKeyRings();
  // Media keys come before ordinary ones when the mask asks for both. A zero media entry is popped
  // but not reported, and the ordinary ring is tried.
  if ((event_mask_ & kMaskMedia) && rings.media.Pop(entry) && *entry) return true;
  if (!(event_mask_ & kMaskKeys)) return false;
  if (rings.keys.Count() > 0 && (FlagsOf(Scan(rings.keys.At(0))) & (kComposePlain | kComposeShifted)) &&
      OnlyModifiersAfterFirst(rings.keys)) {
    if (KeyboardDebugLevel() >= 1) {
      const uint16_t e = rings.keys.At(0);
      DorvikDebug::Print("KeyboardObject::GetKey() got %x flags %x (compose)\n", Scan(e), e >> 8);
    }
    return false;
  }
  return rings.keys.Pop(entry);
}

uint16_t KeyboardObject::GetKey() {
  uint16_t entry = 0;
  return TakeEntry(&entry) ? entry : 0;
}

int KeyboardObject::GetCooked() {
  if (!(event_mask_ & kMaskKeys)) {
    DorvikDebug::Print("KeyboardObject::GetCooked() - keyboard interface not enabled!\n");
    return 0;
  }
  uint16_t entry = 0;
  if (!TakeEntry(&entry) || !entry) return 0;
  bool composed = false;
  const int c = Cook(entry, &composed, true);
  // Keys without a character stay for GetKey.
  if (c == 0 && !composed) PushKeyEntry(entry);
  return c;
}

void KeyboardObject::DumpQueue() {
  DorvikDebug::Print("------ KeyboardObject::DumpQueue() start ------\n");
  const KeyRing<uint16_t, 1024>& ring = TheKeyRings().keys;
  for (uint32_t i = 0; i < ring.Count(); ++i) {
    const uint16_t e = ring.At(i);
    const int flags = e >> 8;
    char cooked[64];
    bool composed = false;
    const int c = Cook(e, &composed, false);
    if (c) {
      snprintf(cooked, sizeof cooked, " %c (%d)%s%s%s%s", c, c, (flags & kCtrl) ? "-C" : "",
               (flags & kAlt) ? "-A" : "", (flags & kNumLock) ? "-[Num]" : "",
               (flags & kCapsLock) ? "-[Caps]" : "");
    } else {
      // Reached for each entry that cooks to 0, so modifiers and keys without a character show
      // this text too.
      snprintf(cooked, sizeof cooked, " (compose eaten!)");
    }
    DorvikDebug::Print("[%4d] = %4x scan=%02x flags=%2x {%04x}%s\n", static_cast<int>(i), e,
                       Scan(e), flags, FlagsOf(Scan(e)), cooked);
  }
  DorvikDebug::Print("======  KeyboardObject::DumpQueue() end  ======\n");
}
