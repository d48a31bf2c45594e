#include "player/display/shape_parser.h"

#include <cstring>

#include "player/display/bitmap_fill.h"
#include "player/display/character_data_source.h"
#include "player/display/color_records.h"
#include "player/display/display_list.h"
#include "player/display/glyph_outline_cache.h"
#include "player/display/gradient_fill.h"
#include "player/display/raster_bitmap.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/fixed_point.h"
#include "player/script/swf_data_owner.h"

namespace {

// Default miter limit 3.0 in 8.8.
constexpr uint16_t kDefaultMiterLimit = 0x300;
constexpr uint16_t kMinMiterLimit = 256;

// Line flag bits read here.
constexpr uint32_t kLineJoinMask = 0x30;
constexpr uint32_t kLineJoinMiter = 0x20;
constexpr uint32_t kLineHasFill = 0x08;

// Tag codes whose line styles carry flags.
constexpr int32_t kTagShapeByteFlags = 67;
constexpr int32_t kTagShape4 = 83;
constexpr int32_t kTagShapeWordFlags = 80;
// Font outlines of DefineFont3 are in twentieths.
constexpr int32_t kTagDefineFont3 = 75;

RasterColor OpaqueRed() { return RasterColor{0, 0, 255, 255}; }

int32_t Lerp16(int32_t start, int32_t end, int32_t ratio) {
  return WrapAdd(start, FixedMul(ratio, WrapSub(end, start)));
}

RgbaColor RgbaFromWord(uint32_t w) {
  return RgbaColor{static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                   static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
}

uint32_t WordFromRgba(const RgbaColor& c) {
  return static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 |
         static_cast<uint32_t>(c.blue) << 16 | static_cast<uint32_t>(c.alpha) << 24;
}

bool CxFormLowersAlpha(const CxForm& cx) {
  return cx.flags != 0 && (cx.alpha_multiplier < 256 || cx.alpha_offset < 0);
}

}  // namespace

ShapeParser::ShapeParser() {
  matrix.SetIdentity();
  cxform.SetIdentity();
  memset(inline_fills, 0, sizeof(inline_fills));
  memset(inline_lines, 0, sizeof(inline_lines));
  fill_table = inline_fills;
  line_table = inline_lines;
}

ShapeParser::~ShapeParser() {
  FreeFills();
  FreeTables();
}

void ShapeParser::FreeTables() {
  if (fill_table != inline_fills && allocator) allocator->Free(fill_table);
  if (line_table != inline_lines && allocator) allocator->Free(line_table);
  fill_table = inline_fills;
  line_table = inline_lines;
  fill_capacity = line_capacity = kInlineStyles;
}

void ShapeParser::Init(DisplayList* list, SwfDataOwner* owner, const uint8_t* data, int32_t position,
                       int32_t version, int32_t upper_limit, int32_t lower_limit, const FixedMatrix* m) {
  raster_context = nullptr;
  FreeFills();
  FreeTables();
  display_list = list;
  allocator = list ? list->allocator() : nullptr;
  reader = SwfReader();
  reader.Attach(owner, data, position, version, upper_limit, lower_limit);
  fills = nullptr;
  fill_list = &fills;
  if (m) {
    matrix = *m;
  } else {
    matrix.SetIdentity();
  }
  cxform.SetIdentity();
  morph_ratio = 0;
  style_base = fill_count = line_count = 0;
  current_line = current_fill0 = current_fill1 = 0;
  x = y = 0;
  last_point = IntPoint{matrix.tx, matrix.ty};
  memset(inline_fills, 0, sizeof(inline_fills));
  memset(inline_lines, 0, sizeof(inline_lines));
  fill_bits = line_bits = 0;
  with_alpha = 0;
  line_style_version = 0;
  tag_code = -1;
  corrupt_reported_ = false;
}

void ShapeParser::FreeFills() {
  if (display_list) {
    display_list->FreeFills(fills);
  }
  fills = nullptr;
}

bool ShapeParser::GrowLineStyles(int32_t count) {
  if (line_table != inline_lines && allocator) allocator->Free(line_table);
  line_table = inline_lines;
  line_capacity = kInlineStyles;
  void* table = allocator && count > 0
                    ? allocator->Alloc(sizeof(ShapeLineStyle) * static_cast<size_t>(count))
                    : nullptr;
  if (!table) return false;
  line_table = static_cast<ShapeLineStyle*>(table);
  line_capacity = count;
  return true;
}

bool ShapeParser::GrowFillStyles(int32_t count) {
  if (fill_table != inline_fills && allocator) allocator->Free(fill_table);
  fill_table = inline_fills;
  fill_capacity = kInlineStyles;
  void* table = allocator && count > 0
                    ? allocator->Alloc(sizeof(RasterFill*) * static_cast<size_t>(count))
                    : nullptr;
  if (!table) return false;
  fill_table = static_cast<RasterFill**>(table);
  fill_capacity = count;
  return true;
}

bool ShapeParser::Stopping() const { return display_list && display_list->IsAborting(); }

void ShapeParser::ReportCorrupt() {
  // Once per shape: a record that fails inside a style array is seen again by
  // the check after the records.
  if (corrupt_reported_) return;
  corrupt_reported_ = true;
  DisplayList::ReportCorruptData(reader.owner());
}

void ShapeParser::SetSolid(RasterFill* fill, RasterColor c) {
  if (cxform.flags) cxform.ApplyToColors(&c, 1);
  fill->kind = kFillSolid;
  if (c.alpha <= 254) {
    c.red = Premultiply(c.red, c.alpha);
    c.green = Premultiply(c.green, c.alpha);
    c.blue = Premultiply(c.blue, c.alpha);
    fill->transparent = 1;
  } else {
    fill->transparent = 0;
  }
  fill->color = c;
}

void ShapeParser::CheckGradientTransparency(RasterFill* fill) {
  GradientFillRecord* g = static_cast<GradientFillRecord*>(fill->data.record);
  if (cxform.flags) {
    cxform.ApplyToGradient(&g->gradient);
    if (CxFormLowersAlpha(cxform)) fill->transparent = 1;
  }
}

GradientFillRecord* ShapeParser::NewGradientFill(RasterFill* fill, int type) {
  if (fill_callback) fill_callback(fill_callback_context, fill, type);
  if (display_list && !display_list->ChargeGradient()) return nullptr;
  GradientFillRecord* g = raster_context ? raster_context->NewGradientFill() : nullptr;
  if (!g) return nullptr;
  fill->data.record = g;
  fill->owns_data = 1;
  fill->kind = kFillGradient;
  fill->color = OpaqueRed();
  fill->transparent = 0;
  g->fill_type = type;
  g->ramp = nullptr;
  // What a gradient whose record says no more is: padded, focused at the
  // centre. A morph gradient's record never says more; a shape's may.
  g->flags = 0;
  g->focal_ratio = 0;
  return g;
}

bool ShapeParser::ReadGradient(RasterFill* fill, int type) {
  GradientFillRecord* g = NewGradientFill(fill, type);
  if (!g) return false;
  reader.ReadMatrix(&g->matrix);
  const uint32_t head = reader.ReadU8();
  // The top bits of the count byte are the spread mode (bits 6-7: 1 reflect,
  // 2 repeat), kept in the record's bits 2-3.
  g->flags = static_cast<uint8_t>((head >> 4) & kSpreadMask);
  const int count = static_cast<int>(head & 0x0F);
  int stops = 0;
  for (int i = 0; i < count; ++i) {
    g->gradient.ratios[i] = reader.ReadU8();
    g->gradient.colors[i] = reader.ReadRGBA(with_alpha != 0);
    // Stops cut off by the end of the data are not read as zeros.
    if (reader.failed()) break;
    if ((g->gradient.colors[i] >> 24) != 255) fill->transparent = 1;
    stops = i + 1;
  }
  g->gradient.stop_count = static_cast<uint8_t>(stops);
  if (!reader.Ok()) {
    ReportCorrupt();
    return false;
  }
  CheckGradientTransparency(fill);
  // The focal point of a focal gradient (8.8, -1..1).
  if (type == kGradientFocal) g->focal_ratio = static_cast<int16_t>(reader.ReadU16());
  return true;
}

bool ShapeParser::ReadMorphGradient(RasterFill* fill, int type) {
  GradientFillRecord* g = NewGradientFill(fill, type);
  if (!g) {
    fill->kind = kFillSolid;
    return false;
  }
  FixedMatrix start, end;
  reader.ReadMatrix(&start);
  reader.ReadMatrix(&end);
  MatrixLerp(start, end, morph_ratio, &g->matrix);
  int count = reader.ReadU8();
  if (count > kMaxGradientStops) count = kMaxGradientStops;
  int stops = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t r0 = reader.ReadU8();
    const uint32_t c0 = reader.ReadRGBA(with_alpha != 0);
    const int32_t r1 = reader.ReadU8();
    const uint32_t c1 = reader.ReadRGBA(with_alpha != 0);
    if (reader.failed()) break;
    stops = i + 1;
    g->gradient.ratios[i] = static_cast<uint8_t>(r0 + FixedMul(morph_ratio, r1 - r0));
    RgbaColor mixed;
    ColorLerp(RgbaFromWord(c0), RgbaFromWord(c1), morph_ratio, &mixed);
    g->gradient.colors[i] = WordFromRgba(mixed);
    if ((c0 >> 24) != 255 || (c1 >> 24) != 255) fill->transparent = 1;
  }
  g->gradient.stop_count = static_cast<uint8_t>(stops);
  if (!reader.Ok()) {
    ReportCorrupt();
    return false;
  }
  CheckGradientTransparency(fill);
  return true;
}

