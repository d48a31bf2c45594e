/*
 * Draws and measures the glyph runs of a bound text field, either through the virtual host-text
 * functions or as edges and solid fills in the field's display list. SetField supplies the view
 * and BeginDraw picks the path; box, run and metric calls then branch on mode_. On the outline
 * path a font is found by name and remembered in its format, cells become glyph indices, and each
 * glyph is placed at a pen position and built from its bits or from the outline cache. Measuring
 * uses the current format, so a format has to be selected first. Drawing steps that cannot simply
 * be moved with the field clear rigid_ along the way.
 */
#include "player/text/text_renderer.h"

#include <cstring>
#include <new>

#include "player/display/character_data_source.h"
#include "player/display/character_edges.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/curve_segment.h"
#include "player/display/cx_form.h"
#include "player/display/display_list.h"
#include "player/display/glyph_outline_cache.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/display/shape_parser.h"
#include "player/runtime/allocator.h"
#include "player/runtime/fixed_point.h"
#include "player/runtime/host_records.h"
#include "player/script/engine_context.h"
#include "player/text/char_format.h"
#include "player/text/font_tables.h"
#include "player/text/text_host.h"
#include "player/text/text_movies.h"
#include "player/text/text_player.h"

namespace {

// Import aliases are followed at most this far (a chain is never longer in
// a sound movie, and a cycle must not hang the lookup).
constexpr int kMaxAliasHops = 16;

// Font lookup is keyed on these style bits only; the other bits of style_flags, such as the
// metrics-cached mark, must not influence which font is found.
uint32_t StyleKeyBits(const CharFormat* format) {
  return format->style_flags & (kStyleBold | kStyleItalic | 0x40);
}

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

// ((v + h) >> h) << h: the nearest whole device pixel at the factor.
int32_t AlignToPixel(int32_t v, int32_t h) {
  // h is half the antialias factor. With factor 4, h is 2: 5 becomes 7 >> 2 << 2 = 4, and 6
  // becomes 8. The left shift is done unsigned because v may be negative.
  return static_cast<int32_t>(static_cast<uint32_t>((v + h) >> h) << h);
}

}  // namespace

uint16_t TextCellCode(const uint8_t* cells, int32_t index) {
  uint16_t code;
  // Copied bytewise because a cell array is a plain byte buffer with no promised alignment for a
  // 16-bit read.
  std::memcpy(&code, cells + static_cast<size_t>(index) * kTextCellBytes, sizeof code);
  return code;
}

TextRenderer::TextRenderer(EngineContext* engine_context) : engine_context_(engine_context) {
  std::memset(&box_builder_, 0, sizeof box_builder_);
  std::memset(&glyph_builder_, 0, sizeof glyph_builder_);
}

TextRenderer::~TextRenderer() {}

void TextRenderer::SetPlayer(TextPlayer* player) {
  player_ = player;
  // Without a player the creation flags come from the context given at construction, so the
  // mapping choice is still defined.
  EngineContext* context = player ? player->GetEngineContext() : engine_context_;
  device_name_mapping_ = context && (context->creation_flags() & kCreateVectorDeviceFonts) != 0;
}

// Rebinding copies the view, so later changes to the caller's TextFieldView are not seen until
// SetField is called again. Unbinding installs an empty view and version 4.
void TextRenderer::SetField(EditText* field, const TextFieldView& view) {
  field_ = field;
  view_ = field ? view : TextFieldView();
  swf_version_ = static_cast<int16_t>(field ? view.swf_version : 4);
  // The builders were started on the previous view's display list and edge lists. Dropping them
  // here makes the next use start again on the new lists.
  FreeBuilders();
  TextPlayer* owner = view_.movie ? InstalledTextMovies()->PlayerOf(view_.movie) : nullptr;
  // When the movie has no player, the one set earlier stays in place.
  if (owner) SetPlayer(owner);
}

// ---------------------------------------------------------------------------
// Drawing passes

