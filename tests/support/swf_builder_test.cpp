/*
 * Builds tag lists, shapes, placements, sprites and movies in memory and checks what they encode
 * to. Expected strings hold whole-byte fields in little-endian order and the packed shape, matrix
 * and rectangle fields most significant bit first. Where exact bytes are not the point, the output
 * is read back through ReadTagHeader(), zlib or the small BitReader below. Encoding happens on a
 * call such as EncodeTags() or Finish(), so a test can keep changing an object through the
 * references it was given and encode it again. Builder misuse is caught as a non-fatal failure,
 * matched by its text.
 */
#include "tests/support/swf_builder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "tests/support/swf_test_util.h"
#include "tests/support/temp_device_root.h"

namespace swftest {
namespace {

// The tags of a list without the End tag that EncodeTags appends.
std::string TagsHex(const TagList& t, int version = 6) {
  // The End tag is checked here and then cut off, so the expected strings can leave it out. Tests
  // about End itself call EncodeTags() directly.
  Bytes b = t.EncodeTags(version);
  EXPECT_GE(b.size(), 2u);
  EXPECT_EQ(Hex(b, b.size() - 2, 2), "00 00");
  b.resize(b.size() - 2);
  return Hex(b);
}

TEST(SwfTags, HeaderShortUpTo62BytesElseLong) {
  struct Case {
    const char* name;
    uint16_t code;
    size_t length;
    bool force_long;
    const char* want_header;
  };
  // The first word is code << 6 | length, low byte first: code 12 with 62 bytes is 0x300 | 0x3E =
  // 0x33E, written 3E 03. With 63 bytes the low six bits are all ones, which announces the 32-bit
  // length that follows.
  const Case cases[] = {
      {"ShowFrame", 1, 0, false, "40 00"},
      {"End", 0, 0, false, "00 00"},
      {"62 bytes short", 12, 62, false, "3E 03"},
      {"63 bytes long", 12, 63, false, "3F 03 3F 00 00 00"},
      {"forced long", 1, 0, true, "7F 00 00 00 00 00"},
      {"bitmap always long", kTagDefineBits, 10, false, "BF 01 0A 00 00 00"},
      {"lossless always long", kTagDefineBitsLossless2, 1, false, "3F 09 01 00 00 00"},
      {"large", 39, 70000, false, "FF 09 70 11 01 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body(c.length, 0xAB);
    Bytes tag = EncodeTag(c.code, body, c.force_long);
    // The two bitmap codes are listed because their bodies of 10 and 1 bytes would otherwise take
    // the 2-byte header.
    size_t header = c.force_long || c.length > 62 || c.code == kTagDefineBits ||
                            c.code == kTagDefineBitsLossless2
                        ? 6
                        : 2;
    ASSERT_EQ(tag.size(), header + c.length);
    EXPECT_EQ(Hex(tag, 0, header), c.want_header);
    // The same tag sent through a list must come out identical; NoEnd() keeps the End tag from
    // being added to the comparison.
    TagList t;
    t.Tag(c.code, body, c.force_long).NoEnd();
    EXPECT_EQ(t.EncodeTags(6), tag);
  }
}

TEST(SwfTags, CommonTagBodies) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*build)(TagList&);
    const char* want;
  };
  const Case cases[] = {
      {"SetBackgroundColor", [](TagList& t) { t.Background({0xFF, 0x80, 0x00}); },
       "43 02 FF 80 00"},
      {"FrameLabel", [](TagList& t) { t.FrameLabel("start"); }, "C6 0A 73 74 61 72 74 00"},
      {"FrameLabel anchor", [](TagList& t) { t.FrameLabel("a", true); }, "C3 0A 61 00 01"},
      {"ScriptLimits", [](TagList& t) { t.ScriptLimits(256, 15); }, "44 10 00 01 0F 00"},
      {"FileAttributes", [](TagList& t) { t.FileAttributes(kAttrUseNetwork); },
       "44 11 01 00 00 00"},
      {"Metadata", [](TagList& t) { t.Metadata("<x/>"); }, "45 13 3C 78 2F 3E 00"},
      {"ExportAssets", [](TagList& t) { t.ExportAssets({{1, "a"}, {2, "bc"}}); },
       "0B 0E 02 00 01 00 61 00 02 00 62 63 00"},
      {"ImportAssets", [](TagList& t) { t.ImportAssets("u", {{3, "x"}}); },
       "48 0E 75 00 01 00 03 00 78 00"},
      {"ImportAssets2", [](TagList& t) { t.ImportAssets2("u", {{3, "x"}}); },
       "CA 11 75 00 01 00 01 00 03 00 78 00"},
      {"RemoveObject", [](TagList& t) { t.RemoveObject(3, 7); }, "44 01 03 00 07 00"},
      {"RemoveObject2", [](TagList& t) { t.RemoveObject2(7); }, "02 07 07 00"},
      // id, depth, a translate matrix 0 0 00110 010100 010100.
      {"PlaceObject", [](TagList& t) { t.PlaceObject(1, 2, Matrix::Translate(20, 20)); },
       "07 01 01 00 02 00 0C A2 80"},
      // ... and a CXFORM without alpha: 0 1 1001, 128 128 128.
      {"PlaceObject with cxform",
       [](TagList& t) { t.PlaceObject(1, 2, Matrix(), CxForm::Multiply(128, 128, 128)); },
       "0A 01 01 00 02 00 00 65 00 80 40 00"},
      {"DoAction", [](TagList& t) { t.DoAction().Stop(); }, "02 03 07 00"},
      {"DoInitAction", [](TagList& t) { t.DoInitAction(9).Stop(); }, "C4 0E 09 00 07 00"},
      {"raw bytes", [](TagList& t) { t.RawBytes({0x12, 0x34}); }, "12 34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagList t;
    c.build(t);
    EXPECT_EQ(TagsHex(t), c.want);
  }
}

TEST(SwfTags, ActionCodeIsTakenWhenTheListIsEncoded) {
  TagList t;
  // This reference has to stay usable while ShowFrame() adds another item to the list, which is
  // why an item holds its deferred part by pointer.
  Actions& a = t.DoAction();
  t.ShowFrame();
  a.Push("late").Trace();  // after the ShowFrame was added
  // The DoAction body is 11 bytes: a push of 9 (opcode, 16-bit length 6, type 0, "late" and its
  // terminator), the trace opcode 26 and the closing 00.
  EXPECT_EQ(TagsHex(t), "0B 03 96 06 00 00 6C 61 74 65 00 26 00 40 00");
  EXPECT_EQ(t.frame_count(), 1);
}

TEST(SwfTags, EndHandling) {
  // One End tag is expected, not two: the explicit one suppresses the automatic one.
  TagList explicit_end;
  explicit_end.ShowFrame().End();
  EXPECT_EQ(Hex(explicit_end.EncodeTags(6)), "40 00 00 00");
  TagList none;
  none.ShowFrame().NoEnd();
  EXPECT_EQ(Hex(none.EncodeTags(6)), "40 00");
}

TEST(SwfShapes, FilledRectangle) {
  TagList t;
  t.DefineShape(1, Shape::FilledRect(0, 0, 200, 100, {255, 0, 0}));
  // id 1; bounds 0..200 x 0..100 in 9 bits; one solid red fill, no lines;
  // fill bits 1, line bits 0; a style change (fill1 = 1, move to 0,0 with
  // width 0), then 200 across, 100 down, 200 back, 100 up, end.
  EXPECT_EQ(TagsHex(t),
            "9A 00 01 00 48 01 90 00 32 00 "
            "01 00 FF 00 00 00 10 "
            "14 1D C6 46 CB 26 E4 E3 66 70 00");
}

TEST(SwfShapes, ColoursFollowTheShapeVersion) {
  Shape s;
  // All eight channel values differ, so a dropped alpha or swapped channel cannot go unnoticed in
  // the searches below.
  s.SetFill0(s.AddFill(RGBA(1, 2, 3, 4)));
  s.SetLine(s.AddLine(20, RGBA(5, 6, 7, 8)));
  s.LineBy(10, 0);
  TagList v1, v3;
  v1.DefineShape2(2, s);
  v3.DefineShape3(3, s);
  // The searches start at the fill count, so they do not depend on how the bounds before it are
  // packed.
  std::string one = TagsHex(v1), three = TagsHex(v3);
  // DefineShape2: RGB only; DefineShape3: RGBA.
  EXPECT_NE(one.find("01 00 01 02 03 01 14 00 05 06 07"), std::string::npos) << one;
  EXPECT_NE(three.find("01 00 01 02 03 04 01 14 00 05 06 07 08"), std::string::npos) << three;
  TagHeader h;
  Bytes b = v1.EncodeTags(6);
  ASSERT_TRUE(ReadTagHeader(b, 0, &h));
  EXPECT_EQ(h.code, kTagDefineShape2);
  b = v3.EncodeTags(6);
  ASSERT_TRUE(ReadTagHeader(b, 0, &h));
  EXPECT_EQ(h.code, kTagDefineShape3);
}

TEST(SwfShapes, EdgeRecords) {
  struct Case {
    const char* name;
    void (*draw)(Shape&);
    const char* want;  // records after the empty style arrays and bit byte
  };
  // The absolute case must equal the first one: its anchor is stored relative to the control
  // point, 30 - 10 = 20 and -5 - (-10) = 5.
  const Case cases[] = {
      // 1 0, NumBits 4 (6 bits), deltas 10 -10 20 5; end.
      {"curve", [](Shape& s) { s.CurveBy(10, -10, 20, 5); }, "90 AD 94 14 00"},
      // 1 1, NumBits 1 (3 bits), general line 3, -2; end.
      {"general line", [](Shape& s) { s.LineBy(3, -2); }, "C6 F0 00"},
      {"curve absolute", [](Shape& s) { s.CurveTo(10, -10, 30, -5); }, "90 AD 94 14 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No style is selected and the pen does not move, so no style-change record precedes the edge.
    // The leading 00 00 00 is an empty fill array, an empty line array and zero index widths.
    Shape s;
    c.draw(s);
    EXPECT_EQ(Hex(s.EncodeStylesAndRecords(1)), std::string("00 00 00 ") + c.want);
  }
}

TEST(SwfShapes, HorizontalEdgeWithTheWriterEdgeCase) {
  // A horizontal -400: 1 1, NumBits 8 (10 bits), 0 0, then -400 in 10 bits.
  Shape s;
  // Nine signed bits reach only -256, hence ten; -400 is then stored as 1024 - 400 = 624, or
  // 1001110000.
  s.LineBy(-400, 0);
  EXPECT_EQ(Hex(s.EncodeStylesAndRecords(1)), "00 00 00 E0 9C 00");
  Shape z;
  // With both deltas zero the edge is written as a vertical one: 11, 0000, 0, 1 make C1, and the
  // 2-bit delta plus the six-bit end record fill the last byte.
  z.LineBy(0, 0);  // NumBits 0 and a 2-bit zero
  EXPECT_EQ(Hex(z.EncodeStylesAndRecords(1)), "00 00 00 C1 00");
}

TEST(SwfShapes, NewStylesStartNewArrays) {
  Shape s;
  s.SetFill0(s.AddFill({255, 0, 0})).MoveTo(0, 0).LineBy(0, 10);
  s.NewStyles();
  int fill = s.AddFill({0, 0, 255});
  int line = s.AddLine(20, {0, 255, 0});
  // Indexes restart at 1 in the new section, because they refer to its arrays alone.
  EXPECT_EQ(fill, 1);
  EXPECT_EQ(line, 1);
  // The new-styles flag goes out in a record of its own, in the last bits of 0C 1C D5 20. These
  // selections need a second record (2B), since their indexes are written in the widths that
  // follow the new arrays, here 11 for one bit each.
  s.SetFill0(fill).SetLine(line).LineBy(10, 0);
  EXPECT_EQ(Hex(s.EncodeStylesAndRecords(1)),
            "01 00 FF 00 00 00 10 "
            "0C 1C D5 20 "
            "01 00 00 00 FF 01 14 00 00 FF 00 11 "
            "2B CC 50 00");
  // Points (0,0) (0,10) (10,10), widened by half the 20-twip line.
  Rect b = s.bounds();
  EXPECT_EQ(b.xmin, -10);
  EXPECT_EQ(b.xmax, 20);
  EXPECT_EQ(b.ymin, -10);
  EXPECT_EQ(b.ymax, 20);
  // Rect lists xmin, xmax, ymin, ymax, so 4 is ymax. Bounds set by hand replace the computed ones
  // and are not widened by the line.
  s.SetBounds(Rect{1, 2, 3, 4});
  EXPECT_EQ(s.bounds().ymax, 4);
}

TEST(SwfShapes, MorphShapeHoldsStylePairsAndBothEdgeLists) {
  MorphShape m;
  EXPECT_EQ(m.AddSolidFill({255, 0, 0}, {0, 0, 255, 128}), 1);
  EXPECT_EQ(m.AddGradientFill(0x10, Matrix(), Matrix(), {{0, {1, 2, 3}, 10, {4, 5, 6}}}), 2);
  Shape start, end;
  start.SetFill1(1).Rectangle(0, 0, 20, 20);
  end.Rectangle(100, 0, 140, 40);
  m.SetEdges(start, end);
  const Bytes body = m.EncodeBody();
  // Two fills make index 2 the largest, which takes two bits. The end edges select no style, so
  // both of their widths are 0.
  const Bytes start_edges = start.EncodeRecordsWithBits(2, 0);
  const Bytes end_edges = end.EncodeRecordsWithBits(0, 0);
  // The start and end bounds, then the offset of the end edges.
  Writer rects;
  ASSERT_TRUE(WriteRect(rects, start.bounds()));
  ASSERT_TRUE(WriteRect(rects, end.bounds()));
  const size_t offset_at = rects.Take().size();
  ASSERT_GT(body.size(), offset_at + 4);
  // The rectangles are written a second time because only the size of the first pair was kept.
  EXPECT_EQ(Hex(body, 0, offset_at), Hex([&] {
              Writer w;
              WriteRect(w, start.bounds());
              WriteRect(w, end.bounds());
              return w.Take();
            }()));
  // The top byte is cast before its shift because a byte promotes to int, where a value of 0x80 or
  // more shifted by 24 would not fit.
  const uint32_t offset = body[offset_at] | body[offset_at + 1] << 8 | body[offset_at + 2] << 16 |
                          static_cast<uint32_t>(body[offset_at + 3]) << 24;
  // Two styles: the solid pair (1 + 4 + 4 bytes), the gradient (type, two
  // identity matrices of one byte each, count, one stop pair of 10 bytes);
  // then no lines.
  const std::string styles = "02 00 FF 00 00 FF 00 00 FF 80 10 00 00 01 00 01 02 03 FF 0A 04 05 06 FF 00";
  EXPECT_EQ(Hex(body, offset_at + 4, 25), styles);
  // The offset counts from the byte after its own field: 25 bytes of styles, then the start edges.
  EXPECT_EQ(offset, 25 + start_edges.size());
  EXPECT_EQ(start_edges[0], 0x20) << "two fill bits, no line bits";
  EXPECT_EQ(end_edges[0], 0x00);
  ASSERT_EQ(body.size(), offset_at + 4 + offset + end_edges.size());
  EXPECT_TRUE(std::equal(end_edges.begin(), end_edges.end(), body.end() - static_cast<long>(end_edges.size())));
  TagList t;
  t.DefineMorphShape(7, m);
  const Bytes tag = t.EncodeTags(6);
  const uint32_t head = tag[0] | tag[1] << 8;
  EXPECT_EQ(head >> 6, 46u);
  // Either header form is accepted, so the id check does not depend on whether the body exceeds 62
  // bytes.
  const size_t id_at = (head & 0x3F) == 0x3F ? 6 : 2;
  EXPECT_EQ(Hex(tag, id_at, 2), "07 00");
  EXPECT_EQ(Hex(tag, id_at + 2, 4), Hex(body, 0, 4));
}

TEST(SwfShapes, ManyStylesUseTheExtendedCount) {
  Shape s;
  for (int i = 0; i < 300; ++i) s.AddFill({1, 2, 3});
  // Version 2 is used because the extended count does not exist in the first DefineShape.
  Bytes b = s.EncodeStylesAndRecords(2);
  // FF marks the extended form, and 300 = 0x012C follows as a 16-bit value. An index up to 300
  // needs 9 bits, the 9 in the width byte 90.
  EXPECT_EQ(Hex(b, 0, 3), "FF 2C 01");
  // 300 styles of 4 bytes, an empty line array, bits 9 and 0.
  EXPECT_EQ(Hex(b, 3 + 1200, 2), "00 90");
}

// Reads the straight edges back with a bit reader written for this test.
struct BitReader {
  // Held by reference, so the bytes must outlive the reader.
  const Bytes& b;
  size_t bit = 0;
  // Takes the most significant bit first: bit 10 is in byte 1, shifted down by 5. There is no end
  // check, so the caller must stop at the end record.
  uint32_t U(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((b[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  }
  // Sign-extends by setting the bits above the field: the 3-bit value 110 is 6, and 6 | ~7 is -2.
  // The test of n keeps a zero-width field from shifting by -1.
  int32_t S(int n) {
    uint32_t v = U(n);
    return n && (v >> (n - 1)) ? static_cast<int32_t>(v | ~((1u << n) - 1)) : static_cast<int32_t>(v);
  }
};

TEST(SwfShapes, LongLinesAreCutToTheEdgeFieldWidth) {
  Shape s;
  s.LineBy(100000, -70000);
  Bytes b = s.EncodeStylesAndRecords(1);
  // Skips the two empty style counts and the width byte to start at the first record.
  BitReader r{b, 3 * 8};
  int32_t x = 0, y = 0;
  int edges = 0;
  while (r.U(1) == 1) {
    ASSERT_EQ(r.U(1), 1u);  // straight
    // The 4-bit field stores the width minus 2, so an edge delta has at most 17 bits and spans
    // -65536 to 65535. Neither 100000 nor -70000 fits, hence the two edges expected below.
    int n = static_cast<int>(r.U(4)) + 2;
    ASSERT_TRUE(r.U(1));  // general
    x += r.S(n);
    y += r.S(n);
    ++edges;
  }
  EXPECT_EQ(r.U(5), 0u);  // end record
  EXPECT_EQ(edges, 2);
  // The sums must be exact: halving or rounding the pieces may not lose a twip.
  EXPECT_EQ(x, 100000);
  EXPECT_EQ(y, -70000);
}

TEST(SwfShapes, StyleIndexThatCannotBeWrittenIsReported) {
  Shape s;
  s.AddFill({1, 1, 1});
  // SetFill0(2) stands outside the expectation, so it must not complain itself; the index is
  // judged only when the shape is encoded.
  s.SetFill0(2).LineBy(1, 1);  // 2 needs 2 bits, the array gives 1
  EXPECT_NONFATAL_FAILURE(s.EncodeStylesAndRecords(1), "fill index 2");
  Shape c;
  // A curve is not cut into pieces as a line is, so a delta above 65535 is reported by the call
  // itself.
  EXPECT_NONFATAL_FAILURE(c.CurveBy(70000, 0, 0, 0), "17 bits");
}

TEST(SwfPlacement, PlaceObject2Fields) {
  struct Case {
    const char* name;
    void (*build)(TagList&);
    const char* want;
  };
  // Fields come out in the format's order, not in the order of the calls: in the first case
  // SetName() runs before At(), yet the matrix precedes the name.
  const Case cases[] = {
      // flags 0x26: character, matrix, name; depth 2; id 1; matrix; "a".
      {"place", [](TagList& t) { t.PlaceObject2(1, 2).SetName("a").At(20, 20); },
       "8A 06 26 02 00 01 00 0C A2 80 61 00"},
      {"move", [](TagList& t) { t.MoveObject2(3); }, "83 06 01 03 00"},
      {"replace", [](TagList& t) { t.ReplaceObject2(4, 3); }, "85 06 03 03 00 04 00"},
      // flags 0x5A: ratio and clip depth after the cxform (with alpha).
      {"cxform ratio clip depth",
       [](TagList& t) {
         // -255 needs 9 signed bits, so the transform takes 6 + 4 * 9 = 42 bits and is padded to
         // the 6 bytes A6 02 00 00 00 00.
         t.PlaceObject2(1, 1).SetCxForm(CxForm::Add(-255, 0, 0, 0)).SetRatio(9).SetClipDepth(5);
       },
       "8F 06 5A 01 00 01 00 A6 02 00 00 00 00 09 00 05 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagList t;
    c.build(t);
    EXPECT_EQ(TagsHex(t), c.want);
  }
}

TEST(SwfPlacement, ClipActionsFollowTheVersion) {
  // One recipe serves both lists because the version matters only in EncodeTags(), which chooses
  // the width of the event flags.
  auto build = [](TagList& t) {
    Placement& p = t.PlaceObject2(1, 1);
    p.OnClipEvent(kClipLoad).Stop();
    // The combined flags that precede the records are the OR of both events: 0x1 | 0x20040 =
    // 0x20041, cut to 0x41 in SWF 5. In SWF 6 this record's length is 3: the key code 0D, the play
    // opcode 06 and the closing 00.
    p.OnClipEvent(kClipKeyPress | kClipKeyDown, 13).Play();
  };
  TagList t6, t5;
  build(t6);
  build(t5);
  // SWF 6: 32-bit flags; the keyPress record carries its key code, counted in
  // its length.
  EXPECT_EQ(TagsHex(t6, 6),
            "A4 06 82 01 00 01 00 "
            "00 00 41 00 02 00 "
            "01 00 00 00 02 00 00 00 07 00 "
            "40 00 02 00 03 00 00 00 0D 06 00 "
            "00 00 00 00");
  // SWF 5: 16-bit flags; keyPress does not exist, so no key code.
  EXPECT_EQ(TagsHex(t5, 5),
            "9B 06 82 01 00 01 00 "
            "00 00 41 00 "
            "01 00 02 00 00 00 07 00 "
            "40 00 02 00 00 00 06 00 "
            "00 00");
}

TEST(SwfPlacement, PlaceObject3Basics) {
  TagList t;
  // The filter list is a lone count byte of 0. In the second flag byte, 07 is filters (1), blend
  // mode (2) and cache (4).
  t.PlaceObject3(5, 1).SetFilters({0}).SetBlendMode(3).SetCacheAsBitmap(1);
  // flags 0x02 and 0x07; depth; id; filter list; blend mode; cache.
  EXPECT_EQ(TagsHex(t), "89 11 02 07 01 00 05 00 00 03 01");
  TagList c;
  c.PlaceObject3(5, 1).SetClassName("C").SetName("n");
  // The class name comes right after the depth.
  EXPECT_EQ(TagsHex(c), "8A 11 22 08 01 00 43 00 05 00 6E 00");
  TagList p2;
  // The setter itself reports the misuse, as a PlaceObject2 has no field for a blend mode.
  EXPECT_NONFATAL_FAILURE(p2.PlaceObject2(1, 1).SetBlendMode(1), "PlaceObject2");
}

TEST(SwfSprite, NestedTagsAndFrameCount) {
  TagList t;
  Sprite& s = t.DefineSprite(7);
  s.PlaceObject2(1, 1);
  s.ShowFrame();
  s.DoAction().Stop();
  s.ShowFrame();
  // id 7, 2 frames, PlaceObject2 (flags 02, depth 1, id 1), ShowFrame,
  // DoAction, ShowFrame, End.
  EXPECT_EQ(TagsHex(t), "D5 09 07 00 02 00 85 06 02 01 00 01 00 40 00 02 03 07 00 40 00 00 00");
  // Frames shown inside the sprite count for the sprite's own list, not for its parent.
  EXPECT_EQ(t.frame_count(), 0);
  // The override changes only the stored count, not the tags; 17 characters of hex cover the
  // header, id and count.
  s.SetFrameCount(9);
  EXPECT_EQ(TagsHex(t).substr(0, 17), "D5 09 07 00 09 00");
}

TEST(SwfMovie, SmallestMovie) {
  // The frame is 6400 by 4800 twips. 6400 needs 14 signed bits, so the rectangle takes 5 + 4 * 14
  // = 61 bits, or 8 bytes, and the file 8 + 8 + 4 + 4 = 24.
  Movie m(6);
  m.ShowFrame();
  // "FWS", 6, 24 bytes; 320x240; 12 fps (8.8); 1 frame; ShowFrame; End.
  EXPECT_EQ(Hex(m.Finish()),
            "46 57 53 06 18 00 00 00 "
            "70 00 0C 80 00 00 96 00 "
            "00 0C 01 00 "
            "40 00 00 00");
}

TEST(SwfMovie, HeaderFields) {
  Movie m(9);
  // 11000 twips need 15 signed bits, so the rectangle takes 65 bits, or 9 bytes, and the frame
  // rate starts at byte 17 instead of 16.
  m.SetFrameSize(Rect{0, 11000, 0, 8000}).SetFrameRate(29.97);
  m.ShowFrame().ShowFrame().ShowFrame();
  Bytes b = m.Finish();
  EXPECT_EQ(Hex(b, 0, 4), "46 57 53 09");
  EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24, static_cast<int>(b.size()));
  EXPECT_EQ(Hex(b, 8, 9), "78 00 05 5F 00 00 0F A0 00");
  EXPECT_EQ(Hex(b, 17, 4), "F8 1D 03 00");  // 29.97 * 256 = 7672.32 -> 0x1DF8; 3 frames

  // Values set by hand win over the computed ones, even a file length of 5 that does not match the
  // real size.
  m.SetFrameRate88(0x0180).SetFrameCount(7).SetFileLength(5).SetVersion(4);
  b = m.Finish();
  EXPECT_EQ(Hex(b, 0, 8), "46 57 53 04 05 00 00 00");
  EXPECT_EQ(Hex(b, 17, 4), "80 01 07 00");
}

TEST(SwfMovie, CompressedMovieInflatesToThePlainOne) {
  Movie m(7);
  m.Background({1, 2, 3});
  m.DefineShape(1, Shape::FilledRect(0, 0, 400, 400, {9, 9, 9}));
  m.PlaceObject2(1, 1);
  m.DoAction().Push("x", 1).SetVariable();
  m.ShowFrame();
  Bytes plain = m.Finish();
  // Finish() leaves the movie unchanged, so the same object can give the plain and then the packed
  // file.
  m.Compressed();
  Bytes packed = m.Finish();

  ASSERT_GT(packed.size(), 8u);
  EXPECT_EQ(Hex(packed, 0, 4), "43 57 53 07");
  // The length field is the uncompressed size, header included.
  uint32_t length = packed[4] | packed[5] << 8 | packed[6] << 16 | packed[7] << 24;
  EXPECT_EQ(length, plain.size());
  EXPECT_EQ(Hex(packed, 4, 4), Hex(plain, 4, 4));

  // Everything from byte 8 is one zlib stream of the plain body.
  Bytes body(plain.size() - 8 + 16);
  // uncompress() takes the buffer's capacity here and replaces it with the real size. The 16 spare
  // bytes let a slightly overlong body show up in the comparison below.
  uLongf body_size = body.size();
  ASSERT_EQ(uncompress(body.data(), &body_size, packed.data() + 8, packed.size() - 8), Z_OK);
  body.resize(body_size);
  EXPECT_EQ(body, Bytes(plain.begin() + 8, plain.end()));

  Bytes back = Uncompress(packed);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(Uncompress(plain), plain);
  // The last 4 bytes are the zlib checksum, so this stream holds all its data but never finishes,
  // which must count as a failure.
  Bytes cut(packed.begin(), packed.end() - 4);
  EXPECT_TRUE(Uncompress(cut).empty());
}

TEST(SwfMovie, WritesAFile) {
  // A private folder, removed with the file whatever the test's outcome.
  TempDeviceRoot dir;
  ASSERT_TRUE(dir.ok());
  Movie m;
  m.Background({0, 0, 0});
  m.DoAction().Push("hello").Trace();
  m.ShowFrame();
  ASSERT_TRUE(m.WriteTo(dir.Path("/movie.swf")));
  const std::string text = dir.ReadFile("/movie.swf");
  const Bytes read(text.begin(), text.end());
  EXPECT_EQ(read, m.Finish());
  // Missing folders are not created; the write returns false.
  EXPECT_FALSE(WriteFile(dir.Path("/no/such/folder/x.swf"), read));
}

TEST(SwfMovie, WalkingTheTagsOfABuiltMovie) {
  Movie m(8);
  m.SetFrameRate(24);
  m.FileAttributes(0);
  // With its terminator the text is 101 bytes, making this the one tag in the walk expected to
  // have a long header.
  m.Metadata(std::string(100, 'm'));  // long header
  // The sprite's ShowFrame must not raise the movie's frame count, which stays at 2.
  m.DefineSprite(2).ShowFrame();
  m.PlaceObject2(2, 1).SetName("clip");
  m.FrameLabel("one");
  m.ShowFrame();
  m.RemoveObject2(1);
  m.ShowFrame();
  Bytes b = m.Finish();
  EXPECT_EQ(Hex(b, 8 + 8 + 2, 2), "02 00");  // frame count
  const uint16_t want[] = {kTagFileAttributes, kTagMetadata,  kTagDefineSprite,
                           kTagPlaceObject2,   kTagFrameLabel, kTagShowFrame,
                           kTagRemoveObject2,  kTagShowFrame,  kTagEnd};
  // The tags start after the 8-byte file header, the 8-byte default frame rectangle, and the
  // 2-byte rate and frame count.
  size_t pos = 8 + 8 + 4;
  for (uint16_t code : want) {
    SCOPED_TRACE(code);
    TagHeader h;
    ASSERT_TRUE(ReadTagHeader(b, pos, &h));
    EXPECT_EQ(h.code, code);
    EXPECT_EQ(h.long_form, code == kTagMetadata);
    // Moving by the length skips the sprite's nested tags in one step, so they are absent from the
    // expected list. A wrong length would misplace each later header.
    pos = h.body + h.length;
  }
  // The walk must end exactly at the file's end, with no bytes left after the End tag.
  EXPECT_EQ(pos, b.size());
}

}  // namespace
}  // namespace swftest
