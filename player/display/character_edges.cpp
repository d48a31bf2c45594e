// Turning characters into cached edges and fills: shapes and morph shapes
// through the player's shape parser, the rectangle-only classification, and
// the small edge helpers other drawing code shares.
#include "player/display/character_edges.h"

#include <cstring>

#include "player/display/character_data_source.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/clip_fill.h"
#include "player/display/curve_segment.h"
#include "player/display/display_account.h"
#include "player/display/display_list.h"
#include "player/display/display_text_field.h"
#include "player/display/drawing_command_list.h"
#include "player/display/edge_builder.h"
#include "player/display/glyph_outline_cache.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/display/shape_parser.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/fixed_point.h"
#include "player/script/swf_data_owner.h"

namespace {

// Drawn bounds beyond this need the builder's clipping to stay in 16 bits.
constexpr int32_t kEdgeCoordinateLimit = 32000;
// Shapes with more rectangles than this are drawn as general shapes.
constexpr int kMaxRectanglePairs = 16;

void SegmentOf(const ShapeRecord& r, CurveSegment* out) {
  if (r.curved) {
    CurveFromPoints(r.start, r.control, r.anchor, out);
  } else {
    CurveFromLine(r.start, r.anchor, out);
  }
}

// The parser builds into its instance's cached edges and fills, and makes
// prepared fills only while the raster context has a surface.
void StartInstanceBuild(ShapeParser* parser, EdgeBuilder* builder, const IntRect* drawn_bounds) {
  // Sends the edges and fills that the parser makes into the lists of its instance, so
  // parser->display_list and parser->instance have to be set before the call. The caller puts
  // fill_list back to the parser's own list on its way out; otherwise the next build could add its
  // fills to this instance.
  StartEdgeBuilder(builder, parser->display_list, &parser->instance->edges, drawn_bounds);
  RasterContext* ctx = parser->display_list->raster();
  parser->raster_context = ctx && ctx->surface() ? ctx : nullptr;
  parser->fill_list = &parser->instance->fills;
}

// The builder's fill state for fill edges or for a stroke.
struct FillState {
  RasterFill* a = nullptr;
  RasterFill* b = nullptr;
  int32_t rule = kRuleEvenOdd;
};

// The fills of a style change: one fill alone is fill a.
void SelectFills(FillState* fill, RasterFill* fill0, RasterFill* fill1, bool winding) {
  // A null fill0 with fill1 set moves fill1 to side a and counts as a single fill. With both sides
  // set, the two-fill rule replaces the winding choice; with neither, the callers add no fill
  // edge.
  fill->a = fill0;
  fill->b = fill1;
  if (!fill->a && fill->b) {
    fill->a = fill->b;
    fill->b = nullptr;
  }
  fill->rule = fill->b ? kRuleTwoFills : (winding ? kRuleNonZero : kRuleEvenOdd);
}

void AddFillEdge(EdgeBuilder* builder, const FillState& fill, const CurveSegment& seg) {
  builder->fill_a = fill.a;
  builder->fill_b = fill.b;
  builder->rule = fill.rule;
  builder->AddCurve(seg);
}

// A stroke's outline may overlap itself, and under the even-odd rule the overlaps would turn into
// holes.
void UseStroke(EdgeBuilder* builder, RasterFill* stroke) {
  builder->fill_a = stroke;
  builder->fill_b = nullptr;
  builder->rule = kRuleNonZero;
}

// Two straight vertical edges of one solid or bitmap fill per rectangle: the
// shape is drawn as rectangles, its coordinates snapped to whole pixels.
bool ClassifyRectangles(RasterEdge* edges, RasterContext* ctx, int factor) {
  // Reads the list two edges at a time and expects both sides of a rectangle next to each other.
  // Coordinates change only after the whole list has passed, so a false result leaves the edges as
  // they were. An empty list or a missing raster context is false too.
  if (!edges || !ctx) return false;
  const int32_t min_size = 2 * factor;
  uint32_t used[kMaxRectanglePairs];
  int pairs = 0;
  for (RasterEdge* e = edges; e; e = e->next->next) {
    RasterEdge* f = e->next;
    if (!f || pairs >= kMaxRectanglePairs) return false;
    if (!(e->flags & kEdgeStraight) || !(f->flags & kEdgeStraight)) return false;
    if (e->x0 != e->x1 || f->x0 != f->x1) return false;
    if (e->y0 != f->y0 || e->y1 != f->y1) return false;
    RasterEdge* left = e->x0 <= f->x0 ? e : f;
    RasterEdge* right = left == e ? f : e;
    // Both spans must be at least two whole pixels: with factor 4 that is 8 units. An edge running
    // upwards has a negative height and fails here as well.
    if (e->y1 - e->y0 < min_size || right->x0 - left->x0 < min_size) return false;
    const uint32_t fill = left->flags & kEdgeFillMask;
    const uint32_t left_b = (left->flags >> kEdgeFillBShift) & kEdgeFillMask;
    const uint32_t right_a = right->flags & kEdgeFillMask;
    const uint32_t right_b = (right->flags >> kEdgeFillBShift) & kEdgeFillMask;
    if (fill == 0 || left_b != 0 || right_a != fill || right_b != 0) return false;
    RasterFill* rf = ctx->FillAt(fill);
    if (!rf || (rf->kind != kFillSolid && rf->kind != kFillBitmap)) return false;
    for (int i = 0; i < pairs; ++i) {
      if (used[i] == fill) return false;
    }
    used[pairs++] = fill;
  }
  auto snap = [factor](int16_t v) -> int16_t {
    // With factor 4, values from 4n - 1 to 4n + 2 go to 4n: 7 becomes 8 and 6 becomes 4. With
    // factor 2, an odd value drops by one, so 5 becomes 4. Factor 1 is whole pixels already.
    if (factor == 4) return static_cast<int16_t>((v + 1) & ~3);
    if (factor == 2) return static_cast<int16_t>(v & ~1);
    return v;
  };
  for (RasterEdge* e = edges; e; e = e->next) {
    e->x0 = snap(e->x0);
    e->y0 = snap(e->y0);
    e->cx = snap(e->cx);
    e->cy = snap(e->cy);
    e->x1 = snap(e->x1);
    e->y1 = snap(e->y1);
  }
  return true;
}

// The end stream of a morph shape: edges and moves only.
struct EndStream {
  // x and y add up the raw deltas of the tag, while last holds the same point after the matrix.
  // Transforming the running sum and not the deltas keeps rounding errors from piling up along the
  // path. The two bit counts serve to step over style indexes.
  SwfReader reader;
  int32_t x = 0, y = 0;
  IntPoint last = {0, 0};
  int32_t fill_bits = 0, line_bits = 0;
};

// 0 edge, the style flags, or 128 at the end.
int ReadEndRecord(EndStream* s, const FixedMatrix& m, ShapeRecord* out) {
  SwfReader& r = s->reader;
  if (r.ReadBit()) {
    out->start = s->last;
    const bool straight = r.ReadBit() != 0;
    const int n = static_cast<int>(r.ReadUBits(4)) + 2;
    if (straight) {
      int32_t dx = 0, dy = 0;
      if (r.ReadBit()) {
        dx = r.ReadSBits(n);
        dy = r.ReadSBits(n);
      } else if (r.ReadBit()) {
        dy = r.ReadSBits(n);
      } else {
        dx = r.ReadSBits(n);
      }
      s->x = WrapAdd(s->x, dx);
      s->y = WrapAdd(s->y, dy);
      MatrixTransformPoint(m, IntPoint{s->x, s->y}, &out->anchor);
      // A straight edge gets its midpoint as control point, because its partner in the start shape
      // may be a curve and the blend needs three points from both. Halving before adding avoids
      // overflow; the last term returns the one lost when both ends are odd, as in 5 and 7: 2 + 3
      // + 1 = 6.
      out->control.x = (out->start.x >> 1) + (out->anchor.x >> 1) + (out->start.x & out->anchor.x & 1);
      out->control.y = (out->start.y >> 1) + (out->anchor.y >> 1) + (out->start.y & out->anchor.y & 1);
      out->curved = 0;
    } else {
      const int32_t cdx = r.ReadSBits(n), cdy = r.ReadSBits(n);
      const int32_t adx = r.ReadSBits(n), ady = r.ReadSBits(n);
      s->x = WrapAdd(s->x, cdx);
      s->y = WrapAdd(s->y, cdy);
      MatrixTransformPoint(m, IntPoint{s->x, s->y}, &out->control);
      s->x = WrapAdd(s->x, adx);
      s->y = WrapAdd(s->y, ady);
      MatrixTransformPoint(m, IntPoint{s->x, s->y}, &out->anchor);
      out->curved = 1;
    }
    s->last = out->anchor;
    return 0;
  }
  const int flags = static_cast<int>(r.ReadUBits(5));
  if (flags == 0 || (flags & ShapeParser::kStyleNewStyles)) return ShapeParser::kRecordEnd;
  if (flags & ShapeParser::kStyleMoveTo) {
    const int n = static_cast<int>(r.ReadUBits(5));
    s->x = r.ReadSBits(n);
    s->y = r.ReadSBits(n);
    MatrixTransformPoint(m, IntPoint{s->x, s->y}, &s->last);
  }
  if (flags & ShapeParser::kStyleFill0) r.ReadUBits(s->fill_bits);
  if (flags & ShapeParser::kStyleFill1) r.ReadUBits(s->fill_bits);
  if (flags & ShapeParser::kStyleLine) r.ReadUBits(s->line_bits);
  return flags;
}

// The remainder in C++ takes the sign of v, so f is added and the remainder taken again. For v =
// -3 and f = 4 it goes -3, 1, 1 and the result is -4, the multiple below.
int32_t FloorTo(int32_t v, int32_t f) { return v - (((v % f) + f) % f); }

IntPoint LerpPoint(const IntPoint& a, const IntPoint& b, int32_t ratio) {
  return IntPoint{WrapAdd(a.x, FixedMul(ratio, WrapSub(b.x, a.x))),
                  WrapAdd(a.y, FixedMul(ratio, WrapSub(b.y, a.y)))};
}

}  // namespace

