/*
 * Collects the screen areas that need repainting and drives a painter over them. Invalidations are
 * clipped to the screen and appended to a short list, which MergeStep keeps from filling up.
 * Update then runs a fixed order: BeginUpdate, Compact, SelectPaintedRects, a paint call for each
 * rectangle kept, and EndUpdate. While it runs, host rectangles wait in the deferred list, because
 * EndUpdate wipes the dirty list before it takes them in.
 */
#include "player/display/dirty_region.h"

#include "player/display/pixel_surface.h"

namespace {

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a < b ? b : a; }

// The extents are tested as well because shifting down to pixels can close a narrow rectangle:
// sub-pixels 5 to 7 at factor 4 become 1 to 1.
bool HasArea(const IntRect& r) { return !r.IsEmpty() && r.xmax > r.xmin && r.ymax > r.ymin; }

// Pixels to sub-pixels, saturating instead of wrapping far-away values.
int32_t ShiftUp(int32_t v, int shift) {
  // The product is formed in 64 bits, and by multiplication because v may be negative. At shift 2,
  // 600,000,000 becomes 2,400,000,000 and is cut to INT32_MAX.
  const int64_t w = static_cast<int64_t>(v) * (int64_t{1} << shift);
  if (w > INT32_MAX) return INT32_MAX;
  if (w < INT32_MIN + 1) return INT32_MIN + 1;  // never the empty marker
  return static_cast<int32_t>(w);
}

// A full list drops the rectangle without notice. Callers that add to the dirty and deferred lists
// therefore follow with a MergeStep that accepts any pair once the fourth slot is taken.
void Append(DirtyRectList* list, const IntRect& r) {
  if (list->count < kMaxDirtyRects) list->rects[list->count++] = r;
}

// Compaction stops after this many rounds whatever happens; a round that
// still re-cuts then only costs a few pixels painted twice.
constexpr int kMaxCompactRounds = 32;

}  // namespace

DirtyRegion::DirtyRegion() {
  screen_.SetEmpty();
  dirty_.count = 0;
  deferred_.count = 0;
  painted_.count = 0;
  for (int i = 0; i < kMaxDirtyRects; ++i) {
    dirty_.rects[i].SetEmpty();
    deferred_.rects[i].SetEmpty();
    painted_.rects[i].SetEmpty();
  }
  dirty_union_.SetEmpty();
  painted_union_.SetEmpty();
  reported_union_.SetEmpty();
  display_clip_.SetEmpty();
}

void DirtyRegion::SetScreen(const PixelSurface* surface, int factor) {
  factor_ = static_cast<uint8_t>(factor == 2 || factor == 4 ? factor : 1);
  has_surface_ = surface ? 1 : 0;
  surface_width_ = surface ? surface->width() : 0;
  surface_height_ = surface ? surface->height() : 0;
  if (!surface || (!surface->owns_pixels() && !surface->pixels())) {
    screen_.SetEmpty();
    return;
  }
  // Factors 1, 2 and 4 give shifts 0, 1 and 2, which is why SetScreen admits no other factor.
  const int shift = factor_ >> 1;
  screen_.xmin = 0;
  screen_.xmax = ShiftUp(surface->width(), shift);
  screen_.ymin = 0;
  screen_.ymax = ShiftUp(surface->height(), shift);
}

// ---------------------------------------------------------------------------
// Merging

int64_t DirtyRegion::Area(const IntRect& r) {
  if (r.IsEmpty()) return 0;
  return (static_cast<int64_t>(r.xmax) - r.xmin) * (static_cast<int64_t>(r.ymax) - r.ymin);
}

// The result is negative when the rectangles overlap enough: two identical ones of area 100 give
// 100 - 200 = -100. Two 10 by 10 squares side by side give 0.
int64_t DirtyRegion::Growth(const IntRect& a, const IntRect& b) {
  IntRect u;
  RectUnion(&a, &b, &u);
  return Area(u) - Area(a) - Area(b);
}

