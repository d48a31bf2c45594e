/*
 * Drives ShapeParser over small byte streams written by hand or by swftest::Shape and checks the
 * fills, lines and edges that come out. Attach must come first: it stores the bytes in the fixture
 * and points the parser at them. A test then reads one style with ReadFillStyle or
 * ReadMorphFillStyle, or calls ReadShapeStyles and pulls records with ReadRecord until kRecordEnd.
 * How much input was used is checked through the reader's position or a marker byte placed after
 * the style. The owner double counts reports of corrupt data, which tells bad input from a missing
 * resource.
 */
#include "player/display/shape_parser.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "player/display/gradient_fill.h"
#include "player/display/raster_edge.h"
#include "player/script/swf_data_owner.h"
#include "tests/display/display_test_support.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;
using swftest::Writer;

class OwnerDouble : public SwfDataOwner {
 public:
  // Counted, not ignored: a test expects 1 for corrupt data but 0 when parsing stops for want of a
  // raster context.
  void ReportCorruptData() override { ++reports; }
  bool IsAwaitingData() const override { return false; }
  int reports = 0;
};

class ShapeParserTest : public ::testing::Test {
 protected:
  // Attaches the parser to bytes kept by the test.
  void Attach(const Bytes& bytes, int tag_code = 2, const FixedMatrix* m = nullptr,
              int version = 8) {
    // The parser gets a raw pointer into this member, so the copy must be made before Init and
    // stay unchanged while records are read.
    data = bytes;
    parser.Init(&fx.list, &owner, data.data(), 0, version, static_cast<int32_t>(data.size()), 0, m);
    parser.tag_code = tag_code;
    // Init is not given the tag, so both fields are set here. With alpha a solid colour takes four
    // bytes after its type, otherwise three, so a wrong flag would shift everything that follows.
    parser.with_alpha = tag_code == 32 || tag_code == 67 || tag_code == 80 || tag_code == 83 ||
                        tag_code == 46;
    parser.raster_context = fx.list.raster();
  }

  displaytest::DisplayFixture fx;
  OwnerDouble owner;
  ShapeParser parser;
  Bytes data;
};

// The cast is unchecked: call it only for a fill whose kind is kFillGradient.
GradientFillRecord* GradientOf(RasterFill* fill) {
  return static_cast<GradientFillRecord*>(fill->data.record);
}

