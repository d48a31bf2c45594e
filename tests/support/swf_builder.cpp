/*
 * Builds SWF files in memory for tests, from shapes, placements, buttons and fonts up to whole
 * movies. A TagList collects items: most tags are encoded when they are added, while actions,
 * sprites, buttons and PlaceObject2 and 3 placements are kept as deferred bodies that the caller
 * fills through the returned reference. EncodeTags turns the items into bytes in order, passing
 * the SWF version down, and Movie::Finish puts the file header in front and compresses on request.
 * Values that do not fit go to ReportBuilderError and encoding mostly carries on, and several
 * setters accept deliberately false counts, offsets or lengths so that tests can build damaged
 * files.
 */
#include "tests/support/swf_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace swftest {

namespace {

// Bitmap definitions are found through their header, which readers expect in
// the 6-byte form whatever the body length (199: the player's own
// host-decoded image tag).
bool AlwaysLong(uint16_t code) {
  switch (code) {
    case kTagDefineBits:
    case kTagDefineBitsLossless:
    case kTagDefineBitsJPEG2:
    case kTagDefineBitsJPEG3:
    case kTagDefineBitsLossless2:
    case 199:
      return true;
    default:
      return false;
  }
}

// The field's largest value, 15, thus means 17 bits, a signed range of -65536 to 65535.
constexpr int kMaxEdgeBits = 17;  // 4-bit NumBits holds n - 2

// Keeps the Actions of a tag open until encoding, so code may be added long after the tag. The SWF
// version plays no part here.
class ActionBody : public DeferredBody {
 public:
  void Encode(Writer& w, int) const override { w.Append(actions.Assemble()); }
  Actions actions;
};

// Holds a nested tag list that is encoded with the movie's version. The sprite lives on the heap,
// so the reference given out by DefineSprite does not depend on where this body is stored.
class SpriteBody : public DeferredBody {
 public:
  explicit SpriteBody(uint16_t id) : sprite(new Sprite(id)) {}
  void Encode(Writer& w, int swf_version) const override { sprite->EncodeBody(w, swf_version); }
  std::unique_ptr<Sprite> sprite;
};

}  // namespace

// The short form packs code and length into 16 bits: code 9 with 3 bytes gives 9 << 6 | 3 =
// 0x0243. A length field of 63 announces the long form, so 62 is the largest short length.
void WriteTagHeader(Writer& w, uint16_t code, uint32_t length, bool force_long) {
  if (length <= 62 && !force_long) {
    w.U16(static_cast<uint32_t>(code) << 6 | length);
  } else {
    // 63 is the marker and the real length follows in 32 bits, even when it is small and the long
    // form was forced.
    w.U16(static_cast<uint32_t>(code) << 6 | 63).U32(length);
  }
}

// Encodes a single tag on its own, with the same long-header rule that TagList applies in Add.
Bytes EncodeTag(uint16_t code, const Bytes& body, bool force_long) {
  Writer w;
  WriteTagHeader(w, code, static_cast<uint32_t>(body.size()), force_long || AlwaysLong(code));
  w.Append(body);
  return w.Take();
}

// ---- Shape ----------------------------------------------------------------

Shape::Shape() : sections_(1) {}

// The result is the new size of the array and so a one-based index; 0 is left to mean no fill.
// Numbering starts again after NewStyles, because each section has its own arrays.
int Shape::AddFill(RGBA color) {
  sections_.back().fills.push_back(Style{false, 0, color, Bytes()});
  return static_cast<int>(sections_.back().fills.size());
}

int Shape::AddLine(uint16_t width, RGBA color) {
  sections_.back().lines.push_back(Style{true, width, color, Bytes()});
  // Kept across all sections, since bounds() grows the box by the widest line of the whole shape.
  widest_line_ = std::max(widest_line_, width);
  return static_cast<int>(sections_.back().lines.size());
}

// The bytes are written as they stand for each shape version. An empty style cannot be told from a
// solid fill and comes out as one in the default colour.
int Shape::AddRawFill(const Bytes& style) {
  sections_.back().fills.push_back(Style{false, 0, RGBA(), style});
  return static_cast<int>(sections_.back().fills.size());
}

// The body is the fill type, the bitmap's character id and the matrix, stored as a raw fill.
int Shape::AddBitmapFill(uint16_t bitmap_id, const Matrix& m, uint8_t type) {
  Writer w;
  w.U8(type).U16(bitmap_id);
  WriteMatrix(w, m);
  return AddRawFill(w.Take());
}

int Shape::AddGradientFill(uint8_t type, const Matrix& m, const std::vector<std::pair<uint8_t, RGBA>>& stops) {
  Writer w;
  w.U8(type);
  WriteMatrix(w, m);
  w.U8(static_cast<uint32_t>(stops.size() & 0x0F));
  for (const auto& stop : stops) {
    w.U8(stop.first);
    // Stops carry alpha, the form used by DefineShape3.
    WriteRGBA(w, stop.second);
  }
  return AddRawFill(w.Take());
}

// Gathers successive setter calls into one style change record. While change_pending_ is set, the
// last record is that open change; an edge or NewStyles closes it. The reference is good until
// records_ grows again.
Shape::Record& Shape::PendingChange() {
  if (!change_pending_) {
    Record r{};
    r.kind = RecordKind::kStyleChange;
    records_.push_back(r);
    change_pending_ = true;
  }
  return records_.back();
}

// Setting the same field twice before an edge keeps the last value, as both calls land in one
// record.
Shape& Shape::SetFill0(int index) {
  Record& r = PendingChange();
  r.has_fill0 = true;
  r.fill0 = index;
  return *this;
}

Shape& Shape::SetFill1(int index) {
  Record& r = PendingChange();
  r.has_fill1 = true;
  r.fill1 = index;
  return *this;
}

Shape& Shape::SetLine(int index) {
  Record& r = PendingChange();
  r.has_line = true;
  r.line = index;
  return *this;
}

// The record stores the absolute position, unlike edges, which store deltas. The pen position is
// updated so that later LineTo and CurveTo calls can work out theirs.
Shape& Shape::MoveTo(int32_t x, int32_t y) {
  Record& r = PendingChange();
  r.has_move = true;
  r.x = x;
  r.y = y;
  x_ = x;
  y_ = y;
  Reach(x, y);
  return *this;
}

// Grows the box around the points drawn. The first point replaces the box instead of extending it,
// so the origin does not count unless the shape touches it.
void Shape::Reach(int32_t x, int32_t y) {
  if (!has_points_) {
    reached_ = Rect{x, x, y, y};
    has_points_ = true;
    return;
  }
  reached_.xmin = std::min(reached_.xmin, x);
  reached_.xmax = std::max(reached_.xmax, x);
  reached_.ymin = std::min(reached_.ymin, y);
  reached_.ymax = std::max(reached_.ymax, y);
}

// Closing the pending change makes the next setter start a new record after this edge rather than
// alter one before it.
void Shape::AddEdge(const Record& r) {
  change_pending_ = false;
  records_.push_back(r);
}