bool DirtyRegion::MergeStep(DirtyRectList* list, int64_t threshold) {
  // Starting at the threshold with a strict comparison means that 1 merges pairs whose union adds
  // nothing, touching ones included, while 0 merges only pairs that save area.
  int64_t best = threshold;
  int best_i = -1, best_j = -1;
  for (int i = 0; i < list->count; ++i) {
    for (int j = i + 1; j < list->count; ++j) {
      const int64_t g = Growth(list->rects[i], list->rects[j]);
      if (g < best) {
        best = g;
        best_i = i;
        best_j = j;
      }
    }
  }
  if (best_i < 0) return false;
  RectUnion(&list->rects[best_i], &list->rects[best_j], &list->rects[best_i]);
  // best_j is greater than best_i, so closing the gap does not move the merged rectangle.
  for (int k = best_j; k + 1 < list->count; ++k) list->rects[k] = list->rects[k + 1];
  --list->count;
  list->rects[list->count].SetEmpty();
  return true;
}

// Cuts the pair into three bands and joins the middle one to the neighbour where that adds less
// area. The two must overlap vertically, or the middle band would have negative height. Example: x
// 0-10, y 0-10 and x 5-15, y 5-15 give bands y 0-5, 5-10 and 10-15. Both joins add 25, so the tie
// goes to the bottom: a becomes x 0-15, y 5-15 and b becomes x 0-10, y 0-5.
void DirtyRegion::Recut(IntRect* a, IntRect* b) {
  // These references point into a and b, so all three bands must be built before either is
  // written.
  const IntRect& upper = a->ymin < b->ymin ? *a : *b;
  const IntRect& lower_of_top = &upper == a ? *b : *a;
  const IntRect& deeper = b->ymax > a->ymax ? *b : *a;
  const IntRect& other_of_bottom = &deeper == a ? *b : *a;
  IntRect top = {upper.xmin, upper.xmax, upper.ymin, lower_of_top.ymin};
  IntRect bottom = {deeper.xmin, deeper.xmax, other_of_bottom.ymax, deeper.ymax};
  IntRect middle = {Min(a->xmin, b->xmin), Max(a->xmax, b->xmax), top.ymax, bottom.ymin};
  if (Growth(top, middle) < Growth(middle, bottom)) {
    RectUnion(&top, &middle, a);
    *b = bottom;
  } else {
    RectUnion(&middle, &bottom, a);
    *b = top;
  }
}

void DirtyRegion::Compact() {
  for (int round = 0; round < kMaxCompactRounds; ++round) {
    // Each merge removes one rectangle, so this loop ends by itself.
    while (MergeStep(&dirty_, 1)) {
    }
    bool recut = false;
    for (int i = 0; i < dirty_.count; ++i) {
      for (int j = i + 1; j < dirty_.count; ++j) {
        IntRect& a = dirty_.rects[i];
        IntRect& b = dirty_.rects[j];
        // Strict comparisons: rectangles that only share an edge do not count as overlapping.
        if (a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax) {
          Recut(&a, &b);
          recut = true;
        }
      }
    }
    // A re-cut piece may now overlap a third rectangle or merge with it, so only a round without
    // re-cuts ends the work early.
    if (!recut || dirty_.count <= 1) return;
  }
}

// ---------------------------------------------------------------------------
// Invalidation

void DirtyRegion::InvalidateRect(const IntRect& rect, bool widen) {
  if (!has_surface_ || rect.IsEmpty()) return;
  IntRect r = rect;
  if (widen) RectOutset(2 * factor_, &r);
  if (!RectsOverlap(&r, &screen_)) return;
  IntRect clipped;
  RectIntersect(&r, &screen_, &clipped);
  if (clipped.IsEmpty()) return;
  Append(&dirty_, clipped);
  RectUnion(&dirty_union_, &clipped, &dirty_union_);
  // One merge per call is enough: the list enters with at most three entries, and a fourth forces
  // any pair together.
  MergeStep(&dirty_, dirty_.count == kMaxDirtyRects ? kAnyPair : 1);
}

void DirtyRegion::AddDeferredRect(const IntRect& rect) {
  if (!has_surface_ || rect.IsEmpty() || !RectsOverlap(&rect, &screen_)) return;
  IntRect clipped;
  RectIntersect(&rect, &screen_, &clipped);
  if (clipped.IsEmpty()) return;
  Append(&deferred_, clipped);
  // Threshold 0 leaves merely touching rectangles apart; InvalidateRect may still merge them when
  // the list is flushed.
  MergeStep(&deferred_, deferred_.count == kMaxDirtyRects ? kAnyPair : 0);
}

void DirtyRegion::FlushDeferredRects() {
  const int count = deferred_.count;
  // InvalidateRect writes only the dirty list and its union, so the entries can still be read
  // after the count is reset.
  deferred_.count = 0;
  for (int i = 0; i < count; ++i) {
    InvalidateRect(deferred_.rects[i], false);
    deferred_.rects[i].SetEmpty();
  }
}

