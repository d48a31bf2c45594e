/*
 * Answers from the creation flags alone what a key press may do: KeyPressHandlersSee says whether
 * handlers are offered the key, and ChooseNavigation says which focus move it makes when nothing
 * took it. No state is kept between the calls, so an answer depends on its arguments only.
 */
#include "player/display/key_input_rules.h"

bool IsArrowKey(int32_t key) {
  return key == kNavKeyLeft || key == kNavKeyRight || key == kNavKeyUp || key == kNavKeyDown;
}

bool KeyPressHandlersSee(int32_t key, uint32_t flags) {
  // Once gated, one flag decides for the arrows and Tab alike. Ungated, left and right depend on
  // arrow navigation, up and down pass, and Tab is withheld.
  const bool gated = (flags & kCreateNavKeysGated) != 0;
  const bool handlers_see = (flags & kCreateHandlersSeeNavKeys) != 0;
  switch (key) {
    case kNavKeyLeft:
    case kNavKeyRight:
      return gated ? handlers_see : (flags & kCreateArrowNavigation) != 0;
    case kNavKeyUp:
    case kNavKeyDown:
      return gated ? handlers_see : true;
    case kNavKeyTab:
      return gated && handlers_see;
    default:
      return true;
  }
}

namespace {

NavChoice TabOrder(bool backward, bool use_tab_index, bool row_order) {
  return NavChoice{NavChoice::kTabOrder, backward, use_tab_index, row_order};
}

// Arrows through the automatic order: left and right along rows, up and
// down along columns.
NavChoice ReadingOrder(int32_t key) {
  switch (key) {
    case kNavKeyLeft: return TabOrder(true, false, true);
    case kNavKeyRight: return TabOrder(false, false, true);
    case kNavKeyUp: return TabOrder(true, false, false);
    case kNavKeyDown: return TabOrder(false, false, false);
    default: return NavChoice{NavChoice::kNone, false, false, false};
  }
}

}  // namespace

NavChoice ChooseNavigation(int32_t key, bool shift, uint32_t flags, bool current_active) {
  const NavChoice none = {NavChoice::kNone, false, false, false};
  // Without arrow navigation, left and right move nothing, while down and up walk like Tab and
  // Shift+Tab but ignore tabIndex.
  if (!(flags & kCreateArrowNavigation)) {
    switch (key) {
      case kNavKeyTab: return TabOrder(shift, true, true);
      case kNavKeyDown: return TabOrder(false, false, true);
      case kNavKeyUp: return TabOrder(true, false, true);
      default: return none;
    }
  }
  // With arrow navigation on, Tab yields kNone on either path below.
  if (flags & kCreateArrowReadingOrder) return ReadingOrder(key);
  // Up and left from nothing focused start the reading order at its end.
  if (!current_active && (key == kNavKeyUp || key == kNavKeyLeft)) return ReadingOrder(key);
  if (IsArrowKey(key)) return NavChoice{NavChoice::kDirection, false, false, false};
  return none;
}