void TextRenderer::BeginDraw(PixelSurface* surface) {
  // Nested levels keep the mode the outermost one chose, and do not begin host drawing again.
  if (depth_++ != 0) return;
  corrupt_reported_ = false;
  // Device fonts go to the host only while name mapping is off. With mapping on, the same field is
  // drawn from the outlines of registered fonts.
  if (FieldUsesDeviceFonts() && !device_name_mapping_) {
    mode_ = kModeDevice;
    BeginHostDraw(surface, field_);
  } else {
    mode_ = kModeOutlines;
  }
}

bool TextRenderer::EndDraw() {
  // A surplus call leaves the depth at zero and still returns true. The mode is not reset here, so
  // it stays as it was until ResetSelection or the next outermost BeginDraw.
  if (depth_ > 0) --depth_;
  return depth_ == 0;
}

void TextRenderer::ResetSelection() {
  format_selected_ = 0;
  mode_ = kModeNone;
}

FixedMatrix TextRenderer::FieldMatrix() const {
  FixedMatrix m;
  if (view_.matrix) {
    m = *view_.matrix;
  } else {
    m.SetIdentity();
  }
  return m;
}

// Starts a builder once per binding and hands back the same one afterwards. The ready flag, not
// the builder's contents, records this, so FreeBuilders only has to clear flags.
EdgeBuilder* TextRenderer::ReadyBuilder(EdgeBuilder* builder, bool* ready, RasterEdge** list) {
  if (!view_.display_list || !list) return nullptr;
  if (!*ready) {
    StartEdgeBuilder(builder, view_.display_list, list, nullptr);
    *ready = true;
  }
  return builder;
}

EdgeBuilder* TextRenderer::BoxBuilder() {
  return ReadyBuilder(&box_builder_, &box_builder_ready_, view_.box_edges);
}

EdgeBuilder* TextRenderer::GlyphBuilder() {
  return ReadyBuilder(&glyph_builder_, &glyph_builder_ready_, view_.glyph_edges);
}

// Matching is done on the colour after the field's transform, so two source colours that the
// transform makes equal share one fill. The search also collects the highest order in use for the
// case that a new fill is needed.
RasterFill* TextRenderer::GetColourFill(uint32_t colour, RasterFill** list) {
  DisplayList* display = view_.display_list;
  if (!list || !display) return nullptr;
  // Takes 0xAABBGGRR apart from bits 16 to 23 downward, with the top byte last: 0x80FF4020 gives
  // 0xFF, 0x40, 0x20 and 0x80.
  const RasterColor straight{static_cast<uint16_t>((colour >> 16) & 0xFF),
                             static_cast<uint16_t>((colour >> 8) & 0xFF),
                             static_cast<uint16_t>(colour & 0xFF),
                             static_cast<uint16_t>(colour >> 24)};
  CxForm identity;
  identity.SetIdentity();
  const CxForm& cx = view_.cxform ? *view_.cxform : identity;
  // What the fill of this colour holds once made: compared with the list.
  RasterFill wanted;
  SetSolidFill(&wanted, straight, cx);
  uint32_t highest = 0;
  for (RasterFill* f = *list; f; f = f->next_in_shape) {
    if (f->kind == kFillSolid && f->transparent == wanted.transparent &&
        std::memcmp(&f->color, &wanted.color, sizeof wanted.color) == 0) {
      return f;
    }
    // Only the low 16 bits of order are compared. The loop has seen the whole list when it ends
    // without a match, so highest + 1 is unused there: orders 1 and 2 give 3, an empty list gives
    // 1.
    if ((f->order & 0xFFFF) > highest) highest = f->order & 0xFFFF;
  }
  RasterFill* fill = display->NewFill();
  if (!fill) return nullptr;
  RasterContext* ctx = display->raster();
  fill->Init(ctx);
  fill->order = highest + 1;
  fill->next_in_shape = *list;
  *list = fill;
  SetSolidFill(fill, straight, cx);
  // Prepared only when the raster context already has a surface to draw to.
  if (ctx && ctx->surface()) fill->Prepare();
  return fill;
}