bool ShapeParser::ReadBitmapFill(RasterFill* fill, int type, bool morph) {
  if (fill_callback) fill_callback(fill_callback_context, fill, type);
  const uint16_t id = reader.ReadU16();
  FixedMatrix m;
  reader.ReadMatrix(&m);
  if (morph) {
    FixedMatrix end;
    reader.ReadMatrix(&end);
    MatrixLerp(m, end, morph_ratio, &m);
  }
  // The colour shown when the id names no bitmap.
  fill->kind = kFillSolid;
  fill->color = OpaqueRed();
  fill->transparent = 0;
  CharacterDataSource* source = display_list ? display_list->character_source() : nullptr;
  RasterBitmap* bitmap = source && character ? source->DecodeBitmap(character, id) : nullptr;
  if (!bitmap || !bitmap->HasPixels()) return true;
  BitmapFillRecord* record =
      allocator ? static_cast<BitmapFillRecord*>(allocator->Alloc(sizeof(BitmapFillRecord))) : nullptr;
  if (!record) return false;
  memset(static_cast<void*>(record), 0, sizeof(*record));
  record->bitmap = bitmap;
  record->matrix = m;
  record->fill_type = static_cast<uint16_t>(type);
  record->cxform = cxform;
  fill->data.record = record;
  fill->owns_data = 1;
  fill->kind = kFillBitmap;
  return true;
}

