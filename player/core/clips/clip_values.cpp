// The two value writers that start from a timeline. A clip's script object
// lives inside its timeline, which only the player core sees, so they are
// defined here rather than with the other value operations.
#include "player/core/movies/timeline.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_value.h"

void AsValue::SetClipObject(Allocator* /*allocator*/, Timeline* timeline) {
  AsObjectRef* ref = timeline ? timeline->script_object.GetRef() : nullptr;
  if (!ref || (reinterpret_cast<uintptr_t>(ref) & kTagMask) != 0) return;
  ref->AddRef();
  word = reinterpret_cast<uintptr_t>(ref) | kTagClip;
}

void AsValue::SetClip(Allocator* allocator, Timeline* timeline) {
  Release(allocator);
  SetClipObject(allocator, timeline);
}
