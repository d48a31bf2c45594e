// The indirect reference through which clip values, scope chains and loaders
// refer to objects. A reference outlives its object: a clip's reference
// keeps the clip's target path and finds the clip again by it.
//
// The counting part lives here; making a reference for an object and
// resolving it come with the object record.
#ifndef PLAYER_SCRIPT_AS_OBJECT_REF_H_
#define PLAYER_SCRIPT_AS_OBJECT_REF_H_

#include <cstddef>
#include <cstdint>

#include "player/script/as_object.h"
#include "player/script/script_player.h"

class AsObjectRef {
 public:
  // The longest clip path a reference keeps.
  static constexpr size_t kMaxKeptPath = 1024;

  // Count 0. A hold on a clip does not hold: the clip is found by its path.
  // A holding reference takes one script reference of its object.
  void Init(ScriptPlayer* owner, AsObject* target, bool hold);
  void AddRef() { ++count; }
  // Drops one count; the last one detaches and frees the reference.
  void Release();
  // Releases a held object and frees the target path.
  void Detach();
  // The object, after the access check unless skip_check; a reference
  // whose object went away finds its clip again by path (not stored).
  AsObject* Resolve(bool skip_check);
  // A new reference (count 0) to the same object or clip, without a
  // range; null when it cannot be made.
  AsObjectRef* NewPlainCopy() const;
  void SetRange(const uint8_t* start, const uint8_t* end) {
    with_start = start;
    with_end = end;
  }

  ScriptPlayer* player;
  AsObject* object;
  int32_t count;
  // A with-block range in the code of the running block (null otherwise).
  const uint8_t* with_start;
  const uint8_t* with_end;
  // The clip's dot-separated target path (clips only), from the player's
  // small-object allocator.
  char* target_path;
  // Set when the reference owns one script reference of its object.
  uint8_t holds_object;
};

// Whether two references name the same object: they are the same
// reference, or (unless exact) both resolve, without the access check, to
// one object.
bool SameObjectRef(AsObjectRef* a, AsObjectRef* b, bool exact);
// Whether the pair (a, b) is the pair (c, d) in either order.
inline bool SamePair(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  return (a == c && b == d) || (a == d && b == c);
}

#endif  // PLAYER_SCRIPT_AS_OBJECT_REF_H_
