// Trees deeper than the walks go. A clip that places itself nests one level
// per frame, and moving clips between parents can stack chains deeper than
// placement allows. Placement stops at kMaxTreeDepth levels; every walk
// either stops there too or runs without recursion, and none crashes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/placement_record.h"
#include "player/runtime/pool_poison.h"
#include "tests/display/display_test_support.h"
#include "tests/display/player_display_fixture.h"

namespace {

using displaytest::DisplayFixture;

// The level of an instance: the list's root is level 1.
int Level(const CharacterInstance* instance) {
  int n = 0;
  for (const CharacterInstance* p = instance; p; p = p->parent) ++n;
  return n;
}

PlacementRecord Placement(CharacterEntry* c, int32_t depth) {
  return displaytest::PlayerFixture::Placement(c, depth);
}

class DeepTreeTest : public ::testing::Test {
 protected:
  // 64 x 64 pixels showing a stage of 1280 x 1280 twips.
  void SetUp() override {
    fx.list.SetSurface(surface.surface());
    fx.list.SetCamera(IntRect{0, 64 * 20, 0, 64 * 20}, IntRect{0, 64, 0, 64}, 0, 0);
  }
  void TearDown() override { fx.list.DestroyChildren(fx.list.root()); }

  // A sprite character of 200 x 200 twips without tags.
  CharacterEntry* Sprite() { return fx.Character(kCharacterSprite, 0, 200, 0, 200); }
  // `count` instances below parent, each the only child of the one before
  // and moved right by `step` twips, linked without placement (as moving
  // clips between parents could stack them).
  std::vector<CharacterInstance*> Chain(CharacterInstance* parent, int count, int32_t step = 0) {
    std::vector<CharacterInstance*> chain;
    CharacterEntry* c = Sprite();
    for (int i = 0; i < count; ++i) {
      parent = fx.Add(parent, c, 1);
      parent->matrix.tx = step;
      chain.push_back(parent);
    }
    return chain;
  }
  void Render() {
    fx.list.UpdateMatrices();
    fx.list.RenderRect(IntRect{0, 64, 0, 64});
  }