// ---------------------------------------------------------------------------
// Shape parser: edge building

void ShapeParser::BeginCharacter(DisplayList* list, const CharacterData& source, const uint8_t* data,
                                 int32_t length, const TransformPair& pair) {
  // upper and lower are how far the reader may go after and before data. For a 50-byte tag at byte
  // 200 of a 1000-byte buffer they are 50 and 200. Without a buffer around data, the tag alone is
  // readable.
  int32_t upper = length, lower = 0;
  if (source.buffer && data >= source.buffer && data <= source.buffer + source.buffer_length) {
    // Reads end with the character's tag, never in the tags after it.
    const int32_t rest = static_cast<int32_t>(source.buffer + source.buffer_length - data);
    if (length <= 0 || length > rest) upper = rest;
    lower = static_cast<int32_t>(data - source.buffer);
  }
  Init(list, source.owner, data, 0, source.version, upper, lower, &pair.matrix);
  cxform = pair.cxform;
}

// Drops the line fills in both modes, which stops BuildEdges from stroking. With make set, the
// fill styles from 1 up then all point to one new clip fill, so the whole shape becomes a single
// mask; entry 0 is left alone. False means that the fill could not be made.
bool ShapeParser::UseClipFill(bool make) {
  for (int32_t j = 1; j <= line_count; ++j) line_table[j].fill = nullptr;
  if (!make) return true;
  RasterFill* clip = display_list->NewClipFill(fill_list, instance);
  if (!clip) return false;
  for (int32_t i = 1; i <= fill_count; ++i) fill_table[i] = clip;
  return true;
}

