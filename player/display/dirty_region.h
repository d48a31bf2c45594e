// The part of the screen that needs repainting, kept by the display list.
//
// Units: the dirty and deferred lists hold sub-pixel device units (pixels
// times the antialias factor 1, 2 or 4); the painted list and the two unions
// of painted area hold pixels. A sub-pixel value v lies in pixel
// v >> (factor >> 1).
//
// The dirty list holds at most three rectangles between calls: the fourth
// always forces a merge of the pair whose union adds least area (the earliest
// pair on a tie). While a screen update runs, invalidations from the host go
// to the deferred list instead, which joins the dirty list when it ends.
// Before painting, the list is compacted: pairs whose union adds no area are
// merged, and overlapping pairs are re-cut into pieces that do not overlap,
// so no pixel is painted twice.
#ifndef PLAYER_DISPLAY_DIRTY_REGION_H_
#define PLAYER_DISPLAY_DIRTY_REGION_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class PixelSurface;

constexpr int kMaxDirtyRects = 4;

struct DirtyRectList {
  int32_t count;
  IntRect rects[kMaxDirtyRects];
};

// What a screen update asks of the display list that owns the region.
class ScreenPainter {
 public:
  // The display rectangle of the player, in pixels.
  virtual IntRect PaintDisplayRect() = 0;
  // The stroke margin RectToPixels widens by (pixels).
  virtual int32_t PaintStrokeMargin() = 0;
  // True once the player asked painting to stop.
  virtual bool PaintAborted() = 0;
  // Paints one rectangle (pixels, clamped to the surface).
  virtual void PaintRect(const IntRect& pixels) = 0;

 protected:
  ~ScreenPainter() = default;
};

class DirtyRegion {
 public:
  DirtyRegion();

  // The screen rectangle of a target surface ({0, width, 0, height} in
  // sub-pixels); empty without a surface or for a screen surface that has no
  // pixels. The factor is 1, 2 or 4.
  void SetScreen(const PixelSurface* surface, int factor);
  const IntRect& screen() const { return screen_; }
  int factor() const { return factor_; }
  bool has_surface() const { return has_surface_ != 0; }

  // Adds a rectangle (sub-pixels) to the dirty list; widening grows it by two
  // device pixels on every side.
  void InvalidateRect(const IntRect& rect, bool widen);
  // Host invalidations collected while an update runs.
  void AddDeferredRect(const IntRect& rect);
  void FlushDeferredRects();
  // A pixel rectangle from the host: deferred while an update runs.
  void InvalidateFromHost(const IntRect& pixels);

  // Sub-pixels to pixels; a non-zero stroke margin widens the result and
  // clamps it to the surface.
  IntRect RectToPixels(const IntRect& rect, int32_t margin) const;

  // Forgets every dirty rectangle.
  void ClearDirty();

  // Merges and re-cuts the dirty list until no two rectangles overlap.
  void Compact();

  // One screen update: paints what is dirty and inside the display
  // rectangle, then empties the dirty list and takes in the deferred one.
  void Update(ScreenPainter* painter);
  // Its three steps, for callers that need to work between them.
  void BeginUpdate();
  // Keeps the dirty rectangles that show inside the display rectangle (in
  // the dirty list and in the painted list); answers how many.
  int SelectPaintedRects(const IntRect& display, int32_t margin);
  void EndUpdate();

  // Added to the reported union by every painted rectangle.
  void AddReported(const IntRect& pixels);
  // The player empties the painted union after each render.
  void ClearPaintedUnion() { painted_union_.SetEmpty(); }
  // A render that found nothing changed reports nothing.
  void ClearReportedUnion() { reported_union_.SetEmpty(); }

  void SetDisplayClip(const IntRect& pixels, bool enabled) {
    display_clip_ = pixels;
    display_clip_enabled_ = enabled ? 1 : 0;
  }
  const IntRect& display_clip() const { return display_clip_; }
  bool display_clip_enabled() const { return display_clip_enabled_ != 0; }

  const DirtyRectList& dirty() const { return dirty_; }
  const IntRect& dirty_union() const { return dirty_union_; }
  const DirtyRectList& deferred() const { return deferred_; }
  const DirtyRectList& painted() const { return painted_; }
  const IntRect& painted_union() const { return painted_union_; }
  const IntRect& reported_union() const { return reported_union_; }
  bool updating() const { return updating_ != 0; }

  // Area (xmax - xmin) * (ymax - ymin) and the area a pair's union adds.
  static int64_t Area(const IntRect& r);
  static int64_t Growth(const IntRect& a, const IntRect& b);
  // One merge step over a list: merges the first pair whose growth is
  // strictly below every earlier one and the threshold. True when it merged.
  static bool MergeStep(DirtyRectList* list, int64_t threshold);
  // Splits two overlapping rectangles into two that do not overlap.
  static void Recut(IntRect* a, IntRect* b);

  // Any pair, for the forced merge of a full list.
  static constexpr int64_t kAnyPair = INT64_MAX;

 private:
  IntRect screen_;
  DirtyRectList dirty_;
  IntRect dirty_union_;
  DirtyRectList deferred_;
  uint8_t updating_ = 0;
  DirtyRectList painted_;
  IntRect painted_union_;
  IntRect reported_union_;
  IntRect display_clip_;
  uint8_t display_clip_enabled_ = 0;
  uint8_t has_surface_ = 0;
  uint8_t factor_ = 1;
  int32_t surface_width_ = 0;
  int32_t surface_height_ = 0;
};

#endif  // PLAYER_DISPLAY_DIRTY_REGION_H_