Shape& Shape::LineTo(int32_t x, int32_t y) { return LineBy(x - x_, y - y_); }

Shape& Shape::LineBy(int32_t dx, int32_t dy) {
  // A shape drawn without MoveTo starts at the current pen position, which must then count towards
  // the bounds.
  if (!has_points_) Reach(x_, y_);
  // A 4-bit width field limits one edge to 17-bit deltas; longer lines are
  // cut into equal pieces.
  int64_t longest = std::max(std::llabs(dx), std::llabs(dy));
  // Rounds up: 100000 gives (100000 + 65534) / 65535 = 2 pieces. The minimum of 1 keeps a record
  // for a line of zero length.
  int64_t pieces = std::max<int64_t>(1, (longest + 65534) / 65535);
  int64_t done_x = 0, done_y = 0;
  for (int64_t i = 1; i <= pieces; ++i) {
    // Each cut point is taken from the full delta, so rounding does not build up: 100001 in two
    // pieces gives 50000 and then 50001. The 64-bit index keeps the product from overflowing.
    int64_t to_x = dx * i / pieces, to_y = dy * i / pieces;
    Record r{};
    r.kind = RecordKind::kStraight;
    r.dx = static_cast<int32_t>(to_x - done_x);
    r.dy = static_cast<int32_t>(to_y - done_y);
    AddEdge(r);
    done_x = to_x;
    done_y = to_y;
  }
  x_ += dx;
  y_ += dy;
  Reach(x_, y_);
  return *this;
}

// The control point is stored relative to the pen, the anchor relative to the control point.
Shape& Shape::CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
  return CurveBy(cx - x_, cy - y_, ax - cx, ay - cy);
}

Shape& Shape::CurveBy(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
  if (!has_points_) Reach(x_, y_);
  Record r{};
  r.kind = RecordKind::kCurve;
  r.dx = cdx;
  r.dy = cdy;
  r.adx = adx;
  r.ady = ady;
  int n = std::max({SBitsFor(cdx), SBitsFor(cdy), SBitsFor(adx), SBitsFor(ady)});
  // Curves are not cut like lines; a delta that is too wide is reported here, and EncodeRecords
  // later caps the width.
  if (n > kMaxEdgeBits) ReportBuilderError("curve delta needs more than 17 bits");
  AddEdge(r);
  // A quadratic curve stays within the triangle of its three points, so including the control
  // point gives a box that may be too large but not too small.
  Reach(x_ + cdx, y_ + cdy);
  x_ += cdx + adx;
  y_ += cdy + ady;
  Reach(x_, y_);
  return *this;
}

// Closes the outline back to its start. With x0 < x1, y0 < y1 and y pointing down it runs
// clockwise, so the inside lies to the right of each edge, the side of fill 1.
Shape& Shape::Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveTo(x0, y0);
  LineTo(x1, y0);
  LineTo(x1, y1);
  LineTo(x0, y1);
  return LineTo(x0, y0);
}

// Starts a new section of style arrays and leaves the pen where it is. Fills and lines used after
// this call must be added again.
Shape& Shape::NewStyles() {
  // Later setters must open their own record: indexes in this one would be written before the new
  // arrays, with the old bit widths.
  change_pending_ = false;
  Record r{};
  r.kind = RecordKind::kStyleChange;
  r.new_styles = true;
  records_.push_back(r);
  sections_.emplace_back();
  return *this;
}

// Replaces the computed box, whether or not it encloses the drawing.
Shape& Shape::SetBounds(const Rect& r) {
  has_bounds_ = true;
  bounds_ = r;
  return *this;
}

Rect Shape::bounds() const {
  if (has_bounds_) return bounds_;
  Rect r = reached_;
  int32_t half = widest_line_ / 2;
  r.xmin -= half;
  r.xmax += half;
  r.ymin -= half;
  r.ymax += half;
  return r;
}

// Writes the fill array and then the line array, in the order their one-based indexes refer to.
void Shape::WriteStyles(Writer& w, const Section& s, int shape_version) {
  auto count = [&w](size_t n) {
    if (n < 0xFF) {
      w.U8(static_cast<uint32_t>(n));
    } else {
      // 0xFF is an escape for a 16-bit count, so 255 styles are written as FF FF 00 and 254 as the
      // single byte FE.
      w.U8(0xFF).U16(static_cast<uint32_t>(n));
    }
  };
  count(s.fills.size());
  for (const Style& f : s.fills) {
    // Raw fills already include their type byte and are copied unchanged.
    if (!f.raw.empty()) {
      w.Append(f.raw);
      continue;
    }
    w.U8(0x00);  // solid
    // Colours have an alpha byte from shape version 3; for versions 1 and 2 alpha is dropped.
    if (shape_version >= 3) {
      WriteRGBA(w, f.color);
    } else {
      WriteRGB(w, RGB{f.color.r, f.color.g, f.color.b});
    }
  }
  count(s.lines.size());
  for (const Style& l : s.lines) {
    w.U16(l.width);
    if (shape_version >= 3) {
      WriteRGBA(w, l.color);
    } else {
      WriteRGB(w, RGB{l.color.r, l.color.g, l.color.b});
    }
  }
}

// The second argument selects the mode of EncodeRecords: 0 writes the shape's own style arrays, 1
// encodes a glyph and 2 uses index widths given by the caller.
Bytes Shape::EncodeStylesAndRecords(int shape_version) const {
  return EncodeRecords(shape_version, 0);
}

Bytes Shape::EncodeGlyph() const { return EncodeRecords(1, 1); }

// For morph shapes, whose styles are stored outside the shape. The version is of no account here
// because no colours are written.
Bytes Shape::EncodeRecordsWithBits(int fill_bits, int line_bits) const {
  return EncodeRecords(3, 2, fill_bits, line_bits);
}

