// A real player's display list for placement tests: characters are owned
// by the player's level-0 movie, whose SWF version the test sets, so that
// clips get real timelines.
#ifndef TESTS_DISPLAY_PLAYER_DISPLAY_FIXTURE_H_
#define TESTS_DISPLAY_PLAYER_DISPLAY_FIXTURE_H_

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/placement_record.h"
#include "player/script/as_name.h"
#include "tests/core/core_test_env.h"
#include "tests/display/raster_test_support.h"

namespace displaytest {

// The two references are bound to env, so env has to stay declared before them.
struct PlayerFixture {
  PlayerEnv env;
  TestPlatformPlayer& player = env.player;
  DisplayList& list = *env.player.display_list();
  // Placed instances and records hold pointers to these entries. A deque keeps them valid as it
  // grows at the end, where a vector would move them.
  std::deque<CharacterEntry> characters;
  // A screen of 640 x 480 sub-pixels for the dirty region.
  rastertest::TestSurface screen{640, 480};

  PlayerFixture() {
    list.dirty().SetScreen(screen.surface(), 1);
    SetVersion(6);
  }
  // The tree goes before the characters it uses.
  ~PlayerFixture() { list.DestroyChildren(list.root()); }

  // The version is stored on the movie that the characters point to, so a change also reaches
  // characters made earlier.
  void SetVersion(int version) { player.movies().level_zero()->swf_version = version; }

  CharacterEntry* Char(uint8_t type, int32_t xmin = 0, int32_t xmax = 100, int32_t ymin = 0,
                       int32_t ymax = 100) {
    characters.emplace_back();
    CharacterEntry* c = &characters.back();
    // Fields not set below are zero, so a test needing more of a character fills it in through the
    // returned pointer.
    memset(static_cast<void*>(c), 0, sizeof(*c));
    c->type = type;
    c->bounds = IntRect{xmin, xmax, ymin, ymax};
    c->owner = player.movies().level_zero();
    return c;
  }

  static PlacementRecord Placement(CharacterEntry* c, int32_t depth, const char* name = nullptr) {
    PlacementRecord p;
    p.matrix.SetIdentity();
    p.color_transform.SetIdentity();
    p.Init();
    p.flags = PlacementRecord::kHasCharacter;
    p.character = c;
    p.depth = depth;
    // Only the pointer is stored here, so the name's text must outlive the record.
    p.name = name;
    return p;
  }
  CharacterInstance* Place(CharacterEntry* c, int32_t depth, const char* name = nullptr,
                           CharacterInstance* parent = nullptr) {
    // A null parent means the root.
    return list.PlaceObject(parent ? parent : list.root(), Placement(c, depth, name));
  }
  // Follows the sibling links, so the result shows the order of the list itself.
  std::vector<CharacterInstance*> Children(CharacterInstance* parent = nullptr) {
    std::vector<CharacterInstance*> out;
    for (CharacterInstance* c = (parent ? parent : list.root())->first_child; c;
         c = c->next_sibling) {
      out.push_back(c);
    }
    return out;
  }
  static std::string NameOf(const CharacterInstance* i) {
    return i->name ? i->name->text() : "(none)";
  }
  IntRect Invalidated() { return list.dirty().dirty_union(); }
  void ForgetInvalidated() {
    // Runs an empty update, so that a test can look at just what its later steps invalidate.
    list.dirty().BeginUpdate();
    list.dirty().EndUpdate();
  }
};

}  // namespace displaytest

#endif  // TESTS_DISPLAY_PLAYER_DISPLAY_FIXTURE_H_