// Turns the records into builder calls until the end record. An edge goes in once for its fills
// and once more for the open stroke, and style records change what later edges use. False means
// that a record crossed the reader's limits; edges made up to then stay in the list.
bool ShapeParser::BuildEdges(EdgeBuilder* builder, bool clip_mode) {
  FillState fill;
  RasterFill* stroke = nullptr;
  int32_t stroke_width = 0;
  bool stroking = false;
  bool used_stroke = false;
  auto end_stroke = [&]() {
    if (!stroking) return;
    UseStroke(builder, stroke);
    builder->EndStroke();
    stroking = false;
  };
  ShapeRecord rec;
  for (;;) {
    const int r = ReadRecord(&rec);
    if (r == kRecordEnd) break;
    if (r == kRecordEdge) {
      CurveSegment seg;
      SegmentOf(rec, &seg);
      if (fill.a || fill.b) AddFillEdge(builder, fill, seg);
      if (stroking) {
        UseStroke(builder, stroke);
        builder->StrokeSegment(seg);
        if (edges_stale && instance) edges_stale(instance);
      }
    } else {
      if (r & (kStyleFill0 | kStyleFill1 | kStyleNewStyles)) {
        SelectFills(&fill, FillAt(current_fill0), FillAt(current_fill1), winding != 0);
      }
      if (r & (kStyleLine | kStyleNewStyles)) {
        end_stroke();
        const ShapeLineStyle* line = LineAt(current_line);
        if (!clip_mode && line && line->fill) {
          stroke = line->fill;
          stroke_width = line->width;
          UseStroke(builder, stroke);
          builder->BeginStroke(stroke_width, stroke);
          stroking = true;
          used_stroke = true;
        }
      } else if ((r & kStyleMoveTo) && stroking) {
        // A new subpath: its stroke must not be joined to the last one.
        end_stroke();
        UseStroke(builder, stroke);
        builder->BeginStroke(stroke_width, stroke);
        stroking = true;
      }
    }
    if (!ReadRecordInsideLimits()) {
      end_stroke();
      ReportCorrupt();
      return false;
    }
  }
  end_stroke();
  if (instance) {
    instance->rectangle_shape = 0;
    if (!used_stroke && raster_context &&
        ClassifyRectangles(instance->edges, raster_context, builder->factor)) {
      instance->rectangle_shape = 1;
      instance->snapped_edges = 1;
    }
  }
  return true;
}

// Replays a glyph from its decoded operations: a word for the kind, then its operands, so a move,
// a line or a fill change takes three words and a curve five. Points continue from last_point and
// end there, and no strokes can occur. The result is false on a missing list or builder, or once
// the display list is aborting.
bool ShapeParser::BuildDecodedGlyphEdges(const GlyphOutline& glyph, EdgeBuilder* builder) {
  if (!display_list || !builder) return false;
  RasterContext* ctx = display_list->raster();
  raster_context = ctx && ctx->surface() ? ctx : nullptr;
  // What reading the records does, without the bits: the same points
  // through the same transform, the same fills.
  FillState fill;
  IntPoint last = last_point;
  ShapeRecord rec;
  CurveSegment seg;
  const int32_t* op = glyph.ops;
  const int32_t* end = glyph.ops + glyph.count;
  while (op < end) {
    switch (op[0]) {
      case GlyphOutline::kMove:
        TransformPoint(op[1], op[2], &last);
        op += 3;
        continue;
      case GlyphOutline::kLine:
        StraightRecord(last, op[1], op[2], &rec);
        op += 3;
        break;
      case GlyphOutline::kCurve:
        CurvedRecord(last, op[1], op[2], op[3], op[4], &rec);
        op += 5;
        break;
      default:
        SelectFills(&fill, FillAt(op[1]), FillAt(op[2]), winding != 0);
        op += 3;
        continue;
    }
    last = rec.anchor;
    if (fill.a || fill.b) {
      SegmentOf(rec, &seg);
      AddFillEdge(builder, fill, seg);
    }
  }
  last_point = last;
  if (instance) {
    instance->rectangle_shape = 0;
    if (raster_context && ClassifyRectangles(instance->edges, raster_context, builder->factor)) {
      instance->rectangle_shape = 1;
      instance->snapped_edges = 1;
    }
  }
  return !display_list->IsAborting();
}

