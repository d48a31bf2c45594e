// A sprite that places a copy of itself, played for 10,000 frames through the
// real player. Each copy places the next one on its second frame and stops,
// so the tree grows one level a frame (unlike a sprite placing itself on its
// first frame, which the tag dispatcher stops after 64 nested placements).
// Placement stops at the depth limit; from there the tree, the running
// timelines and the work of a frame stay as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;

using swftest::kTw;

// Sprite 1 shows a 10-pixel red square (shape 2) on its first frame; on its
// second it places sprite 1 one pixel further right, and stops. The first
// copy lies 2,000 pixels left of the stage, so that only the deepest ones
// show.
std::vector<uint8_t> SelfPlacingSprite() {
  swftest::Movie movie(6);
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 10 * kTw, 10 * kTw, {255, 0, 0}));
  swftest::Sprite& s = movie.DefineSprite(1);
  s.PlaceObject2(2, 1);
  s.ShowFrame();
  s.PlaceObject2(1, 2).At(kTw, 0);
  s.DoAction().Stop();
  s.ShowFrame();
  movie.PlaceObject2(1, 1).At(-2000 * kTw, 0);
  movie.ShowFrame();
  return movie.Finish();
}

int Level(const CharacterInstance* instance) {
  int n = 0;
  for (; instance; instance = instance->parent) ++n;
  return n;
}

struct TreeShape {
  int instances = 0;
  int deepest = 0;  // level of the deepest instance (the root is 1)
  const CharacterInstance* deepest_shape = nullptr;
  int timelines = 0;
};

TreeShape Measure(DisplayList* list) {
  TreeShape shape;
  CharacterInstance* root = list->root();
  for (CharacterInstance* p = root->first_child; p; p = p->NextInSubtree(root)) {
    ++shape.instances;
    const int level = Level(p);
    if (level > shape.deepest) shape.deepest = level;
    if (p->CharacterTypeOrNone() == kCharacterShape &&
        (!shape.deepest_shape || level > Level(shape.deepest_shape))) {
      shape.deepest_shape = p;
    }
  }
  for (Timeline* t = list->timelines(); t; t = t->next_timeline) ++shape.timelines;
  return shape;
}

TEST(SelfPlacingSprite, GrowsOneLevelAFrameUpToTheLimitAndPlaysTenThousandFrames) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(SelfPlacingSprite()));
  DisplayList* list = driver.display_list();

  struct Checkpoint {
    int frame;
    TreeShape tree;
    double ms_per_frame;  // processor time of the 100 frames up to it
  };
  constexpr int kWindow = 100;
  std::vector<Checkpoint> checkpoints = {{100, {}, 0}, {1000, {}, 0}, {3000, {}, 0},
                                         {5000, {}, 0}, {10000, {}, 0}};
  int frame = 0;
  for (Checkpoint& c : checkpoints) {
    while (frame < c.frame - kWindow) {
      driver.Step();
      ++frame;
    }
    const std::clock_t start = std::clock();
    while (frame < c.frame) {
      driver.Step();
      ++frame;
    }
    c.ms_per_frame = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kWindow;
    c.tree = Measure(list);
    printf("frame %5d: %4d levels, %4d instances, %4d timelines, %.3f ms/frame\n", c.frame,
           c.tree.deepest, c.tree.instances, c.tree.timelines, c.ms_per_frame);
  }
  EXPECT_TRUE(driver.host().errors.empty());

  // One level a frame while there is room.
  EXPECT_EQ(checkpoints[1].tree.deepest - checkpoints[0].tree.deepest, 900);
  // Then the tree stops at the limit and nothing more is made.
  for (size_t i = 2; i < checkpoints.size(); ++i) {
    SCOPED_TRACE(checkpoints[i].frame);
    EXPECT_EQ(checkpoints[i].tree.deepest, kMaxTreeDepth);
    EXPECT_EQ(checkpoints[i].tree.instances, checkpoints[2].tree.instances);
    EXPECT_EQ(checkpoints[i].tree.timelines, checkpoints[2].tree.timelines);
  }
  // Level 0's clip, then a sprite and its square on every level below it
  // but the last, whose square would be one level too deep.
  EXPECT_EQ(checkpoints.back().tree.instances, 1 + 2 * (kMaxTreeDepth - 2) - 1);

  // The deepest square was painted: the refresh and the paint reached it.
  const CharacterInstance* square = checkpoints.back().tree.deepest_shape;
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(Level(square), kMaxTreeDepth);
  EXPECT_TRUE(square->IsDrawn());
  // The square of sprite k lies at x = k - 2001 pixels: the deepest one
  // (k = 2045) alone covers column 53, and nothing lies beyond.
  EXPECT_EQ(driver.Pixel(53, 5), 0xF800);
  EXPECT_EQ(driver.Pixel(54, 5), 0xFFFF);
}

}  // namespace
