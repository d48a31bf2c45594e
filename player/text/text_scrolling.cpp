// A field's bounds, text rectangle and view of its lines: the transform the
// text rectangle follows, autoSize growing or moving the bounds, the text's
// extent, the vertical and horizontal scroll limits, and the onScroller
// event when any scroll value changes.
#include "player/display/character_instance.h"
#include "player/display/clip_event_names.h"
#include "player/display/display_list.h"
#include "player/display/inline_image.h"
#include "player/display/pixel_surface.h"
#include "player/runtime/fixed_point.h"
#include "player/script/action_queue.h"
#include "player/text/edit_text.h"
#include "player/text/line_measurer.h"
#include "player/text/text_player.h"

namespace {

// Turns a field's bounds and matrices into the rectangle its lines are laid out in, then derives
// sizes and scroll limits from the measured lines. UpdateTransform feeds SetTextRect, which lays
// the lines out again when the size or wrapping changed and clamps both scroll values to the new
// limits. GetBounds runs the other way, from text extent back to bounds, and leaves bounds_changed
// set for the next UpdateTransform to pick up. Scroll setters only store clamped values;
// NotifyScrollChanged later compares them and their limits with the last recorded set and queues
// at most one pending event.
constexpr int32_t kMinHorizontalStep = 16;
// A display without a surface clips nothing.
constexpr int32_t kNoClip = 0x3FFFFFFF;

bool SameMatrix(const FixedMatrix& a, const FixedMatrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

bool SameRect(const IntRect& a, const IntRect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// Twips back from layout units of a scale (16.16); a zero scale keeps them.
int32_t Unscale(int32_t value, int32_t scale) {
  if (scale == 0) return value;
  // The shift is done in 64 bits because value << 16 would overflow 32 bits for values of 32768
  // and up. At a scale of 2.0 (0x20000), 300 becomes 150.
  return static_cast<int32_t>((static_cast<int64_t>(value) << 16) / scale);
}

}  // namespace

// ---- Transform ----

void EditText::UpdateTransform() {
  if (!instance) return;
  FixedMatrix m;
  if (draw_matrix) {
    // A draw matrix replaces the instance's own matrix and its parents' altogether; it is not
    // combined with them.
    m = *draw_matrix;
  } else {
    TransformPair parent;
    instance->GetParentTransform(&parent);
    MatrixConcat(instance->matrix, parent.matrix, &m);
  }
  DisplayList* list = instance->display_list;
  const int factor = list && list->AntialiasFactor() > 0 ? list->AntialiasFactor() : 1;
  const bool device_space = DeviceSpaceLayout();
  if (device_space && factor > 1) {
    // Device pixels, not the rasterizer's sub-pixels.
    const int32_t inverse = kFixedOne / factor;
    FixedMatrix to_pixels;
    MatrixFromScale(inverse, inverse, &to_pixels);
    MatrixConcat(m, to_pixels, &m);
  }
  IntRect display_clip{-kNoClip, kNoClip, -kNoClip, kNoClip};
  if (PixelSurface* surface = list ? list->surface() : nullptr) {
    // The clip must be in the units of m: pixels once m was scaled down above, otherwise
    // sub-pixels, so a surface 100 wide with factor 4 gives 400.
    const int32_t unit = device_space ? 1 : factor;
    display_clip = IntRect{0, surface->width() * unit, 0, surface->height() * unit};
  }
  // Measurements are dropped only when something they may depend on differs, so repeated calls
  // with an unmoved field keep them. bounds_changed is set by GetBounds and consumed here.
  if (!SameMatrix(m, world) || !SameRect(display_clip, last_display_clip) || bounds_changed) {
    InvalidateMeasurements();
    world = m;
    last_display_clip = display_clip;
    bounds_changed = false;
  }
  to_device = world;
  MatrixInvert(world, &from_device);
  IntRect inset = bounds;
  RectInset(kEditGutter, &inset);
  // Bounds narrower than two gutters would come out inverted; they collapse to an empty rectangle
  // at the left edge, so width is never negative.
  if (inset.xmax < inset.xmin) inset.xmax = inset.xmin;
  if (inset.ymax < inset.ymin) inset.ymax = inset.ymin;
  IntRect rect = inset;
  int32_t width = inset.xmax - inset.xmin;
  int32_t height = inset.ymax - inset.ymin;
  if (device_space) {
    IntRect transformed;
    MatrixTransformRect(world, &inset, &transformed);
    // Without rotation or skew the scales are read straight from the matrix and keep their sign;
    // otherwise the matrix is split into scales and a rotation.
    if (world.b == 0 && world.c == 0) {
      x_scale = world.a;
      y_scale = world.d;
      rotation = 0;
      rotation_matrix.SetIdentity();
    } else {
      MatrixDecompose(world, &x_scale, &y_scale, &rotation);
      MatrixFromRotation(rotation, &rotation_matrix);
    }
    // A mirrored field has a negative scale; the absolute value keeps the layout width positive.
    width = FixedMul(width, x_scale < 0 ? -x_scale : x_scale);
    height = FixedMul(height, y_scale < 0 ? -y_scale : y_scale);
    // Only the top left corner comes from the transformed box. For a rotated field that box is
    // larger than the text area, so the size is the scaled, unrotated one.
    rect = IntRect{transformed.xmin, transformed.xmin + width, transformed.ymin, transformed.ymin + height};
  } else {
    MatrixTransformRect(world, &inset, &device_rect);
    RectIntersect(&device_rect, &display_clip, &device_rect);
    // The display's clip in field space, a unit wider on each side.
    IntRect back;
    MatrixTransformRect(from_device, &display_clip, &back);
    RectOutset(1, &back);
    // Layout stays in field units here, so the clip is brought back through the inverse matrix and
    // limited to the inset bounds.
    RectIntersect(&back, &inset, &clip_rect);
  }
  SetTextRect(rect, width, height);
}

void EditText::SetTextRect(const IntRect& rect, int32_t width, int32_t height) {
  const bool wrap = (flags & kEditWordWrap) != 0;
  // Wrapping counts as a size change because it breaks the lines differently even in an equal
  // rectangle.
  const bool size_changed = width != text_width || height != text_height || wrap != last_word_wrap;
  if (!size_changed && rect.xmin == text_rect.xmin && rect.ymin == text_rect.ymin) return;
  text_rect = rect;
  text_origin_x = rect.xmin;
  text_origin_y = rect.ymin;
  text_width = width;
  text_height = height;
  last_word_wrap = wrap;
  if (size_changed) {
    InvalidateMeasurements();
    Relayout(0);
  }
  // The old scroll values are set again to clamp them: a larger rectangle or fewer lines can lower
  // the maximum. This has to follow the relayout, since the limits are computed from the new
  // lines.
  SetScroll(scroll);
  SetHScroll(hscroll);
  // Images follow the text; a new size gives their masks a new size.
  PositionImages(size_changed);
}

// ---- Extent ----

int32_t EditText::TextWidth() {
  if (complex_script) return ComplexTextWidth();
  const bool old = GetSwfVersion() <= 6;
  int32_t widest = 0;
  for (int32_t i = 0; i < line_count_; ++i) {
    int32_t end = 0;
    const int32_t start = PositionToX(i, 0, &end, false);
    // Up to SWF 6 the width runs from the origin to the line's end, so an indent counts. A line
    // from 40 to 240 is 240 wide there and 200 in later versions.
    const int32_t w = old ? end : end - start;
    if (w > widest) widest = w;
  }
  return widest;
}

namespace {

// The lines text height and scrolling count: a dynamic field leaves out an
// empty last line.
int32_t CountedLines(EditText* field) {
  int32_t n = field->line_count();
  const TextLine* last = field->line(n - 1);
  if (n > 0 && field->IsNotEditable() && last->count == 0) --n;
  return n;
}

}  // namespace

int32_t EditText::TextHeight() {
  const int32_t n = CountedLines(this);
  // With a uniform line height the sum is one multiplication and no line is measured.
  if (const int32_t uniform = UniformLineHeight()) {
    return uniform * (complex_script ? ComplexLineCount() : n);
  }
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    MeasureLine(lines_[i]);
    sum += lines_[i]->height * (complex_script && lines_[i]->repeat_count ? lines_[i]->repeat_count : 1);
  }
  return sum;
}

// ---- autoSize ----

IntRect EditText::GetBounds() {
  if (autosize == 0 || !instance) return bounds;
  // The order matters: the transform sets the scales and text rectangle, and the variable's text
  // must be in the field before its extent is measured.
  UpdateTransform();
  SyncWithVariable();
  int32_t w = TextWidth();
  int32_t h = TextHeight();
  if (!IsNotEditable()) {
    LineMeasurer m(this);
    m.Metrics(&default_format);
    w += default_format.line_metric / 2;
  }
  if (DeviceSpaceLayout()) {
    w = Unscale(w, x_scale);
    h = Unscale(h, y_scale);
  }
  w += 2 * kEditGutter;
  h += 2 * kEditGutter;
  IntRect r = bounds;
  // A wrapping field keeps its width and only its height follows the text.
  if (!(flags & kEditWordWrap)) {
    if (autosize == 1) {
      r.xmax = r.xmin + w;
    } else if (autosize == 2) {
      // Mode 2 keeps the middle: bounds from 0 to 1000 with w = 400 become 300 to 700. Mode 1
      // keeps the left edge and the remaining modes the right one.
      const int32_t center = (r.xmin + r.xmax) / 2;
      r.xmin = center - w / 2;
      r.xmax = center + w / 2;
    } else {
      r.xmin = r.xmax - w;
    }
  }
  r.ymax = r.ymin + h;
  // The box holds the images below the text too.
  for (const InlineImage* image = images_; image; image = image->next) {
    const int32_t top = DeviceSpaceLayout() ? Unscale(image->y, y_scale) : image->y;
    // Image sizes are in pixels, 20 twips each. The sum is 64-bit, and a bottom beyond INT32_MAX
    // is ignored rather than wrapped.
    const int64_t box = (int64_t{image->height} + 2 * int64_t{image->vspace}) * 20;
    const int64_t bottom = int64_t{r.ymin} + top + box + 2 * kEditGutter;
    if (bottom > r.ymax && bottom <= INT32_MAX) r.ymax = static_cast<int32_t>(bottom);
  }
  // The top edge never moves, so it is not compared. A changed box starts again at the first line
  // and left edge.
  if (r.ymax != bounds.ymax || r.xmin != bounds.xmin || r.xmax != bounds.xmax) {
    bounds = r;
    bounds_changed = true;
    scroll = 0;
    hscroll = 0;
  }
  return bounds;
}

void EditText::NotifyChanged() {
  // Called for its side effect of resizing the bounds; the result is not needed.
  if (autosize && GetSwfVersion() >= 6) GetBounds();
}

// ---- Vertical scrolling ----

int32_t EditText::GetMaxScroll() {
  if (line_count_ == 0) return 0;
  const int32_t n = CountedLines(this);
  if (n <= 0) return 0;
  if (complex_script) {
    // Each stored line stands for its visual sub-lines.
    int32_t total = 0, top = n - 1;
    const int32_t uniform = UniformLineHeight();
    for (int32_t i = n - 1; i >= 0; --i) {
      MeasureLine(lines_[i]);
      const int32_t h = uniform ? uniform : lines_[i]->height;
      total += h * (lines_[i]->repeat_count ? lines_[i]->repeat_count : 1);
      if (total > text_height) break;
      top = i;
    }
    return top < line_count_ - 1 ? top : line_count_ - 1;
  }
  // Walks up from the last line until the next one no longer fits; top is then the first line of
  // the last full view. A line's leading is added after its own check, so the top line fits
  // without it. With three lines of ascent plus descent 200 and leading 40 in a height of 450, the
  // totals are 200, 440 and 680, giving 1. A last line taller than the field still gives its own
  // index.
  int32_t total = 0, top = n - 1;
  for (int32_t i = n - 1; i >= 0; --i) {
    TextLine* l = lines_[i];
    MeasureLine(l);
    total += l->ascent + l->descent;
    if (total > text_height) break;
    top = i;
    total += l->leading;
  }
  return top < line_count_ - 1 ? top : line_count_ - 1;
}

void EditText::SetScroll(int32_t line_index) {
  // Returns before GetMaxScroll, which measures lines, since 0 needs no limit.
  if (line_index <= 0) {
    scroll = 0;
    return;
  }
  const int32_t maximum = GetMaxScroll();
  scroll = line_index < maximum ? line_index : maximum;
  if (scroll < 0) scroll = 0;
}

void EditText::ScrollBy(int32_t lines) {
  const int32_t maximum = GetMaxScroll();
  int32_t s = scroll + lines;
  if (s > maximum) s = maximum;
  scroll = s < 0 ? 0 : s;
}

int32_t EditText::VisibleLineCount() {
  if (line_count_ == 0) return 1;
  int32_t count = 0, above = 0;
  for (int32_t i = scroll > 0 ? scroll : 0; i < line_count_; ++i) {
    TextLine* l = lines_[i];
    MeasureLine(l);
    if (above + l->ascent + l->descent > text_height) break;
    ++count;
    above += l->height;
  }
  // At least 1, even when the first line is taller than the field, so ScrollToCaret can bring the
  // caret's line to the top.
  return count > 0 ? count : 1;
}

int32_t EditText::ScrolledHeight() {
  int32_t sum = 0;
  // Uses last_scroll, the value NotifyScrollChanged records, so a new scroll value does not count
  // here until that has run.
  for (int32_t i = 0; i < last_scroll && i < line_count_; ++i) {
    MeasureLine(lines_[i]);
    sum += lines_[i]->height;
  }
  return sum;
}

// ---- Horizontal scrolling ----

namespace {

int32_t HorizontalStep(int32_t width) {
  // A quarter of the width but at least 16: 400 gives 100, 40 gives 16. The minimum also keeps
  // ScrollToCaret from dividing by zero.
  const int32_t quarter = width / 4;
  return quarter > kMinHorizontalStep ? quarter : kMinHorizontalStep;
}

}  // namespace

int32_t EditText::GetMaxHScroll() {
  if (flags & kEditWordWrap) return 0;
  int32_t widest = TextWidth();
  // An editable field may scroll one step past its text, leaving room for the caret's jumps. Text
  // of 900 in a width of 400 has a limit of 600, against 500 when not editable.
  if (!IsNotEditable()) widest += HorizontalStep(text_width);
  const int32_t excess = widest - text_width;
  return excess > 0 ? excess : 0;
}

void EditText::SetHScroll(int32_t value) {
  const bool fixed = (flags & kEditWordWrap) || (flags & kEditNoSelect);
  // Wrapping or unselectable fields stay at 0 unless kEditHScrollSet is on; wrapping ones get 0
  // even then, because their limit is 0.
  if (value == 0 || (fixed && !(flags & kEditHScrollSet))) {
    hscroll = 0;
    return;
  }
  const int32_t maximum = GetMaxHScroll();
  hscroll = value < 0 ? 0 : value > maximum ? maximum : value;
}

void EditText::ScrollToCaret() {
  int32_t caret_line = 0, column = 0;
  PositionToLine(selection_end_, &caret_line, &column);
  if (caret_line >= line_count_) return;
  if (caret_line < scroll) {
    SetScroll(caret_line);
  } else {
    const int32_t visible = VisibleLineCount();
    if (caret_line >= scroll + visible) SetScroll(caret_line - visible + 1);
  }
  if (flags & kEditWordWrap) return;
  const int32_t width = text_width > 0 ? text_width : 0;
  const int32_t x = PositionToX(caret_line, column, nullptr, false) - hscroll;
  const int32_t step = HorizontalStep(width);
  const TextLine* l = lines_[caret_line];
  // An empty line has no cell to take a paragraph format from, so the field's default decides the
  // alignment.
  const ParaFormat* para = l->count > 0 ? GetParaFormat(l->cells[0].para_format) : nullptr;
  const bool right_aligned = (para ? para : &default_para)->align == ParaFormat::kRight;
  if (!right_aligned && x >= width - 4) {
    // Rounds up to whole steps. With width 400, step 100 and x = 450 the division 153 / 100 gives
    // one step, leaving the caret at 350; SetHScroll still clamps the result.
    SetHScroll(hscroll + step * ((3 - width + x + step) / step));
  } else if (x < 0) {
    // Rounds up likewise: x = -130 with step 100 gives 229 / 100, two steps back, so the caret
    // lands at 70.
    SetHScroll(hscroll - step * ((step - 1 - x) / step));
  }
}

// ---- onScroller ----

bool EditText::NotifyScrollChanged() {
  if (!instance || !instance->timeline || GetSwfVersion() < 6) return false;
  const int32_t s = scroll;
  const int32_t max_s = GetMaxScroll();
  const int32_t h = hscroll;
  const int32_t max_h = GetMaxHScroll();
  // The limits are compared too, so text that grows without moving the view also counts as a
  // change.
  if (s == last_scroll && max_s == last_max_scroll && h == last_hscroll && max_h == last_max_hscroll) {
    return false;
  }
  last_scroll = s;
  last_max_scroll = max_s;
  last_hscroll = h;
  last_max_hscroll = max_h;
  DisplayList* list = instance->display_list;
  // While an event is pending no second one is pushed, but the values above are already recorded.
  // The true result therefore means that something changed, not that an event was queued.
  if (!scroll_event_queued && list && player) {
    scroll_event_queued = true;
    list->queue(DisplayList::kMainQueue)
        ->Push(player, nullptr, 0, instance->timeline, kClipEventScroller, nullptr, 0);
  }
  PositionImages(false);
  return true;
}
