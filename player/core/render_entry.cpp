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
#include "player/display/raster_context.h"
#include "player/host/pixel_surface.h"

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
  player_->GetPlatformPlayer()->NotifyHostTransparentRect(xmin, xmax, ymin, ymax);
}

void PlayerDisplayHost::AddRenderingTime(uint32_t ms) { player_->renderingTimeMs += ms; }

void PlayerDisplayHost::OnCameraChanged() { player_->NotifyInputCamera(); }

const IntRect* PlayerDisplayHost::VisibleFocusRect() { return player_->InputFocusRect(); }

bool PlayerDisplayHost::FocusIsTextField() { return player_->InputFocusIsTextField(); }

// ---- The display surface ----

int CorePlayer::DisplaySurfaceFormat() { return displaySurface ? displaySurface->format() : 0; }

void CorePlayer::RepointRasterTarget(PixelSurface* surface) {
  if (RasterContext* raster = displayList.raster()) raster->SetPixelBase(surface);
}

void CorePlayer::SetDisplaySurface(PixelSurface* surface) {
  displaySurface = surface;
  displayList.SetSurface(surface);
}

bool CorePlayer::SurfaceKeepsContents() const { return rendering && surfaceKeepsContents; }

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
  RectUnion(&changed, &pendingInvalidRect, &pendingInvalidRect);
  return pendingInvalidRect;
}

void CorePlayer::Render() {
  if (!inFrame) return;
  rendering = 1;
  if (CollectChangedArea().IsEmpty()) {
    frameBufferUpdated = 0;
    displayList.dirty().ClearReportedUnion();
  } else {
    frameBufferUpdated = 1;
    // While paused the area stays pending, unless a view change forces the
    // draw.
    if (!paused || viewChanged) {
      viewChanged = 0;
      DrawDisplay(true);
      pendingInvalidRect.SetEmpty();
    }
  }
  rendering = 0;
}

void CorePlayer::UpdateDirtyArea() {
  if (CollectChangedArea().IsEmpty()) return;
  if (!paused || viewChanged) {
    viewChanged = 0;
    pendingInvalidRect.SetEmpty();
  }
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
  if (!clipRectSet) {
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
  clipRect = pixels;
  clipRectSet = 1;
}

// ---- View ----

void CorePlayer::UpdateView(int mode, bool no_resize_event) {
  CheckStageResize(no_resize_event, no_resize_event ? 1 : 0);
  IntRect display;
  display.SetEmpty();
  GetDisplayRect(&display, 0);
  // Animated movies are not smoothed while they move unless the best
  // quality was asked for.
  uint8_t animation = 0;
  if (levelZero.frame_count >= 2 && (bestQuality == 0 || bestQuality == 1)) {
    animation = static_cast<uint8_t>(1 - bestQuality);
  }
  displayList.set_antialias_mode(animation);
  displayList.SetCamera(levelZero.frame_rect, display, quality, scaleAndAlign);
  if (scriptCallbacksSuspended) return;
  if (mode == 1) {
    Render();
  } else if (mode == 2) {
    UpdateDirtyArea();
  }
}

void CorePlayer::SetDisplayRect(const IntRect& rect, uint8_t extra, bool no_resize_event) {
  displayRect = rect;
  displayRectExtra = extra;
  UpdateView(0, no_resize_event);
}

void CorePlayer::SetQuality(int value) {
  quality = value < 0 ? 0 : value > 2 ? 2 : value;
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
  StopVibrationIfActive();
  StopFrameTimer();
  paused = 1;
}

void CorePlayer::Resume() {
  if (!paused) return;
  paused = 0;
  ApplyFrameInterval();
  ResumeSoundMixer();
}

void CorePlayer::PauseSound() { PauseSoundMixer(); }
