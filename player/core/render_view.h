// What the player's render entry keeps between renders: the display surface
// the host handed in, the view (the host's display rectangle, quality, the
// Stage scale mode and alignment, and whether the view changed so that the
// next draw must repaint), the changed area not drawn yet and the host's
// clip rectangle, the state of a render (under way, whether it drew, the
// time spent painting, the host's repaint request), and the pause.
//
// A paused player keeps collecting the changed area; it is drawn at the
// first render that is not paused, or that a view change forces.
#ifndef PLAYER_CORE_RENDER_VIEW_H_
#define PLAYER_CORE_RENDER_VIEW_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class PixelSurface;

class RenderView {
 public:
  RenderView();

  // ---- The display surface ----
  // Null: none; the host keeps ownership.
  PixelSurface* surface() const { return surface_; }
  void set_surface(PixelSurface* surface) { surface_ = surface; }
  // The host's display buffer keeps its pixels from one render to the
  // next, so only what changed is painted.
  bool surface_keeps_contents() const { return surface_keeps_contents_ != 0; }
  void set_surface_keeps_contents(bool keeps) { surface_keeps_contents_ = keeps ? 1 : 0; }

  // ---- The view ----
  // The display rectangle (pixels) and the value the host set with it.
  const IntRect& display_rect() const { return display_rect_; }
  uint8_t display_rect_extra() const { return display_rect_extra_; }
  void SetDisplayRect(const IntRect& rect, uint8_t extra) {
    display_rect_ = rect;
    display_rect_extra_ = extra;
  }
  // Render quality 0 low, 1 medium, 2 high; clamped to that range.
  int32_t quality() const { return quality_; }
  void set_quality(int value) { quality_ = value < 0 ? 0 : value > 2 ? 2 : value; }
  // 1 when the best quality was asked for.
  int32_t best_quality() const { return best_quality_; }
  void set_best_quality(int32_t best) { best_quality_ = best; }
  // The display list's animation-quality byte for a level 0 of that many
  // frames: animated movies are not smoothed while they move unless the
  // best quality was asked for.
  uint8_t AnimationMode(int32_t frame_count) const;
  // The Stage scale mode (low 4 bits) with the align bits.
  uint32_t scale_and_align() const { return scale_and_align_; }
  void set_scale_and_align(uint32_t value) { scale_and_align_ = value; }
  // The host changed the display rectangle or the view: the next draw
  // repaints even while paused.
  bool view_changed() const { return view_changed_ != 0; }
  void set_view_changed(bool changed) { view_changed_ = changed ? 1 : 0; }
  // While script callbacks are suspended a view change neither renders nor
  // collects the changed area.
  bool callbacks_suspended() const { return callbacks_suspended_ != 0; }
  void set_callbacks_suspended(bool suspended) { callbacks_suspended_ = suspended ? 1 : 0; }

  // ---- The changed area ----
  // The area not drawn yet (pixels), after uniting the newly changed one.
  const IntRect& AddChangedArea(const IntRect& changed);
  const IntRect& pending_area() const { return pending_area_; }
  void ClearPendingArea() { pending_area_.SetEmpty(); }
  // Whether the pending area is drawn now: unless paused without a view
  // change; a view change is then used up.
  bool TakeDraw();
  const IntRect& clip_rect() const { return clip_rect_; }
  bool clip_rect_set() const { return clip_rect_set_ != 0; }
  void SetClipRect(const IntRect& pixels) {
    clip_rect_ = pixels;
    clip_rect_set_ = 1;
  }
  void set_clip_rect_set(bool set) { clip_rect_set_ = set ? 1 : 0; }

  // ---- A render ----
  bool rendering() const { return rendering_ != 0; }
  void set_rendering(bool on) { rendering_ = on ? 1 : 0; }
  // The last render had a changed area to draw.
  bool frame_buffer_updated() const { return frame_buffer_updated_ != 0; }
  void set_frame_buffer_updated(bool updated) { frame_buffer_updated_ = updated ? 1 : 0; }
  uint32_t rendering_time_ms() const { return rendering_time_ms_; }
  void AddRenderingTime(uint32_t ms) { rendering_time_ms_ += ms; }
  // The host asked for a repaint, or the first frame was prepared.
  bool redraw_requested() const { return redraw_requested_ != 0; }
  void set_redraw_requested(bool requested) { redraw_requested_ = requested ? 1 : 0; }

  // ---- Pause ----
  bool paused() const { return paused_ != 0; }
  void set_paused(bool paused) { paused_ = paused ? 1 : 0; }

 private:
  PixelSurface* surface_ = nullptr;
  uint8_t surface_keeps_contents_ = 1;
  IntRect display_rect_ = {0, 0, 0, 0};
  uint8_t display_rect_extra_ = 0;
  int32_t quality_ = 1;
  int32_t best_quality_ = 0;
  uint32_t scale_and_align_ = 0;
  int32_t view_changed_ = 1;
  int32_t callbacks_suspended_ = 0;
  IntRect pending_area_;
  IntRect clip_rect_;
  int32_t clip_rect_set_ = 0;
  uint8_t rendering_ = 0;
  int32_t frame_buffer_updated_ = 0;
  uint32_t rendering_time_ms_ = 0;
  int32_t redraw_requested_ = 0;
  int32_t paused_ = 0;
};

#endif  // PLAYER_CORE_RENDER_VIEW_H_