// Builds a shape, or a single glyph when new_shape is false, into the instance's lists. A glyph
// has no style tables in its data and uses the fill that BeginGlyph put in place. With clip_mode
// set, a shape's fills keep their styles and strokes are left out; otherwise a shape whose
// instance has a clip_depth gets one clip fill for everything.
bool ShapeParser::BuildShapeEdges(bool new_shape, const IntRect* drawn_bounds, bool clip_mode) {
  if (!instance || !display_list) return false;
  EdgeBuilder builder;
  StartInstanceBuild(this, &builder, drawn_bounds);
  bool ok = true;
  if (new_shape) {
    if (!ReadShapeStyles()) ok = false;
    if (ok && clip_mode) {
      UseClipFill(false);
    } else if (ok && instance->clip_depth) {
      ok = UseClipFill(true);
    }
  } else {
    const uint32_t bits = reader.ReadU8();
    fill_bits = static_cast<int32_t>(bits >> 4);
    line_bits = static_cast<int32_t>(bits & 0x0F);
  }
  if (ok) {
    ok = BuildEdges(&builder, clip_mode);
    reader.ByteAlign();
  }
  if (ok && !reader.Ok()) {
    ReportCorrupt();
    ok = false;
  }
  // After the records, entry 1 of a clipping shape must still be the clip fill; a table that holds
  // another kind by now makes the whole build fail.
  if (ok && new_shape && instance->clip_depth && !clip_mode && fill_count > 0 &&
      (!fill_table[1] || fill_table[1]->kind != kFillClip)) {
    ReportCorrupt();
    ok = false;
  }
  fill_list = &fills;
  return ok && !display_list->IsAborting();
}

// Walks the start and end outlines of a morph side by side and blends them point by point at
// morph_ratio before building. The start stream leads: it supplies the styles, opens and closes
// strokes and ends the loop, while the end stream gives only points.
bool ShapeParser::BuildMorphEdges(const IntRect* drawn_bounds, bool clip_mode) {
  if (!instance || !display_list) return false;
  EdgeBuilder builder;
  StartInstanceBuild(this, &builder, drawn_bounds);

  const int32_t offset = static_cast<int32_t>(reader.ReadU32());
  // The offset counts from the end of its own field: with the reader at 20 and an offset of 100
  // the end shape starts at 120. The sum is 64-bit so a large offset cannot wrap back into range.
  const int64_t end_position = static_cast<int64_t>(reader.Position()) + offset;
  if (reader.failed() || offset < 0 || !reader.IsInsideLimits(end_position) ||
      end_position >= reader.upper_limit()) {
    ReportCorrupt();
    fill_list = &fills;
    return false;
  }
  bool ok = ReadMorphStyles();
  if (ok && clip_mode) {
    UseClipFill(false);
  } else if (ok && instance->clip_depth) {
    ok = UseClipFill(true);
  }
  if (!ok) {
    fill_list = &fills;
    return false;
  }
  const uint32_t bits = reader.ReadU8();
  fill_bits = static_cast<int32_t>(bits >> 4);
  line_bits = static_cast<int32_t>(bits & 0x0F);

  EndStream end;
  // A copy of the reader keeps the data and its limits but moves on its own. Its leftover bits are
  // dropped before the seek, and the start reader stays where its edges begin.
  end.reader = reader;
  end.reader.ByteAlign();
  end.reader.Seek(static_cast<int32_t>(end_position));
  const uint32_t end_bits = end.reader.ReadU8();
  end.fill_bits = static_cast<int32_t>(end_bits >> 4);
  end.line_bits = static_cast<int32_t>(end_bits & 0x0F);
  end.last = IntPoint{matrix.tx, matrix.ty};

  FillState fill;
  RasterFill* stroke = nullptr;
  int32_t stroke_width = 0;
  bool stroking = false;
  auto end_stroke = [&]() {
    if (!stroking) return;
    UseStroke(&builder, stroke);
    builder.EndStroke();
    stroking = false;
  };
  ShapeRecord start_rec, end_rec;
  for (;;) {
    const int r = ReadRecord(&start_rec);
    if (r == kRecordEnd) break;
    if (r == kRecordEdge) {
      int er = ReadEndRecord(&end, matrix, &end_rec);
      // One move or style record may stand before the end edge and is stepped over. Two in a row
      // use up the second read and count as a missing edge.
      if (er != 0 && er != kRecordEnd) er = ReadEndRecord(&end, matrix, &end_rec);
      // A missing end edge leaves the start edge as it is.
      if (er != 0) end_rec = start_rec;
      ShapeRecord mixed;
      mixed.start = LerpPoint(start_rec.start, end_rec.start, morph_ratio);
      mixed.control = LerpPoint(start_rec.control, end_rec.control, morph_ratio);
      mixed.anchor = LerpPoint(start_rec.anchor, end_rec.anchor, morph_ratio);
      // If either side curves, the blend is a curve, and a straight end edge takes part with the
      // midpoint that ReadEndRecord gave it.
      mixed.curved = start_rec.curved || end_rec.curved;
      CurveSegment seg;
      SegmentOf(mixed, &seg);
      if (fill.a || fill.b) AddFillEdge(&builder, fill, seg);
      if (stroking) {
        UseStroke(&builder, stroke);
        builder.StrokeSegment(seg);
      }
    } else {
      if (r & (kStyleFill0 | kStyleFill1)) {
        fill.a = FillAt(current_fill0);
        fill.b = FillAt(current_fill1);
        if (fill.a == fill.b) fill.b = nullptr;
        // A lone right fill stays a two-fill edge with an empty left fill.
        fill.rule = fill.a && !fill.b ? (winding ? kRuleNonZero : kRuleEvenOdd) : kRuleTwoFills;
      }
      if (r & kStyleLine) {
        end_stroke();
        const ShapeLineStyle* line = LineAt(current_line);
        if (line && line->fill && line->width != 0) {
          stroke = line->fill;
          stroke_width = line->width;
          UseStroke(&builder, stroke);
          builder.BeginStroke(stroke_width, stroke);
          stroking = true;
        }
      } else if ((r & kStyleMoveTo) && stroking) {
        end_stroke();
        UseStroke(&builder, stroke);
        builder.BeginStroke(stroke_width, stroke);
        stroking = true;
      }
    }
    if (!ReadRecordInsideLimits()) {
      end_stroke();
      ReportCorrupt();
      fill_list = &fills;
      return false;
    }
  }
  end_stroke();
  reader.ByteAlign();
  fill_list = &fills;
  if (!reader.Ok()) {
    ReportCorrupt();
    return false;
  }
  return !display_list->IsAborting();
}

