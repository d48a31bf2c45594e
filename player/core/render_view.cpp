/*
 * Unites changed areas across renders and decides whether they may be drawn now; the caller
 * empties the area after a granted draw.
 */
#include "player/core/render_view.h"

RenderView::RenderView()
    : pending_area_{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty},
      clip_rect_{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty} {}

uint8_t RenderView::AnimationMode(int32_t frame_count) const {
  if (frame_count >= 2 && (best_quality_ == 0 || best_quality_ == 1)) {
    // With two or more frames, 0 gives mode 1 and 1 gives mode 0.
    return static_cast<uint8_t>(1 - best_quality_);
  }
  return 0;
}

const IntRect& RenderView::AddChangedArea(const IntRect& changed) {
  RectUnion(&changed, &pending_area_, &pending_area_);
  return pending_area_;
}

bool RenderView::TakeDraw() {
  if (paused_ && !view_changed_) return false;
  // Used up even when not paused, so an old view change cannot force a draw during a later pause.
  view_changed_ = 0;
  return true;
}