// Writes the style part, then the records as one bit stream, and the end marker. fill_bits and
// line_bits belong to the current section and change when a record brings new styles.
Bytes Shape::EncodeRecords(int shape_version, int glyph_or_bits, int given_fill_bits,
                           int given_line_bits) const {
  Writer w;
  size_t section = 0;
  int fill_bits = 0, line_bits = 0;
  const bool glyph = glyph_or_bits == 1;
  // Sets the index widths for the records that follow, so it must run before the first record and
  // again right after each new-styles flag.
  auto begin_section = [&](const Section& s) {
    if (glyph) {
      // A glyph has no style arrays: fill 1 is the text's colour.
      fill_bits = 1;
      line_bits = 0;
      w.UBits(fill_bits, 4).UBits(line_bits, 4);
      return;
    }
    if (glyph_or_bits == 2) {
      if (section != 0) ReportBuilderError("no new styles under styles written elsewhere");
      fill_bits = given_fill_bits;
      line_bits = given_line_bits;
      w.UBits(fill_bits, 4).UBits(line_bits, 4);
      return;
    }
    WriteStyles(w, s, shape_version);
    // The largest index equals the count, since 0 means none: 3 fills need 2 bits for the values 0
    // to 3. Each width must itself fit the 4-bit field below.
    fill_bits = UBitsFor(static_cast<uint32_t>(s.fills.size()));
    line_bits = UBitsFor(static_cast<uint32_t>(s.lines.size()));
    if (fill_bits > 15 || line_bits > 15) ReportBuilderError("too many styles for 4-bit counts");
    w.UBits(fill_bits, 4).UBits(line_bits, 4);
  };
  // An index beyond the array but within the bits is allowed (a corrupt
  // shape on purpose); one that cannot be written is a mistake.
  auto index = [&w](int value, int bits, const char* what) {
    // With 2 bits the values 0 to 3 pass; with 0 bits only index 0 does.
    if (value < 0 || static_cast<uint32_t>(value) >= (1u << bits)) {
      ReportBuilderError(std::string(what) + " index " + std::to_string(value) + " needs more than " +
                         std::to_string(bits) + " bits");
    }
    w.UBits(static_cast<uint32_t>(value), bits);
  };
  begin_section(sections_[0]);
  for (const Record& r : records_) {
    switch (r.kind) {
      case RecordKind::kStyleChange: {
        // With all five flags clear the record would be six zero bits, which is the end-of-shape
        // marker.
        if (!(r.new_styles || r.has_line || r.has_fill1 || r.has_fill0 || r.has_move)) break;
        // The first bit marks a non-edge record. The flags run from new styles down to move, but
        // their data follows the other way round: move, fill 0, fill 1, line, new styles.
        w.Bit(false).Bit(r.new_styles).Bit(r.has_line).Bit(r.has_fill1).Bit(r.has_fill0).Bit(r.has_move);
        if (r.has_move) {
          // Both coordinates share one width, that of the wider one.
          int n = std::max(SBitsFor(r.x), SBitsFor(r.y));
          w.UBits(n, 5).SBits(r.x, n).SBits(r.y, n);
        }
        if (r.has_fill0) index(r.fill0, fill_bits, "fill");
        if (r.has_fill1) index(r.fill1, fill_bits, "fill");
        if (r.has_line) index(r.line, line_bits, "line");
        if (r.new_styles) {
          // Style arrays start on a byte boundary. NewStyles adds one section for each such
          // record, so advancing the section here stays in step.
          w.Align();
          begin_section(sections_[++section]);
        }
        break;
      }
      case RecordKind::kStraight: {
        // The field holds n - 2, so n is at least 2. A delta of 100 needs 8 bits with its sign and
        // is stored as 6.
        int n = std::max({2, SBitsFor(r.dx), SBitsFor(r.dy)});
        w.Bit(true).Bit(true).UBits(n - 2, 4);
        if (r.dx != 0 && r.dy != 0) {
          w.Bit(true).SBits(r.dx, n).SBits(r.dy, n);
        } else if (r.dx == 0) {
          w.Bit(false).Bit(true).SBits(r.dy, n);  // vertical
        } else {
          w.Bit(false).Bit(false).SBits(r.dx, n);
        }
        break;
      }
      case RecordKind::kCurve: {
        int n = std::max({2, SBitsFor(r.dx), SBitsFor(r.dy), SBitsFor(r.adx), SBitsFor(r.ady)});
        // Keeps n - 2 within its four bits; CurveBy has already reported the delta that is too
        // wide.
        n = std::min(n, kMaxEdgeBits);
        w.Bit(true).Bit(false).UBits(n - 2, 4);
        w.SBits(r.dx, n).SBits(r.dy, n).SBits(r.adx, n).SBits(r.ady, n);
        break;
      }
    }
  }
  w.UBits(0, 6);  // end of shape
  return w.Take();
}

// The single colour is fill 1, which matches the clockwise path of Rectangle when x0 < x1 and y0 <
// y1.
Shape Shape::FilledRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, RGBA color) {
  Shape s;
  s.SetFill1(s.AddFill(color));
  s.Rectangle(x0, y0, x1, y1);
  return s;
}

// ---- MorphShape -------------------------------------------------------------

int MorphShape::AddSolidFill(RGBA start, RGBA end) {
  Writer w;
  w.U8(0x00);
  WriteRGBA(w, start);
  WriteRGBA(w, end);
  fills_.push_back(w.Take());
  return static_cast<int>(fills_.size());
}

int MorphShape::AddGradientFill(uint8_t type, const Matrix& start, const Matrix& end,
                                const std::vector<Stop>& stops, int count_byte) {
  Writer w;
  w.U8(type);
  // Each matrix is encoded separately and so fills whole bytes, instead of running on in the bits
  // of the previous one.
  w.Append(EncodeMatrix(start));
  w.Append(EncodeMatrix(end));
  // A negative count_byte means the true number of stops. Any other value is written instead,
  // while the stops themselves are unchanged, so the two can disagree on purpose.
  w.U8(static_cast<uint32_t>(count_byte < 0 ? stops.size() : static_cast<size_t>(count_byte)));
  for (const Stop& stop : stops) {
    w.U8(stop.start_ratio);
    WriteRGBA(w, stop.start);
    w.U8(stop.end_ratio);
    WriteRGBA(w, stop.end);
  }
  fills_.push_back(w.Take());
  return static_cast<int>(fills_.size());
}

// Copies both shapes, so later changes to the caller's objects have no effect.
MorphShape& MorphShape::SetEdges(const Shape& start, const Shape& end) {
  start_ = start;
  end_ = end;
  return *this;
}

Bytes MorphShape::EncodeBody() const {
  Writer styles;
  // The count is one plain byte, and 0xFF would be read as the escape for a longer count.
  if (fills_.size() >= 0xFF) ReportBuilderError("too many morph fills");
  styles.U8(static_cast<uint32_t>(fills_.size()));
  for (const Bytes& f : fills_) styles.Append(f);
  styles.U8(0);  // no line styles
  const int fill_bits = UBitsFor(static_cast<uint32_t>(fills_.size()));
  const Bytes st = styles.Take();
  const Bytes start_edges = start_.EncodeRecordsWithBits(fill_bits, 0);
  // The end shape has no styles and gets zero-bit indexes: it may hold moves and edges, but any
  // index other than 0 is reported.
  const Bytes end_edges = end_.EncodeRecordsWithBits(0, 0);
  Writer w;
  if (!WriteRect(w, start_.bounds()) || !WriteRect(w, end_.bounds())) {
    ReportBuilderError("morph bounds too wide");
  }
  // The offset runs from the end of this field to the end edges. One solid fill makes 11 style
  // bytes (1 + 9 + 1), so 20 bytes of start edges give 31.
  w.U32(static_cast<uint32_t>(st.size() + start_edges.size()));
  w.Append(st).Append(start_edges).Append(end_edges);
  return w.Take();
}

// ---- Placement --------------------------------------------------------------

Placement::Placement(bool place_object3, uint16_t depth) : v3_(place_object3), depth_(depth) {}