// ---------------------------------------------------------------------------
// Instances

bool CharacterInstance::BuildEdges(const TransformPair& pair, bool clip_mode) {
  // Cached lists are reused as they are; to build again, both have to be emptied first. The result
  // tells whether the walk may go on, so an instance that draws nothing, or is refused by its
  // account, still returns true.
  if (edges || fills) return true;
  if (!character || !display_list) return true;
  // An instance of no movie's has nothing to charge.
  if (!account) return BuildOwnEdges(pair, clip_mode);
  // Nothing more is built for a movie refused at its bound: what it placed
  // waits undrawn for the player to fail it.
  if (account->over) return true;
  bool ok;
  {
    // A field's lists are its own (it frees them itself): its build is the
    // movie's work, its elements are not counted.
    DisplayList::BuildCharge charge(display_list, this, character->type != kCharacterEditText);
    ok = BuildOwnEdges(pair, clip_mode);
  }
  if (!account->over) return ok;
  // What was built before the refusal goes back at once; not drawing the
  // instance is no failure of the walk.
  FreeCachedEdges();
  return true;
}

// Picks the builder for the character's type. A clip's own edges come from its drawing commands,
// an attached bitmap has its own path, and shapes, morphs, static text and fields need the movie's
// data. Types with no edges and data that is missing or failed to load return true and draw
// nothing.
bool CharacterInstance::BuildOwnEdges(const TransformPair& pair, bool clip_mode) {
  const int type = character->type;
  if (type == kCharacterSprite || type == kCharacterLoadedMovie || type == kCharacterMovieRoot) {
    rectangle_shape = 0;
    return drawing ? drawing->ToEdges(pair, clip_mode) : true;
  }
  if (type == kCharacterAttachedBitmap) {
    rectangle_shape = 0;
    return BuildAttachedBitmapEdges(pair);
  }
  if (type != kCharacterShape && type != kCharacterMorphShape && type != kCharacterStaticText &&
      type != kCharacterEditText) {
    return true;
  }
  // A field keeps its lists in the text engine, not in edges and fills.
  if (type == kCharacterEditText && (!text_field || text_field->HasEdges() || text_field->shapes.glyph_edges)) {
    return true;
  }

  CharacterDataSource* source = display_list->character_source();
  CharacterData data;
  if (!source || !source->DescribeCharacter(character, &data)) return true;
  if (data.load_status != 0) return true;
  if (data.version >= 8 && ((pair.matrix.a == 0 && pair.matrix.b == 0) ||
                            (pair.matrix.c == 0 && pair.matrix.d == 0))) {
    return true;
  }
  rectangle_shape = 0;
  if (type == kCharacterStaticText) return BuildTextEdges(pair, data);
  if (type == kCharacterEditText) return BuildTextFieldEdges(pair);
  ShapeParser* parser = display_list->shape_parser();
  // The parser belongs to the display list and is shared, so the pointers set here for one
  // instance are cleared after the build. The instance has to be in place before the build call,
  // which fails without it.
  parser->BeginCharacter(display_list, data, character->data, character->data_length, pair);
  parser->tag_code = character->tag_code;
  parser->character = character;
  parser->instance = this;
  parser->edges_stale = [](CharacterInstance* i) { i->MarkEdgesStale(); };
  bool ok;
  if (type == kCharacterShape) {
    const int code = character->tag_code;
    parser->with_alpha = code == 32 || code == 67 || code == 80 || code == 83;
    ok = parser->BuildShapeEdges(true, &drawn_bounds, clip_mode);
  } else {
    const int code = character->tag_code;
    parser->with_alpha = code == 46 || code == 68 || code == 81 || code == 84;
    parser->line_style_version = code == 68 ? 1 : ((code == 81 || code == 84) ? 2 : 0);
    parser->morph_ratio = ratio;
    // Strokes of morphs are rebuilt only when the instance changes.
    parser->edges_stale = nullptr;
    ok = parser->BuildMorphEdges(&drawn_bounds, clip_mode);
  }
  parser->edges_stale = nullptr;
  parser->instance = nullptr;
  parser->character = nullptr;
  // A shape of many styles leaves no large table behind it.
  parser->FreeTables();
  return ok;
}

namespace {

// Font flag: the offset table holds 4-byte offsets.
constexpr uint8_t kFontWideOffsets = 0x08;
// Text record flags.
constexpr uint32_t kTextHasFont = 0x08;
constexpr uint32_t kTextHasColor = 0x04;
constexpr uint32_t kTextHasYOffset = 0x02;
constexpr uint32_t kTextHasXOffset = 0x01;

// Where a character's data may be read: its movie's buffer, or its tag.
void DataBounds(const CharacterEntry* c, const CharacterData& d, const uint8_t** begin,
                const uint8_t** end) {
  if (d.buffer && c->data >= d.buffer && c->data <= d.buffer + d.buffer_length) {
    *begin = d.buffer;
    *end = d.buffer + d.buffer_length;
  } else {
    *begin = c->data;
    *end = c->data + (c->data_length > 0 ? c->data_length : 0);
  }
}

}  // namespace

