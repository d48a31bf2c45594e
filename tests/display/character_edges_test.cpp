/*
 * These tests build raster edges and fills from hand-written character bytes and check the edge
 * lists, the fills, the corrupt-data reports and some painted pixels. The usual path is to write a
 * body, wrap it in a character, place an instance under the root, call BuildEdges and, where
 * pixels matter, paint the result into a 64 x 64 surface. Instances in one test share the display
 * list, its shape parser and one source, so parser state and report counts must be read or reset
 * before the next build. Coordinates are mostly twips, scaled by 0x0CCD / 65536, about 1/20, to
 * pixels.
 */
#include "player/display/character_edges.h"

#include <gtest/gtest.h>

#include "player/display/character_data_source.h"
#include "player/display/drawing_command_list.h"
#include "player/display/gradient_fill.h"
#include "player/display/raster_bitmap.h"
#include "player/display/raster_context.h"
#include "player/script/swf_data_owner.h"
#include "tests/display/display_test_support.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;
using swftest::Writer;

// Acts as both the data source and the owner it names in DescribeCharacter, so reports of corrupt
// data come back to the counter here. It knows at most one font and one bitmap, each found by its
// id; another id yields null.
class Source : public CharacterDataSource, public SwfDataOwner {
 public:
  // Succeeds for each character and offers no buffer of its own; the bytes to parse are those that
  // ShapeCharacter hangs on the entry. Version and load status are copied at each call, so a test
  // must set them before it calls BuildEdges.
  bool DescribeCharacter(const CharacterEntry*, CharacterData* out) override {
    out->owner = this;
    out->version = version;
    out->load_status = load_status;
    out->buffer = nullptr;
    out->buffer_length = 0;
    return true;
  }
  CharacterEntry* FindCharacter(const CharacterEntry*, uint16_t id) override {
    return id == font_id ? font : nullptr;
  }
  RasterBitmap* DecodeBitmap(const CharacterEntry*, uint16_t id) override {
    return id == bitmap_id ? bitmap : nullptr;
  }
  void ReportCorruptData() override { ++reports; }
  RasterBitmap* bitmap = nullptr;
  uint16_t bitmap_id = 0;
  CharacterEntry* font = nullptr;
  uint16_t font_id = 0;
  bool IsAwaitingData() const override { return false; }
  int version = 8;
  int load_status = 0;
  int reports = 0;
};

class CharacterEdgesTest : public ::testing::Test {
 protected:
  // Swaps in a fresh surface and points the rasterizer at it. The old surface dies in reset, so
  // SetTarget has to follow at once. The factor is the number of sub-pixels per pixel: with 4, a
  // coordinate of 8 is pixel 2.
  void Target(int factor) {
    surface.reset(new rastertest::TestSurface(64, 64));
    fx.list.raster()->SetTarget(surface->surface(), nullptr, factor);
  }
  void SetUp() override {
    fx.list.set_character_source(&source);
    Target(1);
  }
  // Frees the instances while all fixture members still exist. Members are destroyed in reverse
  // order of declaration, the bodies first and fx last.
  void TearDown() override { fx.FreeTree(fx.list.root()); }

  // A shape character over bytes kept by the test.
  CharacterEntry* ShapeCharacter(const Bytes& body, int tag_code, int type = kCharacterShape) {
    // The entry gets a raw pointer into the stored copy. Adding to the end of a std::deque leaves
    // references to older elements valid, so several characters can be live in one test. The
    // caller's own Bytes may change or go away afterwards.
    bodies.push_back(body);
    CharacterEntry* c = fx.Character(static_cast<uint8_t>(type), 0, 0, 0, 0);
    c->data = bodies.back().data();
    c->data_length = static_cast<int32_t>(bodies.back().size());
    // The tag code selects the record format: the tests use 2 and 22 for shapes, 46 for morphs, 10
    // for fonts and 11 for static text.
    c->tag_code = static_cast<uint8_t>(tag_code);
    return c;
  }
  CharacterInstance* Place(CharacterEntry* c) { return fx.Add(fx.list.root(), c, 1); }

