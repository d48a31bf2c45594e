/*
 * Checks two rules for a key press against tables of creation flags: whether key press handlers
 * get to see the key, and which kind of focus move it starts. Each row carries its inputs and
 * expected result, and SCOPED_TRACE puts the row's name into a failure. The port's own flag word
 * appears in both tables: its arrows reach the handlers, while its tab neither reaches them nor
 * moves anything.
 */
#include "player/display/key_input_rules.h"

#include <gtest/gtest.h>

namespace {

// Bits 0x1 and 0x4 are set, 0x20000000 and 0x08000000 are clear, so this word is not gated and
// navigates like the 0x5 rows.
constexpr uint32_t kPortFlags = 0x18007FD;  // the port's creation word

// Bit 0x20000000 is the gate and outranks 0x1: 0x20000001 hides left although 0x1 alone shows it.
// Adding 0x08000000 opens the gate for left and tab, but without the gate that bit does not let
// tab through.
TEST(KeyPressHandlersSeeTest, ByCreationFlags) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t key;
    bool want;
  } cases[] = {
      {"arrows with four-way navigation", 0x1, kNavKeyLeft, true},
      {"right with four-way navigation", 0x1, kNavKeyRight, true},
      {"tab with four-way navigation", 0x1, kNavKeyTab, false},
      {"left without four-way navigation", 0x0, kNavKeyLeft, false},
      {"up always when not gated", 0x0, kNavKeyUp, true},
      {"down always when not gated", 0x0, kNavKeyDown, true},
      {"gated left needs the handler flag", 0x20000001, kNavKeyLeft, false},
      {"gated left with the handler flag", 0x28000000, kNavKeyLeft, true},
      {"gated down needs the handler flag", 0x20000000, kNavKeyDown, false},
      {"gated tab with the handler flag", 0x28000000, kNavKeyTab, true},
      {"handler flag alone lets no tab", 0x08000000, kNavKeyTab, false},
      {"other keys always", 0x20000000, 13, true},
      {"the port: arrows yes", kPortFlags, kNavKeyRight, true},
      {"the port: tab no", kPortFlags, kNavKeyTab, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyPressHandlersSee(c.key, c.flags), c.want);
  }
}

// Bit 0x1 alone picks the search by direction, and 0x4 beside it picks the reading order instead.
// With nothing active, up and left fall back to the reading order, backward, while right still
// searches by direction.
TEST(ChooseNavigationTest, ByFlagsAndKey) {
  using K = NavChoice::Kind;
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t key;
    bool shift, active;
    K kind;
    bool backward, by_index, rows;
  } cases[] = {
      {"tab by index", 0, kNavKeyTab, false, true, K::kTabOrder, false, true, true},
      {"shift-tab back by index", 0, kNavKeyTab, true, true, K::kTabOrder, true, true, true},
      {"down through rows", 0, kNavKeyDown, false, true, K::kTabOrder, false, false, true},
      {"up back through rows", 0, kNavKeyUp, false, true, K::kTabOrder, true, false, true},
      {"left without arrows", 0, kNavKeyLeft, false, true, K::kNone, false, false, false},
      {"reading order right", 0x5, kNavKeyRight, false, true, K::kTabOrder, false, false, true},
      {"reading order left", 0x5, kNavKeyLeft, false, true, K::kTabOrder, true, false, true},
      {"reading order down", 0x5, kNavKeyDown, false, true, K::kTabOrder, false, false, false},
      {"reading order up", 0x5, kNavKeyUp, false, true, K::kTabOrder, true, false, false},
      {"the port's tab moves nothing", kPortFlags, kNavKeyTab, false, true, K::kNone, false,
       false, false},
      {"direction right", 0x1, kNavKeyRight, false, true, K::kDirection, false, false, false},
      {"direction up", 0x1, kNavKeyUp, false, true, K::kDirection, false, false, false},
      {"up from nothing: reading order", 0x1, kNavKeyUp, false, false, K::kTabOrder, true, false,
       false},
      {"left from nothing: reading order", 0x1, kNavKeyLeft, false, false, K::kTabOrder, true,
       false, true},
      {"right from nothing: direction", 0x1, kNavKeyRight, false, false, K::kDirection, false,
       false, false},
      {"tab with arrows: nothing", 0x1, kNavKeyTab, false, true, K::kNone, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NavChoice got = ChooseNavigation(c.key, c.shift, c.flags, c.active);
    EXPECT_EQ(got.kind, c.kind);
    // The other three fields are compared for a tab order only; in the remaining rows their false
    // values are fillers.
    if (got.kind != K::kTabOrder) continue;
    EXPECT_EQ(got.backward, c.backward);
    EXPECT_EQ(got.use_tab_index, c.by_index);
    EXPECT_EQ(got.row_order, c.rows);
  }
}

}  // namespace
