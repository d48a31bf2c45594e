// Reads the shapes, morph shapes and font outlines of a movie's data for the
// rasterizer: the fill and line style arrays, then one shape record at a
// time (style changes, straight and curved edges). Points come out
// transformed by the shape's matrix, colours by its colour transform and
// premultiplied, so the edge code receives device-space edges and ready
// fills.
//
// One parser serves a whole player and is re-initialised for every shape.
// Every fill it makes is linked into one list (its own, or the instance's
// cached fills while an instance's edges are built); the style tables only
// point into that list. Style indexes of later style arrays (NewStyles)
// continue after the earlier ones: a fill's order word is its style number.
//
// Reads never leave the reader's limits: a read outside gives zeros and sets
// the reader's error, which is checked after every style entry and every
// record; loops over counts read from the data stop at the first error.
#ifndef PLAYER_DISPLAY_SHAPE_PARSER_H_
#define PLAYER_DISPLAY_SHAPE_PARSER_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/display/fill_placement.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/point_math.h"
#include "player/script/swf_reader.h"

class Allocator;
class CharacterInstance;
class DisplayList;
struct CharacterEntry;
struct CharacterData;
struct EdgeBuilder;
struct GradientFillRecord;
struct GlyphOutline;
struct TransformPair;
class RasterContext;
struct RasterFill;

// One line style: its fill, the width seen through the shape's matrix, the
// miter limit (8.8), the line flags and the extra width that a stroke can
// reach beyond its box (the stroke margin).
struct ShapeLineStyle {
  RasterFill* fill;
  uint16_t width;
  uint16_t miter_limit;
  uint16_t flags;
  uint16_t stroke_margin;
};

// One edge of a shape, transformed; a straight edge has its control point
// at the midpoint.
struct ShapeRecord {
  IntPoint start;
  IntPoint control;
  IntPoint anchor;
  int32_t curved;
};

class ShapeParser {
 public:
  static constexpr int kInlineStyles = 8;
  // ReadRecord results besides the style-change flags 1 to 31.
  static constexpr int kRecordEdge = 0;
  static constexpr int kRecordEnd = 128;
  // Style-change flags.
  enum : int {
    kStyleMoveTo = 0x01,
    kStyleFill0 = 0x02,
    kStyleFill1 = 0x04,
    kStyleLine = 0x08,
    kStyleNewStyles = 0x10,
  };

  using FillCallback = void (*)(void* context, RasterFill* fill, int fill_type);

  ShapeParser();
  ~ShapeParser();

  // Attaches the parser to shape data owned by a movie: reports go to the
  // owner, reads stay within [position - lower, upper) of data. The matrix
  // (null: identity) is what the shape is read under. Fills of a previous use
  // are freed.
  void Init(DisplayList* display_list, SwfDataOwner* owner, const uint8_t* data, int32_t position,
            int32_t version, int32_t upper_limit, int32_t lower_limit, const FixedMatrix* m);
  void FreeFills();
  // Back to the inline style tables: a large one goes to the heap.
  void FreeTables();
  bool GrowLineStyles(int32_t count);
  bool GrowFillStyles(int32_t count);

  bool ReadFillStyle(RasterFill* fill);
  bool ReadMorphFillStyle(RasterFill* fill);
  // A FILLSTYLEARRAY and LINESTYLEARRAY, then the bit-count byte.
  bool ReadShapeStyles();
  // The morph arrays (start and end values at the morph ratio).
  bool ReadMorphStyles();
  // One record: kRecordEdge with out filled, the style-change flags, or
  // kRecordEnd at the end of the shape and on any failure.
  int ReadRecord(ShapeRecord* out);
  // Readies a fill's matrix (gradients, bitmaps) and the fill itself for the
  // rasterizer; only with a raster context.
  void PrepareFill(RasterFill* fill);

  // Edge building for an instance (the display code's part): attaches the
  // parser to a character's data under a transform pair.
  void BeginCharacter(DisplayList* list, const CharacterData& source, const uint8_t* data, int32_t length,
                      const TransformPair& pair);
  // Styles (new_shape) or a glyph's bit counts, then the records into the
  // instance's cached edges; false on corrupt data or missing memory.
  bool BuildShapeEdges(bool new_shape, const IntRect* drawn_bounds, bool clip_mode);
  bool BuildEdges(EdgeBuilder* builder, bool clip_mode);
  // A glyph's bit counts, then its records through the caller's builder;
  // false on corrupt data (reported), missing memory or an abort.
  bool BuildGlyphEdges(EdgeBuilder* builder);
  // A glyph's bit counts and records, read as BuildGlyphEdges reads them,
  // into ops (GlyphOutline's form, in font units, count words); false when
  // the glyph cannot be kept so (corrupt data, new style arrays, more than
  // capacity words), which is then for BuildGlyphEdges to meet. Reports
  // nothing.
  bool DecodeGlyph(int32_t* ops, uint32_t capacity, uint32_t* count);
  // The edges BuildGlyphEdges builds for the glyph, from its decoded ops
  // under the matrix and fills BeginGlyph set.
  bool BuildDecodedGlyphEdges(const GlyphOutline& glyph, EdgeBuilder* builder);
  bool BuildMorphEdges(const IntRect* drawn_bounds, bool clip_mode);
  // Line styles lose their fills; with make, every fill style becomes one
  // new clip fill of the instance.
  bool UseClipFill(bool make);