  // Without a matrix the pair is the identity, so shape units reach the edges unscaled. The colour
  // transform is the identity in both cases, which lets tests compare fill colours with the
  // encoded ones.
  static TransformPair Pair(const FixedMatrix* m = nullptr) {
    TransformPair p;
    if (m) {
      p.matrix = *m;
    } else {
      p.matrix.SetIdentity();
    }
    p.cxform.SetIdentity();
    return p;
  }
  // Horizontal sides add no edge, so an upright rectangle counts as 2, its left and right sides.
  static int CountEdges(const CharacterInstance* inst) {
    int n = 0;
    for (RasterEdge* e = inst->edges; e; e = e->next) ++n;
    return n;
  }
  // Paints the instance's edges into the surface.
  void Paint(CharacterInstance* inst) {
    // PaintRows takes no arguments, so the edges must be in the context before it runs. The
    // surface is not cleared here: painting twice leaves the earlier pixels wherever the later
    // shape does not cover them.
    RasterContext* ctx = fx.list.raster();
    ctx->Reset();
    ctx->AddEdges(inst->edges, inst->fills, nullptr);
    ctx->PaintRows();
  }

  displaytest::DisplayFixture fx;
  Source source;
  std::unique_ptr<rastertest::TestSurface> surface;
  // Owns the bytes that the characters' data pointers refer to; elements must not be removed
  // during a test.
  std::deque<Bytes> bodies;
};

// In pixels the red rectangle spans x 2 to 20, y 2 to 20 and the blue one x 30 to 45, y 5 to 25.
// They do not touch, and the sample points of the painting test rely on these spans. The outline
// is 1 pixel wide by default.
Bytes TwoRectangles(bool outline, uint16_t width = 20) {
  swftest::Shape s;
  const int red = s.AddFill({255, 0, 0, 255});
  const int blue = s.AddFill({0, 0, 255, 255});
  if (outline) s.SetLine(s.AddLine(width, {0, 0, 0, 255}));
  s.SetFill1(red).Rectangle(40, 40, 400, 400);
  s.SetFill1(blue).Rectangle(600, 100, 900, 500);
  return s.EncodeStylesAndRecords(1);
}

TEST_F(CharacterEdgesTest, TwoDisjointSolidRectanglesAreRectangleOnly) {
  FixedMatrix m;
  MatrixFromScale(0x0CCD, 0x0CCD, &m);  // twips to pixels
  CharacterInstance* plain = Place(ShapeCharacter(TwoRectangles(false), 2));
  ASSERT_TRUE(plain->BuildEdges(Pair(&m), false));
  EXPECT_EQ(CountEdges(plain), 4);
  EXPECT_TRUE(plain->rectangle_shape);
  EXPECT_EQ(source.reports, 0);

  // The same rectangles with a line style: the stroke adds edges of its own to the 4 sides, and
  // the shape no longer counts as rectangle-only.
  CharacterInstance* outlined = Place(ShapeCharacter(TwoRectangles(true), 2));
  ASSERT_TRUE(outlined->BuildEdges(Pair(&m), false));
  EXPECT_GT(CountEdges(outlined), 4);
  EXPECT_FALSE(outlined->rectangle_shape);
}

TEST_F(CharacterEdgesTest, RectangleCoordinatesSnapToTheGrid) {
  Target(4);
  FixedMatrix m;
  // 0x3333 is slightly less than 1/5, so x = 600 scales to 119.998 rather than 120. Only snapping
  // to whole pixels makes it a multiple of 4 reliably; plain truncation would leave 119.
  MatrixFromScale(0x3333, 0x3333, &m);  // twips to quarter pixels (4/20)
  CharacterInstance* inst = Place(ShapeCharacter(TwoRectangles(false), 2));
  ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
  ASSERT_TRUE(inst->rectangle_shape);
  for (RasterEdge* e = inst->edges; e; e = e->next) {
    EXPECT_EQ(e->x0 % 4, 0);
    EXPECT_EQ(e->y0 % 4, 0);
    EXPECT_EQ(e->y1 % 4, 0);
  }
}

TEST_F(CharacterEdgesTest, StrokeMarginIsThatOfTheShapeParsedLast) {
  FixedMatrix m;
  MatrixFromScale(0x0CCD, 0x0CCD, &m);
  FixedMatrix rotated;
  MatrixFromRotation(45 << 16, &rotated);
  // The output is also the first operand. The order of the two does not affect the result here,
  // because the scale is uniform and neither matrix translates.
  MatrixConcat(rotated, m, &rotated);
  CharacterInstance* outlined = Place(ShapeCharacter(TwoRectangles(true, 400), 2));
  ASSERT_TRUE(outlined->BuildEdges(Pair(&rotated), false));
  // The margin belongs to the display list, not to the instance, so it has to be read before the
  // next shape is built: the plain shape below sets it back to 0.
  const int32_t margin = fx.list.StrokeMargin();
  EXPECT_GT(margin, 0);
  CharacterInstance* plain = Place(ShapeCharacter(TwoRectangles(false), 2));
  ASSERT_TRUE(plain->BuildEdges(Pair(&m), false));
  EXPECT_EQ(fx.list.StrokeMargin(), 0) << "the outlined shape is forgotten";
}

