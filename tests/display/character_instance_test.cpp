#include "player/display/character_instance.h"

#include <gtest/gtest.h>

#include <set>

#include "player/display/gradient_fill.h"
#include "player/display/placement_record.h"
#include "player/display/raster_context.h"
#include "player/runtime/buddy_heap.h"
#include "tests/display/display_test_support.h"

namespace {

using displaytest::DisplayFixture;

class CharacterInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override { fx.FreeTree(fx.list.root()); }

  // Refreshes the tree and forgets what it invalidated.
  void Refresh() {
    fx.list.UpdateMatrices();
    fx.ForgetInvalidated();
  }
  // Marks the instance drawn, as painting does.
  static void Drawn(CharacterInstance* inst) { inst->flags |= CharacterInstance::kDrawn; }

  DisplayFixture fx;
};

TEST_F(CharacterInstanceTest, InitSetsTheDefaults) {
  CharacterInstance inst;
  inst.Init(&fx.list);
  EXPECT_EQ(inst.display_list, &fx.list);
  EXPECT_EQ(inst.flags, CharacterInstance::kVisible);
  EXPECT_EQ(inst.tab_index, -1);
  EXPECT_EQ(inst.second_word, -1);
  EXPECT_TRUE(inst.drawn_bounds.IsEmpty());
  EXPECT_TRUE(inst.drag_constraint.IsEmpty());
  EXPECT_EQ(inst.matrix.a, 0x10000);
  EXPECT_TRUE(inst.cxform.IsIdentity());
  EXPECT_EQ(inst.first_child, nullptr);
}

TEST_F(CharacterInstanceTest, DescendantOfItselfAndAncestors) {
  CharacterEntry* sprite = fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty);
  CharacterInstance* a = fx.Add(fx.list.root(), sprite, 1);
  CharacterInstance* b = fx.Add(a, sprite, 1);
  CharacterInstance* c = fx.Add(fx.list.root(), sprite, 2);
  EXPECT_TRUE(a->IsDescendantOf(a));
  EXPECT_TRUE(b->IsDescendantOf(a));
  EXPECT_TRUE(b->IsDescendantOf(fx.list.root()));
  EXPECT_FALSE(a->IsDescendantOf(b));
  EXPECT_FALSE(b->IsDescendantOf(c));
}

TEST_F(CharacterInstanceTest, EmptyCharacterBoundsInvalidateNothing) {
  CharacterInstance* inst = fx.Add(fx.list.root(), fx.Character(kCharacterShape, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty), 1);
  fx.list.UpdateMatrices();
  EXPECT_TRUE(inst->drawn_bounds.IsEmpty());
  EXPECT_TRUE(fx.Invalidated().IsEmpty());
}

TEST_F(CharacterInstanceTest, DrawnBoundsAreWorldBoundsAndInvalidatedWidened) {
  CharacterEntry* shape = fx.Character(kCharacterShape, 0, 100, 0, 50);
  CharacterInstance* inst = fx.Add(fx.list.root(), shape, 1);
  MatrixFromTranslation(100, 50, &inst->matrix);
  FixedMatrix camera;
  MatrixFromScale(0x20000, 0x20000, &camera);  // twips to sub-pixels, x2
  fx.list.set_camera(camera);
  fx.list.UpdateMatrices();
  EXPECT_EQ(inst->drawn_bounds.xmin, 200);
  EXPECT_EQ(inst->drawn_bounds.xmax, 400);
  EXPECT_EQ(inst->drawn_bounds.ymin, 100);
  EXPECT_EQ(inst->drawn_bounds.ymax, 200);
  const int w = 2 * fx.list.AntialiasFactor();
  EXPECT_EQ(fx.Invalidated().xmin, 200 - w);
  EXPECT_EQ(fx.Invalidated().ymax, 200 + w);
  EXPECT_FALSE(fx.list.matrices_stale());
  EXPECT_FALSE(inst->flags & CharacterInstance::kChanged);
}

