// What the display list tells the player's input router as its tree
// changes: an instance whose contents go, one kept in place of another by
// a rebuild, and a button placed (which may be the same button placed
// again, whose state the router remembers).
#include "player/display/character_instance.h"
#include "player/display/display_host.h"
#include "player/display/display_list.h"

namespace {
constexpr uint8_t kStateUp = 1;
constexpr uint8_t kStateDown = 4;
}  // namespace

void DisplayList::ShowButton(CharacterInstance* instance) {
  if (host_) host_->OnInstanceAppeared(instance);
  // A remembered "down" starts as up: the press that made it is over.
  if (instance->button_state == kStateDown) instance->button_state = kStateUp;
  if (host_) host_->SetButtonRecords(instance, instance->button_state, 0);
}

void DisplayList::ForgetInputInstance(CharacterInstance* instance) {
  if (host_) host_->OnInstanceRemoved(instance);
}

void DisplayList::ReplaceInputInstance(CharacterInstance* old_instance,
                                       CharacterInstance* new_instance) {
  if (host_) host_->OnInstanceReplaced(old_instance, new_instance);
}