// The points are already in device sub-pixels: DrawBox transforms its corners before calling. A
// null fill makes this a no-op, which lets callers pass on a failed GetColourFill.
void TextRenderer::StrokeSegment(EdgeBuilder* builder, RasterFill* fill, const IntPoint& p0,
                                 const IntPoint& p1) {
  if (!builder || !fill) return;
  // Strokes are not known to move with the field.
  rigid_ = false;
  CurveSegment seg;
  CurveFromLine(p0, p1, &seg);
  builder->fill_a = fill;
  builder->fill_b = nullptr;
  builder->rule = kRuleNonZero;
  // One device pixel wide: a lone edge would fill the rest of its rows.
  builder->BeginStroke(builder->factor ? builder->factor : 1, fill);
  builder->StrokeSegment(seg);
  builder->EndStroke();
}

void TextRenderer::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  // IntRect takes both x values before the y values, and the corners may come in any order: (10,
  // 5) to (2, 9) becomes {2, 10, 5, 9}.
  const IntRect rect{x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, y1 < y2 ? y1 : y2, y1 < y2 ? y2 : y1};
  if (mode_ == kModeDevice) {
    rigid_ = false;
    FillHostRect(rect, colour);
    return;
  }
  // Rectangles go into the glyph lists, not the box lists, so they share builder and fills with
  // the text.
  EdgeBuilder* builder = GlyphBuilder();
  RasterFill* fill = builder ? GetColourFill(colour, view_.glyph_fills) : nullptr;
  if (!fill) return;
  AddTransformedRectEdges(rect, FieldMatrix(), fill, view_.display_list, view_.glyph_edges, builder);
}

void TextRenderer::DrawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t line_colour,
                           uint32_t fill_colour, bool draw_border, bool fill_background) {
  if (mode_ == kModeDevice) {
    rigid_ = false;
    // The background goes first so that the border lines are drawn over it.
    if (fill_background) FillHostRect(IntRect{x1, x2, y1, y2}, fill_colour);
    if (draw_border) {
      DrawLine(x1, y1, x2, y1, line_colour, true);
      DrawLine(x1, y2, x2, y2, line_colour, true);
      // The vertical sides stop one unit short at both ends, because the horizontal lines already
      // cover the corners.
      DrawLine(x1, y1 + 1, x1, y2 - 1, line_colour, true);
      DrawLine(x2, y1 + 1, x2, y2 - 1, line_colour, true);
    }
    return;
  }
  EdgeBuilder* builder = BoxBuilder();
  if (!builder) return;
  const FixedMatrix m = FieldMatrix();
  // Background before border also matters for outlines: when both fills are new, the border's fill
  // receives the higher order number.
  if (fill_background) {
    RasterFill* fill = GetColourFill(fill_colour, view_.box_fills);
    if (fill) {
      AddTransformedRectEdges(IntRect{x1, x2, y1, y2}, m, fill, view_.display_list,
                              view_.box_edges, builder);
    }
  }
  if (draw_border) {
    RasterFill* line = GetColourFill(line_colour, view_.box_fills);
    const IntPoint corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    IntPoint device[4];
    // The corners are transformed one by one, not as a rectangle, so the border follows a rotated
    // or skewed field.
    for (int i = 0; i < 4; ++i) MatrixTransformPoint(m, corners[i], &device[i]);
    // The mask closes the outline: after corner 3 the next index is 4 & 3 = 0.
    for (int i = 0; i < 4; ++i) StrokeSegment(builder, line, device[i], device[(i + 1) & 3]);
  }
}

void TextRenderer::DrawGlyphRun(int32_t x, int32_t y, PixelSurface* surface, const uint8_t* cells,
                                int32_t count, uint32_t colour, const FixedMatrix* extra,
                                int32_t angle, const GlyphBox* box, bool use_default_colour) {
  if (!cells || count <= 0) return;
  // Brings the current metrics up to date for this version and field before either path reads the
  // font or size.
  UpdateCurrentMetrics(swf_version_, field_);
  if (mode_ == kModeDevice) {
    rigid_ = false;
    DrawHostText(x, y, cells, count, colour, extra, angle, surface, box, use_default_colour);
    return;
  }
  corrupt_reported_ = false;
  // An extra matrix is not part of the field's own, so moving the field would not move this run in
  // the same way.
  if (extra) rigid_ = false;
  if (!DrawGlyphOutlines(x, y, cells, count, colour, extra)) rigid_ = false;
}

