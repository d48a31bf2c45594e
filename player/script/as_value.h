// The script value: one pointer-sized word.
//
// Bits 0-2 are the tag, the rest the payload:
//   0 small integer n << 3, stored only for 0 <= n <= 0x0FFFFFFF
//   1 pointer to a 16-byte cell holding a FixedNumber (owned, never shared)
//   2 constant: the whole word is 2 undefined, 10 null, 18 false, 50 true
//   3 pointer to an AsObjectRef (one count)
//   4 pointer to a SharedString body (one count)
//   5 never stored: a release ignores it, a copy yields undefined
//   6 pointer to an AsObject (one script reference; clip objects uncounted)
//   7 pointer to a named-value cell {name, value} (owned, with one count on
//     the name and whatever the inner value owns)
// Every cell and counted thing is 8-aligned, so the tag fits below it.
//
// A number is inline exactly when it is integral and within 0..0x0FFFFFFF;
// every other number is boxed, so inline integers are never negative. The
// inner value of a named cell is never itself named. Booleans are 18 and 50:
// bit 5 is the truth value.
//
// A value has no constructor: a slot that holds nothing is 2, and every
// value must be released before its slot is reused or freed. The operations
// below are the only code that changes the counts values own. Readers see
// through a named cell unless they say otherwise.
#ifndef PLAYER_SCRIPT_AS_VALUE_H_
#define PLAYER_SCRIPT_AS_VALUE_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/fixed_number.h"
#include "player/script/shared_string.h"

class AsName;
class AsObject;
class AsObjectRef;
class ScriptPlayer;
class Timeline;

struct AsValue {
  enum Tag : uintptr_t {
    kTagInt = 0,
    kTagNumber = 1,
    kTagConstant = 2,
    kTagClip = 3,
    kTagString = 4,
    kTagNever = 5,
    kTagObject = 6,
    kTagNamed = 7,
  };
  static constexpr uintptr_t kTagMask = 7;
  static constexpr uintptr_t kUndefined = 2;
  static constexpr uintptr_t kNull = 10;
  static constexpr uintptr_t kFalse = 18;
  static constexpr uintptr_t kTrue = 50;
  static constexpr int32_t kMaxInline = 0x0FFFFFFF;
  // Type codes of GetType.
  enum Type : int {
    kTypeInt = 0,
    kTypeNumber = 1,
    kTypeUndefined = 2,
    kTypeClip = 3,
    kTypeString = 4,
    kTypeObject = 6,
    kTypeNull = 10,
    kTypeBoolean = 18,
  };
  // Cell sizes: a number cell and a named-value cell.
  static constexpr size_t kNumberCellSize = 16;

  struct NamedCell;

  uintptr_t word;

  static AsValue Undefined() { return AsValue{kUndefined}; }

  // ---- Readers ----
  Tag tag() const { return static_cast<Tag>(word & kTagMask); }
  bool IsNamed() const { return tag() == kTagNamed; }
  // The value itself, or the inner value of a named cell.
  inline const AsValue& Plain() const;
  inline AsValue& Plain();
  // The name of a named value, else null.
  AsName* Name() const;

  int GetType() const {
    uintptr_t w = Plain().word;
    uintptr_t t = w & kTagMask;
    return t == kTagConstant ? static_cast<int>(w & 31) : static_cast<int>(t);
  }
  bool IsConstant() const;
  // Only for numbers.
  bool IsZeroNumber() const;
  // Only for numbers: inline n, or the low 32 bits of the integer part.
  int32_t GetInt() const;
  bool GetBoolean() const;
  SharedString* GetStringRecord() const;
  AsObject* GetObject() const;
  // The timeline of a clip reference (resolved with the access check) or of
  // a clip's object value; null for everything else and for a clip that is
  // gone.
  Timeline* GetTimeline() const;
  // For a value known to be a clip reference.
  Timeline* GetClip() const;
  // New texts from the allocator; an empty text for anything but a string.
  char* DupUtf8String(Allocator* allocator) const;
  char* DupString(Allocator* allocator) const;