TEST_F(CharacterEdgesTest, AShapePaintsThroughTheRasterizer) {
  FixedMatrix m;
  MatrixFromScale(0x0CCD, 0x0CCD, &m);  // twips to pixels
  CharacterInstance* inst = Place(ShapeCharacter(TwoRectangles(true), 2));
  ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
  Paint(inst);
  // Surface pixels are 5-6-5 RGB: 0xF800 is full red, 0x07E0 full green, 0x001F full blue and
  // 0xFFFF white.
  EXPECT_EQ(surface->At(10, 10), 0xF800) << "red inside the first rectangle";
  EXPECT_EQ(surface->At(37, 15), 0x001F) << "blue inside the second";
  EXPECT_EQ(surface->At(60, 60), 0xFFFF) << "background";
  EXPECT_EQ(surface->At(2, 10), 0x0000) << "the black outline";
  EXPECT_TRUE(surface->GuardsIntact());
}

TEST_F(CharacterEdgesTest, FarShapesAreClippedTo16Bits) {
  swftest::Shape s;
  const int fill = s.AddFill({0, 255, 0, 255});
  s.SetFill1(fill).Rectangle(-30000, -30000, 30000, 30000);
  CharacterEntry* c = ShapeCharacter(s.EncodeStylesAndRecords(1), 2);
  // Set by hand because ShapeCharacter passes zeros, and ComputeDrawnBounds needs the real extent.
  // The order is xmin, xmax, ymin, ymax, unlike Rectangle above, which takes both minimums first.
  c->bounds = IntRect{-30000, 30000, -30000, 30000};
  CharacterInstance* inst = Place(c);
  FixedMatrix m;
  MatrixFromScale(0x20000, 0x20000, &m);  // beyond +-32000 once scaled
  inst->ComputeDrawnBounds(m);
  ASSERT_LT(inst->drawn_bounds.xmin, -32000);
  ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
  ASSERT_GT(CountEdges(inst), 0);
  // Scaled by 2 the corners lie at 60000, which an int16_t cannot hold; keeping the low 16 bits
  // would turn it into -5536 and flip the side across the screen. Clipping to 32000 leaves the
  // visible part covered.
  for (RasterEdge* e = inst->edges; e; e = e->next) {
    for (int16_t v : {e->x0, e->x1, e->y0, e->y1}) {
      EXPECT_GE(v, -32000);
      EXPECT_LE(v, 32000);
    }
  }
  Paint(inst);
  EXPECT_EQ(surface->At(30, 30), 0x07E0) << "the visible part is filled";
}

TEST_F(CharacterEdgesTest, DegenerateMatrixDrawsNothingFromSwf8) {
  FixedMatrix flat;
  flat.SetIdentity();
  // With a and b both 0, x no longer contributes to the result, so the shape collapses onto a
  // vertical line. The build succeeds for both versions; version 7 still gets fills and version 8
  // gets none.
  flat.a = 0;
  flat.b = 0;
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    source.version = version;
    CharacterInstance* inst = Place(ShapeCharacter(TwoRectangles(false), 2));
    ASSERT_TRUE(inst->BuildEdges(Pair(&flat), false));
    EXPECT_EQ(inst->fills != nullptr, version < 8);
    inst->FreeCachedEdges();
  }
}

TEST_F(CharacterEdgesTest, CorruptStyleIndexReportsAndFails) {
  Writer w;
  w.U8(3);
  for (int i = 0; i < 3; ++i) w.U8(0).U8(1).U8(2).U8(3);
  w.U8(0).U8(0x30);
  // A style change that moves to (0, 0) and selects fill 5 in a 3-bit field, though only 3 fills
  // exist. The 16 bits fill exactly two bytes, and no end record follows.
  w.Bit(false).UBits(0x03, 5).UBits(1, 5).SBits(0, 1).SBits(0, 1).UBits(5, 3);
  w.Align();
  CharacterInstance* inst = Place(ShapeCharacter(w.Take(), 2));
  EXPECT_TRUE(inst->BuildEdges(Pair(), false)) << "the shape simply ends";
  EXPECT_EQ(source.reports, 1);
}

