/*
 * Checks what the display list paints by building small scenes and reading back single RGB565
 * pixels. Shapes are encoded to bytes, wrapped in character entries and placed in the tree as
 * instances; a screen update then paints them into a surface with guard pixels. The fixture holds
 * the list, the surface and a host double for these steps, and the double records the notices that
 * come back. The last test needs no scene and checks grid rounding as plain arithmetic.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "player/display/camera.h"
#include "player/display/character_data_source.h"
#include "player/display/clip_fill.h"
#include "player/display/display_list.h"
#include "player/display/raster_context.h"
#include "player/script/swf_data_owner.h"
#include "tests/display/display_test_support.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

using swftest::Bytes;

// Gives the same answer for any character: itself as owner and version 8. It supplies no buffer,
// because Shape() sets the data pointer and length on the character entry itself. Lookups of other
// characters and bitmaps find nothing, so scenes must use plain colour fills.
class Source : public CharacterDataSource, public SwfDataOwner {
 public:
  bool DescribeCharacter(const CharacterEntry*, CharacterData* out) override {
    out->owner = this;
    out->version = 8;
    out->load_status = 0;
    out->buffer = nullptr;
    out->buffer_length = 0;
    return true;
  }
  CharacterEntry* FindCharacter(const CharacterEntry*, uint16_t) override { return nullptr; }
  RasterBitmap* DecodeBitmap(const CharacterEntry*, uint16_t) override { return nullptr; }
  void ReportCorruptData() override {}
  bool IsAwaitingData() const override { return false; }
};

// The player side: display rectangle, transparent-area notices, focus.
class HostDouble : public DisplayHost {
 public:
  // On false, out is left unwritten. Tests run without a display rectangle unless they set
  // has_display.
  bool GetDisplayRect(IntRect* out) override {
    if (!has_display) return false;
    *out = display;
    return true;
  }
  void NotifyTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax) override {
    transparent.push_back(IntRect{xmin, xmax, ymin, ymax});
  }
  // Counts calls and drops the time itself, so a test can tell how many updates reported a render.
  void AddRenderingTime(uint32_t) override { ++renders; }
  void OnCameraChanged() override { ++camera_changes; }
  // Hands out the address of the live member, so a test that changes focus needs no further call
  // to pass the new rectangle on. An empty rectangle is answered as null, meaning no focus.
  const IntRect* VisibleFocusRect() override { return focus.IsEmpty() ? nullptr : &focus; }
  bool FocusIsTextField() override { return text_field; }

  bool has_display = false;
  IntRect display = {0, 0, 0, 0};
  std::vector<IntRect> transparent;
  int renders = 0;
  int camera_changes = 0;
  IntRect focus = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  bool text_field = false;
};

constexpr int kSize = 64;
// One pixel is 20 twips: the stage is 1280 twips across.
constexpr int32_t kPx = 20;

// Drops the low bits of each channel without rounding: (255, 255, 0) becomes 31 << 11 | 63 << 5,
// which is 0xFFE0.
uint16_t Rgb565(int r, int g, int b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

class RenderTraversalTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(0, kSize); }
  // Runs before the members are destroyed, so the instances go while bodies, source and surface
  // still exist.
  void TearDown() override { fx.FreeTree(fx.list.root()); }

  // A fresh surface and camera: level 0 to 2, stage shown 1:1.
  void Start(int level, int size) {
    // 0x0F0F differs from the white background, so a pixel that still holds it was never painted.
    // The new surface must also be handed to the list below, since the reset destroys the one used
    // before.
    surface.reset(new rastertest::TestSurface(size, size, 0x0F0F));
    fx.list.set_character_source(&source);
    fx.list.set_host(&host);
    fx.list.SetSurface(surface->surface());
    // For size 64 the stage is 1280 twips across and shown on 64 pixels, so pixel coordinates in
    // the tests hold without scaling. Start does not empty the tree; a test that calls it again
    // frees its instances itself.
    fx.list.SetCamera(IntRect{0, size * kPx, 0, size * kPx}, IntRect{0, size, 0, size}, level,
                      kScaleExactFit);
  }

  // Encodes the shape and makes a character whose bounds come from the same shape. The entry's
  // data points into the stored bytes, so these must outlive it: bodies is a deque, whose
  // push_back leaves earlier elements where they are.
  CharacterEntry* Shape(const swftest::Shape& shape, int version = 3) {
    bodies.push_back(shape.EncodeStylesAndRecords(version));
    const swftest::Rect b = shape.bounds();
    CharacterEntry* c = fx.Character(kCharacterShape, b.xmin, b.xmax, b.ymin, b.ymax);
    c->data = bodies.back().data();
    c->data_length = static_cast<int32_t>(bodies.back().size());
    c->tag_code = version == 3 ? 32 : 2;
    return c;
  }
  // A rectangle in pixels.
  CharacterEntry* Rect(int x0, int y0, int x1, int y1, swftest::RGBA color) {
    return Shape(swftest::Shape::FilledRect(x0 * kPx, y0 * kPx, x1 * kPx, y1 * kPx, color));
  }
  // The right angle is at (x0, y0) and the long side runs from (x1, y0) to (x0, y1). With equal
  // legs a point is inside while x + y stays below x1 + y0: for Triangle(0, 0, 60, 60) that is x +
  // y < 60.
  CharacterEntry* Triangle(int x0, int y0, int x1, int y1, swftest::RGBA color) {
    swftest::Shape s;
    s.SetFill1(s.AddFill(color)).MoveTo(x0 * kPx, y0 * kPx).LineTo(x1 * kPx, y0 * kPx)
        .LineTo(x0 * kPx, y1 * kPx).LineTo(x0 * kPx, y0 * kPx);
    return Shape(s);
  }
  // Has empty bounds and no data of its own; what it shows comes from the children placed in it.
  CharacterEntry* Sprite() {
    return fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty);
  }
  CharacterInstance* Place(CharacterEntry* c, int depth, CharacterInstance* parent = nullptr) {
    return fx.Add(parent ? parent : fx.list.root(), c, depth);
  }
  uint16_t At(int x, int y) { return surface->At(x, y); }

  // The screen update reads the millisecond clock.
  TempDeviceRoot root;
  // Built from root, so root has to be declared before it.
  TestClock clock{root};
  displaytest::DisplayFixture fx;
  Source source;
  HostDouble host;
  std::unique_ptr<rastertest::TestSurface> surface;
  std::deque<Bytes> bodies;
};

TEST_F(RenderTraversalTest, BackgroundFillsTheWholeScreen) {
  // Red sits in the low byte here. The expected pixel is 0x33 >> 3 = 6, 0x66 >> 2 = 25 and 0x99 >>
  // 3 = 19, packed as 0x3000 | 0x0320 | 0x0013 = 0x3333.
  fx.list.SetBackgroundColor(0x00996633, 1);  // red 0x33, green 0x66, blue 0x99
  fx.list.UpdateScreen();
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) ASSERT_EQ(0x3333, At(x, y)) << x << "," << y;
  }
  EXPECT_TRUE(surface->GuardsIntact());
  EXPECT_EQ(1, host.renders);
  const IntRect& reported = fx.list.dirty().reported_union();
  EXPECT_EQ(0, reported.xmin);
  EXPECT_EQ(kSize, reported.xmax);
}

TEST_F(RenderTraversalTest, ShapesAreDrawnInDepthOrder) {
  Place(Rect(10, 10, 30, 30, {255, 0, 0, 255}), 1);
  Place(Rect(20, 20, 40, 40, {0, 0, 255, 255}), 2);
  fx.list.UpdateScreen();
  EXPECT_EQ(0xF800, At(12, 12));
  // (25, 25) lies in the overlap, which spans 20 to 30 both ways, so it shows which instance was
  // painted last.
  EXPECT_EQ(0x001F, At(25, 25)) << "the deeper one lies on top";
  EXPECT_EQ(0x001F, At(38, 38));
  EXPECT_EQ(0xFFFF, At(5, 5)) << "white background";
  EXPECT_EQ(0xFFFF, At(50, 12));
  EXPECT_TRUE(surface->GuardsIntact());
}

// A multiplier of 256 means 1.0. In the first case (32, 64, 96) becomes (64, 64, 48), packed as
// 0x4000 | 0x0200 | 0x0006 = 0x4206. In the second, red stays full while green and blue end
// halfway to white, 32 of 63 and 16 of 31, giving 0xFC10.
TEST_F(RenderTraversalTest, ColourTransformsApply) {
  struct Case {
    const char* name;
    swftest::RGBA color;
    int16_t alpha_mul, red_mul, green_mul, blue_mul;
    uint16_t want;
  } cases[] = {
      {"multipliers 512/256/128", {32, 64, 96, 255}, 256, 512, 256, 128, 0x4206},
      {"red at half alpha on white", {255, 0, 0, 255}, 128, 256, 256, 256, 0xFC10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterInstance* inst = Place(Rect(10, 10, 30, 30, c.color), 1);
    inst->cxform.alpha_multiplier = c.alpha_mul;
    inst->cxform.red_multiplier = c.red_mul;
    inst->cxform.green_multiplier = c.green_mul;
    inst->cxform.blue_multiplier = c.blue_mul;
    inst->cxform.UpdateFlags();
    fx.list.UpdateScreen();
    EXPECT_EQ(c.want, At(20, 20));
    // Both cases place at depth 1, so the first instance has to go before the next comes, and the
    // repaint brings back the white that the half-alpha case blends with.
    fx.FreeTree(fx.list.root());
    fx.list.InvalidateAll();
    fx.list.UpdateScreen();
  }
}

// An alpha of 0 skips the building of edges, yet the instance must still be marked as drawn.
TEST_F(RenderTraversalTest, FullyTransparentInstanceCountsAsDrawn) {
  CharacterInstance* inst = Place(Rect(10, 10, 30, 30, {255, 0, 0, 255}), 1);
  inst->cxform.alpha_multiplier = 0;
  inst->cxform.alpha_offset = 0;
  inst->cxform.UpdateFlags();
  fx.list.UpdateScreen();
  EXPECT_EQ(0xFFFF, At(20, 20));
  EXPECT_TRUE(inst->IsDrawn());
  EXPECT_EQ(nullptr, inst->edges) << "nothing was built for it";
}

TEST_F(RenderTraversalTest, OnlyTheDirtyRectangleIsRepainted) {
  CharacterInstance* inst = Place(Rect(0, 0, 8, 8, {0, 255, 0, 255}), 1);
  fx.list.UpdateScreen();
  ASSERT_EQ(0x07E0, At(4, 4));
  // Marks far away from the shape that painting must leave alone.
  surface->At(60, 60) = 0x1111;
  // This mark shares rows with the moving shape but lies right of its last position, columns 10 to
  // 17, so it catches a repaint that is too wide. The mark at (60, 60) catches one that is too
  // tall as well.
  surface->At(60, 2) = 0x2222;
  for (int frame = 1; frame <= 5; ++frame) {
    // The new position is announced while the matrix still holds the old one; the matrix is
    // changed afterwards. In frame 1 the shape goes from columns 0 to 7 to columns 2 to 9, so
    // column 1 must turn white.
    inst->NoteMoveTo(frame * 2 * kPx, 0);
    inst->matrix.tx = frame * 2 * kPx;
    fx.list.dirty().ClearPaintedUnion();  // as the player does after each render
    fx.list.UpdateScreen();
    EXPECT_EQ(0x07E0, At(frame * 2 + 4, 4));
    EXPECT_EQ(0xFFFF, At(frame * 2 - 1, 4)) << "the old place is repainted";
    const IntRect& painted = fx.list.dirty().reported_union();
    // Allows 3 pixels beyond the shape's right edge: 13 in frame 1, 21 in frame 5. The first
    // update covered all 64 columns, so this bound needs the union cleared before the frame.
    EXPECT_LE(painted.xmax, frame * 2 + 8 + 3);
  }
  EXPECT_EQ(0x1111, At(60, 60));
  EXPECT_EQ(0x2222, At(60, 2));
}

TEST_F(RenderTraversalTest, ClipDepthLimitsItsGroup) {
  CharacterInstance* clip = Place(Rect(10, 10, 30, 30, {0, 0, 0, 255}), 1);
  // Reaches depths 2 and 3, the clip depth itself included; depth 4 is painted unclipped.
  clip->clip_depth = 3;
  Place(Triangle(0, 0, 60, 60, {255, 0, 0, 255}), 2);
  Place(Rect(25, 0, 35, 60, {0, 0, 255, 255}), 3);
  Place(Rect(0, 40, 60, 50, {0, 255, 0, 255}), 4);
  fx.list.UpdateScreen();
  EXPECT_EQ(0xF800, At(12, 12)) << "inside the clip";
  EXPECT_EQ(0xFFFF, At(5, 5)) << "outside: the clip shows nothing";
  EXPECT_EQ(0x001F, At(27, 20)) << "depth 3 is clipped too";
  EXPECT_EQ(0xFFFF, At(32, 5)) << "but only inside";
  EXPECT_EQ(0x07E0, At(5, 45)) << "depth 4 is beyond the clip depth";
  EXPECT_FALSE(clip->fills == nullptr);
  EXPECT_TRUE(clip->IsDrawn());
}

// Draws the same content through both kinds of clip and compares whole images. The
// half-transparent blue bar also shows up content painted twice, since blending it again would
// change the colour.
TEST_F(RenderTraversalTest, RectangleClipEqualsAGeneralClip) {
  // The same square as a clip shape (one rectangle: clipped by rectangle)
  // and as the only child of a clip sprite (filed as edges).
  std::vector<uint16_t> images[2];
  for (int general = 0; general < 2; ++general) {
    SCOPED_TRACE(general);
    CharacterInstance* clip;
    if (general) {
      clip = Place(Sprite(), 1);
      // Depths count within a parent, so this child can use 1 although its parent has depth 1 as
      // well.
      Place(Rect(11, 9, 37, 29, {0, 0, 0, 255}), 1, clip);
    } else {
      clip = Place(Rect(11, 9, 37, 29, {0, 0, 0, 255}), 1);
    }
    clip->clip_depth = 5;
    Place(Triangle(0, 0, 64, 64, {255, 0, 0, 255}), 2);
    Place(Rect(30, 0, 40, 64, {0, 0, 255, 128}), 3);
    Place(Rect(0, 20, 64, 24, {0, 255, 0, 255}), 4);
    fx.list.UpdateScreen();
    images[general] = surface->Pixels();
    // A clipping instance keeps its layer in fills, which is what makes the cast valid. It is read
    // before FreeTree, as are the pixels.
    ClipFill* layer = reinterpret_cast<ClipFill*>(clip->fills);
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(general ? 0 : 1, layer->rect_only);
    fx.FreeTree(fx.list.root());
    fx.list.InvalidateAll();
    fx.list.UpdateScreen();
  }
  EXPECT_EQ(images[0], images[1]);
  // Equal images could both be blank, so two pixels are pinned. Indices are row * kSize + column:
  // (12, 10) is inside the clip and red, (5, 5) is outside and white.
  EXPECT_EQ(0xF800, images[0][10 * kSize + 12]);
  EXPECT_EQ(0xFFFF, images[0][5 * kSize + 5]);
}

TEST_F(RenderTraversalTest, RectangleClipHoldsAcrossFrames) {
  CharacterInstance* clip = Place(Rect(10, 10, 30, 30, {0, 0, 0, 255}), 1);
  clip->clip_depth = 2;
  CharacterInstance* content = Place(Rect(0, 0, 64, 64, {255, 0, 0, 255}), 2);
  fx.list.UpdateScreen();
  ASSERT_EQ(0xF800, At(20, 20));
  ASSERT_EQ(0xFFFF, At(5, 5));
  // Repaint everything with the cached layer: still clipped.
  content->Invalidate();
  fx.list.InvalidateAll();
  fx.list.UpdateScreen();
  EXPECT_EQ(0xF800, At(20, 20));
  EXPECT_EQ(0xFFFF, At(5, 5));
  EXPECT_EQ(0xFFFF, At(35, 35));
}

// The outer clip covers 10 to 40 and the triangle is the area right of and below 20 with x + y <
// 80. Red at depth 3 needs both, while blue at depth 4 is past the inner clip depth of 3. So (45,
// 22), with a sum of 67, is in the triangle but fails the outer clip.
TEST_F(RenderTraversalTest, NestedClipsIntersect) {
  CharacterInstance* outer = Place(Rect(10, 10, 40, 40, {0, 0, 0, 255}), 1);
  outer->clip_depth = 4;
  CharacterInstance* inner = Place(Triangle(20, 20, 60, 60, {0, 0, 0, 255}), 2);
  inner->clip_depth = 3;
  Place(Rect(0, 0, 64, 64, {255, 0, 0, 255}), 3);
  Place(Rect(0, 35, 64, 64, {0, 0, 255, 255}), 4);
  fx.list.UpdateScreen();
  EXPECT_EQ(0xF800, At(24, 24)) << "inside both";
  EXPECT_EQ(0xFFFF, At(45, 22)) << "inside the triangle but outside the outer clip";
  EXPECT_EQ(0xFFFF, At(12, 22)) << "inside the outer clip but not the triangle";
  EXPECT_EQ(0xFFFF, At(5, 5));
  EXPECT_EQ(0x001F, At(12, 37)) << "depth 4 is clipped by the outer layer only";
  EXPECT_EQ(0xFFFF, At(12, 50));
}

// The link is set in both directions and only the mask carries the flag. No clip depth is
// involved. The mask's own fill is black, so green at (30, 30) shows it was used as a shape, not
// painted.
TEST_F(RenderTraversalTest, MaskedInstanceShowsOnlyInsideItsMask) {
  CharacterInstance* mask = Place(Rect(20, 20, 44, 44, {0, 0, 0, 255}), 1);
  CharacterInstance* content = Place(Rect(0, 0, 64, 64, {0, 255, 0, 255}), 2);
  mask->flags |= CharacterInstance::kIsMask;
  mask->mask_link = content;
  content->mask_link = mask;
  fx.list.UpdateScreen();
  EXPECT_EQ(0x07E0, At(30, 30));
  EXPECT_EQ(0xFFFF, At(10, 10));
  EXPECT_EQ(0xFFFF, At(50, 50));
  EXPECT_EQ(0xFFFF, At(21, 45)) << "the mask itself is never drawn";
}

TEST_F(RenderTraversalTest, InvisibleInstancesAndSoloDrawing) {
  CharacterInstance* a = Place(Rect(0, 0, 20, 20, {255, 0, 0, 255}), 1);
  CharacterInstance* b = Place(Rect(30, 30, 50, 50, {0, 0, 255, 255}), 2);
  a->flags &= static_cast<uint8_t>(~CharacterInstance::kVisible);
  fx.list.UpdateScreen();
  EXPECT_EQ(0xFFFF, At(10, 10));
  EXPECT_EQ(0x001F, At(40, 40));
  a->flags |= CharacterInstance::kVisible;
  fx.list.set_solo(a);
  // The flag was changed by a plain field write, so the test asks for the repaint itself. With a
  // as solo, b vanishes although it is still visible.
  fx.list.InvalidateAll();
  fx.list.UpdateScreen();
  EXPECT_EQ(0xF800, At(10, 10));
  EXPECT_EQ(0xFFFF, At(40, 40));
  (void)b;
}

TEST_F(RenderTraversalTest, FailedLockCountsAsPainted) {
  // A surface without pixel memory. RenderRect must still answer true, while the reported union
  // stays empty because nothing reached the screen.
  PixelSurface screen(nullptr, nullptr, 0, kSize, kSize, kSize * 2);
  fx.list.SetSurface(&screen);
  fx.list.dirty().BeginUpdate();
  EXPECT_TRUE(fx.list.RenderRect(IntRect{0, 10, 0, 10}));
  EXPECT_TRUE(fx.list.dirty().reported_union().IsEmpty());
  fx.list.dirty().EndUpdate();
  // screen is a local, so the list gets the fixture's surface back before it goes out of scope and
  // TearDown runs.
  fx.list.SetSurface(surface->surface());
}

TEST_F(RenderTraversalTest, InterruptedPaintingAnswersFalse) {
  Place(Rect(0, 0, 20, 20, {255, 0, 0, 255}), 1);
  // RenderRect is called directly here, without UpdateScreen, so the matrices are refreshed by
  // hand first.
  fx.list.UpdateMatrices();
  // The environment's render_interrupt points at this byte. Once it is cleared, the same call runs
  // to the end and answers true.
  fx.env.player.interrupt = 1;
  EXPECT_FALSE(fx.list.RenderRect(IntRect{0, kSize, 0, kSize}));
  fx.env.player.interrupt = 0;
  EXPECT_TRUE(fx.list.RenderRect(IntRect{0, kSize, 0, kSize}));
  EXPECT_EQ(0xF800, At(10, 10));
}

TEST_F(RenderTraversalTest, AntialiasedEdgesBlend) {
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    Start(level, kSize);
    Place(Triangle(4, 4, 60, 60, {0, 0, 0, 255}), 1);
    fx.list.UpdateScreen();
    EXPECT_EQ(0x0000, At(8, 8));
    EXPECT_EQ(0xFFFF, At(50, 50));
    // A pixel the diagonal crosses is partly covered.
    const uint16_t edge = At(32, 31);
    EXPECT_NE(0x0000, edge);
    EXPECT_NE(0xFFFF, edge);
    EXPECT_TRUE(surface->GuardsIntact());
    // The next level starts on a new surface but with the same tree, so the triangle is removed
    // here.
    fx.FreeTree(fx.list.root());
  }
}

// The focus 10 to 40 grows to 8 to 42 and moves by one to 9 to 43. The right bound is exclusive,
// so the last yellow column is 42 and column 43 is white. A text field keeps 8 on the left and has
// the same right edge.
TEST_F(RenderTraversalTest, FocusFrameIsTwoPixelsOfYellow) {
  const uint16_t yellow = Rgb565(255, 255, 0);
  struct Case {
    const char* name;
    bool text_field;
    int outer_left, outer_right;  // first and last yellow column on row 30
  } cases[] = {
      // Grown by 2, then one pixel right and down at level 0.
      {"button", false, 9, 42},
      {"text field keeps its left edge and grows right", true, 8, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.focus = IntRect{10, 40, 10, 40};
    host.text_field = c.text_field;
    fx.list.InvalidateAll();
    fx.list.UpdateScreen();
    EXPECT_EQ(yellow, At(c.outer_left, 30));
    EXPECT_EQ(yellow, At(c.outer_left + 1, 30));
    EXPECT_EQ(0xFFFF, At(c.outer_left + 2, 30));
    EXPECT_EQ(0xFFFF, At(c.outer_left - 1, 30));
    EXPECT_EQ(yellow, At(c.outer_right, 30));
    EXPECT_EQ(0xFFFF, At(c.outer_right + 1, 30));
    EXPECT_EQ(0xFFFF, At(25, 25));
    EXPECT_TRUE(fx.list.HasFocusRect());
  }
  host.focus.SetEmpty();
  EXPECT_FALSE(fx.list.HasFocusRect());
  // An empty focus stays empty instead of being grown by 2 into a small frame.
  EXPECT_TRUE(fx.list.FocusRectBounds(host.focus).IsEmpty());
  const IntRect grown = fx.list.FocusRectBounds(IntRect{10, 40, 10, 40});
  EXPECT_EQ(8, grown.xmin);
  EXPECT_EQ(42, grown.ymax);
}

TEST_F(RenderTraversalTest, TransparentBackgroundIsReportedAndNotPainted) {
  fx.list.SetBackgroundAlpha(0, true);
  fx.list.InvalidateAll();
  fx.list.UpdateScreen();
  EXPECT_EQ(0x0F0F, At(5, 5)) << "an alpha of 0 paints no background";
  // One notice covers the whole screen. The count must still be 1 after the opaque update below,
  // which sends none.
  ASSERT_EQ(1u, host.transparent.size());
  EXPECT_EQ(0, host.transparent[0].xmin);
  EXPECT_EQ(kSize, host.transparent[0].xmax);
  fx.list.SetBackgroundAlpha(255, true);
  fx.list.InvalidateAll();
  fx.list.UpdateScreen();
  EXPECT_EQ(1u, host.transparent.size());
  EXPECT_EQ(0xFFFF, At(5, 5));
}

TEST_F(RenderTraversalTest, DirtOutsideTheDisplayRectangleIsNotPainted) {
  host.has_display = true;
  host.display = IntRect{0, 32, 0, 32};
  fx.list.InvalidateAll();
  fx.list.UpdateScreen();
  EXPECT_EQ(0xFFFF, At(5, 5));
  EXPECT_EQ(0x0F0F, At(40, 40));
  fx.list.UpdateScreen();  // nothing dirty
  // Drops what the first paint reported, so the empty union checked below speaks for the last
  // update alone.
  fx.list.dirty().ClearPaintedUnion();
  surface->At(5, 5) = 0x1111;
  IntRect far = {40 , 60, 40, 60};
  fx.list.InvalidateRect(&far, true);
  fx.list.UpdateScreen();
  EXPECT_EQ(0, fx.list.dirty().painted().count);
  EXPECT_TRUE(fx.list.dirty().reported_union().IsEmpty());
  EXPECT_EQ(0x0F0F, At(50, 50));
  EXPECT_EQ(0x1111, At(5, 5));
  // An update whose dirt is clipped away entirely must still be closed.
  EXPECT_FALSE(fx.list.dirty().updating());
}

TEST_F(RenderTraversalTest, CameraChangesRepaintEverything) {
  const int changes = host.camera_changes;
  fx.list.SetCamera(IntRect{0, 11000, 0, 8000}, IntRect{0, 320, 0, 240}, 1, kScaleNoScale);
  // 6553 is 65536 / 10 cut to an integer, the same value as 0x1999: one twip is 1/20 pixel,
  // doubled by the antialias factor of 2. Without scaling, the stage and view sizes play no part
  // in it.
  EXPECT_EQ(6553, fx.list.camera().a);
  EXPECT_EQ(0x1999, fx.list.camera().d);
  EXPECT_EQ(2, fx.list.AntialiasFactor());
  EXPECT_EQ(changes + 1, host.camera_changes);
  // The dirty screen is measured in antialias samples of the 64-pixel surface, so 128, not in the
  // 320 of the view.
  EXPECT_EQ(2 * kSize, fx.list.dirty().screen().xmax);
  // The same camera again changes nothing.
  fx.list.SetCamera(IntRect{0, 11000, 0, 8000}, IntRect{0, 320, 0, 240}, 1, kScaleNoScale);
  EXPECT_EQ(changes + 1, host.camera_changes);
  // A locked camera keeps its factor.
  fx.list.set_camera_lock(1);
  // Show-all would fit 11000 twips into 320 pixels and so need a smaller factor; the lock keeps
  // the old one.
  fx.list.SetCamera(IntRect{0, 11000, 0, 8000}, IntRect{0, 320, 0, 240}, 1, kScaleShowAll);
  EXPECT_EQ(6553, fx.list.camera().a);
  fx.list.set_camera_lock(0);
}

TEST_F(RenderTraversalTest, BackgroundPriority) {
  fx.list.SetBackgroundColor(0x000000FF, 1);
  EXPECT_EQ(0x000000FFu, fx.list.background_color());
  fx.list.SetBackgroundColor(0x0000FF00, 1);  // not higher: ignored
  EXPECT_EQ(0x000000FFu, fx.list.background_color());
  fx.list.SetBackgroundColor(0x00FF0000, -999);  // the host's always applies
  EXPECT_EQ(0x00FF0000u, fx.list.background_color());
  fx.list.SetBackgroundColor(0x0000FF00, 2);
  EXPECT_EQ(0x0000FF00u, fx.list.background_color());
  // Clears the dirt of the colour changes above, so an empty union can be put down to the last
  // call.
  fx.list.dirty().ClearDirty();
  fx.list.SetBackgroundColor(0x0000FF00, 3);  // same colour: nothing to repaint
  EXPECT_TRUE(fx.list.dirty().dirty_union().IsEmpty());
}

// SnapToGrid rounds in place and returns the change, so want is value + change. Halfway values go
// up: 10 with step 4 becomes 12. Negative values go to the nearest multiple too, not towards zero:
// -4 with step 6 becomes -6.
TEST(SnapToGridTest, RoundsToTheNearestMultiple) {
  struct Case {
    int32_t value, step, want, change;
  } cases[] = {
      {8, 4, 8, 0}, {9, 4, 8, -1}, {10, 4, 12, 2}, {11, 4, 12, 1}, {-1, 4, 0, 1},
      {-3, 4, -4, -1}, {5, 1, 5, 0}, {7, 2, 8, 1}, {13, 6, 12, -1}, {-4, 6, -6, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
    int32_t v = c.value;
    EXPECT_EQ(c.change, SnapToGrid(&v, c.step));
    EXPECT_EQ(c.want, v);
  }
  IntRect r = {5, 10, 7, 13};
  SnapRectToGrid(&r, 4);
  // xmin 5 -> 4 moves xmax to 9, which snaps to 8; ymin 7 -> 8, ymax 14 -> 16.
  EXPECT_EQ(4, r.xmin);
  // The far side follows the near side before it is snapped. Snapped from its own value, xmax 10
  // would become 12, not 8, and ymax 13 would become 12, not 16.
  EXPECT_EQ(8, r.xmax);
  EXPECT_EQ(8, r.ymin);
  EXPECT_EQ(16, r.ymax);
}

}  // namespace