void DirtyRegion::InvalidateFromHost(const IntRect& pixels) {
  if (pixels.IsEmpty()) return;
  const int shift = factor_ >> 1;
  IntRect r = {ShiftUp(pixels.xmin, shift), ShiftUp(pixels.xmax, shift),
               ShiftUp(pixels.ymin, shift), ShiftUp(pixels.ymax, shift)};
  // A rectangle put straight into the dirty list now would be lost when EndUpdate clears it, and
  // would disturb the list Update is walking.
  if (updating_) {
    AddDeferredRect(r);
  } else {
    InvalidateRect(r, false);
  }
}

IntRect DirtyRegion::RectToPixels(const IntRect& rect, int32_t margin) const {
  IntRect r = rect;
  const int shift = factor_ >> 1;
  if (shift != 0 && !r.IsEmpty()) {
    r.xmin >>= shift;
    r.xmax >>= shift;
    r.ymin >>= shift;
    r.ymax >>= shift;
  }
  if (margin != 0 && !r.IsEmpty()) {
    RectOutset(margin, &r);
    if (!r.IsEmpty()) {
      r.xmin = Max(r.xmin, 0);
      r.ymin = Max(r.ymin, 0);
      if (has_surface_) {
        r.xmax = Min(r.xmax, surface_width_);
        r.ymax = Min(r.ymax, surface_height_);
      }
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Screen update

void DirtyRegion::BeginUpdate() {
  painted_.count = 0;
  reported_union_.SetEmpty();
  updating_ = 1;
}

int DirtyRegion::SelectPaintedRects(const IntRect& display, int32_t margin) {
  const int shift = factor_ >> 1;
  int kept = 0;
  for (int i = 0; i < dirty_.count; ++i) {
    const IntRect pixels = RectToPixels(dirty_.rects[i], margin);
    IntRect shown;
    RectIntersect(&pixels, &display, &shown);
    if (!HasArea(shown)) continue;
    IntRect sub = {ShiftUp(shown.xmin, shift), ShiftUp(shown.xmax, shift),
                   ShiftUp(shown.ymin, shift), ShiftUp(shown.ymax, shift)};
    // kept does not pass i, so writing in place overwrites no unread entry. The stored rectangle
    // is now widened, clipped and aligned to whole pixels: at factor 4 with margin 1, x 5-18
    // becomes pixels 0-5 and is stored as 0-20.
    dirty_.rects[kept++] = sub;
    Append(&painted_, shown);
    RectUnion(&painted_union_, &shown, &painted_union_);
  }
  for (int i = kept; i < dirty_.count; ++i) dirty_.rects[i].SetEmpty();
  dirty_.count = kept;
  return kept;
}

void DirtyRegion::AddReported(const IntRect& pixels) {
  RectUnion(&reported_union_, &pixels, &reported_union_);
}

void DirtyRegion::ClearDirty() {
  for (int i = 0; i < dirty_.count; ++i) dirty_.rects[i].SetEmpty();
  dirty_.count = 0;
  dirty_union_.SetEmpty();
}

void DirtyRegion::EndUpdate() {
  // This replaces whatever AddReported gathered since BeginUpdate.
  reported_union_ = painted_union_;
  // Clearing must come before the flush, or the deferred rectangles would be wiped along with the
  // painted ones.
  ClearDirty();
  if (deferred_.count > 0) FlushDeferredRects();
  updating_ = 0;
}

void DirtyRegion::Update(ScreenPainter* painter) {
  BeginUpdate();
  // With nothing dirty or no surface, EndUpdate still runs, so deferred rectangles are taken in
  // either way.
  if (dirty_.count > 0 && has_surface_) {
    Compact();
    IntRect display = painter->PaintDisplayRect();
    if (display_clip_enabled_) RectIntersect(&display, &display_clip_, &display);
    const int32_t margin = painter->PaintStrokeMargin();
    const int kept = SelectPaintedRects(display, margin);
    // An abort ends only this loop; EndUpdate then forgets the remaining rectangles too.
    for (int i = 0; i < kept && !painter->PaintAborted(); ++i) {
      // Converted again: widened by the margin once more and clamped to the
      // surface rather than to the display rectangle.
      const IntRect pixels = RectToPixels(dirty_.rects[i], margin);
      if (HasArea(pixels)) painter->PaintRect(pixels);
    }
  }
  EndUpdate();
}
