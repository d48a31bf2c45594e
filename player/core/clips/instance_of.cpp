// The instanceof operator: a class's prototype searched along the value's
// prototype chain, and in the interface lists the implements action
// recorded on each prototype (and on those interfaces in turn).
#include "player/core/core_player.h"
#include "player/script/as_object.h"
#include "player/script/prototype_walk.h"

namespace {

// Links of a prototype chain followed before the script is taken as
// looping: one more than every other walk.
constexpr int kMaxInstanceOfLinks = PrototypeWalk::kMaxLinks + 1;
// Interface lists visited for one prototype; lists that name each other
// end there.
constexpr int kMaxInterfaceVisits = 256;

bool ListsInterface(AsObject* prototype, AsObject* wanted, int* budget) {
  const ValueArray* list = prototype->extra()->interfaces;
  if (!list) return false;
  for (int32_t i = 0; i < list->count; ++i) {
    if (--*budget < 0) return false;
    AsObject* face = prototype->GetInterface(i);
    if (!face) continue;
    if (face == wanted || ListsInterface(face, wanted, budget)) return true;
  }
  return false;
}

}  // namespace

bool CorePlayer::InstanceOf(const AsValue* value, const AsValue* class_value) {
  const int type = value->GetType();
  if (type != AsValue::kTypeObject && type != AsValue::kTypeClip) return false;
  AsObject* object = ObjectOfValue(value);
  AsObject* klass = ObjectOfValue(class_value);
  if (!object || !klass) return false;
  const AsValue* prototype_value = klass->GetCommonValue(CommonName::kPrototype);
  AsObject* wanted = prototype_value ? ObjectOfValue(prototype_value) : nullptr;
  if (!wanted) return false;
  const int version = GetActiveSwfVersion();
  PrototypeWalk walk = PrototypeWalk::Above(object, version, kMaxInstanceOfLinks);
  while (AsObject* p = walk.Next()) {
    int budget = kMaxInterfaceVisits;
    if (p == wanted || ListsInterface(p, wanted, &budget)) return true;
  }
  if (walk.overran()) AbortScript();
  return false;
}