// Returns false when the run could not be set up, was aborted or failed in building, and the
// caller then clears rigid_. Glyphs clipped away or without an index do not count as failures.
// From MapToGlyphs onward every exit must pass the delete at the end, so the loop leaves by break,
// never by return.
bool TextRenderer::DrawGlyphOutlines(int32_t x, int32_t y, const uint8_t* cells, int32_t count,
                                     uint32_t colour, const FixedMatrix* extra) {
  DisplayList* list = view_.display_list;
  CharacterDataSource* source = list ? list->character_source() : nullptr;
  int32_t code_offset = 0;
  CharacterEntry* font = source ? GetGlyphSource(&code_offset) : nullptr;
  if (!font) return false;
  CharacterData data;
  if (!source->DescribeCharacter(font, &data)) return false;
  // Outlines are read inside the font's own tag, or inside the block a
  // file font's glyph is read into.
  const bool from_file = font->u.font.loaded_from_file != 0;
  data.buffer = font->data;
  data.buffer_length = font->data_length;
  // A file font has no single end of data: font_end is set for each glyph once its block has been
  // loaded.
  const uint8_t* font_end = from_file ? nullptr : font->data + font->data_length;
  FontTables tables;
  if (!tables.Open(font, code_offset)) return false;
  EdgeBuilder* builder = GlyphBuilder();
  RasterFill* fill = builder ? GetColourFill(colour, view_.glyph_fills) : nullptr;
  if (!fill) return false;
  uint16_t* glyphs = MapToGlyphs(cells, count);
  if (!glyphs) return false;

  // The origin is snapped together with the advances in GlyphAdvance. Snapping only one of them
  // would put the pen off the grid.
  const bool snap = SnapToPixels(font);
  if (snap) {
    x = SnapOrigin(x);
    y = SnapOrigin(y);
  }
  // The size may be negative; only its magnitude scales glyphs, here as in MeasureText and
  // GetMetrics.
  const uint32_t size = static_cast<uint32_t>(Abs32(GetCurrentSize()));
  // Size 240 gives 15360, which in 16.16 fixed point is 240/1024.
  const int32_t scale = static_cast<int32_t>(size * 64);
  const FixedMatrix field = FieldMatrix();
  const IntRect* clip = view_.clip;
  // Without rotation or skew a glyph's device x range follows from its
  // origin and advance: glyphs wholly outside the clip are not read.
  const bool early_clip = clip && !extra && field.b == 0 && field.c == 0;
  const int32_t half = list->AntialiasFactor() >> 1;
  ShapeParser* parser = list->shape_parser();
  GlyphOutlineCache* cache = list->glyph_outlines();
  FixedMatrix glyph;
  MatrixFromScale(scale, scale, &glyph);
  int32_t pen = x;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    // Checked for each glyph so that a long run stops soon after an abort is requested.
    if (list->IsAborting()) {
      ok = false;
      break;
    }
    const uint16_t index = glyphs[i];
    // A missing glyph takes no room: the pen stays where it is, and MeasureText skips it in the
    // same way.
    if (index == kNoGlyph) continue;
    bool corrupt = false;
    const uint32_t advance = GlyphAdvance(&tables, index, size, snap, &corrupt);
    // Without an advance the following glyphs have no position, so the run ends here. ok stays
    // true, but ReportCorruptFont has already cleared rigid_.
    if (corrupt) {
      ReportCorruptFont(font);
      break;
    }
    glyph.tx = pen;
    glyph.ty = y;
    FixedMatrix m;
    // Order matters: glyph units are scaled and moved to the pen first, then taken through the
    // field's matrix, and last through the extra one.
    MatrixConcat(glyph, field, &m);
    if (extra) MatrixConcat(m, *extra, &m);
    // The pen moves before the clip test and the file load, since a glyph skipped by either must
    // still push the next ones along. Unsigned addition wraps where signed overflow would be
    // undefined.
    pen = static_cast<int32_t>(static_cast<uint32_t>(pen) + advance);
    if (early_clip) {
      // In a mirrored field the run goes leftward and reach is negative: an origin of 100 and a
      // reach of -30 cover 70 to 100. A glyph that just touches the clip is kept.
      const int32_t reach = FixedMul(static_cast<int32_t>(advance), field.a);
      const int32_t left = reach < 0 ? m.tx + reach : m.tx;
      const int32_t right = reach < 0 ? m.tx : m.tx + reach;
      if (right < clip->xmin || left > clip->xmax) continue;
    }
    // Rounding comes after the clip test and moves only this glyph; pen keeps its unrounded value,
    // so errors do not add up along the run. A factor of 1 gives half = 0, where there is nothing
    // to round.
    if (half > 0) {
      if (snap) {
        m.tx = AlignToPixel(m.tx, half);
        m.ty = AlignToPixel(m.ty, half);
      } else if (early_clip) {
        m.tx = AlignToPixel(m.tx, half);
      }
    }
    const uint8_t* outline = nullptr;
    if (from_file) {
      uint32_t glyph_length = 0;
      // A glyph the file cannot give is not drawn (corrupt offsets are
      // reported by the reader).
      if (!font->owner || !InstalledTextMovies()->LoadFileGlyph(font->owner, font, index, &outline,
                                                                &glyph_length)) {
        rigid_ = false;
        continue;
      }
      data.buffer = outline;
      data.buffer_length = static_cast<int32_t>(glyph_length);
      font_end = outline + glyph_length;
    } else {
      outline = FontGlyphOutline(font, font_end, index);
    }
    if (!outline) {
      ReportCorruptFont(font);
      ok = false;
      break;
    }
    // Decoded once, drawn from the cache after; a glyph the cache cannot
    // hold is read from its bits as before. Under the linear transform of
    // its kept edges the glyph is those edges moved.
    const GlyphOutline* decoded = cache->Find(font, index);
    if (decoded && GlyphOutlineCache::HasEdgesFor(decoded, m)) {
      AddKeptEdges(*decoded, m, fill);
      continue;
    }
    TransformPair pair;
    pair.matrix = m;
    // The fill carries the colour transform already.
    pair.cxform.SetIdentity();
    // Positions the parser at the glyph before either way of building its edges. The kept-edges
    // path above leaves earlier and therefore needs no EndGlyph.
    BeginGlyph(parser, list, data, font, outline, font_end, pair, fill);
    if (!decoded) {
      // Without a scratch buffer the glyph is not decoded, and the parser, still at its start,
      // builds straight from the bits.
      if (int32_t* ops = cache->BeginDecode(font)) {
        uint32_t words = 0;
        if (parser->DecodeGlyph(ops, GlyphOutlineCache::kScratchWords, &words)) {
          decoded = cache->EndDecode(font, index, words);
        }
        // The decode read the bits: read from the start again.
        if (!decoded) BeginGlyph(parser, list, data, font, outline, font_end, pair, fill);
      }
    }
    if (decoded) {
      cache->Pin(decoded);
      // The list head from before the build marks where the new edges end: those between the
      // present head and it belong to this glyph, and KeepEdges stores just them. The entry stays
      // pinned until that is done.
      RasterEdge* const before = *view_.glyph_edges;
      ok = parser->BuildDecodedGlyphEdges(*decoded, builder);
      if (ok) cache->KeepEdges(decoded, m, *view_.glyph_edges, before, fill->table_index);
      cache->Unpin();
    } else {
      ok = parser->BuildGlyphEdges(builder);
    }
    // Also reached when building failed, because ok is tested only at the top of the loop; each
    // BeginGlyph run is thus closed.
    EndGlyph(parser);
  }
  operator delete(glyphs);
  return ok;
}