// Reads a static text tag record by record and builds the glyphs into this instance's edges. Font,
// colour, scale and pen stay in force from one record to the next until a flag replaces them. It
// returns false on corrupt data, on a fill that cannot be made, when a glyph fails, or when the
// display list is aborting.
bool CharacterInstance::BuildTextEdges(const TransformPair& pair, const CharacterData& data) {
  CharacterDataSource* source = display_list->character_source();
  SwfReader r;
  const uint8_t* begin;
  const uint8_t* end;
  DataBounds(character, data, &begin, &end);
  r.Attach(data.owner, character->data, 0, data.version, static_cast<int32_t>(end - character->data),
           static_cast<int32_t>(character->data - begin));
  const bool with_alpha = character->tag_code == 33;
  auto corrupt = [&]() {
    DisplayList::ReportCorruptData(data.owner);
    return false;
  };

  FixedMatrix text_matrix;
  r.ReadMatrix(&text_matrix);
  FixedMatrix text_to_device;
  MatrixConcat(text_matrix, pair.matrix, &text_to_device);
  const int glyph_bits = r.ReadU8();
  const int advance_bits = r.ReadU8();
  if (glyph_bits >= 33 || advance_bits >= 33) return corrupt();

  uint32_t counter = 0;
  RasterFill* text_fill = nullptr;
  if (clip_depth) {
    text_fill = display_list->NewClipFill(&fills, this);
    if (!text_fill) return false;
  }
  const CharacterEntry* font = nullptr;
  CharacterData font_data = {};
  const uint8_t* font_begin = nullptr;
  const uint8_t* font_end = nullptr;
  uint32_t color = 0xFF000000u;
  int32_t pen_x = 0, pen_y = 0;
  int32_t scale = 0;
  ShapeParser* parser = display_list->shape_parser();

  for (;;) {
    if (display_list->IsAborting()) return false;
    const uint32_t flags = r.ReadU8();
    if (!r.Ok()) return corrupt();
    if (flags == 0) break;
    if (flags & kTextHasFont) {
      const uint16_t id = r.ReadU16();
      CharacterEntry* f = source ? source->FindCharacter(character, id) : nullptr;
      // An id without a character leaves font null: the glyphs are read but not drawn. An id of
      // another kind of character is corrupt data.
      if (f && f->type != kCharacterFont) return corrupt();
      font = f;
      if (font && !(source && source->DescribeCharacter(font, &font_data))) font = nullptr;
      if (font) DataBounds(font, font_data, &font_begin, &font_end);
    }
    if (flags & kTextHasColor) {
      // Red comes in the lowest byte and has to move up to bits 16 to 23: 0xFF0080FF turns into
      // 0xFFFF8000.
      const uint32_t rgba = r.ReadRGBA(with_alpha);
      // 0xAARRGGBB for the text fill.
      color = (rgba >> 24) << 24 | (rgba & 0xFF) << 16 | ((rgba >> 8) & 0xFF) << 8 | ((rgba >> 16) & 0xFF);
    }
    // Until a colour record comes, text_fill stays null and glyphs are skipped, unless
    // static_text_fills asks for a fill per record; then the opaque black from above applies.
    if (((flags & kTextHasColor) || display_list->static_text_fills()) && !clip_depth) {
      text_fill = NewTextFill(color, pair, &counter);
      if (!text_fill) return false;
    }
    if (flags & kTextHasXOffset) pen_x = static_cast<int16_t>(r.ReadU16());
    if (flags & kTextHasYOffset) pen_y = static_cast<int16_t>(r.ReadU16());
    // Outlines are drawn on a 1024-unit em square, so height / 1024 in 16.16 is height * 64: 240
    // twips give 15360.
    if (flags & kTextHasFont) scale = static_cast<int32_t>(r.ReadU16()) * 64;
    const int count = r.ReadU8();
    if (count == 0 || !r.Ok()) return corrupt();
    for (int g = 0; g < count; ++g) {
      const uint32_t index = r.ReadUBits(glyph_bits);
      const int32_t advance = r.ReadSBits(advance_bits);
      // A glyph table cut off by the end of the data stops at the first
      // glyph it cuts.
      if (!r.Ok()) return corrupt();
      if (font && font->data && text_fill) {
        const uint8_t* outline = FontGlyphOutline(font, font_end, index);
        if (!outline) return corrupt();
        FixedMatrix glyph;
        MatrixFromScale(scale, scale, &glyph);
        glyph.tx = pen_x;
        glyph.ty = pen_y;
        TransformPair glyph_pair;
        MatrixConcat(glyph, text_to_device, &glyph_pair.matrix);
        glyph_pair.cxform = pair.cxform;
        CharacterData outline_data = font_data;
        outline_data.buffer = font_begin;
        outline_data.buffer_length = static_cast<int32_t>(font_end - font_begin);
        BeginGlyph(parser, display_list, outline_data, font, outline, font_end, glyph_pair, text_fill);
        parser->instance = this;
        const bool ok = parser->BuildShapeEdges(false, &drawn_bounds, false);
        // Taken back before ok is looked at, so that a failed glyph leaves no pointer to this
        // instance or its fill in the shared parser.
        parser->instance = nullptr;
        EndGlyph(parser);
        if (!ok) return false;
      }
      pen_x = WrapAdd(pen_x, advance);
    }
    r.ByteAlign();
  }
  return true;
}

// Moves edges in place without building them again; direction and flags do not change under a
// shift. The sums are cut to 16 bits and not clamped, so the caller has to pick a shift that keeps
// the points in range.
void TranslateEdgeList(RasterEdge* edges, int16_t dx, int16_t dy) {
  for (RasterEdge* e = edges; e; e = e->next) {
    e->x0 = static_cast<int16_t>(e->x0 + dx);
    e->cx = static_cast<int16_t>(e->cx + dx);
    e->x1 = static_cast<int16_t>(e->x1 + dx);
    e->y0 = static_cast<int16_t>(e->y0 + dy);
    e->cy = static_cast<int16_t>(e->cy + dy);
    e->y1 = static_cast<int16_t>(e->y1 + dy);
  }
}

