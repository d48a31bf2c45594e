/*
 * Exercises DrawingCommandList, the growing array of drawing records that belongs to one sprite
 * instance. Drawing calls clamp their arguments and append records, while the list also tracks the
 * pen and the running bounds. Gradient records point to separately allocated matrix and gradient
 * blocks, which Clear must release and CopyFor must duplicate. The fixture counts live allocator
 * blocks around each test to catch leaks, and a switch makes the allocator refuse requests so that
 * failure paths can be reached.
 */
#include "player/display/drawing_command_list.h"

#include <gtest/gtest.h>

#include "tests/display/display_test_support.h"

namespace {

using displaytest::DisplayFixture;

// The sprite gets a character with empty bounds, so whatever bounds it reports later can come only
// from an attached drawing.
class DrawingCommandListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sprite = fx.Add(fx.list.root(), fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty), 1);
    // Taken after the sprite exists and before the list does, so the difference at the end is what
    // the list itself still holds.
    baseline = fx.env.allocator.live;
    list = DrawingCommandList::Create(sprite);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // The list goes first: the count has to be compared while the sprite, which is part of the
    // baseline, is still allocated.
    DrawingCommandList::Destroy(list);
    if (check_live) {
      EXPECT_EQ(fx.env.allocator.live, baseline) << "every block given back";
    }
    fx.FreeTree(fx.list.root());
  }

  DisplayFixture fx;
  CharacterInstance* sprite = nullptr;
  DrawingCommandList* list = nullptr;
  int baseline = 0;
  bool check_live = true;  // off where a test takes pool blocks or instances
};

// BeginFill, MoveTo and EndFill each append two records, LineTo and CurveTo one each, which makes
// eight. Tests that look at a fill therefore read index 1, not 0.
TEST_F(DrawingCommandListTest, OpeningCommandsArePrecededByClosePath) {
  list->BeginFill(0x123456, 50, false);
  list->MoveTo(10, 20);
  list->LineTo(30, 40, true);
  list->CurveTo(1, 2, 3, 4);
  list->EndFill();
  const int32_t want[] = {kDrawClosePath, kDrawBeginFill, kDrawClosePath, kDrawMoveTo,
                          kDrawLineTo,    kDrawCurveTo,   kDrawClosePath, kDrawEndFill};
  ASSERT_EQ(list->count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list->commands()[i].code, want[i]) << i;
  EXPECT_EQ(list->commands()[1].args[1], 0x123456);
  EXPECT_EQ(list->commands()[1].args[2], 50);
  EXPECT_EQ(list->commands()[4].args[2], 1) << "pen flag";
}

TEST_F(DrawingCommandListTest, ArgumentsAreClamped) {
  struct Case {
    int32_t thickness, alpha;
    intptr_t want_width, want_alpha;
  } cases[] = {{300, 50, 5100, 50}, {-4, -1, 0, 0}, {3, 150, 60, 100}, {255, 100, 5100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness);
    list->Clear();
    list->LineStyle(c.thickness, 0xFF00FF, c.alpha, false);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->commands()[0].args[0], c.want_width);
    EXPECT_EQ(list->commands()[0].args[2], c.want_alpha);
  }
  list->Clear();
  list->BeginFill(0xFF, -20, false);
  EXPECT_EQ(list->commands()[1].args[2], 0);
}

TEST_F(DrawingCommandListTest, TheFiftyFirstCommandGrowsTheArrayByFifty) {
  for (int i = 0; i < 50; ++i) list->LineTo(i, i, true);
  EXPECT_EQ(list->capacity(), 50);
  list->LineTo(99, 99, true);
  EXPECT_EQ(list->capacity(), 100);
  EXPECT_EQ(list->count(), 51);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(list->commands()[i].args[0], i);
}

// Past two steps of fifty the array grows by half its size: a long drawing
// is not copied at every fiftieth command.
TEST_F(DrawingCommandListTest, LongDrawingsGrowTheArrayByHalf) {
  const struct {
    int commands;
    int32_t capacity;
  } cases[] = {{100, 100}, {101, 150}, {150, 150}, {151, 225}, {226, 337}};
  // Carries over between cases, so a single list grows through all the sizes: 100 + 50 = 150, 150
  // + 75 = 225, 225 + 112 = 337, with the half rounded down.
  int drawn = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    for (; drawn < c.commands; ++drawn) list->LineTo(drawn, drawn, true);
    EXPECT_EQ(list->capacity(), c.capacity);
  }
  EXPECT_EQ(list->count(), 226);
  for (int i = 0; i < 226; ++i) ASSERT_EQ(list->commands()[i].args[0], i);
}