void TextRenderer::AddKeptEdges(const GlyphOutline& glyph, const FixedMatrix& m, RasterFill* fill) {
  DisplayList* list = view_.display_list;
  RasterEdge** head = view_.glyph_edges;
  const uint32_t index = fill->table_index;
  // Both fill fields of an edge are cleared from the kept flags, as they name the fill of an
  // earlier drawing.
  const uint32_t fill_fields = kEdgeFillMask | kEdgeFillMask << kEdgeFillBShift;
  // Last in the list was built first: added in build order, the list
  // holds them as the builder left it.
  for (uint32_t i = glyph.edge_count; i-- > 0;) {
    const int16_t* w = glyph.edges + static_cast<size_t>(i) * GlyphOutline::kEdgeWords;
    RasterEdge* e = list->NewEdge();
    if (!e) continue;  // as the builder drops an edge without memory
    // Words 6 and 7 are the low and high halves of the flags: 0x0005 and 0x0001 give 0x00010005.
    // The casts to uint16_t keep a negative low word from spreading its sign over the high half.
    const uint32_t kept = static_cast<uint16_t>(w[6]) | static_cast<uint32_t>(static_cast<uint16_t>(w[7])) << 16;
    uint32_t flags = kept & ~fill_fields;
    // Only a side that had a fill gets the new index; a zero side stays empty, which keeps inside
    // and outside apart.
    if (kept & kEdgeFillMask) flags |= index;
    if ((kept >> kEdgeFillBShift) & kEdgeFillMask) flags |= index << kEdgeFillBShift;
    e->next_in_bucket = nullptr;
    e->flags = flags;
    // Words 0 to 5 are three x, y pairs, start, control and end, each moved by the matrix
    // translation alone.
    e->x0 = static_cast<int16_t>(w[0] + m.tx);
    e->y0 = static_cast<int16_t>(w[1] + m.ty);
    e->cx = static_cast<int16_t>(w[2] + m.tx);
    e->cy = static_cast<int16_t>(w[3] + m.ty);
    e->x1 = static_cast<int16_t>(w[4] + m.tx);
    e->y1 = static_cast<int16_t>(w[5] + m.ty);
    e->next = *head;
    *head = e;
  }
}