// ---------------------------------------------------------------------------
// Font glyphs

const uint8_t* FontGlyphOutline(const CharacterEntry* font, const uint8_t* end, uint32_t index) {
  // The font data opens with a table of offsets that count from the table's own start. With 2-byte
  // entries, glyph 10 is read from bytes 20 and 21. Null means no data, an index whose entry lies
  // past the data, or an offset at or past the end.
  if (!font || !font->data || end < font->data) return nullptr;
  const bool wide = (font->u.font.flags & kFontWideOffsets) != 0;
  const int64_t entry = static_cast<int64_t>(index) * (wide ? 4 : 2);
  const uint8_t* table = font->data;
  // Compared as counts: a far index must not form a pointer past the data.
  if (entry + (wide ? 4 : 2) > end - table) return nullptr;
  const uint8_t* e = table + entry;
  const uint32_t offset = wide ? (e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24)
                               : static_cast<uint32_t>(e[0] | e[1] << 8);
  if (offset >= static_cast<uint64_t>(end - table)) return nullptr;
  return table + offset;
}

// Prepares the parser for one outline, with the given fill as style 1 and no lines. An outline
// carries no length, so it may be read up to the end of the font data. EndGlyph has to follow the
// build, as the shared parser otherwise keeps the nonzero rule and a pointer to a fill it does not
// own.
void BeginGlyph(ShapeParser* parser, DisplayList* list, const CharacterData& font_data,
                const CharacterEntry* font, const uint8_t* outline, const uint8_t* end,
                const TransformPair& pair, RasterFill* fill) {
  parser->BeginCharacter(list, font_data, outline, static_cast<int32_t>(end - outline), pair);
  // DefineFont3 outlines are scaled by their tag.
  parser->tag_code = font->tag_code;
  parser->winding = 1;
  parser->fill_table[0] = nullptr;
  parser->fill_table[1] = fill;
  parser->fill_count = 1;
  memset(&parser->line_table[0], 0, sizeof(ShapeLineStyle));
  parser->line_count = 0;
}

void EndGlyph(ShapeParser* parser) {
  parser->winding = 0;
  parser->fill_table[1] = nullptr;
  parser->fill_count = 0;
}

bool ShapeParser::BuildGlyphEdges(EdgeBuilder* builder) {
  if (!display_list || !builder) return false;
  RasterContext* ctx = display_list->raster();
  raster_context = ctx && ctx->surface() ? ctx : nullptr;
  const uint32_t bits = reader.ReadU8();
  fill_bits = static_cast<int32_t>(bits >> 4);
  line_bits = static_cast<int32_t>(bits & 0x0F);
  bool ok = BuildEdges(builder, false);
  reader.ByteAlign();
  if (ok && !reader.Ok()) {
    ReportCorrupt();
    ok = false;
  }
  return ok && !display_list->IsAborting();
}

// ---------------------------------------------------------------------------
// Edge helpers

void StartEdgeBuilder(EdgeBuilder* builder, DisplayList* list, RasterEdge** edges,
                      const IntRect* drawn_bounds) {
  builder->Init(list, edges);
  if (EdgesClippedAt(drawn_bounds)) builder->far_coordinates = 1;
}

// A missing rectangle counts as not clipped. 32000 itself is still in range, 32001 is not; the
// limit stays below the 32767 that an edge coordinate can hold.
bool EdgesClippedAt(const IntRect* drawn_bounds) {
  return RectPresent(drawn_bounds) &&
         (drawn_bounds->xmin < -kEdgeCoordinateLimit || drawn_bounds->xmax > kEdgeCoordinateLimit ||
          drawn_bounds->ymin < -kEdgeCoordinateLimit || drawn_bounds->ymax > kEdgeCoordinateLimit);
}

// With a builder, the edge goes through its usual path; without one, it is written here as a
// raster edge at the head of the list. Without a builder, false covers a horizontal edge, which
// crosses no scanline, a failed allocation, and an edge that is not straight.
bool AddRectEdge(const IntPoint& p0, const IntPoint& p1, RasterFill* fill, DisplayList* list,
                 RasterEdge** edge_list, EdgeBuilder* builder) {
  if (p0.y == p1.y) return false;
  CurveSegment seg;
  CurveFromLine(p0, p1, &seg);
  if (builder) {
    builder->fill_a = fill;
    builder->fill_b = nullptr;
    builder->rule = kRuleNonZero;
    return builder->AddCurve(seg) != 0;
  }
  const bool down = seg.y1 > seg.y0;
  // Edges are stored with the smaller y first; the down flag, taken before the swap, keeps the
  // original direction for the nonzero rule.
  if (!down) seg.Reverse(&seg);
  RasterEdge* e = list->NewEdge();
  if (!e) return false;
  const bool straight = seg.FlatnessEstimate() < 2;
  e->next_in_bucket = nullptr;
  e->flags = MakeEdgeFlags(fill ? fill->table_index : 0, 0, straight, down, kRuleNonZero);
  e->x0 = static_cast<int16_t>(seg.x0);
  e->y0 = static_cast<int16_t>(seg.y0);
  e->cx = static_cast<int16_t>(seg.cx);
  e->cy = static_cast<int16_t>(seg.cy);
  e->x1 = static_cast<int16_t>(seg.x1);
  e->y1 = static_cast<int16_t>(seg.y1);
  e->next = *edge_list;
  *edge_list = e;
  return straight;
}