// Fill styles that the end of the data cuts off: a shape claims 1,000 but
// holds 260, in its first style arrays or in the new styles of a record, or
// its one gradient claims 15 stops and holds 2. Parsing stops at the first
// read past the data and reports corrupt data once; no styles or stops of
// zeros follow.
TEST_F(CharacterEdgesTest, StylesCutOffByTheEndOfTheDataStopAtTheFirstFailedRead) {
  constexpr int kClaimed = 1000;
  constexpr int kPresent = 260;
  auto solid_fills = [](Writer& w) {
    // The count byte 0xFF says that a 16-bit count follows. Each solid fill then takes four bytes,
    // a type of 0 and three colour bytes.
    w.U8(0xFF).U16(kClaimed);
    for (int i = 0; i < kPresent; ++i) w.U8(0).U8(i).U8(2).U8(3);
  };
  Writer first;
  solid_fills(first);
  Writer later;
  later.U8(0).U8(0).U8(0x00);                        // no styles, no index bits
  later.Bit(false).UBits(ShapeParser::kStyleNewStyles, 5).Align();
  solid_fills(later);
  Writer gradient;
  gradient.U8(1).U8(0x10).Append(swftest::EncodeMatrix(swftest::Matrix()));
  // The 15 is the claimed number of stops. Each stop is a position and three colour bytes, so the
  // eight bytes that follow make two whole stops, red at 0 and blue at 255, and the read of the
  // third runs out.
  gradient.U8(15).U8(0).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0).U8(255);
  struct Case {
    const char* name;
    Bytes body;
    int tag;
    int styles_begun;   // the last one is the style the data cut
    int stops;          // of the gradient in style 1, or -1
  } cases[] = {{"first arrays", first.Take(), 2, kPresent + 1, -1},
               {"new styles of a record", later.Take(), 22, kPresent + 1, -1},
               {"gradient stops", gradient.Take(), 2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.reports = 0;
    CharacterInstance* inst = Place(ShapeCharacter(c.body, c.tag));
    EXPECT_FALSE(inst->BuildEdges(Pair(), false));
    EXPECT_EQ(source.reports, 1);
    // The parser is shared by the whole display list and still holds the state of the last parse,
    // so it must be inspected before another build. The fill count is 261: 260 whole styles and
    // the one whose read failed.
    const ShapeParser* parser = fx.list.shape_parser();
    EXPECT_TRUE(parser->reader.failed());
    EXPECT_EQ(parser->fill_count, c.styles_begun);
    if (c.stops >= 0) {
      // Fill indexes start at 1, as in shape records, so 1 is the only style of the gradient case.
      const RasterFill* fill = parser->FillAt(1);
      ASSERT_NE(fill, nullptr);
      ASSERT_EQ(fill->kind, kFillGradient);
      EXPECT_EQ(static_cast<const GradientFillRecord*>(fill->data.record)->gradient.stop_count, c.stops);
    }
    inst->FreeCachedEdges();
  }
}

// A non-zero load status is not a failure of the build: it returns true and leaves the instance
// with neither edges nor fills.
TEST_F(CharacterEdgesTest, LoadErrorDrawsNothing) {
  source.load_status = 1;
  CharacterInstance* inst = Place(ShapeCharacter(TwoRectangles(false), 2));
  EXPECT_TRUE(inst->BuildEdges(Pair(), false));
  EXPECT_EQ(inst->edges, nullptr);
  EXPECT_EQ(inst->fills, nullptr);
}