// ---------------------------------------------------------------------------
// Fonts

void TextRenderer::ReportCorruptFont(const CharacterEntry* font) {
  // Cleared before the once-only test, so a repeated failure in a new rigid check still counts
  // even though the movie is not told again.
  rigid_ = false;
  if (corrupt_reported_) return;
  corrupt_reported_ = true;
  // The movie that owns the font hears of it. A font of no movie is no
  // movie's data to fail: its glyphs stay undrawn, and nothing ends.
  if (font && font->owner) InstalledTextMovies()->ReportCorruptData(font->owner);
}

// Tries the movie's exported characters, then its own fonts, then the other movies, and takes the
// first hit. Name mapping can override that result at the end.
CharacterEntry* TextRenderer::LookUpFontByName(const char* name, uint32_t style) {
  Movie* movie = view_.movie;
  TextMovies* movies = InstalledTextMovies();
  CharacterEntry* found = movies->FindExportedCharacter(movie, name);
  for (int hops = 0; found && found->type == kCharacterImportAlias; ++hops) {
    // A chain still on an alias after 16 steps, such as a cycle, ends as null, and the search goes
    // on with FindFont.
    found = hops < kMaxAliasHops ? found->AliasTarget() : nullptr;
  }
  if (found && found->type != kCharacterFont) found = nullptr;
  if (!found) found = movies->FindFont(movie, name, style);
  TextPlayer* player = player_ ? player_ : movies->PlayerOf(movie);
  if (!found && player) found = player->FindFontInOtherMovies(movie, name, style);
  // For a field using device fonts the registered font replaces even one already found, and a miss
  // there yields null. Otherwise mapping is only the last resort.
  if (device_name_mapping_ && (!found || FieldUsesDeviceFonts())) {
    DeviceFontMapper* mapper = GetDeviceFontMapper();
    const char* mapped = mapper ? mapper->MapDeviceFontName(name) : name;
    found = player ? player->FindRegisteredFont(mapped, style) : nullptr;
  }
  return found;
}

CharacterEntry* TextRenderer::DefaultDeviceFont(uint32_t style) {
  TextPlayer* player = player_ ? player_ : InstalledTextMovies()->PlayerOf(view_.movie);
  if (!player) return nullptr;
  DeviceFontMapper* mapper = GetDeviceFontMapper();
  const char* name = mapper ? mapper->MapDeviceFontName(kDefaultDeviceFont) : kDefaultDeviceFont;
  return player->FindRegisteredFont(name, style);
}

