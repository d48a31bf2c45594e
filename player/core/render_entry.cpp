// The player's drawing: the render entry that paints what changed into the
// display surface, the view computed from the display rectangle, quality
// and Stage scale mode, the host's invalidations, and pause and resume with
// the frame timer.
//
// Drawing happens only inside a host entry (inFrame). The changed area is
// the display list's dirty rectangle in pixels united with what an earlier
// render left pending; a paused player keeps collecting it and draws it at
// the first render that is not paused (or that a view change forces).
#include "player/core/core_player.h"

#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"

namespace {

constexpr int32_t kFrameTimerArg = 400;

// v << shift on the bit pattern; 32 or more gives 0.
int32_t ShiftLeft(int32_t v, int shift) {
  if (shift >= 32) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
}

bool HasArea(const IntRect& r) { return !r.IsEmpty() && r.xmax > r.xmin && r.ymax > r.ymin; }

}  // namespace

// ---- What the display list asks of the player ----

bool PlayerDisplayHost::GetDisplayRect(IntRect* out) {
  IntRect r;
  r.SetEmpty();
  player_->GetDisplayRect(&r, 0);
  // Without a display rectangle the whole surface shows.
  if (!HasArea(r)) return false;
  *out = r;
  return true;
}

void PlayerDisplayHost::NotifyTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin,
                                              int16_t ymax) {
  player_->GetPlatformPlayer()->host().NotifyTransparentRect(xmin, xmax, ymin, ymax);
}

void PlayerDisplayHost::AddRenderingTime(uint32_t ms) {
  player_->render_view().AddRenderingTime(ms);
}

void PlayerDisplayHost::OnCameraChanged() { player_->input().NotifyInputCamera(); }

const IntRect* PlayerDisplayHost::VisibleFocusRect() { return player_->input().InputFocusRect(); }

bool PlayerDisplayHost::FocusIsTextField() { return player_->input().InputFocusIsTextField(); }

// ---- The display surface ----

int CorePlayer::DisplaySurfaceFormat() {
  return view_.surface() ? view_.surface()->format() : 0;
}

void CorePlayer::RepointRasterTarget(PixelSurface* surface) {
  if (RasterContext* raster = displayList.raster()) raster->SetPixelBase(surface);
}

void CorePlayer::SetDisplaySurface(PixelSurface* surface) {
  view_.set_surface(surface);
  displayList.SetSurface(surface);
}

bool CorePlayer::SurfaceKeepsContents() const {
  return view_.rendering() && view_.surface_keeps_contents();
}

bool CorePlayer::GetUpdateRect(IntRect* out) const {
  const IntRect& r = displayList.dirty().reported_union();
  if (r.IsEmpty()) {
    *out = IntRect{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

int CorePlayer::GetUpdateRectCount() const { return displayList.dirty().painted().count; }

bool CorePlayer::GetUpdateRectAt(int index, IntRect* out) const {
  const DirtyRectList& painted = displayList.dirty().painted();
  if (index < 0 || index >= painted.count || painted.rects[index].IsEmpty()) return false;
  *out = painted.rects[index];
  return true;
}

// ---- Rendering ----

const IntRect& CorePlayer::CollectChangedArea() {
  // Moved and changed instances add their old and new places to the dirty
  // list as their transforms are settled.
  displayList.UpdateMatrices();
  const IntRect changed = displayList.RectToPixels(displayList.dirty().dirty_union());
  return view_.AddChangedArea(changed);
}

void CorePlayer::Render() {
  if (!inFrame) return;
  view_.set_rendering(true);
  if (CollectChangedArea().IsEmpty()) {
    view_.set_frame_buffer_updated(false);
    displayList.dirty().ClearReportedUnion();
  } else {
    view_.set_frame_buffer_updated(true);
    // While paused the area stays pending, unless a view change forces the
    // draw.
    if (view_.TakeDraw()) {
      DrawDisplay(true);
      view_.ClearPendingArea();
    }
  }
  view_.set_rendering(false);
}

void CorePlayer::UpdateDirtyArea() {
  if (CollectChangedArea().IsEmpty()) return;
  if (view_.TakeDraw()) view_.ClearPendingArea();
}

bool CorePlayer::DrawDisplay(bool full) {
  if (!BeginRender()) return false;
  // Edges cached for a surface that loses its pixels are built again.
  if (full && !SurfaceKeepsContents()) displayList.FreeAllCachedEdges();
  displayList.UpdateScreen();
  // The host reads the reported union; the painted one starts afresh.
  displayList.dirty().ClearPaintedUnion();
  return EndRender() != 0;
}

void CorePlayer::InvalidateRect(const IntRect& pixels) {
  if (pixels.IsEmpty()) return;
  if (!view_.clip_rect_set()) {
    // Deferred while a screen update runs.
    displayList.InvalidateHostRect(pixels);
    return;
  }
  const int shift = displayList.dirty().factor() >> 1;
  const IntRect sub = {ShiftLeft(pixels.xmin, shift), ShiftLeft(pixels.xmax, shift),
                       ShiftLeft(pixels.ymin, shift), ShiftLeft(pixels.ymax, shift)};
  displayList.InvalidateRect(&sub, false);
}

void CorePlayer::SetClipRect(const IntRect& pixels) {
  view_.SetClipRect(pixels);
}

// ---- View ----

void CorePlayer::UpdateView(int mode, bool no_resize_event) {
  CheckStageResize(no_resize_event, no_resize_event ? 1 : 0);
  IntRect display;
  display.SetEmpty();
  GetDisplayRect(&display, 0);
  displayList.set_antialias_mode(view_.AnimationMode(level_zero()->frame_count));
  displayList.SetCamera(level_zero()->frame_rect, display, view_.quality(),
                        view_.scale_and_align());
  if (view_.callbacks_suspended()) return;
  if (mode == 1) {
    Render();
  } else if (mode == 2) {
    UpdateDirtyArea();
  }
}

void CorePlayer::SetDisplayRect(const IntRect& rect, uint8_t extra, bool no_resize_event) {
  view_.SetDisplayRect(rect, extra);
  UpdateView(0, no_resize_event);
}

void CorePlayer::SetQuality(int value) {
  view_.set_quality(value);
  UpdateView(2, false);
  displayList.InvalidateFocusRect();
}

void CorePlayer::ChangeQuality(int value) { SetQuality(value); }

// ---- Frame timer and pause ----

void CorePlayer::ApplyFrameInterval() {
  if (!rootMovieLoaded) return;
  clock_.Clear();
  StartFrameTimer(static_cast<int32_t>(FramePeriod()), kFrameTimerArg);
}

void CorePlayer::HaltFrameTimer() {
  if (!clock_.timer_started()) return;
  StopFrameTimer();
  clock_.set_timer_started(false);
  StopSoundTimelineSounds();
}

void CorePlayer::Pause() {
  PauseSoundMixer();
  host().StopVibrationIfActive();
  StopFrameTimer();
  view_.set_paused(true);
}

void CorePlayer::Resume() {
  if (!view_.paused()) return;
  view_.set_paused(false);
  ApplyFrameInterval();
  ResumeSoundMixer();
}

void CorePlayer::PauseSound() { PauseSoundMixer(); }