  // Whether the records read so far stay within the reader's limits (the
  // bytes the bit reader fetched ahead do not count).
  bool ReadRecordInsideLimits() const { return reader.Ok(); }

  // The largest stroke margin of the current line styles (entries 0 to
  // count): how far strokes of the shape parsed last reach beyond their box.
  int32_t LargestStrokeMargin() const;

  RasterFill* FillAt(int32_t index) const {
    return index >= 0 && index <= fill_count ? fill_table[index] : nullptr;
  }
  const ShapeLineStyle* LineAt(int32_t index) const {
    return index >= 0 && index <= line_count ? &line_table[index] : nullptr;
  }

  SwfReader reader;
  DisplayList* display_list = nullptr;
  Allocator* allocator = nullptr;
  // Fills made while reading; new ones go to the head of *fill_list, which
  // is this parser's own list unless a caller points it elsewhere.
  RasterFill* fills = nullptr;
  RasterFill** fill_list = &fills;
  FixedMatrix matrix;
  CxForm cxform;
  int32_t morph_ratio = 0;  // 16.16, 0 to 1.0
  RasterContext* raster_context = nullptr;
  int32_t style_base = 0;
  int32_t fill_count = 0;
  int32_t line_count = 0;
  RasterFill** fill_table;
  ShapeLineStyle* line_table;
  int32_t tag_code = -1;
  RasterFill* inline_fills[kInlineStyles];
  ShapeLineStyle inline_lines[kInlineStyles];
  int32_t fill_bits = 0;
  int32_t line_bits = 0;
  int32_t with_alpha = 0;
  uint8_t line_style_version = 0;  // morphs: 0 none, 1 byte flags, 2 word flags
  int32_t current_line = 0;
  int32_t current_fill0 = 0;
  int32_t current_fill1 = 0;
  int32_t x = 0;  // twips
  int32_t y = 0;
  IntPoint last_point = {0, 0};
  int32_t line_capacity = kInlineStyles;
  int32_t fill_capacity = kInlineStyles;
  void* fill_callback_context = nullptr;
  FillCallback fill_callback = nullptr;
  // Edge building: one fill under the non-zero rule instead of even-odd
  // (glyphs); the instance being built and the callback that tells it its
  // edges must be rebuilt at every refresh (strokes).
  int32_t winding = 0;
  CharacterInstance* instance = nullptr;
  // The character being read, whose dictionary resolves bitmap fills.
  const CharacterEntry* character = nullptr;
  void (*edges_stale)(CharacterInstance* instance) = nullptr;

 private:
  ShapeParser(const ShapeParser&) = delete;
  ShapeParser& operator=(const ShapeParser&) = delete;

  bool ReadStyles(bool morph);
  // An edge record after its first bit: x and y move to its end; a curve's
  // control point in cx, cy (true for a curve).
  bool ReadEdgeBody(int32_t* cx, int32_t* cy);
  void ReadMoveTo();
  // The fill and line selections of a style change; false (all reset to 0)
  // when one lies outside the style arrays.
  bool ReadStyleSelection(int flags);
  // The transformed record of an edge from start to (ax, ay) in shape units.
  void StraightRecord(const IntPoint& start, int32_t ax, int32_t ay, ShapeRecord* out) const;
  void CurvedRecord(const IntPoint& start, int32_t cx, int32_t cy, int32_t ax, int32_t ay,
                    ShapeRecord* out) const;
  // After one style entry was read (read false: it failed): false when the
  // arrays cannot go on; else the entry's fill is readied.
  bool EndStyleEntry(RasterFill* fill, bool read, int32_t array_start);
  int32_t ReadStyleCount();
  // A fill record from the display list, registered and linked; null when
  // memory runs out.
  RasterFill* NewStyleFill(int32_t style_number);
  // A gradient record for the fill, which becomes a gradient fill with no
  // stops yet; null (the fill unchanged) when none can be had.
  GradientFillRecord* NewGradientFill(RasterFill* fill, int type);
  bool ReadGradient(RasterFill* fill, int type);
  bool ReadMorphGradient(RasterFill* fill, int type);
  bool ReadBitmapFill(RasterFill* fill, int type, bool morph);
  void PrepareBitmapMatrix(RasterFill* fill);
  // How this shape's gradient and bitmap fills follow its matrix.
  FillPlacementRule PlacementRule() const;
  void SetSolid(RasterFill* fill, RasterColor color);
  // A morph's start and end colours, mixed at the morph ratio.
  void ReadMorphSolid(RasterFill* fill);
  void CheckGradientTransparency(RasterFill* fill);
  void TransformPoint(int32_t px, int32_t py, IntPoint* out) const;
  bool Stopping() const;
  // Reports corrupt data to the owner (else the display list), once per
  // shape.
  void ReportCorrupt();

  bool corrupt_reported_ = false;
};

#endif  // PLAYER_DISPLAY_SHAPE_PARSER_H_