// The result is remembered in the format. While glyph_source is set, the name and style are not
// looked at again, so a changed name takes effect only once it is cleared. Failures are not
// remembered and are searched for anew on each call.
CharacterEntry* TextRenderer::FindGlyphSource(CharFormat* format, int32_t* code_table_offset) {
  if (code_table_offset) *code_table_offset = 0;
  if (!format || !field_ || !view_.movie) return nullptr;
  if (format->glyph_source) {
    if (code_table_offset) *code_table_offset = format->glyph_code_offset;
    return format->glyph_source;
  }
  const StringBuffer& name = format->NameFor(swf_version_);
  // A format without a font name (a script can give one) draws in the
  // device font rather than stopping the player.
  CharacterEntry* font = name.length() == 0 ? DefaultDeviceFont(StyleKeyBits(format))
                                            : LookUpFontByName(name.c_str(), StyleKeyBits(format));
  // A font loaded from a file keeps its tables in its file record.
  if (!font || font->type != kCharacterFont || !(font->u.font.flags & kFontHasLayout) ||
      (font->u.font.loaded_from_file && !font->u.font.file)) {
    return nullptr;
  }
  FontTables tables;
  int32_t offset = 0;
  // Opened with offset 0 because the code table's place is what is being read here; later users
  // open the tables with the offset found.
  if (!tables.Open(font, 0) || !tables.ReadCodeTableOffset(&offset)) {
    ReportCorruptFont(font);
    return nullptr;
  }
  format->glyph_source = font;
  format->glyph_code_offset = offset;
  if (code_table_offset) *code_table_offset = offset;
  return font;
}

uint16_t TextRenderer::LookupGlyph(CharFormat* format, uint16_t code) {
  int32_t offset = 0;
  CharacterEntry* font = FindGlyphSource(format, &offset);
  return font ? LookupGlyphIndex(font, offset, code) : kNoGlyph;
}

uint16_t* TextRenderer::MapFormatGlyphs(CharFormat* format, const uint8_t* cells, int32_t count) {
  if (!cells || count <= 0 || !engine_context_) return nullptr;
  int32_t offset = 0;
  CharacterEntry* font = FindGlyphSource(format, &offset);
  if (!font) return nullptr;
  FontTables tables;
  if (!tables.Open(font, offset)) return nullptr;
  Allocator* heap = engine_context_->HeapAllocator();
  // This block is released with operator delete, as the callers do, while the two text buffers
  // below go back through heap->Free. The two ways must not be mixed.
  void* block = AllocatorNewArray(sizeof(uint16_t) * static_cast<size_t>(count), heap,
                                  static_cast<size_t>(count));
  if (!block) return nullptr;
  uint16_t* glyphs = static_cast<uint16_t*>(block);
  bool corrupt = false;
  if (device_name_mapping_ && FieldUsesDeviceFonts() && swf_version_ <= 5) {
    // Old movies name device fonts in the host code page: the codes become
    // host text, and its UTF-16 form is what the font movies hold.
    char* bytes = static_cast<char*>(heap->Alloc(static_cast<size_t>(count) * 2 + 1));
    uint16_t* wide = nullptr;
    if (bytes) {
      size_t n = 0;
      for (int32_t i = 0; i < count; ++i) {
        const uint16_t code = TextCellCode(cells, i);
        // Two-byte codes are written high byte first: cells 0x41 and 0x82A0 become 41 82 A0 00.
        if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
        bytes[n++] = static_cast<char>(code & 0xFF);
      }
      bytes[n] = 0;
      wide = static_cast<uint16_t*>(InstalledTextHost()->ConvertTextEncoding(
          player_, heap, bytes, kTextCodePage, kTextUTF16));
      heap->Free(bytes);
    }
    if (!wide) {
      operator delete(block);
      return nullptr;
    }
    int32_t i = 0;
    for (const uint16_t* u = wide; *u && i < count; ++u) glyphs[i++] = tables.Lookup(*u, &corrupt);
    // The conversion can yield fewer units than there are cells. The rest is filled so that
    // callers may read all count entries; surplus units are dropped by the loop above.
    for (; i < count; ++i) glyphs[i] = kNoGlyph;
    heap->Free(wide);
  } else {
    for (int32_t i = 0; i < count; ++i) glyphs[i] = tables.Lookup(TextCellCode(cells, i), &corrupt);
  }
  // Reported once after the loop, and the array is still returned.
  if (corrupt) ReportCorruptFont(font);
  return glyphs;
}

