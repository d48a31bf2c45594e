// The host's view of the stage: rotation, pan and zoom on top of the
// stage's own transform, and points mapped between screen pixels and movie
// coordinates. The view matrix is the display list's (the camera composes
// it); its translation is in whole display pixels, its linear part and
// every argument in 16.16.
#include <cstdint>

#include "player/display/display_list.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/fixed_point.h"
#include "player/runtime/point_math.h"
#include "player/runtime/port_services.h"

namespace {

constexpr int32_t kZoomMin = 0x1000;
constexpr int32_t kZoomMax = 0x200000;
constexpr int32_t kPanLimit = 32767;
// Movie coordinates (16.16 pixels) to the twips of the device matrix.
constexpr int32_t kMovieToTwips = 0x13FFB0;

// With a rotation active, the linear part follows the total angle and the
// zoom exactly, so that repeated steps do not drift.
void RebuildLinear(int32_t angle, int32_t zoom, FixedMatrix* m) {
  FixedMatrix r;
  MatrixFromRotation(angle, &r);
  if (zoom == kFixedOne) {
    m->a = r.a;
    m->b = r.b;
    m->c = r.c;
    m->d = r.d;
    return;
  }
  const int32_t cosine = FixedMul(r.a, zoom);
  const int32_t sine = FixedMul(r.b, zoom);
  m->a = m->d = cosine;
  m->b = sine;
  m->c = -sine;
}

void ApplyView(PlatformPlayer* player, const FixedMatrix& view) {
  player->display_list()->set_view_matrix(view);
  player->UpdateView(2, false);
}

bool IsIdentity(const FixedMatrix& m) {
  return m.a == kFixedOne && m.b == 0 && m.c == 0 && m.d == kFixedOne && m.tx == 0 && m.ty == 0;
}

// Movie coordinates to display pixels, the translation still in pixels.
void MovieToDevice(PlatformPlayer* player, FixedMatrix* out) {
  FixedMatrix scale, device;
  MatrixFromScale(kMovieToTwips, kMovieToTwips, &scale);
  player->display_list()->GetDeviceMatrix(&device);
  MatrixConcat(scale, device, out);
}

// The translation in 16.16 instead of whole pixels; false when it does not
// fit (the shift is done in 64 bits).
bool ShiftTranslation(FixedMatrix* m) {
  const int64_t tx = static_cast<int64_t>(m->tx) * 65536;
  const int64_t ty = static_cast<int64_t>(m->ty) * 65536;
  if (tx < INT32_MIN || tx > INT32_MAX || ty < INT32_MIN || ty > INT32_MAX) return false;
  m->tx = static_cast<int32_t>(tx);
  m->ty = static_cast<int32_t>(ty);
  return true;
}

}  // namespace

int32_t EI_Rotate(ZQ_Object* handle, int32_t angle, int32_t cx, int32_t cy) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  if (angle == 0) return 1;
  PlatformPlayer* player = guard.player();
  HostViewState& state = player->view_state();
  FixedMatrix r;
  MatrixFromRotationAbout(angle, cx >> 16, cy >> 16, &r);
  MatrixConcat(player->display_list()->view_matrix(), r, &r);
  const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(state.rotation()) + static_cast<uint32_t>(angle));
  if (state.rotation() != 0) RebuildLinear(total, state.zoom(), &r);
  ApplyView(player, r);
  state.set_rotation(total);
  return 1;
}

int32_t EI_Pan(ZQ_Object* handle, int32_t dx, int32_t dy) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok() || !guard.player()->CanZoom()) return 0;
  if (dx == 0 && dy == 0) return 1;
  PlatformPlayer* player = guard.player();
  FixedMatrix view = player->display_list()->view_matrix();
  const int64_t tx = static_cast<int64_t>(view.tx) + (dx >> 16);
  const int64_t ty = static_cast<int64_t>(view.ty) + (dy >> 16);
  if (tx < -kPanLimit || tx > kPanLimit || ty < -kPanLimit || ty > kPanLimit) return 0;
  view.tx = static_cast<int32_t>(tx);
  view.ty = static_cast<int32_t>(ty);
  ApplyView(player, view);
  return 1;
}