bool ShapeParser::ReadFillStyle(RasterFill* fill) {
  const int type = reader.ReadU8();
  if (type & 0x10) return ReadGradient(fill, type);
  if (type & 0x40) return ReadBitmapFill(fill, type, false);
  RasterColor c;
  ReadColor(&reader, &c, with_alpha != 0);
  SetSolid(fill, c);
  return true;
}

bool ShapeParser::ReadMorphFillStyle(RasterFill* fill) {
  const int type = reader.ReadU8();
  if (type & 0x10) return ReadMorphGradient(fill, type);
  if (type & 0x40) return ReadBitmapFill(fill, type, true);
  ReadMorphSolid(fill);
  return true;
}

void ShapeParser::ReadMorphSolid(RasterFill* fill) {
  RasterColor c0, c1;
  ReadColor(&reader, &c0, with_alpha != 0);
  ReadColor(&reader, &c1, with_alpha != 0);
  Shorts4 a = {{c0.red, c0.green, c0.blue, c0.alpha}};
  Shorts4 b = {{c1.red, c1.green, c1.blue, c1.alpha}};
  Shorts4 mixed;
  LerpShorts4(a, b, morph_ratio, &mixed);
  SetSolid(fill, RasterColor{mixed.v[2], mixed.v[1], mixed.v[0], mixed.v[3]});
}