TEST_F(CharacterInstanceTest, TwoScriptMovesKeepTheInstanceMoveOnly) {
  CharacterInstance* inst = fx.Add(fx.list.root(), fx.Character(kCharacterShape, 0, 100, 0, 100), 1);
  Refresh();
  Drawn(inst);
  RasterEdge* e = fx.Edge(inst, 0, 0, 0, 100);
  inst->NoteMoveTo(40, 0);
  inst->matrix.tx = 40;
  EXPECT_TRUE(inst->move_only);
  inst->NoteMoveTo(60, 10);
  inst->matrix.tx = 60;
  inst->matrix.ty = 10;
  EXPECT_TRUE(inst->move_only);
  Refresh();
  ASSERT_EQ(inst->edges, e) << "edges kept";
  EXPECT_EQ(e->x0, 60);
  EXPECT_EQ(e->y0, 10);
  EXPECT_EQ(e->y1, 110);
  EXPECT_FALSE(inst->move_only);
  EXPECT_EQ(inst->drawn_bounds.xmin, 60);
}

TEST_F(CharacterInstanceTest, ARotationBetweenMovesRebuilds) {
  CharacterInstance* inst = fx.Add(fx.list.root(), fx.Character(kCharacterShape, 0, 100, 0, 100), 1);
  Refresh();
  Drawn(inst);
  fx.Edge(inst, 0, 0, 0, 100);
  inst->NoteMoveTo(40, 0);
  inst->matrix.tx = 40;
  FixedMatrix rotated;
  MatrixFromRotation(30 << 16, &rotated);
  rotated.tx = 40;
  inst->Invalidate();
  inst->SetMatrix(rotated);
  inst->NoteMoveTo(50, 0);
  inst->matrix.tx = 50;
  EXPECT_FALSE(inst->move_only);
  Refresh();
  EXPECT_EQ(inst->edges, nullptr) << "rebuilt from the character next time";
}

TEST_F(CharacterInstanceTest, TimelineMoveKeepsEdgesOnlyForTheSameLinearPart) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t a;
    bool move_only;
  } cases[] = {{"translation", 5, 0x10000, true},
               {"scaled", 5, 0x20000, false},
               {"with colour transform", 13, 0x10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterInstance* inst = fx.Add(fx.list.root(), fx.Character(kCharacterShape, 0, 10, 0, 10), 1);
    Refresh();
    PlacementRecord p;
    p.matrix.SetIdentity();
    p.color_transform.SetIdentity();
    p.Init();
    p.flags = c.flags;
    p.matrix.a = c.a;
    p.matrix.tx = 500;
    inst->NoteMove(p);
    EXPECT_EQ(inst->move_only != 0, c.move_only);
    fx.FreeTree(fx.list.root());
  }
}

// A child that moves rigidly with its parent shifts its cached edges by the
// move once, not by the parent's shift plus its own.
TEST_F(CharacterInstanceTest, NestedMoveShiftsChildEdgesOnce) {
  CharacterInstance* parent = fx.Add(fx.list.root(), fx.Character(kCharacterShape, 0, 100, 0, 100), 1);
  CharacterInstance* child = fx.Add(parent, fx.Character(kCharacterShape, 10, 20, 10, 20), 1);
  CharacterInstance* empty = fx.Add(parent, fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty), 2);
  Refresh();
  Drawn(parent);
  Drawn(child);
  RasterEdge* pe = fx.Edge(parent, 0, 0, 0, 100);
  RasterEdge* ce = fx.Edge(child, 10, 10, 10, 20);
  RasterEdge* ee = fx.Edge(empty, 5, 5, 5, 6);
  parent->NoteMoveTo(300, 200);
  parent->matrix.tx = 300;
  parent->matrix.ty = 200;
  Refresh();
  ASSERT_EQ(parent->edges, pe);
  ASSERT_EQ(child->edges, ce);
  EXPECT_EQ(pe->x0, 300);
  EXPECT_EQ(pe->y0, 200);
  EXPECT_EQ(ce->x0, 310);
  EXPECT_EQ(ce->y0, 210);
  EXPECT_EQ(child->drawn_bounds.xmin, 310);
  // Without bounds of its own an instance follows the offset handed down.
  ASSERT_EQ(empty->edges, ee);
  EXPECT_EQ(ee->x0, 305);
  EXPECT_EQ(ee->y0, 205);
}

