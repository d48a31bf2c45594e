#include "player/display/key_input_rules.h"

bool IsArrowKey(int32_t key) {
  return key == kHostKeyLeft || key == kHostKeyRight || key == kHostKeyUp || key == kHostKeyDown;
}

bool KeyPressHandlersSee(int32_t key, uint32_t flags) {
  const bool gated = (flags & kCreateNavKeysGated) != 0;
  const bool handlers_see = (flags & kCreateHandlersSeeNavKeys) != 0;
  switch (key) {
    case kHostKeyLeft:
    case kHostKeyRight:
      return gated ? handlers_see : (flags & kCreateArrowNavigation) != 0;
    case kHostKeyUp:
    case kHostKeyDown:
      return gated ? handlers_see : true;
    case kHostKeyTab:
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
    case kHostKeyLeft: return TabOrder(true, false, true);
    case kHostKeyRight: return TabOrder(false, false, true);
    case kHostKeyUp: return TabOrder(true, false, false);
    case kHostKeyDown: return TabOrder(false, false, false);
    default: return NavChoice{NavChoice::kNone, false, false, false};
  }
}

}  // namespace

NavChoice ChooseNavigation(int32_t key, bool shift, uint32_t flags, bool current_active) {
  const NavChoice none = {NavChoice::kNone, false, false, false};
  if (!(flags & kCreateArrowNavigation)) {
    switch (key) {
      case kHostKeyTab: return TabOrder(shift, true, true);
      case kHostKeyDown: return TabOrder(false, false, true);
      case kHostKeyUp: return TabOrder(true, false, true);
      default: return none;
    }
  }
  if (flags & kCreateArrowReadingOrder) return ReadingOrder(key);
  // Up and left from nothing focused start the reading order at its end.
  if (!current_active && (key == kHostKeyUp || key == kHostKeyLeft)) return ReadingOrder(key);
  if (IsArrowKey(key)) return NavChoice{NavChoice::kDirection, false, false, false};
  return none;
}