Placement& Placement::SetMove(bool move) {
  move_ = move;
  return *this;
}

// As in the setters below, a separate has_ flag records that the field was given, so a value of 0
// or an empty string is still written.
Placement& Placement::SetCharacter(uint16_t id) {
  has_character_ = true;
  character_ = id;
  return *this;
}

Placement& Placement::SetMatrix(const Matrix& m) {
  has_matrix_ = true;
  matrix_ = m;
  return *this;
}

Placement& Placement::SetCxForm(const CxForm& c) {
  has_cxform_ = true;
  cxform_ = c;
  return *this;
}

Placement& Placement::SetRatio(uint16_t ratio) {
  has_ratio_ = true;
  ratio_ = ratio;
  return *this;
}

Placement& Placement::SetName(const std::string& name) {
  has_name_ = true;
  name_ = name;
  return *this;
}

Placement& Placement::SetClipDepth(uint16_t depth) {
  has_clip_depth_ = true;
  clip_depth_ = depth;
  return *this;
}

Placement& Placement::SetClassName(const std::string& name) {
  // The bits for class name, filters, blend mode and caching lie in the second flag byte, which a
  // PlaceObject2 does not have.
  if (!v3_) ReportBuilderError("class name on a PlaceObject2");
  has_class_name_ = true;
  class_name_ = name;
  return *this;
}

Placement& Placement::SetFilters(const Bytes& filter_list) {
  if (!v3_) ReportBuilderError("filters on a PlaceObject2");
  has_filters_ = true;
  filters_ = filter_list;
  return *this;
}

Placement& Placement::SetBlendMode(uint8_t mode) {
  if (!v3_) ReportBuilderError("blend mode on a PlaceObject2");
  has_blend_mode_ = true;
  blend_mode_ = mode;
  return *this;
}

Placement& Placement::SetCacheAsBitmap(uint8_t value) {
  if (!v3_) ReportBuilderError("bitmap caching on a PlaceObject2");
  has_cache_ = true;
  cache_ = value;
  return *this;
}

// Each call adds a new record. The event is on the heap, so earlier references remain valid when
// more are added. key_code is written only if events include a key press.
Actions& Placement::OnClipEvent(uint32_t events, uint8_t key_code) {
  events_.emplace_back(new ClipEvent{events, key_code, Actions()});
  return events_.back()->actions;
}

// The low byte is common to both tags, the high byte belongs to PlaceObject3. Bits 0x01 and 0x02
// select the operation: 1 changes the object at the depth, 2 places a new one and 3 replaces it.
uint16_t Placement::flags() const {
  uint16_t f = 0;
  if (move_) f |= 0x01;
  if (has_character_) f |= 0x02;
  if (has_matrix_) f |= 0x04;
  if (has_cxform_) f |= 0x08;
  if (has_ratio_) f |= 0x10;
  if (has_name_) f |= 0x20;
  if (has_clip_depth_) f |= 0x40;
  if (!events_.empty()) f |= 0x80;
  if (has_filters_) f |= 0x100;
  if (has_blend_mode_) f |= 0x200;
  if (has_cache_) f |= 0x400;
  if (has_class_name_) f |= 0x800;
  return f;
}

// A reader finds the optional fields by the flags alone, so the order here is fixed and must agree
// with flags().
void Placement::Encode(Writer& w, int swf_version) const {
  uint16_t f = flags();
  w.U8(f & 0xFF);
  if (v3_) w.U8(f >> 8);
  w.U16(depth_);
  if (has_class_name_) w.String(class_name_);
  if (has_character_) w.U16(character_);
  if (has_matrix_ && !WriteMatrix(w, matrix_)) ReportBuilderError("placement matrix too wide");
  if (has_cxform_ && !WriteCxForm(w, cxform_, true)) ReportBuilderError("placement cxform too wide");
  if (has_ratio_) w.U16(ratio_);
  if (has_name_) w.String(name_);
  if (has_clip_depth_) w.U16(clip_depth_);
  // The list is copied as given, so it must already include its own filter count.
  if (has_filters_) w.Append(filters_);
  if (has_blend_mode_) w.U8(blend_mode_);
  if (has_cache_) w.U8(cache_);
  if (events_.empty()) return;
  // Event flags are 16 bits up to SWF 5 and 32 bits from SWF 6.
  bool wide = swf_version >= 6;
  // Events above bit 15 are dropped for versions that have no room for them, from the summary as
  // well as from the single records.
  uint32_t mask = wide ? 0xFFFFFFFFu : 0xFFFFu;
  auto write_flags = [&w, wide](uint32_t v) {
    if (wide) {
      w.U32(v);
    } else {
      w.U16(v & 0xFFFF);
    }
  };
  uint32_t all = 0;
  // The summary in front is the union of all events that follow.
  for (const auto& e : events_) all |= e->events & mask;
  w.U16(0);  // reserved
  write_flags(all);
  for (const auto& e : events_) {
    uint32_t events = e->events & mask;
    // An event field of zero ends the list, so a record without events would cut off those after
    // it.
    if (!events) ReportBuilderError("clip event record without an event this version can hold");
    Bytes code = e->actions.Assemble();
    bool key = (events & kClipKeyPress) != 0;
    write_flags(events);
    // The key code counts towards the length: 10 bytes of actions with a key press give 11.
    w.U32(static_cast<uint32_t>(code.size() + (key ? 1 : 0)));
    if (key) w.U8(e->key_code);
    w.Append(code);
  }
  // The end marker has the same width as the event flags, 2 or 4 bytes.
  write_flags(0);
}

// ---- Button ----------------------------------------------------------------

Button::Button(bool button2, uint16_t id, bool track_as_menu)
    : button2_(button2), id_(id), menu_(track_as_menu) {
  if (track_as_menu && !button2) ReportBuilderError("track-as-menu on a DefineButton");
}

// The pointer may be null, after a report, so callers test it; it goes stale when Record adds
// another entry.
Button::Rec* Button::Last() {
  if (records_.empty()) {
    ReportBuilderError("button record setting without a record");
    return nullptr;
  }
  return &records_.back();
}

Button& Button::Record(uint8_t states, uint16_t character, uint16_t depth, const Matrix& m) {
  // At least one of the four state bits must be set and no others; the bits for filters and blend
  // mode come from their own setters.
  if (!(states & 0x0F) || (states & ~0x0F)) ReportBuilderError("button record states");
  Rec r;
  r.flags = states;
  r.character = character;
  r.depth = depth;
  r.matrix = m;
  records_.push_back(r);
  return *this;
}

Button& Button::SetCxForm(const CxForm& c) {
  if (!button2_) ReportBuilderError("record cxform on a DefineButton");
  if (Rec* r = Last()) r->cxform = c;
  return *this;
}

Button& Button::SetFilters(const Bytes& filter_list) {
  if (Rec* r = Last()) {
    // The flag and the data are kept apart, so Flags can later make them disagree.
    r->flags |= kButtonHasFilters;
    r->filters = filter_list;
  }
  return *this;
}