// A morph of a square at (0,0)-(20,20) into one at (100,0)-(140,40).
Bytes SquareMorph() {
  // Writes one outline of a morph: a header byte, a move to the corner, four straight sides and
  // the end record. Only the start outline names a fill; the end outline supplies just geometry.
  // Nine signed bits hold -256 to 255, enough for all the positions and sides used here.
  auto edges = [](Writer& w, int x0, int y0, int size, bool with_fill) {
    w.U8(with_fill ? 0x10 : 0x00);  // fill bits 1 (start) / none (end)
    if (with_fill) {
      w.Bit(false).UBits(0x01 | 0x04, 5).UBits(9, 5).SBits(x0, 9).SBits(y0, 9).UBits(1, 1);
    } else {
      w.Bit(false).UBits(0x01, 5).UBits(9, 5).SBits(x0, 9).SBits(y0, 9);
    }
    const int d[4][2] = {{size, 0}, {0, size}, {-size, 0}, {0, -size}};
    for (auto& v : d) {
      // The two set bits mark a straight edge. The size field stores the bit width less 2, so 7
      // means 9 bits, and the next set bit says that both deltas follow.
      w.Bit(true).Bit(true).UBits(7, 4).Bit(true).SBits(v[0], 9).SBits(v[1], 9);
    }
    w.Bit(false).UBits(0, 5);
    w.Align();
  };
  Writer styles;
  // One solid fill with two RGBA colours, opaque red for the start and opaque blue for the end.
  styles.U8(1).U8(0x00).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0).U8(255).U8(255);
  styles.U8(0);  // no lines
  Writer start;
  edges(start, 0, 0, 20, true);
  Writer end;
  edges(end, 100, 0, 40, false);
  Writer w;
  const Bytes st = styles.Take(), sb = start.Take(), eb = end.Take();
  // The offset to the end outline counts from just after this field, so it covers the styles and
  // the start outline: 11 + 18 = 29 bytes here.
  w.U32(static_cast<uint32_t>(st.size() + sb.size()));
  w.Append(st).Append(sb).Append(eb);
  return w.Take();
}