int32_t EI_Scale(ZQ_Object* handle, int32_t factor, int32_t cx, int32_t cy) {
  EntryGuard guard(handle, kCheckShuttingDown | kCheckDepth | kCheckStarted);
  if (!guard.ok() || !guard.player()->CanZoom()) return 0;
  if (factor == kFixedOne) return 1;
  PlatformPlayer* player = guard.player();
  HostViewState& state = player->view_state();
  int32_t zoom = factor;
  if (state.zoom() != kFixedOne && FixedMulChecked(state.zoom(), factor, &zoom)) {
    PortLog(kLogError, "%s(0x%08lx,%ld,%ld,%ld) - rejected due to overflow\n", "EI_Scale",
                            reinterpret_cast<unsigned long>(handle), static_cast<long>(factor),
                            static_cast<long>(cx), static_cast<long>(cy));
    return 0;
  }
  if (zoom < kZoomMin || zoom > kZoomMax) {
    PortLog(kLogError, "%s(0x%08lx,%ld,%ld,%ld) - considered too close or too far\n",
                            "EI_Scale", reinterpret_cast<unsigned long>(handle),
                            static_cast<long>(factor), static_cast<long>(cx), static_cast<long>(cy));
    return 0;
  }
  guard.Enter();
  FixedMatrix s;
  MatrixFromScale(factor, factor, &s);
  if (cx != 0 || cy != 0) {
    // Scaled about the centre point: it stays where it is.
    s.tx = cx >> 16;
    s.ty = cy >> 16;
    FixedMatrix to_origin;
    MatrixFromTranslation(-(cx >> 16), -(cy >> 16), &to_origin);
    MatrixConcat(to_origin, s, &s);
  }
  MatrixConcat(player->display_list()->view_matrix(), s, &s);
  if (state.rotation() != 0) RebuildLinear(state.rotation(), zoom, &s);
  ApplyView(player, s);
  state.set_zoom(zoom);
  return 1;
}

int32_t EI_CanZoom(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  return guard.ok() && guard.player()->CanZoom() ? 1 : 0;
}

void EI_ResetView(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return;
  PlatformPlayer* player = guard.player();
  player->view_state().set_rotation(0);
  player->view_state().set_zoom(kFixedOne);
  if (IsIdentity(player->display_list()->view_matrix())) return;
  FixedMatrix identity;
  identity.SetIdentity();
  ApplyView(player, identity);
}

int32_t EI_MovieToScreen(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  FixedMatrix m;
  MovieToDevice(guard.player(), &m);
  if (!ShiftTranslation(&m)) return 0;
  IntPoint p;
  if (MatrixTransformPointChecked(m, IntPoint{x, y}, &p)) return 0;
  // Rounded to whole pixels, in 64 bits so that the rounding cannot wrap.
  if (out_x) *out_x = static_cast<int32_t>((static_cast<int64_t>(p.x) + 0x8000) >> 16);
  if (out_y) *out_y = static_cast<int32_t>((static_cast<int64_t>(p.y) + 0x8000) >> 16);
  return 1;
}

int32_t EI_ScreenToMovie(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  FixedMatrix m, inverse;
  MovieToDevice(guard.player(), &m);
  MatrixInvert(m, &inverse);
  if (!ShiftTranslation(&inverse)) return 0;
  const int64_t sx = static_cast<int64_t>(x) * 65536;
  const int64_t sy = static_cast<int64_t>(y) * 65536;
  if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return 0;
  IntPoint p;
  if (MatrixTransformPointChecked(inverse, IntPoint{static_cast<int32_t>(sx), static_cast<int32_t>(sy)}, &p))
    return 0;
  if (out_x) *out_x = p.x;
  if (out_y) *out_y = p.y;
  return 1;
}