Button& Button::SetBlendMode(uint8_t mode) {
  if (Rec* r = Last()) {
    r->flags |= kButtonHasBlendMode;
    r->blend = mode;
    r->has_blend = true;
  }
  return *this;
}

// Replaces the whole byte, states included. Filters and blend data already stored are still
// written, so call this after the other setters.
Button& Button::Flags(uint8_t flags) {
  if (Rec* r = Last()) r->flags = flags;
  return *this;
}

// DefineButton has a single action block, so repeated calls return the same Actions and add to it.
Actions& Button::OnRelease() {
  if (button2_) ReportBuilderError("release actions on a DefineButton2");
  return release_;
}

Actions& Button::OnCondition(uint16_t conditions) {
  if (!button2_) ReportBuilderError("condition actions on a DefineButton");
  // One record per call, kept on the heap so that references already handed out stay valid.
  conditions_.emplace_back(new Cond{conditions, Actions()});
  return conditions_.back()->actions;
}

// Both tags begin with the id and end their records with a zero byte. DefineButton then has its
// actions directly, while DefineButton2 puts a menu byte and an offset before the records and a
// list of conditions after them.
void Button::Encode(Writer& w, int /*swf_version*/) const {
  w.U16(id_);
  Writer records;
  for (const Rec& r : records_) {
    records.U8(r.flags).U16(r.character).U16(r.depth);
    if (!WriteMatrix(records, r.matrix)) ReportBuilderError("button record matrix too wide");
    // DefineButton2 expects a colour transform in each record, so one is written even if SetCxForm
    // was not called.
    if (button2_ && !WriteCxForm(records, r.cxform, true)) {
      ReportBuilderError("button record cxform too wide");
    }
    // The data follows only when it was given.
    if (!r.filters.empty()) records.Append(r.filters);
    if (r.has_blend) records.U8(r.blend);
  }
  // A flags byte of zero ends the records.
  records.U8(0);
  // Built apart because the action offset, which precedes the records, depends on their size.
  Bytes body = records.Take();
  if (!button2_) {
    w.Append(body);
    w.Append(release_.Assemble());
    return;
  }
  w.U8(menu_ ? 1 : 0);
  // The action offset counts from its own field.
  w.U16(conditions_.empty() ? 0 : static_cast<uint32_t>(body.size() + 2));
  w.Append(body);
  for (size_t i = 0; i < conditions_.size(); ++i) {
    Bytes code = conditions_[i]->actions.Assemble();
    const bool last = i + 1 == conditions_.size();
    // The size includes this field and the conditions, so 6 bytes of code give 10. Zero marks the
    // last record.
    w.U16(last ? 0 : static_cast<uint32_t>(code.size() + 4));
    w.U16(conditions_[i]->conditions);
    w.Append(code);
  }
}

// ---- TagList ---------------------------------------------------------------

TagList::TagList() = default;
TagList::~TagList() = default;

// Appends an item without updating the frame count or the end flag; Tag does that, so ShowFrame
// and End tags have to go through it.
TagList::Item& TagList::Add(uint16_t code, bool force_long) {
  items_.emplace_back();
  Item& item = items_.back();
  item.code = code;
  item.force_long = force_long || AlwaysLong(code);
  return item;
}

TagList& TagList::ShowFrame() { return Tag(kTagShowFrame, Bytes()); }

TagList& TagList::End() { return Tag(kTagEnd, Bytes()); }

// Suppresses the End tag that EncodeTags would otherwise add.
TagList& TagList::NoEnd() {
  no_end_ = true;
  return *this;
}

TagList& TagList::Background(RGB color) {
  Writer w;
  WriteRGB(w, color);
  return Tag(kTagSetBackgroundColor, w.Take());
}

TagList& TagList::FrameLabel(const std::string& label, bool named_anchor) {
  Writer w;
  w.String(label);
  // The extra byte after the label marks it as a named anchor; without the option it is absent.
  if (named_anchor) w.U8(1);
  return Tag(kTagFrameLabel, w.Take());
}

// The returned Actions belongs to the list and is assembled in EncodeTags, so it can be filled
// after other tags have been added but not after the list is gone.
Actions& TagList::DoAction() {
  Item& item = Add(kTagDoAction);
  ActionBody* body = new ActionBody();
  item.deferred.reset(body);
  return body->actions;
}

Actions& TagList::DoInitAction(uint16_t sprite_id) {
  Item& item = Add(kTagDoInitAction);
  Writer w;
  w.U16(sprite_id);
  // The sprite id is ready now and the code comes later; EncodeTags writes body before the
  // deferred part, which puts the id first.
  item.body = w.Take();
  ActionBody* body = new ActionBody();
  item.deferred.reset(body);
  return body->actions;
}

// The shape is encoded at once, so changes made to it afterwards do not reach the tag. The version
// decides whether colours carry alpha.
TagList& TagList::AddShape(uint16_t code, int version, uint16_t id, const Shape& shape) {
  Writer w;
  w.U16(id);
  if (!WriteRect(w, shape.bounds())) ReportBuilderError("shape bounds too wide");
  w.Append(shape.EncodeStylesAndRecords(version));
  return Tag(code, w.Take());
}

TagList& TagList::DefineShape(uint16_t id, const Shape& shape) {
  return AddShape(kTagDefineShape, 1, id, shape);
}
TagList& TagList::DefineShape2(uint16_t id, const Shape& shape) {
  return AddShape(kTagDefineShape2, 2, id, shape);
}
TagList& TagList::DefineShape3(uint16_t id, const Shape& shape) {
  return AddShape(kTagDefineShape3, 3, id, shape);
}

TagList& TagList::DefineMorphShape(uint16_t id, const MorphShape& shape) {
  Writer w;
  w.U16(id);
  w.Append(shape.EncodeBody());
  return Tag(kTagDefineMorphShape, w.Take());
}

// Tags added to the returned sprite go into its own list, nested inside this tag when it is
// encoded.
Sprite& TagList::DefineSprite(uint16_t id) {
  Item& item = Add(kTagDefineSprite);
  SpriteBody* body = new SpriteBody(id);
  item.deferred.reset(body);
  return *body->sprite;
}

Button& TagList::DefineButton(uint16_t id) {
  Item& item = Add(kTagDefineButton);
  Button* body = new Button(false, id, false);
  item.deferred.reset(body);
  return *body;
}

Button& TagList::DefineButton2(uint16_t id, bool track_as_menu) {
  Item& item = Add(kTagDefineButton2);
  Button* body = new Button(true, id, track_as_menu);
  item.deferred.reset(body);
  return *body;
}

TagList& TagList::DefineButtonCxform(uint16_t id, const CxForm& c) {
  Writer w;
  w.U16(id);
  // The false selects the form without alpha, which this tag uses.
  if (!WriteCxForm(w, c, false)) ReportBuilderError("button cxform too wide");
  return Tag(kTagDefineButtonCxform, w.Take());
}