bool TextRenderer::SnapToPixels(const CharacterEntry* font) const {
  // The small-text flag counts only from version 7 on; the second rule applies whatever the font,
  // even a null one.
  if (swf_version_ > 6 && font && (font->u.font.flags & kFontSmallText)) return true;
  return device_name_mapping_ && FieldUsesDeviceFonts();
}

uint32_t TextRenderer::GlyphAdvance(const FontTables* tables, uint16_t glyph, uint32_t size,
                                    bool snap, bool* corrupt) const {
  uint32_t entry = 0;
  // The flag is only ever set, never cleared, so callers start it as false and can check it after
  // several glyphs.
  if (!tables->AdvanceEntry(glyph, &entry)) {
    *corrupt = true;
    return 0;
  }
  const uint32_t advance = ScaleAdvance(entry, size, tables->font3());
  return snap ? SnapAdvance(advance) : advance;
}

// Any output pointer may be null. With no usable font the results are zero.
void TextRenderer::GetMetrics(int32_t* ascent, int32_t* descent, int32_t* line_metric) {
  int32_t a = 0, d = 0;
  if (mode_ == kModeDevice) {
    int32_t third = 0;
    GetHostFontMetrics(&a, &d, &third);
  } else {
    int32_t offset = 0;
    CharacterEntry* font = GetGlyphSource(&offset);
    FontTables tables;
    uint32_t font_ascent = 0, font_descent = 0;
    if (font && tables.Open(font, offset)) {
      if (tables.LayoutMetrics(&font_ascent, &font_descent)) {
        const uint32_t size = static_cast<uint32_t>(Abs32(GetCurrentSize()));
        a = ScaleMetric(font_ascent, size, tables.font3());
        d = ScaleMetric(font_descent, size, tables.font3());
      } else {
        ReportCorruptFont(font);
      }
    }
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
  // Half the line's full height: ascent 200 and descent 50 give 125.
  if (line_metric) *line_metric = (a + d) >> 1;
}

void TextRenderer::MeasureText(const uint8_t* cells, int32_t count, int32_t* width) {
  *width = 0;
  if (!cells || count <= 0) return;
  if (mode_ == kModeDevice) {
    *width = MeasureHostText(cells, count, swf_version_);
    return;
  }
  int32_t offset = 0;
  CharacterEntry* font = GetGlyphSource(&offset);
  FontTables tables;
  if (!font || !tables.Open(font, offset)) return;
  uint16_t* glyphs = MapToGlyphs(cells, count);
  if (!glyphs) return;
  const uint32_t size = static_cast<uint32_t>(Abs32(GetCurrentSize()));
  const bool snap = SnapToPixels(font);
  uint32_t sum = 0;
  bool corrupt = false;
  for (int32_t i = 0; i < count && !corrupt; ++i) {
    if (glyphs[i] == kNoGlyph) continue;
    // The same advances, snapping and skipping as in DrawGlyphOutlines, so the width matches the
    // distance the pen travels. A corrupt entry adds 0 and ends the loop, leaving the width summed
    // so far.
    sum += GlyphAdvance(&tables, glyphs[i], size, snap, &corrupt);
  }
  operator delete(glyphs);
  if (corrupt) ReportCorruptFont(font);
  *width = static_cast<int32_t>(sum);
}

void TextCharFormat::Select(TextRenderer* renderer, int swf_version) {
  if (renderer) renderer->SelectFormat(this, swf_version);
}

void CharFormat::EnsureMetrics(TextRenderer* renderer, EditText* /*field*/) {
  // Once the flag is set the stored values are returned to whatever mode is active, and the format
  // is not selected. Clearing the flag is what forces a new measurement.
  if (!renderer || (style_flags & kStyleMetricsCached)) return;
  // GetMetrics reads the renderer's current format, so this one must be selected first. It remains
  // selected afterwards.
  Select(renderer, renderer->swf_version());
  int32_t a = 0, d = 0, line = 0;
  renderer->GetMetrics(&a, &d, &line);
  ascent = a;
  descent = d;
  line_metric = line;
  style_flags |= kStyleMetricsCached;
}