// When the array cannot grow, the commands so far survive and only the new
// one is dropped.
TEST_F(DrawingCommandListTest, FailedGrowthDropsOnlyTheNewCommand) {
  for (int i = 0; i < 50; ++i) list->LineTo(i, 2 * i, true);
  // The array is exactly full here, so the next append has to allocate and fails.
  fx.env.allocator.refuse = true;
  list->LineTo(1000, 1000, true);
  EXPECT_FALSE(list->Append(kDrawLineTo, 5, 5, 1, 0));
  fx.env.allocator.refuse = false;
  EXPECT_EQ(list->count(), 50);
  EXPECT_EQ(list->capacity(), 50);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(list->commands()[i].args[0], i);
    EXPECT_EQ(list->commands()[i].args[1], 2 * i);
  }
  // The earlier failure is not sticky: once memory is available again the same list grows as
  // usual.
  list->LineTo(7, 7, true);
  EXPECT_EQ(list->count(), 51);
  EXPECT_EQ(list->capacity(), 100);
}

TEST_F(DrawingCommandListTest, GradientRecordLayout) {
  uint32_t colors[3] = {0x112233, 0x445566, 0x778899};
  int32_t alphas[3] = {-5, 50, 200};
  int32_t ratios[3] = {0, 128, 255};
  int32_t matrix[6] = {0x10000, 1, 2, 0x20000, 400, 500};
  list->BeginGradientFill(1, 3, colors, alphas, ratios, matrix, false);
  EXPECT_EQ(alphas[0], 0);
  EXPECT_EQ(alphas[2], 100) << "clamped in the caller's array";
  ASSERT_EQ(list->count(), 2);
  const DrawingCommand& c = list->commands()[1];
  EXPECT_EQ(c.code, kDrawBeginGradientFill);
  EXPECT_EQ(c.args[2], 1) << "linear";
  const FixedMatrix* m = reinterpret_cast<const FixedMatrix*>(c.args[1]);
  EXPECT_EQ(m->d, 0x20000);
  EXPECT_EQ(m->ty, 500);
  // Byte 0 holds the number of stops and the ratios follow from byte 1. The colours start at byte
  // 20, four bytes per stop in the order red, green, blue, alpha.
  const uint8_t* g = reinterpret_cast<const uint8_t*>(c.args[3]);
  EXPECT_EQ(g[0], 3);
  EXPECT_EQ(g[1], 0);
  EXPECT_EQ(g[2], 128);
  EXPECT_EQ(g[3], 255);
  // The middle stop: alpha 50 of 100 is scaled to 50 * 255 / 100 = 127, rounded down.
  const uint8_t stop1[4] = {0x44, 0x55, 0x66, 127};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g[20 + 4 + i], stop1[i]) << i;
  EXPECT_EQ(g[20 + 8 + 3], 255);
}

TEST_F(DrawingCommandListTest, GradientRatioAbove255DropsTheFill) {
  list->BeginFill(0xFF0000, 100, false);
  const int32_t before = list->count();
  // Ratios are stored as single bytes, so both sides of 0..255 are tried. The count must not move
  // at all, which means that not even the preceding close-path record is left behind.
  for (int32_t bad : {256, -1}) {
    SCOPED_TRACE(bad);
    uint32_t colors[2] = {0, 0xFFFFFF};
    int32_t alphas[2] = {100, 100};
    int32_t ratios[2] = {0, bad};
    int32_t matrix[6] = {0x10000, 0, 0, 0x10000, 0, 0};
    list->BeginGradientFill(0, 2, colors, alphas, ratios, matrix, false);
    EXPECT_EQ(list->count(), before);
  }
}

TEST_F(DrawingCommandListTest, RunningBoundsFollowThePenAndLineWidth) {
  // A move alone adds nothing; its point enters the bounds with the first segment drawn from it.
  list->MoveTo(100, 100);
  EXPECT_TRUE(list->bounds().IsEmpty());
  list->LineTo(300, 200, true);
  EXPECT_EQ(list->bounds().xmin, 100);
  EXPECT_EQ(list->bounds().xmax, 300);
  EXPECT_EQ(list->bounds().ymax, 200);
  list->LineStyle(2, 0, 100, false);  // 40 twips
  list->LineTo(300, 400, false);      // the pen moves even with flag 0
  // The full line width is added around the points, not half of it: 300 + 40 = 340 and 400 + 40 =
  // 440.
  EXPECT_EQ(list->bounds().xmax, 340);
  EXPECT_EQ(list->bounds().ymax, 440);
  list->LineStyle(0, 0, 100, false);
  list->MoveTo(0, 0);
  // The bounds follow the curve and not its control point: the middle lies at 1000 / 2 = 500, as
  // both ends have y 0.
  list->CurveTo(500, 1000, 1000, 0);  // reaches y 500 at its middle
  EXPECT_EQ(list->bounds().xmin, 0);
  EXPECT_EQ(list->bounds().xmax, 1000);
  EXPECT_EQ(list->bounds().ymin, 0);
  EXPECT_EQ(list->bounds().ymax, 500);
  // The sprite's local bounds are the running bounds.
  IntRect local;
  sprite->GetLocalBounds(&local);
  EXPECT_TRUE(local.IsEmpty()) << "not attached yet";
  sprite->drawing = list;
  sprite->GetLocalBounds(&local);
  EXPECT_EQ(local.xmax, 1000);
  // Detached again because TearDown destroys the list before the sprite, which would otherwise
  // keep a pointer to freed memory.
  sprite->drawing = nullptr;
}

