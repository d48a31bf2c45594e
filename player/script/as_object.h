// The script object as script values rely on it. The object record itself
// (properties, extension record, player links, kinds) is built on this
// declaration; values need only the counting and the clip test.
//
// Objects that belong to a timeline (movie clips) are never counted:
// AddRef and Release ignore them, and values store them as clip references.
#ifndef PLAYER_SCRIPT_AS_OBJECT_H_
#define PLAYER_SCRIPT_AS_OBJECT_H_

#include <cstdint>

#include "player/runtime/allocator.h"

class Timeline;

class AsObject {
 public:
  virtual ~AsObject() {}
  // The owning timeline of a movie clip's object; null for all others.
  virtual Timeline* GetTimeline() = 0;
  // Drops one script reference; the object may be deleted.
  virtual void Release(Allocator* allocator) = 0;
  virtual bool IsFunction() = 0;

  void AddRef() {
    if (!GetTimeline()) ++ref_count_;
  }
  int32_t ref_count() const { return ref_count_; }

 protected:
  AsObject() {}
  int32_t ref_count_ = 0;
};

#endif  // PLAYER_SCRIPT_AS_OBJECT_H_
