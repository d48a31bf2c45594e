// The one walk up a prototype chain. A chain can be made as long as a script
// likes, or into a loop, so every walk stops after kMaxLinks links: it yields
// the object it starts at and at most kMaxLinks prototypes above it, and
// reports whether the chain went on past the bound (callers then set the
// player's abort flag, or give up, as their operation says).
#ifndef PLAYER_SCRIPT_PROTOTYPE_WALK_H_
#define PLAYER_SCRIPT_PROTOTYPE_WALK_H_

#include "player/script/as_object.h"

class PrototypeWalk {
 public:
  static constexpr int kMaxLinks = 256;

  // From the object itself (null: an empty walk), prototypes as the SWF
  // version sees them.
  PrototypeWalk(AsObject* start, int version, int max_links = kMaxLinks)
      : next_(start), version_(version), max_links_(max_links) {}
  // A walk over the prototypes above the object, without the object.
  static PrototypeWalk Above(AsObject* object, int version, int max_links = kMaxLinks) {
    PrototypeWalk walk(object, version, max_links);
    walk.Next();
    return walk;
  }

  // The next object of the chain; null at its end, or past the bound (then
  // overran() is true). The link is read when asked for, so a body that
  // changes the current object's prototype is followed.
  AsObject* Next() {
    if (started_) {
      AsObject* up = current_ ? current_->GetPrototype(version_) : nullptr;
      if (up && links_ == max_links_) {
        overran_ = true;
        up = nullptr;
      } else if (up) {
        ++links_;
      }
      current_ = up;
      return up;
    }
    started_ = true;
    current_ = next_;
    return current_;
  }
  // Whether the chain went on past the bound.
  bool overran() const { return overran_; }
  // Links followed from the start to the current object.
  int links() const { return links_; }

 private:
  AsObject* next_;
  AsObject* current_ = nullptr;
  int version_;
  int max_links_;
  int links_ = 0;
  bool started_ = false;
  bool overran_ = false;
};

#endif  // PLAYER_SCRIPT_PROTOTYPE_WALK_H_