  DisplayFixture fx;
  rastertest::TestSurface surface{64, 64};
};

TEST_F(DeepTreeTest, PlacementStopsAtTheDepthLimit) {
  // Shapes: a list without a player makes no timelines for sprites.
  CharacterEntry* c = fx.Character(kCharacterShape, 0, 200, 0, 200);
  CharacterInstance* parent = fx.list.root();
  int placed = 0;
  while (CharacterInstance* child = fx.list.PlaceObject(parent, Placement(c, 1))) {
    parent = child;
    ++placed;
    ASSERT_LE(placed, kMaxTreeDepth) << "placement went on below the limit";
  }
  EXPECT_EQ(placed, kMaxTreeDepth - 1) << "every level below the root";
  EXPECT_EQ(Level(parent), kMaxTreeDepth);
  EXPECT_FALSE(parent->HasRoomForChild());
  EXPECT_TRUE(parent->parent->HasRoomForChild());
  // Beside the deepest instance there is room; the refusal reported nothing.
  EXPECT_NE(fx.list.PlaceObject(parent->parent, Placement(c, 2)), nullptr);
  EXPECT_TRUE(fx.env.player.errors.empty());
}

TEST_F(DeepTreeTest, WalksWithStatePerLevelStopAtTheLimit) {
  constexpr int kLevels = 3 * kMaxTreeDepth;
  constexpr int32_t kStep = 10;
  const std::vector<CharacterInstance*> chain = Chain(fx.list.root(), kLevels, kStep);

  // The refresh clears the changed mark of every level it reaches.
  fx.list.UpdateMatrices();
  for (const CharacterInstance* i : chain) {
    const bool reached = Level(i) <= kMaxTreeDepth;
    ASSERT_EQ((i->flags & CharacterInstance::kChanged) == 0, reached) << "level " << Level(i);
    if (reached) {
      ASSERT_FALSE(i->drawn_bounds.IsEmpty()) << "level " << Level(i);
    }
  }

  // Bounds: kMaxTreeDepth levels from the instance asked, each 10 twips
  // further right.
  IntRect bounds;
  chain[0]->GetBounds(&bounds, false);
  EXPECT_EQ(bounds.xmin, kStep);
  EXPECT_EQ(bounds.xmax, 200 + kStep * kMaxTreeDepth);
  chain[kLevels - 10]->GetBounds(&bounds, false);
  EXPECT_EQ(bounds.xmax, 200 + kStep * 10) << "a short subtree is whole";

  // Painting draws the levels it reaches.
  Render();
  for (const CharacterInstance* i : chain) {
    ASSERT_EQ(i->IsDrawn(), Level(i) <= kMaxTreeDepth) << "level " << Level(i);
  }
}

TEST_F(DeepTreeTest, WalksWithoutStateGoAllTheWay) {
  constexpr int kLevels = 3 * kMaxTreeDepth;
  const std::vector<CharacterInstance*> chain = Chain(fx.list.root(), kLevels);
  CharacterInstance* deepest = chain.back();
  fx.Edge(deepest, 0, 0, 30, 40);
  const int live = fx.env.allocator.live;
  IntRect bounds;
  bounds.SetEmpty();
  chain[0]->GetEdgeBounds(&bounds);
  EXPECT_EQ(bounds.xmax, 30) << "the deepest instance's edges count";
  fx.list.FreeSubtreeEdges(chain[0]);
  EXPECT_EQ(deepest->edges, nullptr);

  // Unloading takes everything below, however deep; nothing is left.
  EXPECT_FALSE(fx.list.UnloadChildren(chain[0]));
  EXPECT_EQ(chain[0]->first_child, nullptr);
  fx.list.DestroyChildren(fx.list.root());
  EXPECT_EQ(live - fx.env.allocator.live, kLevels) << "every instance freed";
}

TEST_F(DeepTreeTest, ClipGroupsNestedAtOneLevelStopAtTheLimit) {
  // Mask k clips everything after it, so the groups nest one inside the
  // other; plain k lies inside the first k groups.
  constexpr int kGroups = kMaxTreeDepth + 50;
  CharacterEntry* c = Sprite();
  std::vector<CharacterInstance*> plain;
  for (int k = 1; k <= kGroups; ++k) {
    CharacterInstance* mask = fx.Add(fx.list.root(), c, 2 * k);
    mask->clip_depth = 0xFFFF;
    fx.Add(mask, c, 1);  // the mask's content
    plain.push_back(fx.Add(fx.list.root(), c, 2 * k + 1));
  }
  Render();
  for (int k = 1; k <= kGroups; ++k) {
    ASSERT_EQ(plain[k - 1]->IsDrawn(), k <= kMaxTreeDepth) << "inside " << k << " groups";
  }
}

TEST_F(DeepTreeTest, PointQueriesStopAtTheLimit) {
  constexpr int kLevels = 3 * kMaxTreeDepth;
  const std::vector<CharacterInstance*> chain = Chain(fx.list.root(), kLevels);
  // Refreshed first: a refresh of a changed instance drops its edges.
  fx.list.UpdateMatrices();
  // Two boxes of one registered fill: at the last level reached (x 0 to 4
  // sub-pixels) and at the deepest level (x 20 to 24).
  RasterFill* fill = fx.list.NewFill();
  ASSERT_NE(fill, nullptr);
  fill->Init(fx.list.raster());
  fill->next_in_shape = nullptr;
  CharacterInstance* reached = chain[kMaxTreeDepth - 2];
  CharacterInstance* deepest = chain.back();
  ASSERT_EQ(Level(reached), kMaxTreeDepth);
  const struct {
    CharacterInstance* instance;
    int x;
  } boxes[] = {{reached, 0}, {deepest, 20}};
  for (const auto& b : boxes) {
    for (int x : {b.x, b.x + 4}) {
      fx.Edge(b.instance, x, 0, x, 8)->flags =
          MakeEdgeFlags(fill->table_index, 0, true, true, kRuleEvenOdd);
    }
  }
  EXPECT_EQ(fx.list.FindInstanceAtPoint(2, 2), reached);
  EXPECT_EQ(fx.list.FindInstanceAtPoint(22, 2), nullptr) << "below the limit";
  // Sprites without handlers are no mouse targets.
  EXPECT_EQ(fx.list.FindMouseTarget(2, 2), nullptr);
  fx.list.FreeFills(fill);
  for (CharacterInstance* i : {reached, deepest}) {
    fx.list.FreeEdges(i->edges);
    i->edges = nullptr;
  }
}

// Every walk of a tree far deeper than the limit, on a thread whose stack a
// walk recursing once per level would overflow.
struct WalkRun {
  DisplayFixture* fx;
  std::vector<CharacterInstance*>* chain;
  bool done;
};

void* RunEveryWalk(void* arg) {
  WalkRun* run = static_cast<WalkRun*>(arg);
  DisplayList& list = run->fx->list;
  CharacterInstance* top = run->chain->front();
  list.UpdateMatrices();
  IntRect bounds;
  top->GetBounds(&bounds, true);
  bounds.SetEmpty();
  top->GetEdgeBounds(&bounds);
  list.FindMouseTarget(0, 0);
  list.FindMouseTarget(0, 0, true);
  list.FindInstanceAtPoint(0, 0);
  list.FreeSubtreeEdges(top);
  list.RenderRect(IntRect{0, 64, 0, 64});
  // A rebuild of the root: construction walks the subtree, and a text field
  // placed below it makes the merge sync every field of the tree. The chain
  // is kept as a script-placed child.
  top->depth = DisplayList::kScriptDepthBase;
  list.BeginRebuild(list.root());
  list.QueueInitActions(top);
  CharacterEntry* field = run->fx->Character(kCharacterEditText, 0, 100, 0, 100);
  list.PlaceObject(top, Placement(field, 2));
  list.MergeRebuiltChildren();
  list.UnloadChildren(top);
  list.DestroyChildren(list.root());
  run->done = true;
  return nullptr;
}

TEST_F(DeepTreeTest, EveryWalkRunsOnASmallStack) {
  // Walks stopping at the limit need a few hundred kilobytes (less than
  // half of this with the sanitizers); one going down every level needs
  // more than 16 bytes a level, 2.4 MB here.
  constexpr int kLevels = 150000;
#ifdef DV_POOL_POISON
  // clang's AddressSanitizer gives each level's frames about 900 bytes.
  constexpr size_t kStack = 2048u << 10;
#else
  constexpr size_t kStack = 1536u << 10;
#endif
  std::vector<CharacterInstance*> chain = Chain(fx.list.root(), kLevels, 1);
  fx.Edge(chain.back(), 0, 0, 10, 10);
  WalkRun run{&fx, &chain, false};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &RunEveryWalk, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(fx.list.root()->first_child, nullptr);
}

}  // namespace