int32_t ShapeParser::ReadStyleCount() {
  int32_t count = reader.ReadU8();
  if (count == 0xFF) count = reader.ReadU16();
  return count;
}

RasterFill* ShapeParser::NewStyleFill(int32_t style_number) {
  RasterFill* fill = display_list ? display_list->NewFill() : nullptr;
  if (!fill) return nullptr;
  fill->Init(raster_context);
  fill->color = RasterColor{0, 0, 0, 0};
  fill->order = static_cast<uint32_t>(style_number);
  fill->next_in_shape = *fill_list;
  *fill_list = fill;
  return fill;
}

bool ShapeParser::ReadShapeStyles() { return ReadStyles(false); }

bool ShapeParser::ReadMorphStyles() { return ReadStyles(true); }

bool ShapeParser::EndStyleEntry(RasterFill* fill, bool read, int32_t array_start) {
  if (!read) {
    reader.Seek(array_start);
    return false;
  }
  if (Stopping()) return false;
  if (!reader.Ok()) {
    ReportCorrupt();
    return false;
  }
  PrepareFill(fill);
  return true;
}

bool ShapeParser::ReadStyles(bool morph) {
  const int32_t array_start = reader.Position();
  const int32_t count = ReadStyleCount();
  // Every entry takes at least one byte: a count beyond the data is corrupt,
  // and never worth a table.
  if (reader.failed() || !reader.IsInsideLimits(static_cast<int64_t>(reader.Position()) + count)) {
    ReportCorrupt();
    return false;
  }
  fill_count = 0;
  line_count = 0;
  if (count + 1 > fill_capacity && !GrowFillStyles(count + 1)) return false;
  fill_table[0] = nullptr;
  for (int32_t i = 1; i <= count; ++i) {
    RasterFill* fill = NewStyleFill(i + style_base);
    if (!fill) return false;
    fill_table[i] = fill;
    fill_count = i;
    const bool read = morph ? ReadMorphFillStyle(fill) : ReadFillStyle(fill);
    if (!EndStyleEntry(fill, read, array_start)) return false;
  }

  const int32_t lines = ReadStyleCount();
  if (reader.failed() || !reader.IsInsideLimits(static_cast<int64_t>(reader.Position()) + lines)) {
    ReportCorrupt();
    return false;
  }
  if (lines + 1 > line_capacity && !GrowLineStyles(lines + 1)) return false;
  memset(&line_table[0], 0, sizeof(ShapeLineStyle));
  for (int32_t j = 1; j <= lines; ++j) {
    RasterFill* fill = NewStyleFill(j + fill_count + style_base);
    if (!fill) return false;
    ShapeLineStyle& line = line_table[j];
    memset(&line, 0, sizeof(line));
    line.fill = fill;
    line_count = j;
    int32_t width;
    if (morph) {
      const int32_t w0 = reader.ReadU16();
      const int32_t w1 = reader.ReadU16();
      width = Lerp16(w0, w1, morph_ratio);
    } else {
      width = reader.ReadU16();
    }
    uint16_t margin = 0;
    const int32_t seen = MatrixTransformLineWidth(matrix, width, &margin);
    line.width = static_cast<uint16_t>(seen < 0 ? 0 : (seen > 0xFFFF ? 0xFFFF : seen));
    line.stroke_margin = margin;
    line.miter_limit = kDefaultMiterLimit;
    uint32_t flags = 0;
    int form = 0;  // 0 no flags, 1 one byte, 2 a word
    if (morph) {
      form = line_style_version;
    } else if (tag_code == kTagShapeByteFlags) {
      form = 1;
    } else if (tag_code == kTagShape4 || tag_code == kTagShapeWordFlags) {
      form = 2;
    }
    if (form == 1) {
      const uint32_t b = reader.ReadU8();
      // The start cap (bits 6-7) serves as the end cap (bits 8-9) too.
      flags = b | (b & 0xC0) << 2;
    } else if (form == 2) {
      flags = reader.ReadU16();
    }
    line.flags = static_cast<uint16_t>(flags);
    if ((flags & kLineJoinMask) == kLineJoinMiter) {
      uint16_t factor = reader.ReadU16();
      if (factor < kMinMiterLimit) factor = kMinMiterLimit;
      line.miter_limit = factor;
    }
    bool read = true;
    if (flags & kLineHasFill) {
      read = morph ? ReadMorphFillStyle(fill) : ReadFillStyle(fill);
    } else if (morph) {
      ReadMorphSolid(fill);
    } else {
      RasterColor c;
      ReadColor(&reader, &c, with_alpha != 0);
      SetSolid(fill, c);
    }
    if (!EndStyleEntry(fill, read, array_start)) return false;
  }
  if (!morph) {
    const uint32_t bits = reader.ReadU8();
    fill_bits = static_cast<int32_t>(bits >> 4);
    line_bits = static_cast<int32_t>(bits & 0x0F);
  }
  return true;
}