  // ---- Writers (each releases the previous content unless noted) ----
  void SetUndefined(Allocator* allocator);
  void SetNull(Allocator* allocator);
  void SetBoolean(Allocator* allocator, bool flag);
  void SetInt(Allocator* allocator, int32_t n) {
    // Inline into a slot that owns nothing: the common case of the
    // arithmetic fast paths.
    if (OwnsNothing(word) && static_cast<uint32_t>(n) <= static_cast<uint32_t>(kMaxInline)) {
      word = static_cast<uintptr_t>(n) << 3;
      return;
    }
    SetIntOwned(allocator, n);
  }
  void SetNumber(Allocator* allocator, const FixedNumber& number);
  // Does not release: stores a new number into a value that holds one,
  // reusing its cell; keeps the old number when a cell cannot be had.
  void UpdateNumber(Allocator* allocator, const FixedNumber& number);
  // n added to a boxed number in its own cell, for the interpreter's loops:
  // true when done; false, nothing changed, where the general arithmetic
  // decides (not a boxed number, a sum that is not finite, or one that
  // goes inline).
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((always_inline))
#endif
  bool AddIntToBoxed(int32_t n) {
    if (tag() != kTagNumber) return false;
    FixedNumber* cell = reinterpret_cast<FixedNumber*>(word & ~kTagMask);
    if ((cell->h[0] | cell->h[1] | cell->h[2]) == 0) {
      // An integral sum in the inline range is stored inline instead.
      const int64_t sum = cell->WholePart() + n;
      if (sum >= 0 && sum <= kMaxInline) return false;
    }
    return cell->AddIntFinite(n);
  }
  void SetString(Allocator* allocator, const StringHandle& text);
  void SetCString(Allocator* allocator, const char* text, int swf_version, int code_page);
  void SetStringBytes(Allocator* allocator, StringHandle::Bytes text, int swf_version,
                      int code_page);
  // Wraps the value in a named cell carrying the interned text, renames it,
  // or (null text) unwraps it.
  void SetName(const char* name, ScriptPlayer* player);
  // An object: nothing when the value holds this very object already. Null
  // leaves undefined, and so does an object the running code may not reach
  // (checked unless the running code's context owns it). A clip's object is
  // stored as a clip reference.
  void SetObject(Allocator* allocator, AsObject* object);
  // As SetObject into a slot that holds nothing yet (no release); the access
  // check is made against player, and skipped without one.
  void InitObject(Allocator* allocator, AsObject* object, ScriptPlayer* player);
  // Does not release: a clip reference to the timeline's clip object (its
  // shared reference, one count more); nothing when none can be had.
  void SetClipObject(Allocator* allocator, Timeline* timeline);
  void SetClip(Allocator* allocator, Timeline* timeline);
  // A new plain object (a function object with the flag) of the player,
  // linked into its object list and stamped with its security contexts;
  // null (value undefined) when no block can be had.
  AsObject* NewObject(ScriptPlayer* player, bool function);
  AsObject* NewFunctionObject(ScriptPlayer* player) { return NewObject(player, true); }
  // A new Array of the player, linked into its object list.
  AsObject* NewArray(ScriptPlayer* player);

  // ---- Transfers ----
  void Release(Allocator* allocator) {
    // Integers and constants own nothing.
    if (OwnsNothing(word)) {
      word = kUndefined;
      return;
    }
    ReleaseOwned(allocator);
  }
  // Only for a boxed number (a named value is fully released).
  void ReleaseNumber(Allocator* allocator);
  // Only for a value that owns nothing (a named value is fully released).
  void ResetInline(Allocator* allocator);
  // The word moves, name and all; src ends as undefined.
  void Move(Allocator* allocator, AsValue* src);
  // Only the plain value moves; a named destination keeps its name.
  void MoveValue(Allocator* allocator, AsValue* src);
  // A copy of src, name included; safe when src lives inside what this
  // value held.
  void Copy(Allocator* allocator, const AsValue* src) {
    // An integer or a constant into a slot that owns nothing is the word.
    const uintptr_t w = src->word;
    if (((kInlineTags >> (w & kTagMask)) & 1) && OwnsNothing(word)) {
      word = w;
      return;
    }
    CopyOwned(allocator, src);
  }
  // As Copy, but a named destination keeps its name and a named source
  // gives only its inner value.
  void CopyValue(Allocator* allocator, const AsValue* src);

 private:
  // The tags whose words are the whole value (integers and constants), as
  // a mask by tag.
  static constexpr uintptr_t kInlineTags = (1u << kTagInt) | (1u << kTagConstant);
  // What Release treats as owning nothing.
  static bool OwnsNothing(uintptr_t w) { return w <= kTrue || (w & kTagMask) == kTagInt; }
  // Release of a value that owns a cell or a reference.
  void ReleaseOwned(Allocator* allocator);
  // The general cases of SetInt and Copy.
  void SetIntOwned(Allocator* allocator, int32_t n);
  void CopyOwned(Allocator* allocator, const AsValue* src);
};

struct AsValue::NamedCell {
  AsName* name;
  AsValue value;
};

static_assert(sizeof(AsValue) == sizeof(void*), "a script value is one word");
// Both cells come from the small-record pools.
static_assert(sizeof(AsValue::NamedCell) == 2 * sizeof(void*), "a named cell is two words");
static_assert(sizeof(FixedNumber) <= AsValue::kNumberCellSize, "a number fits its cell");

inline const AsValue& AsValue::Plain() const {
  return IsNamed() ? reinterpret_cast<const NamedCell*>(word & ~kTagMask)->value : *this;
}

inline AsValue& AsValue::Plain() {
  return IsNamed() ? reinterpret_cast<NamedCell*>(word & ~kTagMask)->value : *this;
}

// Reads a number value: a boxed number is copied, anything else is read as
// an inline integer.
void FixedNumberFromValue(FixedNumber* out, const AsValue& value);

#endif  // PLAYER_SCRIPT_AS_VALUE_H_
