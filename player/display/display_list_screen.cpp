// The display list's dirty region, camera and per-frame screen update.
#include "player/display/camera.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/runtime/port_services.h"

namespace {

// Hands the screen update the display list's answers.
class UpdatePainter : public ScreenPainter {
 public:
  UpdatePainter(DisplayList* list, DisplayHost* host, bool notify_transparent)
      : list_(list), host_(host), notify_transparent_(notify_transparent) {}

  // The host's display rectangle wins when it gives one. With neither that nor a surface the
  // result is 0, 0, 0, 0.
  IntRect PaintDisplayRect() override {
    IntRect r;
    if (host_ && host_->GetDisplayRect(&r)) return r;
    // Without a display rectangle the whole surface shows.
    const PixelSurface* s = list_->surface();
    r.xmin = 0;
    r.xmax = s ? s->width() : 0;
    r.ymin = 0;
    r.ymax = s ? s->height() : 0;
    return r;
  }
  int32_t PaintStrokeMargin() override { return list_->StrokeMargin(); }
  bool PaintAborted() override { return list_->IsAborting(); }
  // Called back from dirty_.Update for an area to redraw. The host hears of the area before it is
  // rendered.
  void PaintRect(const IntRect& pixels) override {
    if (notify_transparent_ && host_) {
      host_->NotifyTransparentRect(static_cast<int16_t>(pixels.xmin),
                                   static_cast<int16_t>(pixels.xmax),
                                   static_cast<int16_t>(pixels.ymin),
                                   static_cast<int16_t>(pixels.ymax));
    }
    list_->RenderRect(pixels);
  }

 private:
  DisplayList* list_;
  DisplayHost* host_;
  bool notify_transparent_;
};

}  // namespace

// SetScreen comes first because the rectangle invalidated next is read back from the dirty region.
// Without a surface the work stops there and the tree is not invalidated.
void DisplayList::InvalidateAll() {
  dirty_.SetScreen(surface_, AntialiasFactor());
  if (!surface_) return;
  dirty_.InvalidateRect(dirty_.screen(), true);
  root_.Invalidate();
}

void DisplayList::SetSurface(PixelSurface* surface) {
  surface_ = surface;
  if (raster_) raster_->SetTarget(surface, nullptr, 0);
  dirty_.SetScreen(surface_, AntialiasFactor());
  if (surface_) dirty_.InvalidateRect(dirty_.screen(), true);
}

// Other callers need a priority strictly above the one in force: once the host has set its colour
// at priority 1, a request with 1 is refused and one with 2 is taken.
void DisplayList::SetBackgroundColor(uint32_t color, int32_t priority) {
  if (priority == -999) {
    // The host's own colour always applies.
    if (background_priority_ < 1) background_priority_ = 1;
    host_background_ = 1;
  } else if (priority > background_priority_) {
    background_priority_ = priority;
  } else {
    return;
  }
  // The new priority is kept even when the colour is the same; only the repaint is saved.
  if (color == background_color_) return;
  background_color_ = color;
  if (surface_) dirty_.InvalidateRect(dirty_.screen(), true);
}

void DisplayList::SetCamera(const IntRect& stage, const IntRect& display, int level,
                            uint32_t flags) {
  if (level < 0) level = 0;
  if (level > 2) level = 2;
  const int factor = 1 << level;
  // A locked camera still gives way when the antialias factor changes, for instance from level 0
  // (factor 1) to level 2 (factor 4).
  if (camera_lock_ && AntialiasFactor() == factor) return;

  FixedMatrix camera;
  ComputeCamera(stage, display, level, flags, view_matrix_, &camera);

  // The smoothing wanted is compared with the value this function last
  // applied, not with a byte of the raster context that means something else.
  const uint8_t smoothing = factor > 1 && antialias_mode_ == 0 ? 1 : 0;
  const bool same_camera = camera.a == camera_.a && camera.b == camera_.b &&
                           camera.c == camera_.c && camera.d == camera_.d &&
                           camera.tx == camera_.tx && camera.ty == camera_.ty;
  if (same_camera && camera_level_ == level && AntialiasFactor() == factor &&
      smoothing == camera_smoothing_) {
    return;
  }
  // The host is told while camera_ still holds the old matrix, and only when something really
  // changed.
  if (host_) host_->OnCameraChanged();
  if (raster_) {
    raster_->SetTarget(surface_, nullptr, factor);
    raster_->quality[0] = static_cast<uint8_t>(factor == 1 ? 1 : 2);
  }
  camera_ = camera;
  camera_level_ = level;
  camera_smoothing_ = smoothing;
  InvalidateAll();
}

// Uses the same stroke margin that the painter reports during an update.
IntRect DisplayList::RectToPixels(const IntRect& rect) const {
  return dirty_.RectToPixels(rect, StrokeMargin());
}

// Matrices are brought up to date before the dirty region is painted, and their cost counts in the
// rendering time given to the host.
void DisplayList::UpdateScreen() {
  const uint32_t start = GetRawTime();
  UpdateMatrices();
  UpdatePainter painter(this, host_, transparent_background_ && background_alpha_ != 255);
  dirty_.Update(&painter);
  if (raster_) raster_->ClearGradientCache();
  if (host_) host_->AddRenderingTime(GetRawTime() - start);
}

// ---------------------------------------------------------------------------
// Grid snapping of the focus rectangle

int32_t SnapToGrid(int32_t* value, int32_t step) {
  if (step <= 1) return 0;
  // Both forms give a remainder from 0 to step - 1 for negative values too: -3 with step 4 gives
  // 1, and -4 with step 3 gives 2.
  int32_t r = (step & (step - 1)) == 0 ? (*value & (step - 1)) : ((*value % step) + step) % step;
  if (r == 0) return 0;
  // With step 4, 5 moves down to 4 and the halfway 6 moves up to 8.
  const int32_t change = r < step / 2 ? -r : step - r;
  *value += change;
  return change;
}

// The far edge first follows the near edge's shift, so the size is kept before its own snap. With
// step 4, 6 to 13 becomes 8 to 15, then 8 to 16; snapped separately it would shrink to 8 to 12.
void SnapRectToGrid(IntRect* rect, int32_t step) {
  rect->xmax += SnapToGrid(&rect->xmin, step);
  SnapToGrid(&rect->xmax, step);
  rect->ymax += SnapToGrid(&rect->ymin, step);
  SnapToGrid(&rect->ymax, step);
}