// The four entries stand in a fixed order, one for each button transition. A sound id of 0 means
// silence and is not followed by sound data.
TagList& TagList::DefineButtonSound(uint16_t id, const ButtonSound (&entries)[4]) {
  Writer w;
  w.U16(id);
  for (const ButtonSound& e : entries) {
    w.U16(e.sound_id);
    if (e.sound_id) w.Append(e.sound_info);
  }
  return Tag(kTagDefineButtonSound, w.Take());
}

TagList& TagList::PlaceObject(uint16_t id, uint16_t depth, const Matrix& m) {
  Writer w;
  w.U16(id).U16(depth);
  if (!WriteMatrix(w, m)) ReportBuilderError("placement matrix too wide");
  return Tag(kTagPlaceObject, w.Take());
}

// The tag has no flag for the colour transform; a reader tells it is there from the bytes left in
// the tag.
TagList& TagList::PlaceObject(uint16_t id, uint16_t depth, const Matrix& m, const CxForm& c) {
  Writer w;
  w.U16(id).U16(depth);
  if (!WriteMatrix(w, m)) ReportBuilderError("placement matrix too wide");
  if (!WriteCxForm(w, c, false)) ReportBuilderError("placement cxform too wide");
  return Tag(kTagPlaceObject, w.Take());
}

// Starts from the move form, then clears the move bit and adds the character, giving operation
// flags of 0x02.
Placement& TagList::PlaceObject2(uint16_t id, uint16_t depth) {
  return MoveObject2(depth).SetMove(false).SetCharacter(id);
}

// A bare move has flag 0x01 and no character: it changes what is already at the depth.
Placement& TagList::MoveObject2(uint16_t depth) {
  Item& item = Add(kTagPlaceObject2);
  Placement* p = new Placement(false, depth);
  item.deferred.reset(p);
  return p->SetMove(true);
}

// Keeps the move bit and adds a character (0x03), which swaps the object at the depth.
Placement& TagList::ReplaceObject2(uint16_t id, uint16_t depth) {
  return MoveObject2(depth).SetCharacter(id);
}

Placement& TagList::PlaceObject3(uint16_t id, uint16_t depth) {
  Item& item = Add(kTagPlaceObject3);
  Placement* p = new Placement(true, depth);
  item.deferred.reset(p);
  return p->SetCharacter(id);
}

TagList& TagList::RemoveObject(uint16_t id, uint16_t depth) {
  Writer w;
  w.U16(id).U16(depth);
  return Tag(kTagRemoveObject, w.Take());
}

TagList& TagList::RemoveObject2(uint16_t depth) {
  Writer w;
  w.U16(depth);
  return Tag(kTagRemoveObject2, w.Take());
}

TagList& TagList::DefineSound(uint16_t id, uint8_t codec, uint8_t rate_bits, bool sixteen_bit,
                              bool stereo, uint32_t sample_count, const Bytes& data) {
  Writer w;
  w.U16(id);
  // Packs the format into one byte: codec 2, rate 3, 16 bits and stereo give 0x20 | 0x0C | 0x02 |
  // 0x01 = 0x2F.
  w.U8(static_cast<uint32_t>((codec & 15) << 4 | (rate_bits & 3) << 2 | (sixteen_bit ? 2 : 0) |
                             (stereo ? 1 : 0)));
  w.U32(sample_count);
  w.Append(data);
  return Tag(kTagDefineSound, w.Take());
}

TagList& TagList::StartSound(uint16_t id, uint16_t loops) {
  Writer w;
  w.U16(id);
  w.U8(loops ? 0x04 : 0);  // SOUNDINFO: only the loop count, when given
  if (loops) w.U16(loops);
  return Tag(kTagStartSound, w.Take());
}

// The flags say which fields follow, and these come in the order in point, out point, loops,
// envelope. Points are absent when negative, so 0 is a usable position, while a loop count of 0
// means not given.
TagList& TagList::StartSound(uint16_t id, const StartSoundInfo& info) {
  Writer w;
  w.U16(id);
  w.U8((info.sync_stop ? 0x20u : 0u) | (info.no_multiple ? 0x10u : 0u) |
       (info.envelope.empty() ? 0u : 0x08u) | (info.loops ? 0x04u : 0u) |
       (info.out_point >= 0 ? 0x02u : 0u) | (info.in_point >= 0 ? 0x01u : 0u));
  if (info.in_point >= 0) w.U32(static_cast<uint32_t>(info.in_point));
  if (info.out_point >= 0) w.U32(static_cast<uint32_t>(info.out_point));
  if (info.loops) w.U16(info.loops);
  if (!info.envelope.empty()) {
    w.U8(static_cast<uint32_t>(info.envelope.size()));
    for (const StartSoundInfo::Point& p : info.envelope) w.U32(p.position).U16(p.left).U16(p.right);
  }
  return Tag(kTagStartSound, w.Take());
}

TagList& TagList::SoundStreamHead(uint8_t playback_format, uint8_t stream_format,
                                  uint16_t samples_per_block, int16_t latency_seek, bool head2) {
  Writer w;
  w.U8(playback_format).U8(stream_format).U16(samples_per_block);
  const int codec = stream_format >> 4;
  // The extra field is written for these two codec numbers alone; a stream format of 0x2F has
  // codec 2 and gets it.
  if (codec == 2 || codec == 14) w.U16(static_cast<uint16_t>(latency_seek));
  return Tag(head2 ? kTagSoundStreamHead2 : kTagSoundStreamHead, w.Take());
}

TagList& TagList::SoundStreamBlock(const Bytes& body) { return Tag(kTagSoundStreamBlock, body); }

// The sample count and the seek value precede the frames in the block.
TagList& TagList::SoundStreamBlockMp3(uint16_t samples, int16_t seek_samples, const Bytes& frames) {
  Writer w;
  w.U16(samples).U16(static_cast<uint16_t>(seek_samples));
  w.Append(frames);
  return Tag(kTagSoundStreamBlock, w.Take());
}

TagList& TagList::FileAttributes(uint32_t flags) {
  Writer w;
  w.U32(flags);
  return Tag(kTagFileAttributes, w.Take());
}

TagList& TagList::Metadata(const std::string& xml) {
  Writer w;
  w.String(xml);
  return Tag(kTagMetadata, w.Take());
}

TagList& TagList::ScriptLimits(uint16_t max_recursion, uint16_t timeout_seconds) {
  Writer w;
  w.U16(max_recursion).U16(timeout_seconds);
  return Tag(kTagScriptLimits, w.Take());
}