void ShapeParser::TransformPoint(int32_t px, int32_t py, IntPoint* out) const {
  if (tag_code == kTagDefineFont3) {
    px /= 20;
    py /= 20;
  }
  MatrixTransformPoint(matrix, IntPoint{px, py}, out);
}

bool ShapeParser::ReadEdgeBody(int32_t* cx, int32_t* cy) {
  const bool straight = reader.ReadBit() != 0;
  const int n = static_cast<int>(reader.ReadUBits(4)) + 2;
  if (straight) {
    int32_t dx = 0, dy = 0;
    if (reader.ReadBit()) {
      dx = reader.ReadSBits(n);
      dy = reader.ReadSBits(n);
    } else if (reader.ReadBit()) {
      dy = reader.ReadSBits(n);
    } else {
      dx = reader.ReadSBits(n);
    }
    x = WrapAdd(x, dx);
    y = WrapAdd(y, dy);
    return false;
  }
  const int32_t cdx = reader.ReadSBits(n);
  const int32_t cdy = reader.ReadSBits(n);
  const int32_t adx = reader.ReadSBits(n);
  const int32_t ady = reader.ReadSBits(n);
  *cx = WrapAdd(x, cdx);
  *cy = WrapAdd(y, cdy);
  x = WrapAdd(*cx, adx);
  y = WrapAdd(*cy, ady);
  return true;
}

void ShapeParser::ReadMoveTo() {
  const int n = static_cast<int>(reader.ReadUBits(5));
  x = reader.ReadSBits(n);
  y = reader.ReadSBits(n);
}

bool ShapeParser::ReadStyleSelection(int flags) {
  if (flags & kStyleFill0) current_fill0 = static_cast<int32_t>(reader.ReadUBits(fill_bits));
  if (flags & kStyleFill1) current_fill1 = static_cast<int32_t>(reader.ReadUBits(fill_bits));
  if (flags & kStyleLine) current_line = static_cast<int32_t>(reader.ReadUBits(line_bits));
  if (current_fill0 < 0 || current_fill0 > fill_count || current_fill1 < 0 ||
      current_fill1 > fill_count || current_line < 0 || current_line > line_count) {
    current_fill0 = current_fill1 = current_line = 0;
    return false;
  }
  return true;
}

void ShapeParser::StraightRecord(const IntPoint& start, int32_t ax, int32_t ay, ShapeRecord* out) const {
  out->start = start;
  TransformPoint(ax, ay, &out->anchor);
  // The midpoint, halved before adding so that it cannot overflow.
  out->control.x = (out->start.x >> 1) + (out->anchor.x >> 1) + (out->start.x & out->anchor.x & 1);
  out->control.y = (out->start.y >> 1) + (out->anchor.y >> 1) + (out->start.y & out->anchor.y & 1);
  out->curved = 0;
}

void ShapeParser::CurvedRecord(const IntPoint& start, int32_t cx, int32_t cy, int32_t ax, int32_t ay,
                               ShapeRecord* out) const {
  out->start = start;
  TransformPoint(cx, cy, &out->control);
  TransformPoint(ax, ay, &out->anchor);
  out->curved = 1;
}