TEST_F(CharacterInstanceTest, StaleEdgesAreRebuiltEvenOnAMove) {
  CharacterInstance* inst = fx.Add(fx.list.root(), fx.Character(kCharacterShape, 0, 10, 0, 10), 1);
  Refresh();
  fx.Edge(inst, 0, 0, 0, 10);
  inst->MarkEdgesStale();
  inst->NoteMoveTo(5, 5);
  inst->matrix.tx = 5;
  Refresh();
  EXPECT_EQ(inst->edges, nullptr);
  EXPECT_FALSE(inst->edges_stale);
}

TEST_F(CharacterInstanceTest, MorphBoundsFollowTheRatio) {
  CharacterEntry* morph = fx.Character(kCharacterMorphShape, 0, 100, 0, 100);
  morph->u.morph.end_bounds = IntRect{1000, 3000, 500, 700};
  CharacterInstance* inst = fx.Add(fx.list.root(), morph, 1);
  fx.list.UpdateMatrices();
  EXPECT_EQ(inst->drawn_bounds.xmin, 0);
  EXPECT_EQ(inst->drawn_bounds.xmax, 100);
  inst->ratio = 65535;
  inst->Invalidate();
  fx.list.UpdateMatrices();
  EXPECT_NEAR(inst->drawn_bounds.xmin, 1000, 1);
  EXPECT_NEAR(inst->drawn_bounds.xmax, 3000, 1);
  EXPECT_NEAR(inst->drawn_bounds.ymax, 700, 1);
}

// A text field's box grows by the antialias factor; near the edge of the
// coordinate range the growth wraps like every other sum and a box turned
// inside out counts as none.
TEST_F(CharacterInstanceTest, TextFieldGrowthAtTheEdgeOfTheRange) {
  fx.list.raster()->SetTarget(nullptr, nullptr, 4);
  CharacterInstance* field = fx.Add(fx.list.root(), fx.Character(kCharacterEditText, 0, 100, 0, 100), 1);
  fx.list.UpdateMatrices();
  EXPECT_EQ(field->drawn_bounds.xmin, -4);
  EXPECT_EQ(field->drawn_bounds.ymax, 104);
  MatrixFromTranslation(INT32_MIN + 1, 0, &field->matrix);
  field->Invalidate();
  fx.list.UpdateMatrices();
  const IntRect& r = field->drawn_bounds;
  EXPECT_TRUE(r.IsEmpty() || (r.xmin <= r.xmax && r.ymin <= r.ymax))
      << r.xmin << " " << r.xmax << " " << r.ymin << " " << r.ymax;
}

TEST_F(CharacterInstanceTest, BoundsInParentAndOnStage) {
  CharacterEntry* sprite = fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty);
  CharacterInstance* outer = fx.Add(fx.list.root(), sprite, 1);
  MatrixFromTranslation(1000, 0, &outer->matrix);
  CharacterInstance* inner = fx.Add(outer, sprite, 1);
  MatrixFromScale(0x20000, 0x10000, &inner->matrix);
  fx.Add(inner, fx.Character(kCharacterShape, 0, 100, 0, 40), 1);
  CharacterInstance* other = fx.Add(inner, fx.Character(kCharacterShape, -50, 0, 0, 10), 2);
  MatrixFromTranslation(0, 100, &other->matrix);
  IntRect r;
  inner->GetBounds(&r, false);
  EXPECT_EQ(r.xmin, -100);
  EXPECT_EQ(r.xmax, 200);
  EXPECT_EQ(r.ymin, 0);
  EXPECT_EQ(r.ymax, 110);
  FixedMatrix camera;
  MatrixFromScale(0x40000, 0x40000, &camera);
  fx.list.set_camera(camera);
  inner->GetBounds(&r, true);
  EXPECT_EQ(r.xmin, 4 * (1000 - 100));
  EXPECT_EQ(r.xmax, 4 * (1000 + 200));
  EXPECT_EQ(r.ymax, 4 * 110);
  IntRect stage;
  inner->GetStageBounds(&stage);
  EXPECT_EQ(stage.xmin, r.xmin) << "a sprite's stage bounds";
  other->GetStageBounds(&stage);
  EXPECT_TRUE(stage.IsEmpty()) << "a shape has none";
  TransformPair pair;
  inner->GetParentTransform(&pair);
  EXPECT_EQ(pair.matrix.tx, 4000);
  EXPECT_TRUE(pair.cxform.IsIdentity());
}

