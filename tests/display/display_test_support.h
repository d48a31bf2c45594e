// A display list over the rasterizer test environment, with helpers that
// make characters and instances the way placement does.
#ifndef TESTS_DISPLAY_DISPLAY_TEST_SUPPORT_H_
#define TESTS_DISPLAY_DISPLAY_TEST_SUPPORT_H_

#include <cstring>
#include <deque>

#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/raster_edge.h"
#include "tests/display/raster_test_support.h"

namespace displaytest {

struct DisplayFixture {
  rastertest::Environment env;
  DisplayList list{&env.env};
  std::deque<CharacterEntry> characters;
  // A screen of 640 x 480 sub-pixels for the dirty region.
  rastertest::TestSurface screen{640, 480};

  DisplayFixture() { list.dirty().SetScreen(screen.surface(), 1); }

  // Everything invalidated so far, and forgetting it.
  IntRect Invalidated() { return list.dirty().dirty_union(); }
  void ForgetInvalidated() {
    list.dirty().BeginUpdate();
    list.dirty().EndUpdate();
  }

  CharacterEntry* Character(uint8_t type, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    characters.emplace_back();
    CharacterEntry* c = &characters.back();
    memset(static_cast<void*>(c), 0, sizeof(*c));
    c->type = type;
    c->bounds = IntRect{xmin, xmax, ymin, ymax};
    return c;
  }

  // An instance linked as the last child of parent (no depth ordering).
  CharacterInstance* Add(CharacterInstance* parent, CharacterEntry* character, int32_t depth) {
    CharacterInstance* inst = list.AllocInstance();
    inst->Init(&list);
    inst->character = character;
    inst->depth = depth;
    inst->parent = parent;
    CharacterInstance** link = &parent->first_child;
    while (*link) link = &(*link)->next_sibling;
    *link = inst;
    inst->Invalidate();
    return inst;
  }

  // A cached straight edge pushed on the instance's list.
  RasterEdge* Edge(CharacterInstance* inst, int x0, int y0, int x1, int y1) {
    RasterEdge* e = list.NewEdge();
    e->x0 = static_cast<int16_t>(x0);
    e->y0 = static_cast<int16_t>(y0);
    e->x1 = static_cast<int16_t>(x1);
    e->y1 = static_cast<int16_t>(y1);
    e->cx = static_cast<int16_t>((x0 + x1) / 2);
    e->cy = static_cast<int16_t>((y0 + y1) / 2);
    e->flags = MakeEdgeFlags(1, 0, true, true, kRuleEvenOdd);
    e->next = inst->edges;
    inst->edges = e;
    return e;
  }

  // Frees every instance below the root (depth-first).
  void FreeTree(CharacterInstance* parent) {
    CharacterInstance* c = parent->first_child;
    parent->first_child = nullptr;
    while (c) {
      CharacterInstance* next = c->next_sibling;
      FreeTree(c);
      c->FreeCachedEdges();
      list.FreeInstance(c);
      c = next;
    }
  }
};

}  // namespace displaytest

#endif  // TESTS_DISPLAY_DISPLAY_TEST_SUPPORT_H_