int ShapeParser::ReadRecord(ShapeRecord* out) {
  if (reader.ReadBit()) {
    int32_t cx = 0, cy = 0;
    if (ReadEdgeBody(&cx, &cy)) {
      CurvedRecord(last_point, cx, cy, x, y, out);
    } else {
      StraightRecord(last_point, x, y, out);
    }
    last_point = out->anchor;
    return kRecordEdge;
  }
  const int flags = static_cast<int>(reader.ReadUBits(5));
  if (flags == 0) return kRecordEnd;
  if (flags & kStyleMoveTo) {
    ReadMoveTo();
    TransformPoint(x, y, &last_point);
  }
  if (!ReadStyleSelection(flags)) {
    ReportCorrupt();
    return kRecordEnd;
  }
  if (flags & kStyleNewStyles) {
    style_base += fill_count + line_count;
    reader.ByteAlign();
    if (!ReadShapeStyles()) return kRecordEnd;
  }
  return flags;
}

bool ShapeParser::DecodeGlyph(int32_t* ops, uint32_t capacity, uint32_t* count) {
  const uint32_t bits = reader.ReadU8();
  fill_bits = static_cast<int32_t>(bits >> 4);
  line_bits = static_cast<int32_t>(bits & 0x0F);
  uint32_t n = 0;
  for (;;) {
    // The longest op is five words.
    if (capacity - n < 5) return false;
    if (reader.ReadBit()) {
      int32_t cx = 0, cy = 0;
      if (ReadEdgeBody(&cx, &cy)) {
        ops[n++] = GlyphOutline::kCurve;
        ops[n++] = cx;
        ops[n++] = cy;
      } else {
        ops[n++] = GlyphOutline::kLine;
      }
      ops[n++] = x;
      ops[n++] = y;
    } else {
      const int flags = static_cast<int>(reader.ReadUBits(5));
      if (flags == 0) break;
      // New style arrays inside a glyph are left to the reading path.
      if (flags & kStyleNewStyles) return false;
      if (flags & kStyleMoveTo) {
        ReadMoveTo();
        ops[n++] = GlyphOutline::kMove;
        ops[n++] = x;
        ops[n++] = y;
      }
      if (!ReadStyleSelection(flags)) return false;
      if (flags & (kStyleFill0 | kStyleFill1)) {
        ops[n++] = GlyphOutline::kFill;
        ops[n++] = current_fill0;
        ops[n++] = current_fill1;
      }
    }
    if (!reader.Ok()) return false;
  }
  reader.ByteAlign();
  if (!reader.Ok()) return false;
  *count = n;
  return true;
}

int32_t ShapeParser::LargestStrokeMargin() const {
  int32_t largest = 0;
  for (int32_t i = 0; i <= line_count && i < line_capacity; ++i) {
    if (line_table[i].stroke_margin > largest) largest = line_table[i].stroke_margin;
  }
  return largest;
}

void ShapeParser::PrepareBitmapMatrix(RasterFill* fill) {
  BitmapFillRecord* record = static_cast<BitmapFillRecord*>(fill->data.record);
  RasterBitmap* bitmap = record->bitmap;
  if (!bitmap || (!bitmap->HasPixels() && (bitmap->width == 0 || bitmap->height == 0))) {
    // Nothing to show: an empty fill.
    if (allocator) allocator->Free(record);
    fill->data.record = nullptr;
    fill->owns_data = 0;
    fill->kind = kFillSolid;
    fill->color = RasterColor{0, 0, 0, 0};
    fill->transparent = 1;
    return;
  }
  PlaceBitmapFill(record, matrix, PlacementRule(), raster_context->factor());
  if (CxFormLowersAlpha(cxform) || bitmap->transparent) fill->transparent = 1;
}

FillPlacementRule ShapeParser::PlacementRule() const {
  return reader.version() >= 7 ? FillPlacementRule::kShapeFill : FillPlacementRule::kShapeFillBefore7;
}

void ShapeParser::PrepareFill(RasterFill* fill) {
  if (!raster_context) return;
  if (fill->kind == kFillBitmap && fill->data.record) PrepareBitmapMatrix(fill);
  if (fill->kind == kFillGradient && fill->data.record) {
    PlaceGradientFill(static_cast<GradientFillRecord*>(fill->data.record), matrix, PlacementRule(),
                      raster_context->factor());
  }
  fill->Prepare();
}
