// Joins a clip's script object to its timeline and placed instance: the clip
// events its handler methods cover, and property lookups by C-string name
// for code outside the interpreter.
#include "player/display/character_entry.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/prototype_walk.h"
#include "player/script/script_player.h"

namespace {

// Events only sprites receive; buttons keep keyDown and keyUp.
constexpr uint32_t kSpriteOnlyEventsOfButtons = 0x4033F;
constexpr uint32_t kSpriteOnlyEvents = 0x403FF;

}  // namespace

uint32_t AsObject::GetClipEventMask() {
  EnsurePlayer();
  Timeline* timeline = GetTimeline();
  // Handler methods on clip objects exist from SWF 6.
  if (timeline && (!player_ || player_->TimelineRootSwfVersion(timeline) <= 5)) return 0;
  uint32_t mask = clip_event_mask_;
  if (player_) {
    int version = player_->GetActiveSwfVersion();
    PrototypeWalk walk = PrototypeWalk::Above(this, version);
    while (AsObject* proto = walk.Next()) mask |= proto->clip_event_mask_;
    if (walk.overran()) player_->AbortScript();
  }
  if (timeline && player_) {
    int type = player_->TimelineCharacterType(timeline);
    if (type == kCharacterButton) {
      mask &= ~kSpriteOnlyEventsOfButtons;
    } else if (type >= 0 && type != kCharacterSprite && type != kCharacterLoadedMovie &&
               type != kCharacterMovieRoot) {
      mask &= ~kSpriteOnlyEvents;
    }
  }
  return mask;
}

AsProperty* AsObject::FindAccessibleProperty(const char* text) {
  if (!text || !EnsurePlayer()) return nullptr;
  AsName* name = AsNameTable::Intern(text, player_);
  if (!name) return nullptr;
  AsProperty* found = nullptr;
  if (table_) {
    table_->SetFlags(HashTable::kCaseSensitive, false);
    uintptr_t value = 0;
    if (table_->Find(reinterpret_cast<uintptr_t>(name), &value)) {
      found = reinterpret_cast<AsProperty*>(value);
    }
  } else {
    for (AsProperty* p = first_; p && !found; p = p->next) {
      if (p->name == name) found = p;
    }
    AsName* folded = name->GetFolded();
    for (AsProperty* p = first_; p && !found && folded; p = p->next) {
      if (p->name && p->name->GetFolded() == folded) found = p;
    }
  }
  name->DropRef();
  if (!found || !player_) return found;
  SecurityContext* current = player_->CurrentSecurityContext();
  if (current && current == owner_context_) return found;
  return player_->CanAccessObject(this, 1) ? found : nullptr;
}