TEST_F(DrawingCommandListTest, AppendInvalidatesTheOwnerAndDropsItsEdges) {
  check_live = false;
  fx.list.UpdateMatrices();
  // Cleared by hand, so that finding the flag set afterwards proves the append did it.
  sprite->flags &= static_cast<uint8_t>(~CharacterInstance::kChanged);
  fx.Edge(sprite, 0, 0, 10, 10);
  list->LineTo(5, 5, true);
  EXPECT_TRUE(sprite->flags & CharacterInstance::kChanged);
  EXPECT_EQ(sprite->edges, nullptr);
  // With the switch off, an append must leave both the changed flag and the cached edges alone.
  list->set_invalidate_on_append(false);
  sprite->flags &= static_cast<uint8_t>(~CharacterInstance::kChanged);
  fx.Edge(sprite, 0, 0, 10, 10);
  list->LineTo(6, 6, true);
  EXPECT_FALSE(sprite->flags & CharacterInstance::kChanged);
  EXPECT_NE(sprite->edges, nullptr);
  sprite->FreeCachedEdges();
}

TEST_F(DrawingCommandListTest, ClearEmptiesEverything) {
  uint32_t colors[1] = {0};
  int32_t alphas[1] = {100};
  int32_t ratios[1] = {0};
  int32_t matrix[6] = {0x10000, 0, 0, 0x10000, 0, 0};
  list->BeginGradientFill(0, 1, colors, alphas, ratios, matrix, false);
  list->MoveTo(1, 1);
  list->LineTo(50, 60, true);
  list->Clear();
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(list->capacity(), 0);
  EXPECT_EQ(list->commands(), nullptr);
  EXPECT_TRUE(list->bounds().IsEmpty());
  // The command array, the matrix and the gradient block are all gone, leaving one block above the
  // baseline.
  EXPECT_EQ(fx.env.allocator.live, baseline + 1) << "only the list itself";
  // The pen went back to (0, 0).
  list->LineTo(10, 10, true);
  // Had the pen stayed at (50, 60), the smallest x would be 10.
  EXPECT_EQ(list->bounds().xmin, 0);
}

TEST_F(DrawingCommandListTest, CopyForMakesOwnCopies) {
  uint32_t colors[2] = {0xFF0000, 0x0000FF};
  int32_t alphas[2] = {100, 40};
  int32_t ratios[2] = {0, 255};
  int32_t matrix[6] = {0x10000, 0, 0, 0x10000, 7, 8};
  list->BeginGradientFill(0, 2, colors, alphas, ratios, matrix, false);
  list->MoveTo(3, 4);
  list->LineTo(30, 40, true);
  CharacterInstance* twin = fx.Add(fx.list.root(), sprite->character, 2);
  baseline += 1;  // the twin stays until the tree is freed
  DrawingCommandList* copy = list->CopyFor(twin);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->count(), list->count());
  EXPECT_EQ(copy->owner(), twin);
  for (int i = 0; i < list->count(); ++i) EXPECT_EQ(copy->commands()[i].code, list->commands()[i].code);
  const DrawingCommand& a = list->commands()[1];
  const DrawingCommand& b = copy->commands()[1];
  // Different addresses with equal contents: each list frees its own blocks, so sharing them would
  // release them twice.
  EXPECT_NE(a.args[1], b.args[1]);
  EXPECT_NE(a.args[3], b.args[3]);
  EXPECT_EQ(memcmp(reinterpret_cast<void*>(a.args[1]), reinterpret_cast<void*>(b.args[1]), sizeof(FixedMatrix)), 0);
  // 84 bytes are the 20 ahead of the colours plus 64 for colours, so the part beyond the two stops
  // in use has to match as well.
  EXPECT_EQ(memcmp(reinterpret_cast<void*>(a.args[3]), reinterpret_cast<void*>(b.args[3]), 84), 0);
  EXPECT_EQ(copy->bounds().xmax, list->bounds().xmax);
  // TearDown destroys only the original, and the copy must be gone before the live blocks are
  // counted.
  DrawingCommandList::Destroy(copy);
}

}  // namespace