TEST_F(ShapeParserTest, SolidColoursArePremultiplied) {
  struct Case {
    uint8_t r, g, b, a;
    uint16_t want_r, want_g;
    // Set for any alpha below 255, so 254 counts as transparent too.
    bool transparent;
  } cases[] = {{255, 0, 0, 128, 128, 0, true},
               {255, 100, 0, 255, 255, 100, false},
               {200, 50, 0, 0, 0, 0, true},
               {255, 255, 255, 254, 254, 254, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    Writer w;
    w.U8(0x00).U8(c.r).U8(c.g).U8(c.b).U8(c.a);
    Attach(w.Take(), 32);
    RasterFill* fill = fx.list.NewFill();
    fill->Init(nullptr);
    ASSERT_TRUE(parser.ReadFillStyle(fill));
    EXPECT_EQ(fill->kind, kFillSolid);
    EXPECT_EQ(fill->color.red, c.want_r);
    EXPECT_EQ(fill->color.green, c.want_g);
    EXPECT_EQ(fill->color.alpha, c.a);
    EXPECT_EQ(fill->transparent != 0, c.transparent);
    // One type byte and four colour bytes, with nothing read ahead.
    EXPECT_EQ(parser.reader.Position(), 5);
    fx.list.FreeFills(fill);
  }
}

TEST_F(ShapeParserTest, ColourTransformAppliesBeforePremultiplying) {
  Writer w;
  w.U8(0x00).U8(100).U8(100).U8(100);
  Attach(w.Take(), 2);
  parser.cxform.SetIdentity();
  // Multipliers are 8.8 fixed point with 256 as one, so 512 doubles red from 100 to 200 and 128
  // halves alpha.
  parser.cxform.red_multiplier = 512;
  parser.cxform.alpha_multiplier = 128;
  parser.cxform.UpdateFlags();
  RasterFill* fill = fx.list.NewFill();
  fill->Init(nullptr);
  ASSERT_TRUE(parser.ReadFillStyle(fill));
  // Opaque alpha becomes 255 * 128 >> 8 = 127, and the premultiplying factor is then 127 + 1. Red
  // ends at 100; premultiplying first, with alpha still 255, would have left it at 200.
  EXPECT_EQ(fill->color.alpha, 127);
  EXPECT_EQ(fill->color.red, (200 * 128) >> 8);
  EXPECT_TRUE(fill->transparent);
  fx.list.FreeFills(fill);
}

TEST_F(ShapeParserTest, GradientCountByteKeepsItsLowNibble) {
  Writer w;
  w.U8(0x10);
  w.Append(swftest::EncodeMatrix(swftest::Matrix()));
  // The byte is 0100 1111 in bits: the top two, 01, choose the spread mode and the low four give
  // 15 stops. Taken whole it would be a count of 79.
  w.U8(0x4F);
  // Each stop is a ratio and three colour bytes, because tag 2 has no alpha.
  for (int i = 0; i < 15; ++i) w.U8(i * 10).U8(i).U8(2 * i).U8(3 * i);
  w.U8(0xEE);  // the next style's first byte
  Attach(w.Take(), 2);
  RasterFill* fill = fx.list.NewFill();
  fill->Init(parser.raster_context);
  ASSERT_TRUE(parser.ReadFillStyle(fill));
  GradientFillRecord* g = GradientOf(fill);
  EXPECT_EQ(fill->kind, kFillGradient);
  EXPECT_EQ(g->gradient.stop_count, 15);
  EXPECT_EQ(g->flags, kSpreadReflect) << "spread bits 01";
  EXPECT_EQ(g->gradient.ratios[14], 140);
  // Stop 2 is red 2, green 4, blue 6, packed with red in the lowest byte. The parser supplies the
  // opaque alpha at the top.
  EXPECT_EQ(g->gradient.colors[2], 2u | 4u << 8 | 6u << 16 | 0xFFu << 24);
  EXPECT_FALSE(fill->transparent);
  EXPECT_EQ(parser.reader.ReadU8(), 0xEE);
  fx.list.FreeFills(fill);
}

TEST_F(ShapeParserTest, FocalGradientEndsTwoBytesAfterItsStops) {
  Writer w;
  w.U8(0x13);
  w.Append(swftest::EncodeMatrix(swftest::Matrix()));
  w.U8(2);
  // Tag 32 has alpha, so these stops take five bytes each. A single stop below 255 is enough to
  // make the whole fill transparent.
  w.U8(0).U8(1).U8(2).U8(3).U8(128);
  w.U8(255).U8(4).U8(5).U8(6).U8(255);
  // An 8.8 value, low byte first: 0x0080 is 128 / 256. If these two bytes were left unread, the
  // marker check below would see 0x80.
  w.U16(0x0080);  // focal point 0.5
  w.U8(0xAB);
  Attach(w.Take(), 32);
  RasterFill* fill = fx.list.NewFill();
  fill->Init(parser.raster_context);
  ASSERT_TRUE(parser.ReadFillStyle(fill));
  EXPECT_TRUE(fill->transparent) << "a stop with alpha 128";
  EXPECT_EQ(GradientOf(fill)->focal_ratio, 0x80);
  EXPECT_EQ(parser.reader.ReadU8(), 0xAB);
  fx.list.FreeFills(fill);
}

TEST_F(ShapeParserTest, GradientWithoutRasterContextFailsAndRewinds) {
  Writer w;
  w.U8(1).U8(0x10);
  w.Append(swftest::EncodeMatrix(swftest::Matrix()));
  w.U8(1).U8(0).U8(1).U8(2).U8(3);
  w.U8(0).U8(0x11);
  Attach(w.Take(), 2);
  // Must follow Attach, which sets the context again on each call.
  parser.raster_context = nullptr;
  EXPECT_FALSE(parser.ReadShapeStyles());
  // The fill count and type had already been read. Going back over them lets the whole array be
  // parsed again later.
  EXPECT_EQ(parser.reader.Position(), 0) << "back to where the array began";
  EXPECT_EQ(owner.reports, 0);
}

TEST_F(ShapeParserTest, MorphGradientCountIsClampedNotMasked) {
  Writer w;
  w.U8(0x10);
  w.Append(swftest::EncodeMatrix(swftest::Matrix()));
  w.Append(swftest::EncodeMatrix(swftest::Matrix()));
  // Masking with 0x0F as for plain gradients would give 4 stops, while clamping gives 16. The data
  // holds exactly 16 pairs, so the marker byte tells the two apart.
  w.U8(20);
  for (int i = 0; i < 16; ++i) {
    w.U8(0).U8(10).U8(20).U8(30).U8(255);
    w.U8(200).U8(110).U8(120).U8(130).U8(255);
  }
  w.U8(0xCD);
  Attach(w.Take(), 46);
  // Halfway in 16.16 fixed point. The ratio becomes (0 + 200) / 2 = 100 and red (10 + 110) / 2 =
  // 60; opaque alpha leaves red unchanged by premultiplying.
  parser.morph_ratio = 0x8000;
  RasterFill* fill = fx.list.NewFill();
  fill->Init(parser.raster_context);
  ASSERT_TRUE(parser.ReadMorphFillStyle(fill));
  GradientFillRecord* g = GradientOf(fill);
  EXPECT_EQ(g->gradient.stop_count, 16);
  EXPECT_EQ(g->gradient.ratios[0], 100);
  EXPECT_EQ(g->gradient.colors[0] & 0xFF, 60u);
  EXPECT_EQ(parser.reader.ReadU8(), 0xCD) << "16 pairs read";
  fx.list.FreeFills(fill);
}

// A morph gradient's record carries no spread mode or focal point: it pads
// and is focused at the centre, whatever the record's memory held.
TEST_F(ShapeParserTest, MorphGradientsPadAndAreFocusedAtTheCentre) {
  // A record field that the parser forgot to write would show this pattern where the test expects
  // zero.
  fx.env.allocator.fill = 0xA5;
  for (uint8_t type : {0x10, 0x12, 0x13}) {
    SCOPED_TRACE(static_cast<int>(type));
    Writer w;
    w.U8(type);
    w.Append(swftest::EncodeMatrix(swftest::Matrix()));
    w.Append(swftest::EncodeMatrix(swftest::Matrix()));
    w.U8(2);  // two stop pairs
    for (int i = 0; i < 2; ++i) {
      w.U8(i * 255).U8(10).U8(20).U8(30).U8(255).U8(i * 255).U8(40).U8(50).U8(60).U8(255);
    }
    // For type 0x13 this byte would be swallowed if the parser looked for a focal point as it does
    // in plain shapes.
    w.U8(0xCD);
    Attach(w.Take(), 46);
    parser.morph_ratio = 0x8000;
    RasterFill* fill = fx.list.NewFill();
    fill->Init(parser.raster_context);
    ASSERT_TRUE(parser.ReadMorphFillStyle(fill));
    GradientFillRecord* g = GradientOf(fill);
    EXPECT_EQ(g->fill_type, type);
    EXPECT_EQ(g->flags & kSpreadMask, 0) << "pad";
    EXPECT_EQ(g->focal_ratio, 0);
    EXPECT_EQ(parser.reader.ReadU8(), 0xCD) << "no focal point read";
    fx.list.FreeFills(fill);
  }
}

TEST_F(ShapeParserTest, MorphSolidAtTheEnds) {
  // The two ends of the 16.16 range must give the start and end colours exactly, with no rounding
  // step between.
  for (int32_t ratio : {0, 0x10000}) {
    SCOPED_TRACE(ratio);
    Writer w;
    w.U8(0x00).U8(10).U8(20).U8(30).U8(255).U8(110).U8(120).U8(130).U8(255);
    Attach(w.Take(), 46);
    parser.morph_ratio = ratio;
    RasterFill* fill = fx.list.NewFill();
    fill->Init(nullptr);
    ASSERT_TRUE(parser.ReadMorphFillStyle(fill));
    EXPECT_EQ(fill->color.red, ratio ? 110 : 10);
    EXPECT_EQ(fill->color.blue, ratio ? 130 : 30);
    fx.list.FreeFills(fill);
  }
}

TEST_F(ShapeParserTest, ExtendedFillCountReadsThreeHundredStyles) {
  Writer w;
  // A count byte of 0xFF is an escape: the real count follows as a 16-bit value.
  w.U8(0xFF).U16(300);
  for (int i = 0; i < 300; ++i) w.U8(0).U8(i & 0xFF).U8(1).U8(2);
  w.U8(0);     // no lines
  // The high nibble 9 is the width of a fill index, enough for 300, which does not fit in 8 bits.
  w.U8(0x90);  // 9 fill bits, 0 line bits
  Attach(w.Take(), 2);
  ASSERT_TRUE(parser.ReadShapeStyles());
  EXPECT_EQ(parser.fill_count, 300);
  EXPECT_GE(parser.fill_capacity, 301);
  // Indexes start at 1, so style 300 was written with i = 299, whose low byte is 43. Index 0 means
  // no fill and gives null.
  EXPECT_EQ(parser.FillAt(300)->color.red, 299 & 0xFF);
  EXPECT_EQ(parser.FillAt(300)->order, 300u);
  EXPECT_EQ(parser.FillAt(0), nullptr);
  EXPECT_EQ(parser.fill_bits, 9);
  EXPECT_EQ(parser.line_bits, 0);
}

TEST_F(ShapeParserTest, LineStyleFlagsAndMiterLimit) {
  struct Case {
    const char* name;
    int tag;
    Bytes flag_bytes;
    uint16_t want_flags;
    uint16_t want_miter;
  } cases[] = {
      {"byte flags copy the start cap", 67, {0x80}, 0x280, 0x300},
      {"miter factor raised", 83, {0x20, 0x00, 100, 0}, 0x20, 256},
      {"miter factor kept", 80, {0x20, 0x00, 0x00, 0x04}, 0x20, 0x400},
      {"plain shape has none", 32, {}, 0, 0x300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    w.U8(0);  // no fills
    w.U8(1).U16(40);
    w.Append(c.flag_bytes);
    // Four colour bytes suit each case, as Attach turns alpha on for all four tags.
    w.U8(255).U8(0).U8(0).U8(255);
    w.U8(0x01);
    Attach(w.Take(), c.tag);
    ASSERT_TRUE(parser.ReadShapeStyles());
    ASSERT_EQ(parser.line_count, 1);
    const ShapeLineStyle* line = parser.LineAt(1);
    EXPECT_EQ(line->flags, c.want_flags);
    EXPECT_EQ(line->miter_limit, c.want_miter);
    EXPECT_EQ(line->width, 40);
    EXPECT_EQ(line->fill->color.red, 255);
    EXPECT_EQ(parser.line_bits, 1);
  }
}

TEST_F(ShapeParserTest, StyleIndexBeyondTheArraysEndsTheShape) {
  Writer w;
  w.U8(3);
  for (int i = 0; i < 3; ++i) w.U8(0).U8(1).U8(2).U8(3);
  w.U8(0);
  // Three bits can express indexes up to 7 while only 3 fills exist, so the bit width alone does
  // not keep an index in range.
  w.U8(0x30);  // 3 fill bits
  w.Bit(false).UBits(0x02, 5).UBits(5, 3);  // fill 0 = 5
  w.Align();
  Attach(w.Take(), 2);
  ASSERT_TRUE(parser.ReadShapeStyles());
  ShapeRecord r;
  EXPECT_EQ(parser.ReadRecord(&r), ShapeParser::kRecordEnd);
  EXPECT_EQ(owner.reports, 1);
  // All three selections are cleared, so nothing drawn afterwards can look up a style that does
  // not exist.
  EXPECT_EQ(parser.current_fill0, 0);
  EXPECT_EQ(parser.current_fill1, 0);
  EXPECT_EQ(parser.current_line, 0);
}

TEST_F(ShapeParserTest, FontThreePointsAreInTwentieths) {
  auto read_point = [&](int tag, int32_t v) {
    Writer w;
    // A style record with only the move flag, followed by a 17-bit signed x and y.
    w.Bit(false).UBits(0x01, 5).UBits(17, 5).SBits(v, 17).SBits(v, 17);
    // A straight edge with both deltas. The width field stores the bit count less two, so 15
    // stands for 17 bits.
    w.Bit(true).Bit(true).UBits(15, 4).Bit(true).SBits(0, 17).SBits(0, 17);
    w.Align();
    // Lives only until the lambda returns, so both records are read before that.
    FixedMatrix scale;
    MatrixFromScale(0x8000, 0x8000, &scale);
    Attach(w.Take(), tag, &scale);
    ShapeRecord r;
    EXPECT_EQ(parser.ReadRecord(&r), ShapeParser::kStyleMoveTo);
    EXPECT_EQ(parser.ReadRecord(&r), ShapeParser::kRecordEdge);
    return r.anchor;
  };
  // 20480 / 20 = 1024, the same point the other tag stores directly. The half scale then turns
  // both into 512.
  IntPoint f3 = read_point(75, 20480);
  IntPoint f2 = read_point(48, 1024);
  EXPECT_EQ(f3.x, f2.x);
  EXPECT_EQ(f3.y, f2.y);
  EXPECT_EQ(f2.x, 512);
}

TEST_F(ShapeParserTest, RecordsOfABuiltShapeComeOutTransformed) {
  swftest::Shape s;
  const int fill = s.AddFill({0, 0, 255, 255});
  s.SetFill1(fill).MoveTo(100, 200).LineTo(300, 200).CurveTo(400, 300, 300, 400).LineTo(100, 200);
  Bytes bytes = s.EncodeStylesAndRecords(1);
  FixedMatrix m;
  MatrixFromScale(0x20000, 0x20000, &m);
  // Translation is added after scaling: x 100 becomes 100 * 2 + 7 = 207, while y 200 becomes 400.
  m.tx = 7;
  Attach(bytes, 2, &m);
  ASSERT_TRUE(parser.ReadShapeStyles());
  EXPECT_EQ(parser.fill_count, 1);
  ShapeRecord r;
  int flags = parser.ReadRecord(&r);
  // Tested as a bit because the same record also selects a fill. An edge returns exactly
  // kRecordEdge and can be compared whole.
  EXPECT_TRUE(flags & ShapeParser::kStyleMoveTo);
  EXPECT_EQ(parser.current_fill1, 1);
  ASSERT_EQ(parser.ReadRecord(&r), ShapeParser::kRecordEdge);
  EXPECT_EQ(r.start.x, 207);
  EXPECT_EQ(r.start.y, 400);
  EXPECT_EQ(r.anchor.x, 607);
  // A straight edge still gets a control point: (207 + 607) / 2 = 407. The curved flag is what
  // tells lines from curves.
  EXPECT_EQ(r.control.x, 407) << "midpoint of a line";
  EXPECT_FALSE(r.curved);
  ASSERT_EQ(parser.ReadRecord(&r), ShapeParser::kRecordEdge);
  EXPECT_TRUE(r.curved);
  EXPECT_EQ(r.control.x, 807);
  EXPECT_EQ(r.control.y, 600);
  EXPECT_EQ(r.anchor.y, 800);
  ASSERT_EQ(parser.ReadRecord(&r), ShapeParser::kRecordEdge);
  EXPECT_EQ(r.anchor.x, 207);
  EXPECT_EQ(parser.ReadRecord(&r), ShapeParser::kRecordEnd);
  EXPECT_EQ(owner.reports, 0);
}

TEST_F(ShapeParserTest, NewStylesContinueTheStyleNumbers) {
  swftest::Shape s;
  int a = s.AddFill({1, 0, 0, 255});
  s.AddFill({2, 0, 0, 255});
  s.AddLine(20, {3, 0, 0, 255});
  s.SetFill0(a).MoveTo(0, 0).LineTo(100, 0).LineTo(0, 0);
  s.NewStyles();
  int b = s.AddFill({4, 0, 0, 255});
  s.SetFill0(b).MoveTo(0, 0).LineTo(0, 100).LineTo(0, 0);
  Bytes bytes = s.EncodeStylesAndRecords(2);
  Attach(bytes, 22);
  ASSERT_TRUE(parser.ReadShapeStyles());
  // Fills and line styles share one numbering: the two fills take 1 and 2, so the line's own fill
  // is 3.
  EXPECT_EQ(parser.LineAt(1)->fill->order, 3u);
  ShapeRecord r;
  int flags;
  int edges = 0;
  bool saw_new = false;
  while ((flags = parser.ReadRecord(&r)) != ShapeParser::kRecordEnd) {
    if (flags == ShapeParser::kRecordEdge) ++edges;
    if (flags & ShapeParser::kStyleNewStyles) {
      saw_new = true;
      // The base is the three numbers already used. Index 1 now means the first style of the new
      // set, and its order is 3 + 1 = 4.
      EXPECT_EQ(parser.style_base, 3);
      EXPECT_EQ(parser.FillAt(1)->order, 4u);
      EXPECT_EQ(parser.FillAt(1)->color.red, 4);
    }
  }
  EXPECT_TRUE(saw_new);
  EXPECT_EQ(edges, 4);
  EXPECT_EQ(owner.reports, 0);
  int listed = 0;
  // Walks the chain through all fills of the shape, including those of the first set that the new
  // table no longer reaches.
  for (RasterFill* f = parser.fills; f; f = f->next_in_shape) ++listed;
  EXPECT_EQ(listed, 4) << "every fill stays listed";
}

TEST_F(ShapeParserTest, FailedTableGrowthFallsBackToTheInlineArrays) {
  Writer w;
  // One more than the eight inline slots, which forces a table to be allocated.
  w.U8(9);
  for (int i = 0; i < 9; ++i) w.U8(0).U8(1).U8(2).U8(3);
  w.U8(0).U8(0x40);
  Bytes nine = w.Take();
  Attach(nine, 2);
  // Turned on after Attach and off right after the parse, so that only the parser meets the
  // refusal.
  fx.env.allocator.refuse = true;
  EXPECT_FALSE(parser.ReadShapeStyles());
  fx.env.allocator.refuse = false;
  EXPECT_EQ(parser.fill_capacity, 8);
  EXPECT_EQ(parser.fill_table, parser.inline_fills);
  // Eight styles still fit.
  Writer w8;
  w8.U8(8);
  for (int i = 0; i < 8; ++i) w8.U8(0).U8(i).U8(2).U8(3);
  w8.U8(0).U8(0x40);
  // The same parser is attached again, which shows that the failed growth left it usable.
  Attach(w8.Take(), 2);
  ASSERT_TRUE(parser.ReadShapeStyles());
  EXPECT_EQ(parser.FillAt(8)->color.red, 7);
}

TEST_F(ShapeParserTest, StyleCountsBeyondTheDataAreCorrupt) {
  Writer w;
  // Claims 60000 styles with two bytes left. The count has to be checked against the data before
  // any table is allocated for it.
  w.U8(0xFF).U16(60000).U8(0).U8(1);
  Attach(w.Take(), 2);
  EXPECT_FALSE(parser.ReadShapeStyles());
  EXPECT_EQ(owner.reports, 1);
  EXPECT_EQ(parser.fill_table, parser.inline_fills) << "no table for a count the data cannot hold";
}

TEST_F(ShapeParserTest, GradientMatrixIsPreparedAsAnInverse) {
  Writer w;
  w.U8(1).U8(0x10);
  // Places the gradient's centre at x = 1000 with scale 0.05. The record keeps the inverse, which
  // leads from shape points back to gradient space.
  swftest::Matrix gm = swftest::Matrix::Scale(0.05, 0.05, 1000, 0);
  w.Append(swftest::EncodeMatrix(gm));
  w.U8(2).U8(0).U8(0).U8(0).U8(0).U8(255).U8(255).U8(255).U8(255);
  w.U8(0).U8(0x10);
  Attach(w.Take(), 2, nullptr, 8);
  ASSERT_TRUE(parser.ReadShapeStyles());
  GradientFillRecord* g = GradientOf(parser.FillAt(1));
  // The gradient's centre (shape point 1000, 0) maps to gradient (0, 0).
  IntPoint p;
  MatrixTransformPoint(g->place.inverse(), IntPoint{1000 * 256, 0}, &p);
  // A tolerance is needed because 0.05 has no exact 16.16 form (it would be 3276.8), and the
  // inverse magnifies the rounding about twenty times.
  EXPECT_NEAR(p.x, 0, 0x100);
  EXPECT_NEAR(p.y, 0, 0x100);
}

// Random and cut data never read outside the buffer and always end.
TEST_F(ShapeParserTest, RandomDataEnds) {
  // The fixed seed repeats the same sequence in each run, so a failing round can be reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    Bytes bytes(rng() % 64);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Every other round starts with a count of 0 to 3. A purely random first byte would mostly
    // claim more styles than the buffer holds, and the record reader would seldom be reached.
    if (round % 2 == 0 && !bytes.empty()) bytes[0] = static_cast<uint8_t>(rng() % 4);
    Attach(bytes, round % 3 == 0 ? 32 : (round % 3 == 1 ? 83 : 2));
    if (!parser.ReadShapeStyles()) continue;
    ShapeRecord r;
    // The cap turns an endless loop into a failed check. At most 63 bytes, or 504 bits, are
    // available, far fewer than the steps allowed.
    int steps = 0;
    while (parser.ReadRecord(&r) != ShapeParser::kRecordEnd && steps < 100000) ++steps;
    EXPECT_LT(steps, 100000);
  }
}

}  // namespace
