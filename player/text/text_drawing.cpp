// Drawing a field: its border and background, then the visible lines from
// the scroll line down, run by run (glyphs, selection highlight, underline,
// list bullet). In outline mode everything becomes the field's cached edge
// lists (the box, the text's own clip layer, the glyphs) that the display
// list files; in device mode the host draws into the surface at once.
#include <cstring>
#include <initializer_list>

#include "player/display/character_edges.h"
#include "player/display/character_instance.h"
#include "player/display/clip_fill.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"
#include "player/text/line_measurer.h"

namespace {

constexpr uint32_t kHighlightColour = 0xFF000000;
constexpr uint32_t kSelectedTextColour = 0xFFFFFFFF;
constexpr uint32_t kBulletColour = 0xFF000000;
constexpr uint16_t kOldBullet = 149;
constexpr uint16_t kBullet = 0x2022;
constexpr int32_t kBulletOffset = 360;  // 18 pixels left of the text
constexpr uint16_t kTabCode = 9;
constexpr uint16_t kSpaceCode = 32;
// Stands for no limit. Twice this value is 0x7FFFFFFE, so even the width of a box from
// -kEverything to kEverything fits in 32 bits.
constexpr int32_t kEverything = 0x3FFFFFFF;

// A rectangle whose two edges coincide counts as empty, so zero width or zero height draws
// nothing.
bool IsEmptyRect(const IntRect& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; }

bool SameRect(const IntRect& a, const IntRect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

void Intersect(IntRect* r, const IntRect& other) { RectIntersect(r, &other, r); }

// The runs of a line end where the format changes, where tabs and other
// cells alternate, and at the selection's ends.
int32_t RunEnd(const TextLine* l, int32_t k, int32_t n, int32_t position, int32_t low, int32_t high) {
  // position is the text index of cell 0, so position + e is comparable with the selection. With
  // position 10, n 8 and a selection from 13 to 15, the runs are cells 0-2, 3-4 and 5-7. The
  // result is at least k + 1, which keeps the drawing loop moving.
  const TextCell& first = l->cells[k];
  const bool tab = first.ch == kTabCode;
  int32_t e = k + 1;
  while (e < n) {
    const TextCell& c = l->cells[e];
    // Neighbouring tabs stay in one run, so the caller can tell a tab run from its first cell
    // alone.
    if (c.run_format != first.run_format || (c.ch == kTabCode) != tab) break;
    if (low != high && (position + e == low || position + e == high)) break;
    ++e;
  }
  return e;
}

// The box a run's glyphs may cover: from 2 units left of the run to its
// end, ascent above the baseline and descent below; an italic run leans a
// quarter of its height further left.
GlyphBox RunGlyphBox(const TextCharFormat* format, int32_t run_width) {
  // With ascent 200, descent 40 and a run 100 wide, an upright box has left -2 and width 102. In
  // italic the lean is 240 >> 2 = 60, which gives left -60 and width 162.
  GlyphBox box;
  box.left = -2;
  box.width = run_width + 2;
  box.top = -format->ascent;
  box.bottom = format->descent;
  if (format->style_flags & kStyleItalic) {
    const int32_t lean = (format->ascent + format->descent) >> 2;
    box.left = -lean;
    box.width += lean;
  }
  return box;
}

}  // namespace

// Null until DrawShapes has filed a clip fill. The cast relies on clip_fills holding only what
// NewClipFill made.
ClipFill* EditText::clip_layer() const {
  return shapes.clip_fills ? reinterpret_cast<ClipFill*>(shapes.clip_fills) : nullptr;
}

// The lists go back to the display list they came from. The struct is then reset, so a second call
// finds nothing to free.
void EditText::FreeShapes(TextFieldShapes* lists) {
  DisplayList* list = instance ? instance->display_list : nullptr;
  if (list && lists->Any()) {
    list->FreeEdges(lists->box_edges);
    list->FreeEdges(lists->clip_edges);
    list->FreeEdges(lists->glyph_edges);
    list->FreeFills(lists->box_fills);
    list->FreeFills(lists->clip_fills);
    list->FreeFills(lists->glyph_fills);
  }
  *lists = TextFieldShapes();
}

// Clearing rigid matters as much as freeing: it stops a later TakeParkedShapes from trusting a key
// whose shapes are gone.
void EditText::FreeCachedShapes() {
  FreeShapes(&shapes);
  FreeParkedShapes();
  shape_key_.rigid = false;
}

void EditText::FreeParkedShapes() { FreeShapes(&parked_); }

// Sets the drawn lists aside so that the next Draw can shift them instead of building them again.
// Lists without a rigid key cannot be shifted, so they are freed together with anything parked
// earlier.
void EditText::ParkShapes() {
  const bool drawn = shapes.Any();
  if (!shape_key_.rigid) {
    FreeCachedShapes();
    return;
  }
  // Nothing drawn since the last move: what is parked stays, with its key.
  if (!drawn) return;
  // The older parked lists must go first, because the assignment below overwrites the pointers to
  // them. Ownership then moves to parked_, and shapes is emptied so that no list has two owners.
  FreeParkedShapes();
  parked_ = shapes;
  shapes = TextFieldShapes();
}

// True when neither the display clip nor anything else has trimmed the text area. Shapes cut at an
// edge would show that cut in the wrong place after a move, so both recording and reusing a key
// depend on this test.
bool EditText::TextRectUncut() const {
  IntRect inset = bounds;
  RectInset(kEditGutter, &inset);
  // In a field too small for the gutter the inset edges cross over. Pulling the maximum back to
  // the minimum gives an empty rectangle instead of an inverted one.
  if (inset.xmax < inset.xmin) inset.xmax = inset.xmin;
  if (inset.ymax < inset.ymin) inset.ymax = inset.ymin;
  IntRect whole;
  MatrixTransformRect(world, &inset, &whole);
  const IntRect& d = last_display_clip;
  const bool inside = whole.xmin >= d.xmin && whole.xmax <= d.xmax && whole.ymin >= d.ymin &&
                      whole.ymax <= d.ymax;
  return inside && SameRect(whole, device_rect) && SameRect(inset, clip_rect);
}

// Notes the state the shapes were drawn in, for TakeParkedShapes to compare. rigid is cleared
// first and set last, so an early return leaves a key that nothing will match.
void EditText::RecordShapeKey() {
  ShapeKey& k = shape_key_;
  k.rigid = false;
  DisplayList* list = instance ? instance->display_list : nullptr;
  if (!list || !renderer || !renderer->rigid() || !drawing_rigid_ || DeviceSpaceLayout() ||
      complex_script || images_ || !TextRectUncut()) {
    return;
  }
  k.world = world;
  k.cxform = cxform;
  k.display_clip = last_display_clip;
  k.bounds = bounds;
  k.factor = list->AntialiasFactor();
  k.scroll = scroll;
  k.hscroll = hscroll;
  k.selection_begin = selection_begin_;
  k.selection_end = selection_end_;
  k.rigid = true;
}

// Reuses the parked lists when the field has only moved since they were drawn. On false nothing
// has been taken, and Draw frees them and draws afresh.
bool EditText::TakeParkedShapes() {
  const ShapeKey& k = shape_key_;
  DisplayList* list = instance ? instance->display_list : nullptr;
  if (!k.rigid || !list || !parked_.Any()) return false;
  // The comparisons below read the field's matrices and clip, so these are brought up to date
  // first.
  UpdateTransform();
  const int32_t factor = list->AntialiasFactor();
  // Everything that shapes the output must be unchanged except the translation, which is handled
  // as a shift. The test for a positive factor also protects the remainder operations below from
  // dividing by zero.
  if (factor != k.factor || factor <= 0 || DeviceSpaceLayout() || complex_script || images_ ||
      std::memcmp(&cxform, &k.cxform, sizeof cxform) != 0 || !SameRect(k.display_clip, last_display_clip) ||
      !SameRect(k.bounds, bounds) || scroll != k.scroll || hscroll != k.hscroll ||
      selection_begin_ != k.selection_begin || selection_end_ != k.selection_end ||
      world.a != k.world.a || world.b != k.world.b || world.c != k.world.c || world.d != k.world.d ||
      !TextRectUncut()) {
    return false;
  }
  // Whole device pixels only: glyph origins are aligned to pixels.
  const int64_t dx = static_cast<int64_t>(world.tx) - k.world.tx;
  // The difference of two 32-bit values may not fit in 32 bits, hence the 64-bit arithmetic.
  const int64_t dy = static_cast<int64_t>(world.ty) - k.world.ty;
  // With a factor of 4 a move of 8 passes and a move of 6 is refused. The range test keeps the
  // casts to int16_t below from losing bits.
  if (dx % factor != 0 || dy % factor != 0 || dx < -0x7FFF || dx > 0x7FFF || dy < -0x7FFF || dy > 0x7FFF) {
    return false;
  }
  // Ownership passes back to shapes, and parked_ is emptied so that a later FreeParkedShapes does
  // not free the same lists.
  shapes = parked_;
  parked_ = TextFieldShapes();
  TranslateShapes(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  // The key follows the shift, so the next move is measured from where the edges now are and not
  // from where they were first drawn.
  shape_key_.world = world;
  ++lists_shifted;
  return true;
}

// Moves the edges in place and leaves the fill lists as they are. The offsets are in the edges'
// own units, not in whole pixels.
void EditText::TranslateShapes(int16_t dx, int16_t dy) {
  if (dx == 0 && dy == 0) return;
  for (RasterEdge* list : {shapes.box_edges, shapes.clip_edges, shapes.glyph_edges}) {
    TranslateEdgeList(list, dx, dy);
  }
}

namespace {

// The widest line's horizontal overflow (drawing's own limit).
int32_t WidestOverflow(EditText* field) {
  // Wrapped text counts as having no overflow. Otherwise the widest line end is compared with the
  // text width: 2600 against 2000 gives 600, and a narrower line gives 0.
  if (field->flags & kEditWordWrap) return 0;
  int32_t widest = 0;
  for (int32_t i = 0; i < field->line_count(); ++i) {
    int32_t end = 0;
    field->PositionToX(i, 0, &end, false);
    if (end > widest) widest = end;
  }
  const int32_t excess = widest - field->text_width;
  return excess > 0 ? excess : 0;
}

}  // namespace

// Tries the parked shapes before drawing. Drawing with an explicit clip never reuses them, since
// they were made for the whole field.
int EditText::Draw(RasterContext* context, const IntRect* clip) {
  if (!renderer) return 1;
  if (parked_.Any()) {
    if (!clip && TakeParkedShapes()) return 1;
    FreeParkedShapes();
  }
  shape_key_.rigid = false;
  // The check has to start before any drawing, because RecordShapeKey asks the renderer afterwards
  // whether all it drew was rigid.
  renderer->BeginRigidCheck();
  // Starts out true only without an explicit clip, and DrawShapes may still clear it. That is why
  // it is read again after the call.
  drawing_rigid_ = clip == nullptr;
  const int result = DrawShapes(context, clip);
  if (result == 1 && drawing_rigid_) RecordShapeKey();
  return result;
}

// Returns 0 only when the transform has collapsed to zero scale. A field that lies wholly outside
// the clip still returns 1.
int EditText::DrawShapes(RasterContext* context, const IntRect* clip) {
  const bool device_space = DeviceSpaceLayout();
  const int version = GetSwfVersion();
  const bool default_colour_fallback = instance && instance->GetFlagProperty("useDefaultColor", false);
  UpdateTransform();
  PixelSurface* surface = context ? context->surface() : nullptr;
  RendererLevel pass(renderer, surface);
  if (device_space && clip) renderer->SetClip(*clip);
  int32_t sx = 0, sy = 0, angle = 0;
  MatrixDecompose(to_device, &sx, &sy, &angle);
  if (sx == 0 || sy == 0) return 0;

  IntRect raster_clip{-kEverything, kEverything, -kEverything, kEverything};
  if (context) {
    raster_clip = IntRect{context->clip_xmin(), context->clip_xmax(), context->clip_ymin(), context->clip_ymax()};
    // The context's clip is scaled by its factor, while device-space layout counts whole pixels.
    // With a factor of 4, a clip from 0 to 1600 becomes 0 to 400.
    if (device_space && context->factor() > 1) {
      const int32_t f = context->factor();
      raster_clip = IntRect{raster_clip.xmin / f, raster_clip.xmax / f, raster_clip.ymin / f, raster_clip.ymax / f};
    }
  }
  if (clip) Intersect(&raster_clip, *clip);

  // Border and background.
  if (flags & (kEditBorder | kEditBackground)) {
    const bool border = (flags & kEditBorder) != 0;
    const bool background = (flags & kEditBackground) != 0;
    if (device_space && rotation == 0) {
      IntRect box;
      MatrixTransformRect(to_device, &bounds, &box);
      Intersect(&box, raster_clip);
      // Nothing of the field is visible, so the text is skipped as well.
      if (IsEmptyRect(box)) return 1;
      renderer->SetClip(box);
      // The box is transformed again because the first copy has been cut to the clip. Drawing the
      // cut one would put a border along the clip's edge. The far edges are exclusive, so a box
      // from 10 to 110 is drawn from 10 to 109.
      IntRect full;
      MatrixTransformRect(to_device, &bounds, &full);
      renderer->DrawBox(full.xmin, full.ymin, full.xmax - 1, full.ymax - 1, border_colour,
                        background_colour, border, background);
    } else {
      renderer->DrawBox(bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax, border_colour,
                        background_colour, border, background);
    }
  }

  // The text's clip, in layout units.
  IntRect text_clip{-kEverything, kEverything, -kEverything, kEverything};
  const bool outlines = !device_space;
  // An outline field with kEditUseOutlines whose lines all fit across needs no clip layer.
  // text_clip then stays unlimited and only the height tests below end the text.
  if (instance && !(outlines && WidestOverflow(this) == 0 && (flags & kEditUseOutlines))) {
    if (vector_device_fonts || outline_fonts || !context) {
      text_clip = clip_rect;
      DisplayList* list = instance->display_list;
      // The layer is cached with the other shapes, so it is made only when the field has none yet.
      if (list && !shapes.clip_fills && !IsEmptyRect(clip_rect)) {
        if (RasterFill* fill = list->NewClipFill(&shapes.clip_fills, instance)) {
          ClipFill* layer = reinterpret_cast<ClipFill*>(fill);
          layer->rect_only = 0;
          AddTransformedRectEdges(clip_rect, to_device, fill, list, &shapes.clip_edges, nullptr);
        }
      }
    } else {
      // Cut to the area being painted.
      drawing_rigid_ = false;
      text_clip = text_rect;
      Intersect(&text_clip, raster_clip);
      if (IsEmptyRect(text_clip)) return 1;
      renderer->SetClip(text_clip);
    }
  }

  // Text may have become shorter since the field was scrolled. The corrected value is stored in
  // the field itself.
  if (scroll > 0) {
    const int32_t maximum = GetMaxScroll();
    if (scroll > maximum) scroll = maximum;
  }
  // The selection can run backwards, so its ends are sorted before cells are compared with them.
  const int32_t low = selection_begin_ < selection_end_ ? selection_begin_ : selection_end_;
  const int32_t high = selection_begin_ < selection_end_ ? selection_end_ : selection_begin_;

  if (complex_script) {
    DrawComplexLines(scroll, 0);
    return 1;
  }

  LineMeasurer m(this);
  const bool password = (flags & kEditPassword) != 0;
  TextCell stars[64];
  // Text index of the current line's first cell. Skipped lines must advance it too, or the
  // selection would be drawn on the wrong cells.
  int32_t position = LineStart(scroll);
  int32_t offset = 0;
  for (int32_t i = scroll > 0 ? scroll : 0; i < line_count_; ++i) {
    TextLine* l = lines_[i];
    MeasureLine(l);
    const int32_t top = text_origin_y + offset;
    // Lines run downwards, so the first one below the clip ends the loop. A line above the clip is
    // passed over but still takes its height.
    if (top > text_clip.ymax) break;
    if (top + l->ascent + l->descent < text_clip.ymin) {
      offset += l->height;
      position += l->count;
      continue;
    }
    // A line that does not fit whole is left out, except the scroll line, which shows even in a
    // field too low for it. With a text height of 500 and lines of 240, the third would end at 720
    // and is dropped.
    if (i != scroll && top + l->ascent + l->descent > text_origin_y + text_height) break;
    int32_t n = l->count;
    // The line end and then the trailing spaces are dropped, so neither highlight nor underline
    // reaches them. If nothing is left, the line draws no run and no bullet.
    if (n > 0 && IsLineEnd(l->cells[n - 1].ch)) --n;
    while (n > 0 && l->cells[n - 1].ch == kSpaceCode) --n;
    const int32_t baseline = top + l->ascent;
    XWalk walk;
    for (int32_t k = 0; k < n;) {
      const int32_t e = RunEnd(l, k, n, position, low, high);
      const int32_t x0 = PositionToX(i, k, nullptr, false, &walk);
      const int32_t x1 = PositionToX(i, e, nullptr, false, &walk);
      TextCharFormat* format = m.Format(l->cells[k].run_format);
      // RunEnd cuts at both selection ends, so a run lies wholly inside or wholly outside and this
      // test never meets a partly selected one.
      const bool selected = low != high && position + k >= low && position + e <= high;
      const int32_t left = text_origin_x + x0 - hscroll;
      const int32_t right = text_origin_x + x1 - hscroll;
      if (selected) {
        // The box is l->height tall, which is also the step to the next line, so highlights on
        // successive lines meet without a gap.
        IntRect box{left, right, top, top + l->height};
        Intersect(&box, text_rect);
        if (!IsEmptyRect(box)) renderer->FillRect(box.xmin, box.ymin, box.xmax, box.ymax, kHighlightColour);
      }
      const uint32_t colour = selected ? kSelectedTextColour : format->colour;
      if (k == 0) {
        const ParaFormat* para = GetParaFormat(l->cells[0].para_format);
        // Only the first line of a paragraph gets a bullet. A line continued by wrapping follows
        // one without a line end and gets none.
        const bool starts = i == 0 || lines_[i - 1]->count == 0 || lines_[i - 1]->EndsWithLineEnd();
        if (para && para->bullet && starts) {
          const TextCell bullet{version <= 5 ? kOldBullet : kBullet, l->cells[0].run_format,
                                l->cells[0].para_format};
          m.Select(format);
          renderer->DrawGlyphRun(left - ScaleToLayout(kBulletOffset, 0), baseline, surface,
                                 reinterpret_cast<const uint8_t*>(&bullet), 1, kBulletColour, nullptr,
                                 angle);
        }
      }
      // A tab run has no glyphs, but its highlight and underline are still drawn.
      if (l->cells[k].ch != kTabCode) {
        // RunGlyphBox reads the format's ascent and descent, so the metrics are asked for first.
        m.Metrics(format);
        m.Select(format);
        const GlyphBox box = RunGlyphBox(format, x1 - x0);
        // A negative value means that the format leaves the choice open, and the instance's
        // useDefaultColor property decides.
        const bool own_colour = format->use_default_color < 0 ? default_colour_fallback
                                                              : format->use_default_color != 0;
        const TextCell* cells = l->cells + k;
        int32_t count = e - k;
        if (password) {
          // Stars, in pieces as large as the buffer.
          int32_t pen = left;
          // 150 characters go out as pieces of 64, 64 and 22. Each piece moves the pen by the
          // width of its stars, so the next one joins on.
          for (int32_t done = 0; done < count;) {
            const int32_t piece = count - done < 64 ? count - done : 64;
            for (int32_t s = 0; s < piece; ++s) stars[s] = TextCell{'*', cells[done + s].run_format, cells[done + s].para_format};
            renderer->DrawGlyphRun(pen, baseline, surface, reinterpret_cast<const uint8_t*>(stars), piece,
                                   colour, nullptr, angle, &box, own_colour);
            pen += m.Width(format, stars, piece);
            done += piece;
          }
        } else {
          renderer->DrawGlyphRun(left, baseline, surface, reinterpret_cast<const uint8_t*>(cells), count,
                                 colour, nullptr, angle, &box, own_colour);
        }
      }
      if (format->style_flags & kStyleUnderline) {
        // The depth comes from the line's descent, not the format's, so underlines of runs in
        // different sizes lie at one height.
        const int32_t y = baseline + l->descent / 2;
        renderer->DrawLine(left, y, right, y, format->colour, false);
      }
      k = e;
    }
    offset += l->height;
    position += l->count;
    if (offset > text_height) break;
  }
  return 1;
}

// Draws lines whose glyphs were prepared beforehand. One TextLine may hold several displayed rows,
// each taking its share of l->glyphs and moving down by l->height. A whole line uses a single
// format.
void EditText::DrawComplexLines(int32_t first_line, int32_t y_offset) {
  if (!renderer) return;
  const int version = GetSwfVersion();
  const bool password = (flags & kEditPassword) != 0;
  PixelSurface* surface = renderer->target();
  int32_t offset = y_offset;
  for (int32_t i = first_line > 0 ? first_line : 0; i < line_count_; ++i) {
    TextLine* l = lines_[i];
    MeasureLine(l);
    // A line without prepared glyphs draws nothing but keeps its space, so the lines below stay in
    // place.
    if (!l->glyphs || !l->sub_line_lengths) {
      offset += l->height;
      continue;
    }
    TextCharFormat* format = l->line_format ? l->line_format : &default_format;
    format->Select(renderer, version);
    int32_t left = 0, available = 0;
    LineEdges(l, &left, &available);
    int32_t glyph = 0;
    for (int32_t s = 0; s < l->repeat_count; ++s) {
      int32_t n = l->sub_line_lengths[s];
      // The row lengths are not trusted to add up to glyph_count. With 10 glyphs and rows of 6 and
      // 6, the second row is cut to 4, so no read passes the end.
      if (n > l->glyph_count - glyph) n = l->glyph_count - glyph;
      const int32_t top = text_origin_y + offset;
      if (offset > text_height) return;
      if (n > 0) {
        // The host's glyph cells have the layout of text cells.
        const TextCell* cells = reinterpret_cast<const TextCell*>(l->glyphs + glyph);
        TextCell* masked = password ? MaskCells(cells, n) : nullptr;
        renderer->DrawGlyphRun(text_origin_x + left - kEditGutter - hscroll, top + l->ascent, surface,
                               reinterpret_cast<const uint8_t*>(masked ? masked : cells), n,
                               format->colour, nullptr, rotation);
        // The masked copy is made for this one call and released once the row is drawn.
        if (masked) allocator()->Free(masked);
        glyph += n;
      }
      offset += l->height;
    }
  }
}
