// Which keys the player's creation flags let through to key-press handlers,
// and which kind of focus move a key makes. The flags are the host's
// creation word; the keys are host key ids (1 left, 2 right, 14 up, 15 down,
// 18 tab).
#ifndef PLAYER_DISPLAY_KEY_INPUT_RULES_H_
#define PLAYER_DISPLAY_KEY_INPUT_RULES_H_

#include <cstdint>

// Creation flags read by key handling.
constexpr uint32_t kCreateArrowNavigation = 0x1;
constexpr uint32_t kCreateArrowReadingOrder = 0x4;
constexpr uint32_t kCreateHandlersSeeNavKeys = 0x8000000;
constexpr uint32_t kCreateNavKeysGated = 0x20000000;

// Host key ids with navigation meanings.
constexpr int32_t kNavKeyLeft = 1;
constexpr int32_t kNavKeyRight = 2;
constexpr int32_t kNavKeyUp = 14;
constexpr int32_t kNavKeyDown = 15;
constexpr int32_t kNavKeyTab = 18;

bool IsArrowKey(int32_t key);

// Whether buttons' key-press conditions and clips' keyPress handlers are
// offered the key before navigation.
bool KeyPressHandlersSee(int32_t key, uint32_t flags);

struct NavChoice {
  enum Kind { kNone, kTabOrder, kDirection };
  Kind kind;
  bool backward;
  bool use_tab_index;
  bool row_order;
};

// The move a key press makes when nothing took it. current_active: the
// focused object takes input.
NavChoice ChooseNavigation(int32_t key, bool shift, uint32_t flags, bool current_active);

#endif  // PLAYER_DISPLAY_KEY_INPUT_RULES_H_