TEST_F(CharacterEdgesTest, MorphEndsAreItsStartAndEndShapes) {
  struct Case {
    uint16_t ratio;
    // Ratio 32768 is halfway: xmin is (0 + 100) / 2 = 50, xmax (20 + 140) / 2 = 80, ymax (20 + 40)
    // / 2 = 30. Ratio 65535 falls just short of 65536, one reason for the tolerance of 1; red
    // there is 255 - 254 = 1.
    int xmin, xmax, ymax;
  } cases[] = {{0, 0, 20, 20}, {65535, 100, 140, 40}, {32768, 50, 80, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    CharacterInstance* inst = Place(ShapeCharacter(SquareMorph(), 46, kCharacterMorphShape));
    inst->ratio = c.ratio;
    ASSERT_TRUE(inst->BuildEdges(Pair(), false));
    EXPECT_EQ(source.reports, 0);
    ASSERT_EQ(CountEdges(inst), 2);
    IntRect r;
    r.SetEmpty();
    inst->GetEdgeBounds(&r);
    EXPECT_NEAR(r.xmin, c.xmin, 1);
    EXPECT_NEAR(r.xmax, c.xmax, 1);
    EXPECT_NEAR(r.ymax, c.ymax, 1);
    EXPECT_NEAR(inst->fills->color.red, 255 - ((255 * c.ratio) >> 16), 1) << "red to blue";
    inst->FreeCachedEdges();
  }
}

TEST_F(CharacterEdgesTest, MorphWithANegativeOffsetIsCorrupt) {
  Bytes b = SquareMorph();
  // Byte 3 is the top byte of the little-endian offset, so 29 becomes 0x8000001D, which is
  // negative as a signed 32-bit number.
  b[3] = 0x80;
  CharacterInstance* inst = Place(ShapeCharacter(b, 46, kCharacterMorphShape));
  EXPECT_FALSE(inst->BuildEdges(Pair(), false));
  EXPECT_EQ(source.reports, 1);
}

TEST_F(CharacterEdgesTest, DrawingClosesAnOpenFillToTheLastMove) {
  struct Case {
    const char* name;
    bool move;
  } cases[] = {{"after a moveTo", true}, {"from the origin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterInstance* inst =
        Place(fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty));
    DrawingCommandList* list = DrawingCommandList::Create(inst);
    inst->drawing = list;
    list->BeginFill(0x00FF00, 100, false);
    if (c.move) list->MoveTo(200, 100);
    list->LineTo(600, 100, true);
    list->LineTo(600, 500, true);
    list->EndFill();
    FixedMatrix m;
    // 0x1999 is about 1/10, so after the move the triangle has its corners at pixels (20, 10),
    // (60, 10) and (60, 50). Without the move its first corner is (0, 0). The two sample points
    // below lie inside and outside in both cases.
    MatrixFromScale(0x1999, 0x1999, &m);
    ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
    const int32_t sx = c.move ? 200 : 0, sy = c.move ? 100 : 0;
    // BuildEdges edits the recorded list: the next-to-last command, ahead of the end of the fill,
    // becomes a line back to where the outline began, which is the origin if there was no move.
    const DrawingCommand& closing = list->commands()[list->count() - 2];
    EXPECT_EQ(closing.code, kDrawLineTo) << "the placeholder became the closing line";
    EXPECT_EQ(closing.args[0], sx);
    EXPECT_EQ(closing.args[1], sy);
    EXPECT_EQ(closing.args[2], 0);
    EXPECT_GE(CountEdges(inst), 2);
    Paint(inst);
    EXPECT_EQ(surface->At(50, 20), 0x07E0) << "inside the closed triangle";
    EXPECT_EQ(surface->At(12, 22), 0xFFFF);
    DrawingCommandList::Destroy(list);
    // The test creates and destroys the command list itself, so the pointer is cleared before
    // TearDown frees the instance.
    inst->drawing = nullptr;
    inst->FreeCachedEdges();
    // Puts the white background back. Otherwise green left by the first case at (50, 20) would
    // satisfy the second case even if it painted nothing.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) surface->At(x, y) = 0xFFFF;
  }
}

TEST_F(CharacterEdgesTest, DrawingLeftOpenIsClosedAtTheEnd) {
  CharacterInstance* inst =
      Place(fx.Character(kCharacterSprite, kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty));
  DrawingCommandList* list = DrawingCommandList::Create(inst);
  inst->drawing = list;
  list->BeginFill(0xFF0000, 50, false);
  list->MoveTo(100, 100);
  list->LineTo(800, 100, true);
  list->LineTo(800, 800, true);
  const int32_t before = list->count();
  // Clears the bit that recording may have left, so the build starts from an instance not marked
  // as changed. The cast is needed because ~ yields an int.
  inst->flags &= static_cast<uint8_t>(~CharacterInstance::kChanged);
  FixedMatrix m;
  MatrixFromScale(0x1999, 0x1999, &m);
  ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
  // No EndFill was recorded, so there is no placeholder to reuse and the build appends one command
  // instead. This must be an ASSERT, since the next lines index that new element.
  ASSERT_EQ(list->count(), before + 1);
  EXPECT_EQ(list->commands()[before].code, kDrawLineTo);
  EXPECT_EQ(list->commands()[before].args[0], 100);
  EXPECT_NE(inst->edges, nullptr) << "the closing line did not drop the edges";
  EXPECT_TRUE(inst->fills->transparent);
  // Half opacity: 50 * 255 / 100 = 127.5, cut to 127.
  EXPECT_EQ(inst->fills->color.alpha, 127);
  DrawingCommandList::Destroy(list);
  inst->drawing = nullptr;
}

// A font of one glyph: a square 512 units wide standing on the baseline.
Bytes SquareFont() {
  Writer w;
  w.U16(2);  // offset of glyph 0, after the 2-byte table
  w.U8(0x10);
  // Moves to (0, 0) and selects the glyph's fill on the left. The sides run right, up, left and
  // down with y growing downwards, so the inside lies to their left.
  w.Bit(false).UBits(0x01 | 0x02, 5).UBits(12, 5).SBits(0, 12).SBits(0, 12).UBits(1, 1);
  const int d[4][2] = {{512, 0}, {0, -512}, {-512, 0}, {0, 512}};
  for (auto& v : d) w.Bit(true).Bit(true).UBits(12 - 2, 4).Bit(true).SBits(v[0], 12).SBits(v[1], 12);
  w.Bit(false).UBits(0, 5);
  w.Align();
  return w.Take();
}

// Static text: two glyphs of the font at height 400 twips from (100, 300).
Bytes TwoGlyphText(int glyph_bits, int count, uint16_t font_id) {
  Writer w;
  w.Append(swftest::EncodeMatrix(swftest::Matrix()));
  w.U8(glyph_bits).U8(12);
  // The flags announce a text record with a font, a colour and both offsets. The fields must then
  // follow in this order: font id, colour, x, y, height, glyph count.
  w.U8(0x80 | 0x08 | 0x04 | 0x02 | 0x01).U16(font_id).U8(0).U8(0).U8(255);
  w.S16(100).S16(300).U16(400).U8(count);
  // Each entry is a glyph index and an advance of 300 twips, or 15 pixels. For a stated width over
  // 32 the index is written as a single bit, so only the width byte carries the bad value.
  for (int i = 0; i < count; ++i) w.UBits(0, glyph_bits > 32 ? 1 : glyph_bits).SBits(300, 12);
  w.Align();
  w.U8(0);
  return w.Take();
}

TEST_F(CharacterEdgesTest, StaticTextDrawsItsGlyphs) {
  Bytes font_bytes = SquareFont();
  CharacterEntry* font = ShapeCharacter(font_bytes, 10, kCharacterFont);
  source.font = font;
  source.font_id = 7;
  CharacterInstance* text = Place(ShapeCharacter(TwoGlyphText(1, 2, 7), 11, kCharacterStaticText));
  FixedMatrix m;
  MatrixFromScale(0x0CCD, 0x0CCD, &m);
  ASSERT_TRUE(text->BuildEdges(Pair(&m), false));
  EXPECT_EQ(source.reports, 0);
  // Glyph units are 1024 to the text height, so the square is 512 * 400 / 1024 = 200 twips, or 10
  // pixels. The glyphs span x 5 to 15 and 20 to 30, both y 5 to 15, with two edges each.
  EXPECT_EQ(CountEdges(text), 4);
  Paint(text);
  EXPECT_EQ(surface->At(10, 10), 0x001F) << "the first glyph, blue";
  EXPECT_EQ(surface->At(25, 10), 0x001F) << "the second, one advance on";
  EXPECT_EQ(surface->At(17, 10), 0xFFFF) << "between them";
  EXPECT_EQ(surface->At(10, 17), 0xFFFF) << "below the baseline";
}

TEST_F(CharacterEdgesTest, CorruptStaticText) {
  Bytes font_bytes = SquareFont();
  CharacterEntry* font = ShapeCharacter(font_bytes, 10, kCharacterFont);
  CharacterEntry* not_a_font = ShapeCharacter(TwoRectangles(false), 2);
  struct Case {
    const char* name;
    int glyph_bits, count;
    CharacterEntry* font;
    int reports;
    bool edges;
  } cases[] = {{"glyph bits 33", 33, 2, font, 1, false},
               {"no glyphs", 1, 0, font, 1, false},
               {"font id of a shape", 1, 2, not_a_font, 1, false},
               {"no such font", 1, 2, nullptr, 0, false},
               {"good", 1, 2, font, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.reports = 0;
    source.font = c.font;
    source.font_id = 7;
    CharacterInstance* text =
        Place(ShapeCharacter(TwoGlyphText(c.glyph_bits, c.count, 7), 11, kCharacterStaticText));
    text->BuildEdges(Pair(), false);
    EXPECT_EQ(source.reports, c.reports);
    EXPECT_EQ(text->edges != nullptr, c.edges);
    text->FreeCachedEdges();
  }
}

TEST_F(CharacterEdgesTest, GlyphOffsetsOutsideTheFontAreCorrupt) {
  Bytes font_bytes = SquareFont();
  // The low byte of the little-endian offset changes from 2 to 0xF0, giving 240 in a body of 24
  // bytes.
  font_bytes[0] = 0xF0;  // glyph 0 far beyond the data
  source.font = ShapeCharacter(font_bytes, 10, kCharacterFont);
  source.font_id = 7;
  CharacterInstance* text = Place(ShapeCharacter(TwoGlyphText(1, 1, 7), 11, kCharacterStaticText));
  EXPECT_FALSE(text->BuildEdges(Pair(), false));
  EXPECT_EQ(source.reports, 1);
}

// A shape filled with a 4 x 4 bitmap whose fill matrix lies 40000 twips to
// the right, drawn shifted back onto the screen.
TEST_F(CharacterEdgesTest, FarBitmapFillKeepsItsPosition) {
  RasterBitmap bitmap;
  ASSERT_EQ(bitmap.Create(0, &fx.env.allocator, kBitmap565, 4, 4, nullptr), 1);
  uint16_t* px = reinterpret_cast<uint16_t*>(bitmap.pixels);
  // The left two columns are red and the right two blue. Rows are stepped by row_bytes, halved
  // because the pixels are 16 bits wide, so padding at the end of a row does no harm.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) px[y * bitmap.row_bytes / 2 + x] = x < 2 ? 0xF800 : 0x001F;
  source.bitmap = &bitmap;
  source.bitmap_id = 9;
  Writer fill;
  fill.U8(0x41).U16(9);
  fill.Append(swftest::EncodeMatrix(swftest::Matrix::Scale(20 * 4, 20 * 4, 40000, 0)));  // 4 px per texel
  swftest::Shape s;
  const int f = s.AddRawFill(fill.Take());
  s.SetFill1(f).Rectangle(40000, 0, 40000 + 20 * 16, 20 * 16);
  CharacterInstance* inst = Place(ShapeCharacter(s.EncodeStylesAndRecords(1), 2));
  FixedMatrix m;
  MatrixFromScale(0x0CCD, 0x0CCD, &m);
  // The shape lands on x 10 to 26, with the change from red to blue at 18. Losing the fill's far
  // offset would shift or repeat the colours at the sample points.
  m.tx = -1990;  // 40000 twips = 2000 px, drawn at x = 10
  ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
  ASSERT_NE(inst->fills, nullptr);
  EXPECT_EQ(inst->fills->kind, kFillBitmap);
  Paint(inst);
  EXPECT_EQ(surface->At(12, 4), 0xF800) << "left half of the bitmap";
  EXPECT_EQ(surface->At(22, 4), 0x001F) << "right half";
  EXPECT_EQ(surface->At(5, 4), 0xFFFF) << "left of the shape";
  // The fills go before the bitmap they draw from; the bitmap is a local and is gone by the time
  // TearDown runs.
  inst->FreeCachedEdges();
  bitmap.Purge();
}

TEST_F(CharacterEdgesTest, BitmapFillOfAMissingBitmapIsRed) {
  Writer fill;
  fill.U8(0x40).U16(77);
  fill.Append(swftest::EncodeMatrix(swftest::Matrix()));
  swftest::Shape s;
  const int f = s.AddRawFill(fill.Take());
  s.SetFill1(f).Rectangle(0, 0, 200, 200);
  CharacterInstance* inst = Place(ShapeCharacter(s.EncodeStylesAndRecords(1), 2));
  FixedMatrix m;
  MatrixFromScale(0x0CCD, 0x0CCD, &m);
  ASSERT_TRUE(inst->BuildEdges(Pair(&m), false));
  Paint(inst);
  EXPECT_EQ(surface->At(5, 5), 0xF800);
}

TEST_F(CharacterEdgesTest, RectEdgeHelpers) {
  RasterEdge* list = nullptr;
  EXPECT_FALSE(AddRectEdge(IntPoint{0, 5}, IntPoint{10, 5}, nullptr, &fx.list, &list, nullptr));
  EXPECT_EQ(list, nullptr) << "horizontal sides add nothing";
  // The side is given from y 20 to y 2, yet stored with the smaller y first. Its direction
  // survives only in the flags, as the absence of kEdgeDown.
  EXPECT_TRUE(AddRectEdge(IntPoint{4, 20}, IntPoint{4, 2}, nullptr, &fx.list, &list, nullptr));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->y0, 2);
  EXPECT_EQ(list->y1, 20);
  EXPECT_FALSE(list->flags & kEdgeDown) << "it ran upwards";
  EXPECT_EQ(list->flags >> kEdgeRuleShift, static_cast<uint32_t>(kRuleNonZero));
  // These edges belong to no instance, so TearDown would not reach them. The head is cleared
  // before reuse because new edges are added to the list it points to.
  fx.list.FreeEdges(list);
  list = nullptr;
  FixedMatrix m;
  MatrixFromTranslation(10, 20, &m);
  AddTransformedRectEdges(IntRect{0, 30, 0, 40}, m, nullptr, &fx.list, &list, nullptr);
  int n = 0;
  for (RasterEdge* e = list; e; e = e->next) {
    ++n;
    EXPECT_TRUE(e->x0 == 10 || e->x0 == 40);
    EXPECT_EQ(e->y0, 20);
    EXPECT_EQ(e->y1, 60);
  }
  EXPECT_EQ(n, 2);
  fx.list.FreeEdges(list);
}

TEST_F(CharacterEdgesTest, BitmapFillMatrixInvertsTheProduct) {
  FixedMatrix object, fill, out;
  MatrixFromScale(0x20000, 0x20000, &object);
  object.tx = 100;
  MatrixFromScale(0x10000, 0x10000, &fill);
  BitmapFillMatrix(object, fill, 1, &out);
  // Device (100 + 2u) maps back to bitmap u, in 16.16.
  IntPoint p;
  // The object doubles and shifts by 100, and the fill matrix is the identity, so device (114, 6)
  // must give bitmap (7, 3). Both points are in 16.16, which makes the tolerance of 4 only 4/65536
  // of a texel.
  MatrixTransformPoint(out, IntPoint{(100 + 2 * 7) << 16, (2 * 3) << 16}, &p);
  EXPECT_NEAR(p.x, 7 << 16, 4);
  EXPECT_NEAR(p.y, 3 << 16, 4);
}

}  // namespace
