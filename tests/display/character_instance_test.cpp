/*
 * Tests how character instances in a display list keep their cached raster edges and drawn bounds
 * in step with their matrices. The typical case builds a tree through the fixture, refreshes it,
 * changes a matrix, refreshes again, and then looks at whether the cached edges were shifted or
 * dropped. Other cases cover bounds queries, the return of edges to their pool and the gradient
 * cache. The last part leaves instances aside and compares fills moved by TranslateFillList with
 * fills placed afresh at the shifted matrix.
 */
#include "tests/display/fill_place_access.h"
#include "player/display/character_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "player/display/bitmap_fill.h"
#include "player/display/fill_placement.h"
#include "player/display/gradient_fill.h"
#include "player/display/placement_record.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/buddy_heap.h"
#include "tests/display/display_test_support.h"

namespace {

using displaytest::DisplayFixture;

class CharacterInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override { fx.FreeTree(fx.list.root()); }

  // Refreshes the tree and forgets what it invalidated.
  void Refresh() {
    // This settles pending moves; the area it invalidated is then dropped so that a later check
    // sees just what the next change adds.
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
  // Local x 0..100 moves by 100 to 100..200 and the camera doubles it to 200..400; y 0..50 becomes
  // 50..100 and then 100..200.
  EXPECT_EQ(inst->drawn_bounds.xmin, 200);
  EXPECT_EQ(inst->drawn_bounds.xmax, 400);
  EXPECT_EQ(inst->drawn_bounds.ymin, 100);
  EXPECT_EQ(inst->drawn_bounds.ymax, 200);
  // The invalidated area goes twice the antialias factor beyond the drawn bounds, which are stored
  // without that margin.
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
  // The move is announced while the matrix still holds the old position, and the matrix is written
  // afterwards. Every NoteMoveTo in these tests keeps that order.
  inst->NoteMoveTo(40, 0);
  inst->matrix.tx = 40;
  EXPECT_TRUE(inst->move_only);
  inst->NoteMoveTo(60, 10);
  inst->matrix.tx = 60;
  inst->matrix.ty = 10;
  EXPECT_TRUE(inst->move_only);
  Refresh();
  ASSERT_EQ(inst->edges, e) << "edges kept";
  // The two targets are absolute positions, so the edge goes from 0 to 60 and not by 40 and then
  // 60 to 100.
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
  // The rotation in between rules out a pure shift, and a later plain move must not bring it back,
  // or edges of the unrotated shape would be slid into place.
  EXPECT_FALSE(inst->move_only);
  Refresh();
  EXPECT_EQ(inst->edges, nullptr) << "rebuilt from the character next time";
}

// 13 is 5 with bit 8 added, and the record's colour transform is the same in all three cases, so
// that bit alone costs the instance its edges. In the second case the linear part differs: a is
// 0x20000 against the instance's 0x10000.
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
    // Clearing the tree on each pass lets the next one add its instance at 1 again; the root
    // itself stays in use.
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
  // The child's own matrix did not change, so its edge moves through the parent: 10 + 300 = 310.
  // Counting the shift from above and the child's changed position separately would give 610.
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
  // The stale mark outranks the move: sliding would keep an outline that no longer holds, so the
  // refresh drops the edges and clears the mark.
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
  // Ratio 0 gave the start box and 65535 gives the end box, so xmax goes from 100 to 3000. The
  // tolerance of 1 below leaves room for rounding in the blend.
  inst->ratio = 65535;
  // The ratio is written as a bare field, so Invalidate has to follow before the update works out
  // the bounds again.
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
  // The left edge becomes INT32_MIN + 1 - 4, which wraps to INT32_MAX - 2 and lies to the right of
  // the right edge. The check accepts an empty box or an ordered one, but not an inverted one.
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
  // The matrix of inner doubles x: the first shape covers 0..200, the second goes from -50..0 to
  // -100..0 with y moved to 100..110, and the union is -100..200 by 0..110. The 1000 of outer is
  // not included.
  EXPECT_EQ(r.xmin, -100);
  EXPECT_EQ(r.xmax, 200);
  EXPECT_EQ(r.ymin, 0);
  EXPECT_EQ(r.ymax, 110);
  FixedMatrix camera;
  MatrixFromScale(0x40000, 0x40000, &camera);
  fx.list.set_camera(camera);
  inner->GetBounds(&r, true);
  // With true, the offset of outer and then the camera come on top: -100 becomes 900 and then
  // 3600.
  EXPECT_EQ(r.xmin, 4 * (1000 - 100));
  EXPECT_EQ(r.xmax, 4 * (1000 + 200));
  EXPECT_EQ(r.ymax, 4 * 110);
  IntRect stage;
  inner->GetStageBounds(&stage);
  EXPECT_EQ(stage.xmin, r.xmin) << "a sprite's stage bounds";
  // The rectangle still holds the sprite's box here, so an empty result shows that the call
  // overwrites it for a shape as well.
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
  // GetBounds above is handed an uninitialised rectangle, but this call gets one set to empty. The
  // result takes in the instance's edge and its child's: x from -10 to 70, y from -20 to 30.
  r.SetEmpty();
  a->GetEdgeBounds(&r);
  EXPECT_EQ(r.xmin, -10);
  EXPECT_EQ(r.xmax, 70);
  EXPECT_EQ(r.ymin, -20);
  EXPECT_EQ(r.ymax, 30);
  a->TranslateEdges(0, 0);
  EXPECT_EQ(a->edges->x0, -10);
  // This shifts the instance's own list and does not descend as the bounds query does: -10 + 5
  // gives -5 and 30 - 7 gives 23, while the child stays at 50.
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
  // The loop stops as soon as the 400 freed addresses have come back. An edge lost by the free
  // would keep it running to the bound, which covers one block of new edges plus all the freed
  // ones.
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
  // Clearing every byte also sets the first stop to ratio 0 and colour 0, so the ramp runs from
  // there to the second stop at 255.
  memset(static_cast<void*>(&rec), 0, sizeof(rec));
  rec.fill_type = kGradientLinear;
  rec.gradient.stop_count = 2;
  rec.gradient.ratios[1] = 255;
  rec.gradient.colors[1] = 0xFFFFFFFFu;
  GradientRamp* ramp = ctx->GetGradientRamp(&rec);
  ASSERT_NE(ramp, nullptr);
  // The lookup counted a reference; taking it back by hand leaves the ramp cached but unused,
  // which is why the count is still 1 until the edges are freed.
  --ramp->references;  // its fill went
  EXPECT_EQ(ctx->gradient_cache()->count(), 1u);
  fx.list.FreeAllCachedEdges();
  EXPECT_EQ(ctx->gradient_cache()->count(), 0u);
}