void AddTransformedRectEdges(const IntRect& rect, const FixedMatrix& m, RasterFill* fill,
                             DisplayList* list, RasterEdge** edge_list, EdgeBuilder* builder) {
  IntPoint p[4];
  MatrixTransformPoint(m, IntPoint{rect.xmin, rect.ymax}, &p[0]);
  MatrixTransformPoint(m, IntPoint{rect.xmax, rect.ymax}, &p[1]);
  MatrixTransformPoint(m, IntPoint{rect.xmax, rect.ymin}, &p[2]);
  MatrixTransformPoint(m, IntPoint{rect.xmin, rect.ymin}, &p[3]);
  if (builder) {
    const bool aligned = (p[0].x == p[3].x && p[1].x == p[2].x && p[0].y == p[1].y && p[2].y == p[3].y) ||
                         (p[0].y == p[3].y && p[1].y == p[2].y && p[0].x == p[1].x && p[2].x == p[3].x);
    if (aligned) {
      const int32_t f = builder->factor;
      // Snapped sides land half a pixel in, on the middle of the factor's grid. With factor 4,
      // sides at 5 and 15 become 4 + 2 = 6 and 12 + 2 = 14; with factor 1, half is 0 and nothing
      // moves.
      const int32_t half = f >> 1;
      int32_t x0 = p[0].x < p[2].x ? p[0].x : p[2].x, x1 = p[0].x < p[2].x ? p[2].x : p[0].x;
      int32_t y0 = p[0].y < p[2].y ? p[0].y : p[2].y, y1 = p[0].y < p[2].y ? p[2].y : p[0].y;
      // The smaller side to the nearest multiple, the larger one down.
      x0 = FloorTo(x0 + half, f) + half;
      y0 = FloorTo(y0 + half, f) + half;
      x1 = FloorTo(x1, f) + half;
      y1 = FloorTo(y1, f) + half;
      p[0] = IntPoint{x0, y1};
      p[1] = IntPoint{x1, y1};
      p[2] = IntPoint{x1, y0};
      p[3] = IntPoint{x0, y0};
    }
  }
  for (int i = 0; i < 4; ++i) AddRectEdge(p[i], p[(i + 1) & 3], fill, list, edge_list, builder);
}

RasterFill* CharacterInstance::NewTextFill(uint32_t rgba, const TransformPair& pair, uint32_t* counter) {
  RasterFill* fill = display_list->NewFill();
  if (!fill) return nullptr;
  RasterContext* ctx = display_list->raster();
  fill->Init(ctx);
  fill->order = ++*counter;
  fill->next_in_shape = fills;
  fills = fill;
  // 0xAARRGGBB into blue, green, red, alpha.
  SetSolidFill(fill,
               RasterColor{static_cast<uint16_t>(rgba & 0xFF), static_cast<uint16_t>((rgba >> 8) & 0xFF),
                           static_cast<uint16_t>((rgba >> 16) & 0xFF), static_cast<uint16_t>(rgba >> 24)},
               pair.cxform);
  if (ctx && ctx->surface()) fill->Prepare();
  return fill;
}

// The colour transform comes before the multiplication by alpha, since it works on plain colours.
// An alpha of 254 or less makes the fill transparent; at 128 a red of 255 ends near 128.
void SetSolidFill(RasterFill* fill, RasterColor c, const CxForm& cx) {
  if (cx.flags) cx.ApplyToColors(&c, 1);
  fill->kind = kFillSolid;
  fill->transparent = 0;
  if (c.alpha <= 254) {
    c.red = Premultiply(c.red, c.alpha);
    c.green = Premultiply(c.green, c.alpha);
    c.blue = Premultiply(c.blue, c.alpha);
    fill->transparent = 1;
  }
  fill->color = c;
}

// Gives the matrix from device pixels back to the bitmap: object and fill transforms are joined,
// the antialias factor is divided out, and the result is inverted. The shift stands in for the
// division, 0, 1 and 2 for factors 1, 2 and 4.
void BitmapFillMatrix(const FixedMatrix& object, const FixedMatrix& fill, int factor, FixedMatrix* out) {
  const int s = factor >> 1;
  FixedMatrix m;
  if (object.b != 0 || object.c != 0) {
    FixedMatrix scaled;
    MatrixScale(object, 0x10000 >> s, &scaled);
    scaled.tx = static_cast<int32_t>(static_cast<uint32_t>(object.tx) << (16 - s));
    scaled.ty = static_cast<int32_t>(static_cast<uint32_t>(object.ty) << (16 - s));
    MatrixConcat(fill, scaled, &m);
  } else {
    m.a = FixedMul(fill.a, object.a) >> s;
    m.b = FixedMul(fill.b, object.d) >> s;
    m.c = FixedMul(fill.c, object.a) >> s;
    m.d = FixedMul(fill.d, object.d) >> s;
    // The translation is 16.16 and added in 64 bits. With a fill.tx of 0, an object.tx of 10 and
    // factor 4 it is 655360 >> 2 = 163840, or 2.5 pixels.
    m.tx = static_cast<int32_t>(
        (static_cast<int64_t>(FixedMul(static_cast<int32_t>(static_cast<uint32_t>(fill.tx) << 16), object.a)) +
         static_cast<int64_t>(object.tx) * 65536) >> s);
    m.ty = static_cast<int32_t>(
        (static_cast<int64_t>(FixedMul(static_cast<int32_t>(static_cast<uint32_t>(fill.ty) << 16), object.d)) +
         static_cast<int64_t>(object.ty) * 65536) >> s);
  }
  MatrixInvert(m, out);
}
