// The list of objects that can take the keyboard focus, made afresh from
// the display tree each time it is asked for. Tab order is made from it by
// key navigation.
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"

namespace {

// Levels of the tree the walk goes down; deeper objects are not focusable.
constexpr int kMaxFocusDepth = 16;
// Instances visited between checks of the player's run state.
constexpr int kCheckEvery = 16;

bool IsContainer(int type) { return type == kCharacterSprite || type == kCharacterLoadedMovie; }

}  // namespace

FocusableList* InputRouter::GetFocusableList() {
  focusable_.Clear();
  if (player_ && player_->input().AcceptsInput()) BuildFocusableList(player_->display_list()->root());
  return &focusable_;
}

void InputRouter::BuildFocusableList(CharacterInstance* root) {
  if (!root || !root->first_child || !player_) return;
  const bool new_rules = player_->GetActiveSwfVersion() > 5;
  // The next sibling to visit at each level below the root.
  CharacterInstance* stack[kMaxFocusDepth];
  int top = 0;
  stack[0] = root->first_child;
  int visited = 0;
  while (top >= 0) {
    CharacterInstance* instance = stack[top];
    if (!instance) {
      --top;
      continue;
    }
    stack[top] = instance->next_sibling;
    if (++visited % kCheckEvery == 0 && player_->stopping()) {
      dispatch_status_ = kDispatchInterrupted;
      return;
    }
    if (!(instance->flags & CharacterInstance::kVisible)) continue;
    bool candidate = false;
    bool children = true;
    if (instance->character) {
      const int type = instance->character->type;
      if (type == kCharacterButton) {
        candidate = true;
        children = false;
      } else if (instance->HasButtonEvents()) {
        candidate = true;
      } else if (IsContainer(type)) {
        if (new_rules) {
          candidate = instance->GetFlagProperty("tabEnabled", false) || instance->tab_index != -1;
          children = instance->GetFlagProperty("tabChildren", true);
        }
        if (instance == current_.object && current_.IsActive()) candidate = true;
      } else if (type == kCharacterEditText) {
        InstanceHolder field(this, instance);
        candidate = instance->text_field && field.IsActive();
      }
    }
    if (candidate && new_rules) {
      candidate = instance->GetFlagProperty("tabEnabled", true) &&
                  instance->GetFlagProperty("enabled", true);
    }
    if (candidate && focusable_.Add(instance)) {
      instance->flags |= CharacterInstance::kFocusListed;
    }
    if (children && instance->first_child && top + 1 < kMaxFocusDepth) {
      stack[++top] = instance->first_child;
    }
  }
}