// A gradient or bitmap fill moved with its shape (TranslateEdges) is the
// fill placed anew at the shifted object matrix, by every rule and at every
// antialias factor, and the sample it held goes; fills with nothing to move
// stay as they are.
bool SameFillMatrix(const FixedMatrix& a, const FixedMatrix& b) {
  // The comparison is exact on all six values, so a moved fill that is off by a single unit from
  // rounding fails.
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// Object matrices (sub-pixels): a plain scale, and one turned and scaled.
const FixedMatrix kPlacementObjects[] = {{0x0CCD, 0, 0, 0x0CCD, 1201, -37},
                                {0x2A3B, 0x0F12, -0x0E07, 0x2B10, -5003, 20011}};
// Moves by whole pixels and by sub-pixels at every factor.
const int32_t kPlacementMoves[][2] = {{4, 0}, {1, -3}, {-7, 5}, {803, 1102}};

// Gradient, solid and bitmap fills are chained in that order, with the solid in the middle so that
// the walk has to pass it to reach the bitmap. The pointers lead to members of the same object, so
// a copy would still refer to the records of its source.
struct PlacedFills {
  RasterFill gradient_fill, bitmap_fill, solid_fill;
  GradientFillRecord gradient;
  BitmapFillRecord bitmap;

  PlacedFills() {
    // Must run first, since it wipes the links and records too. The zeroed records count as not
    // placed, which the last test relies on.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    gradient.matrix = FixedMatrix{0x0180, 0x0011, -0x0009, 0x0170, 2400, -800};
    gradient.flags = kSpreadRepeat;
    bitmap.matrix = FixedMatrix{0x5A0000, 0x0F0000, -0x0F0000, 0x5A0000, -1000, 640};
    gradient_fill.kind = kFillGradient;
    gradient_fill.data.record = &gradient;
    bitmap_fill.kind = kFillBitmap;
    bitmap_fill.data.record = &bitmap;
    solid_fill.kind = kFillSolid;
    solid_fill.data.pixel_pair = 0x12345678u;
    gradient_fill.next_in_shape = &solid_fill;
    solid_fill.next_in_shape = &bitmap_fill;
    for (RasterFill* f : {&gradient_fill, &bitmap_fill, &solid_fill}) f->sample_stamp = 0x00050007u;
  }
};

TEST(FillPlacement, AMovedFillIsTheFillPlacedAtTheShiftedMatrix) {
  const FillPlacementRule gradient_rules[] = {FillPlacementRule::kShapeFill,
                                              FillPlacementRule::kShapeFillBefore7};
  const FillPlacementRule bitmap_rules[] = {FillPlacementRule::kShapeFill, FillPlacementRule::kShapeFillBefore7,
                                            FillPlacementRule::kBitmapData};
  for (int factor : {1, 2, 4}) {
    for (const FixedMatrix& object : kPlacementObjects) {
      for (const auto& move : kPlacementMoves) {
        // Three factors, two matrices, four moves and three rules make 72 passes. The gradient has
        // two rules for the three passes, so r = 2 uses its first one again beside the bitmap's
        // kBitmapData.
        for (int r = 0; r < 3; ++r) {
          SCOPED_TRACE(testing::Message() << "factor " << factor << " rule " << r << " move " << move[0] << ","
                                          << move[1] << " object a " << object.a);
          PlacedFills moved;
          PlaceGradientFill(&moved.gradient, object, gradient_rules[r % 2], factor);
          PlaceBitmapFill(&moved.bitmap, object, bitmap_rules[r], factor);
          const FixedMatrix gradient_before = moved.gradient.place.inverse(), bitmap_before = moved.bitmap.place.inverse();
          TranslateFillList(&moved.gradient_fill, move[0], move[1]);

          FixedMatrix shifted = object;
          shifted.tx += move[0];
          shifted.ty += move[1];
          // The reference is a fresh set that gets the shifted matrix from the start and is not
          // moved.
          PlacedFills placed;
          PlaceGradientFill(&placed.gradient, shifted, gradient_rules[r % 2], factor);
          PlaceBitmapFill(&placed.bitmap, shifted, bitmap_rules[r], factor);
          EXPECT_TRUE(SameFillMatrix(moved.gradient.place.inverse(), placed.gradient.place.inverse()));
          EXPECT_TRUE(SameFillMatrix(moved.bitmap.place.inverse(), placed.bitmap.place.inverse()));
          // The object matrix remembered with the placement has to shift as well, or a second move
          // would start from the old position.
          EXPECT_TRUE(SameFillMatrix(moved.gradient.place.placement().object, shifted));
          EXPECT_TRUE(SameFillMatrix(moved.bitmap.place.placement().object, shifted));
          // The fills did move, and their samples were taken elsewhere.
          EXPECT_FALSE(SameFillMatrix(moved.gradient.place.inverse(), gradient_before));
          EXPECT_FALSE(SameFillMatrix(moved.bitmap.place.inverse(), bitmap_before));
          EXPECT_EQ(moved.gradient_fill.sample_stamp, kNoSampleStamp);
          EXPECT_EQ(moved.bitmap_fill.sample_stamp, kNoSampleStamp);
          // A solid fill's data is its pixel pair, not a record.
          EXPECT_EQ(moved.solid_fill.data.pixel_pair, 0x12345678u);
        }
      }
    }
  }
}

TEST(FillPlacement, AFillNotYetPlacedStaysAsItIs) {
  PlacedFills fills;
  // The inverse is written directly, without a placement behind it, so there is no object matrix
  // to shift and the numbers must come through unchanged.
  FillPlaceTestAccess::SetInverse(&fills.gradient.place, FixedMatrix{1, 2, 3, 4, 5, 6});
  FillPlaceTestAccess::SetInverse(&fills.bitmap.place, FixedMatrix{7, 8, 9, 10, 11, 12});
  TranslateFillList(&fills.gradient_fill, 40, -40);
  EXPECT_TRUE(SameFillMatrix(fills.gradient.place.inverse(), FixedMatrix{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(SameFillMatrix(fills.bitmap.place.inverse(), FixedMatrix{7, 8, 9, 10, 11, 12}));
}

}  // namespace