TEST_F(CharacterInstanceTest, EdgeBoundsAndTranslation) {
  CharacterEntry* shape = fx.Character(kCharacterShape, 0, 10, 0, 10);
  CharacterInstance* a = fx.Add(fx.list.root(), shape, 1);
  CharacterInstance* b = fx.Add(a, shape, 1);
  fx.Edge(a, -10, 0, -10, 30);
  fx.Edge(b, 50, -20, 70, 5);
  IntRect r;
  r.SetEmpty();
  a->GetEdgeBounds(&r);
  EXPECT_EQ(r.xmin, -10);
  EXPECT_EQ(r.xmax, 70);
  EXPECT_EQ(r.ymin, -20);
  EXPECT_EQ(r.ymax, 30);
  a->TranslateEdges(0, 0);
  EXPECT_EQ(a->edges->x0, -10);
  a->TranslateEdges(5, -7);
  EXPECT_EQ(a->edges->x0, -5);
  EXPECT_EQ(a->edges->y1, 23);
  EXPECT_EQ(b->edges->x0, 50) << "children untouched";
}

TEST_F(CharacterInstanceTest, SubtreeEdgesGoBackToThePool) {
  CharacterEntry* shape = fx.Character(kCharacterShape, 0, 10, 0, 10);
  CharacterInstance* a = fx.Add(fx.list.root(), shape, 1);
  CharacterInstance* b = fx.Add(a, shape, 1);
  CharacterInstance* c = fx.Add(b, shape, 1);
  CharacterInstance* d = fx.Add(a, shape, 2);
  CharacterInstance* outside = fx.Add(fx.list.root(), shape, 2);
  std::set<RasterEdge*> freed;
  for (CharacterInstance* i : {a, b, c, d}) {
    for (int k = 0; k < 100; ++k) freed.insert(fx.Edge(i, k, 0, k, 10));
  }
  RasterEdge* kept = fx.Edge(outside, 0, 0, 0, 10);
  fx.list.FreeSubtreeEdges(a);
  for (CharacterInstance* i : {a, b, c, d}) EXPECT_EQ(i->edges, nullptr);
  EXPECT_EQ(outside->edges, kept) << "only the subtree's";
  // The pool hands every freed element out again before it needs another
  // block: at most a block's worth of fresh ones come first.
  const size_t bound = BuddyHeap::kLargestBlock / sizeof(RasterEdge) + freed.size();
  for (size_t n = 0; n < bound && !freed.empty(); ++n) {
    RasterEdge* e = fx.list.NewEdge();
    ASSERT_NE(e, nullptr);
    freed.erase(e);
  }
  EXPECT_TRUE(freed.empty()) << freed.size() << " never came back";
}

// Dropping every cached edge lets go of the gradient ramps no fill uses.
TEST_F(CharacterInstanceTest, FreeingAllEdgesEmptiesTheGradientCache) {
  RasterContext* ctx = fx.list.raster();
  ASSERT_NE(ctx->gradient_cache(), nullptr);
  GradientFillRecord rec;
  memset(static_cast<void*>(&rec), 0, sizeof(rec));
  rec.fill_type = kGradientLinear;
  rec.gradient.stop_count = 2;
  rec.gradient.ratios[1] = 255;
  rec.gradient.colors[1] = 0xFFFFFFFFu;
  GradientRamp* ramp = ctx->GetGradientRamp(&rec);
  ASSERT_NE(ramp, nullptr);
  --ramp->references;  // its fill went
  EXPECT_EQ(ctx->gradient_cache()->count(), 1u);
  fx.list.FreeAllCachedEdges();
  EXPECT_EQ(ctx->gradient_cache()->count(), 0u);
}

}  // namespace