// Encodes the glyph outlines first, as the offset table in front of them needs their sizes. After
// the outlines come the codes and, if asked for, the layout, each array in glyph order.
Bytes EncodeFontBody(uint16_t id, const FontDefinition& font) {
  if (font.name.size() > 255) ReportBuilderError("font name longer than 255 bytes");
  const size_t n = font.glyphs.size();
  if (n > 0xFFFF) ReportBuilderError("more than 65535 glyphs");
  std::vector<Bytes> outlines;
  for (const FontGlyph& g : font.glyphs) outlines.push_back(g.outline.EncodeGlyph());
  const uint32_t entry = font.wide_offsets ? 4 : 2;
  std::vector<uint32_t> offsets;
  // Offsets count from the start of the table, which has one entry more than there are glyphs. Two
  // glyphs of 10 and 12 bytes with 2-byte entries give 6, 16 and 28.
  uint32_t at = static_cast<uint32_t>((n + 1) * entry);
  for (const Bytes& o : outlines) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(o.size());
  }
  offsets.push_back(at);  // the code table
  // The last offset is the largest, so checking it covers them all.
  if (!font.wide_offsets && at > 0xFFFF) ReportBuilderError("16-bit font offsets overflow");
  // Overwrites one entry after the layout is settled, so the data stays in place and just the
  // table is wrong. Entry n is the code table offset; a negative entry patches nothing.
  if (font.patch_offset_entry >= 0 && static_cast<size_t>(font.patch_offset_entry) <= n) {
    offsets[font.patch_offset_entry] = font.patch_offset_value;
  }
  Writer w;
  w.U16(id);
  uint8_t flags = 0;
  if (font.has_layout) flags |= 0x80;
  if (font.shift_jis) flags |= 0x40;
  if (font.small_text) flags |= 0x20;
  if (font.wide_offsets) flags |= 0x08;
  if (font.wide_codes) flags |= 0x04;
  if (font.italic) flags |= 0x02;
  if (font.bold) flags |= 0x01;
  w.U8(flags).U8(font.language);
  w.U8(static_cast<uint32_t>(font.name.size())).Append(font.name.data(), font.name.size());
  w.U16(static_cast<uint32_t>(n));
  for (uint32_t o : offsets) font.wide_offsets ? w.U32(o) : w.U16(o);
  for (const Bytes& o : outlines) w.Append(o);
  for (const FontGlyph& g : font.glyphs) {
    if (font.wide_codes) {
      w.U16(g.code);
    } else {
      if (g.code > 0xFF) ReportBuilderError("a 16-bit code in a font with 8-bit codes");
      w.U8(g.code);
    }
  }
  if (font.has_layout) {
    w.U16(font.ascent).U16(font.descent).S16(font.leading);
    // The layout holds whole arrays, all advances and then all bounds, so the glyphs are walked
    // twice.
    for (const FontGlyph& g : font.glyphs) w.S16(g.advance);
    for (const FontGlyph& g : font.glyphs) w.Append(EncodeRect(g.outline.bounds()));
    w.U16(0);  // no kerning
  }
  return w.Take();
}

TagList& TagList::DefineFont2(uint16_t id, const FontDefinition& font) {
  // The font3 flag changes the tag code and nothing in the body.
  return Tag(font.font3 ? kTagDefineFont3 : kTagDefineFont2, EncodeFontBody(id, font));
}

TagList& TagList::DefineFontInfo(uint16_t id, const std::string& name, uint8_t flags,
                                 const std::vector<uint16_t>& codes, bool info2,
                                 uint8_t language) {
  if (name.size() > 255) ReportBuilderError("font name longer than 255 bytes");
  Writer w;
  w.U16(id).U8(static_cast<uint32_t>(name.size())).Append(name.data(), name.size());
  w.U8(flags);
  if (info2) w.U8(language);
  // Bit 0x01 of the caller's flags sets the width of the codes, so the flag and the data agree.
  for (uint16_t c : codes) (flags & 0x01) ? w.U16(c) : w.U8(c);
  return Tag(info2 ? kTagDefineFontInfo2 : kTagDefineFontInfo, w.Take());
}

TagList& TagList::ExportAssets(const std::vector<Asset>& assets) {
  Writer w;
  w.U16(static_cast<uint32_t>(assets.size()));
  for (const Asset& a : assets) w.U16(a.id).String(a.name);
  return Tag(kTagExportAssets, w.Take());
}

TagList& TagList::AddImport(uint16_t code, const std::string& url,
                            const std::vector<Asset>& assets, bool v2, uint8_t download) {
  Writer w;
  w.String(url);
  // The second version has two bytes more between the URL and the count; the rest is the same.
  if (v2) w.U8(download).U8(0);
  w.U16(static_cast<uint32_t>(assets.size()));
  for (const Asset& a : assets) w.U16(a.id).String(a.name);
  return Tag(code, w.Take());
}

TagList& TagList::ImportAssets(const std::string& url, const std::vector<Asset>& assets) {
  return AddImport(kTagImportAssets, url, assets, false, 0);
}

TagList& TagList::ImportAssets2(const std::string& url, const std::vector<Asset>& assets,
                                uint8_t download) {
  return AddImport(kTagImportAssets2, url, assets, true, download);
}

// Adds a tag whose body is complete. Frames and an explicit End are noticed here, by code, so a
// ShowFrame given as a plain tag counts as well.
TagList& TagList::Tag(uint16_t code, const Bytes& body, bool force_long) {
  // The header keeps the code in the 10 bits above the 6-bit length.
  if (code > 0x3FF) ReportBuilderError("tag code " + std::to_string(code) + " above 10 bits");
  Add(code, force_long).body = body;
  if (code == kTagShowFrame) ++frames_;
  if (code == kTagEnd) ended_ = true;
  return *this;
}

// Forces the long header, since this code is not in the AlwaysLong list.
TagList& TagList::JPEGTables(const Bytes& tables) { return Tag(kTagJPEGTables, tables, true); }

TagList& TagList::DefineBits(uint16_t id, const Bytes& image) {
  Writer w;
  w.U16(id).Append(image);
  return Tag(kTagDefineBits, w.Take());
}

TagList& TagList::DefineBitsJPEG2(uint16_t id, const Bytes& jpeg) {
  Writer w;
  w.U16(id).Append(jpeg);
  return Tag(kTagDefineBitsJPEG2, w.Take());
}

TagList& TagList::DefineBitsJPEG3(uint16_t id, const Bytes& jpeg, const Bytes& alpha) {
  // The alpha data follows the JPEG directly, so its offset equals the JPEG size.
  return DefineBitsJPEG3Raw(id, static_cast<uint32_t>(jpeg.size()), jpeg, Compress(alpha));
}

// Takes the offset and the compressed alpha unchecked, so they need not match the image.
TagList& TagList::DefineBitsJPEG3Raw(uint16_t id, uint32_t alpha_offset, const Bytes& jpeg,
                                     const Bytes& compressed_alpha) {
  Writer w;
  w.U16(id).U32(alpha_offset).Append(jpeg).Append(compressed_alpha);
  return Tag(kTagDefineBitsJPEG3, w.Take());
}

namespace {

Bytes LosslessBody(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                   const std::vector<RGBA>& colors, const Bytes& pixels, bool rgba) {
  Writer w;
  w.U16(id).U8(format).U16(width).U16(height);
  Writer data;
  // Formats up to 3 use a colour table. Its size stands outside the compressed data as the count
  // less one (4 colours give 3), while the table itself is compressed together with the pixels.
  if (format <= 3) {
    w.U8(static_cast<uint32_t>(colors.empty() ? 0 : colors.size() - 1));
    for (const RGBA& c : colors) {
      data.U8(c.r).U8(c.g).U8(c.b);
      if (rgba) data.U8(c.a);
    }
  }
  // Pixels are taken as they are; any padding of the rows is up to the caller.
  data.Append(pixels);
  w.Append(Compress(data.Take()));
  return w.Take();
}

}  // namespace

TagList& TagList::DefineBitsLossless(uint16_t id, uint8_t format, uint16_t width,
                                     uint16_t height, const std::vector<RGBA>& colors,
                                     const Bytes& pixels) {
  return Tag(kTagDefineBitsLossless, LosslessBody(id, format, width, height, colors, pixels, false));
}

TagList& TagList::DefineBitsLossless2(uint16_t id, uint8_t format, uint16_t width,
                                      uint16_t height, const std::vector<RGBA>& colors,
                                      const Bytes& pixels) {
  return Tag(kTagDefineBitsLossless2, LosslessBody(id, format, width, height, colors, pixels, true));
}

// Copied into the stream without a header. Frames or an End tag inside these bytes are not
// noticed, so the closing End is still added.
TagList& TagList::RawBytes(const Bytes& bytes) {
  items_.emplace_back();
  items_.back().raw = true;
  items_.back().body = bytes;
  return *this;
}

// Deferred bodies are encoded here for the given version, so the result reflects all that was
// added to them up to this call.
Bytes TagList::EncodeTags(int swf_version) const {
  Writer w;
  for (const Item& item : items_) {
    if (item.raw) {
      w.Append(item.body);
      continue;
    }
    Writer body;
    body.Append(item.body);
    if (item.deferred) item.deferred->Encode(body, swf_version);
    // The body is finished before its header is written because the header needs the length.
    Bytes b = body.Take();
    WriteTagHeader(w, item.code, static_cast<uint32_t>(b.size()), item.force_long);
    w.Append(b);
  }
  if (!ended_ && !no_end_) WriteTagHeader(w, kTagEnd, 0);
  return w.Take();
}

// ---- Sprite and Movie -------------------------------------------------------

Sprite& Sprite::SetFrameCount(uint16_t count) {
  has_frame_count_ = true;
  frame_count_ = count;
  return *this;
}

void Sprite::EncodeBody(Writer& w, int swf_version) const {
  w.U16(id_);
  // An explicit count wins even if it differs from the tags; otherwise the count is capped to fit
  // 16 bits.
  w.U16(has_frame_count_ ? frame_count_ : static_cast<uint16_t>(std::min(frame_count(), 0xFFFF)));
  w.Append(EncodeTags(swf_version));
}

Movie::Movie(int version) : version_(static_cast<uint8_t>(version)) {}

Movie& Movie::SetVersion(uint8_t version) {
  version_ = version;
  return *this;
}

Movie& Movie::Compressed(bool on) {
  compressed_ = on;
  return *this;
}

Movie& Movie::SetFrameSize(const Rect& r) {
  frame_ = r;
  return *this;
}

Movie& Movie::SetFrameRate(double fps) {
  // The rate is 8.8 fixed point: 12.5 becomes 3200. Values beyond the range are clamped, so 300
  // gives 65535 and a negative rate 0.
  long v = std::lround(fps * 256.0);
  rate_ = static_cast<uint16_t>(std::max(0L, std::min(v, 0xFFFFL)));
  return *this;
}

Movie& Movie::SetFrameRate88(uint16_t rate) {
  rate_ = rate;
  return *this;
}

Movie& Movie::SetFrameCount(uint16_t count) {
  has_frame_count_ = true;
  frame_count_ = count;
  return *this;
}

// Overrides the length in the header and nothing else, so it can contradict the real size.
Movie& Movie::SetFileLength(uint32_t length) {
  has_file_length_ = true;
  file_length_ = length;
  return *this;
}

std::string Movie::FinishText() const {
  const Bytes bytes = Finish();
  return std::string(bytes.begin(), bytes.end());
}

// The first 8 bytes (signature, version, length) stay uncompressed; all after them is the body
// that a CWS file compresses.
Bytes Movie::Finish() const {
  Writer body;
  if (!WriteRect(body, frame_)) ReportBuilderError("frame rectangle too wide");
  body.U16(rate_);
  body.U16(has_frame_count_ ? frame_count_ : static_cast<uint16_t>(std::min(frame_count(), 0xFFFF)));
  body.Append(EncodeTags(version_));
  Bytes b = body.Take();

  Writer out;
  out.Append(compressed_ ? "CWS" : "FWS", 3);
  out.U8(version_);
  // The length is that of the uncompressed file, header included, also when the body is
  // compressed.
  out.U32(has_file_length_ ? file_length_ : static_cast<uint32_t>(8 + b.size()));
  if (!compressed_) {
    out.Append(b);
    return out.Take();
  }
  // The buffer starts at zlib's worst case; compress2 then sets packed_size to the real size, to
  // which the vector is cut.
  uLongf packed_size = compressBound(static_cast<uLong>(b.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, b.data(), static_cast<uLong>(b.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    ReportBuilderError("zlib could not compress the movie");
    return Bytes();
  }
  packed.resize(packed_size);
  out.Append(packed);
  return out.Take();
}

bool Movie::WriteTo(const std::string& path) const { return WriteFile(path, Finish()); }

// Returns one zlib stream, the form used inside bitmap tags, or an empty result after a report.
Bytes Compress(const Bytes& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK) {
    ReportBuilderError("zlib could not compress the data");
    return Bytes();
  }
  out.resize(size);
  return out;
}

// Anything but a CWS file, including one shorter than the header, comes back unchanged. A stream
// that is damaged or cut short gives an empty result.
Bytes Uncompress(const Bytes& swf) {
  if (swf.size() < 8 || swf[0] != 'C' || swf[1] != 'W' || swf[2] != 'S') return swf;
  Bytes out(swf.begin(), swf.begin() + 8);
  // Only the signature changes, as the length field already states the uncompressed size.
  out[0] = 'F';
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Bytes();
  z.next_in = const_cast<Bytef*>(swf.data() + 8);
  z.avail_in = static_cast<uInt>(swf.size() - 8);
  uint8_t chunk[4096];
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // When the input runs out before the stream ends, inflate can make no progress and returns an
    // error, which ends the loop.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    // The last chunk is usually not full, so only the bytes produced are copied.
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return Bytes();
  return out;
}

// Replaces an existing file. Returns false if it cannot be opened, fully written or closed.
bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed after a short write too;
  // buffered data may fail to reach the disk only at this point.
  return fclose(f) == 0 && ok;
}

}  // namespace swftest
