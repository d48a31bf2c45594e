/*
 * Builds the matrix that takes stage twips to display pixels multiplied by the antialias factor,
 * and appends the host's view. ComputeCamera settles the display rectangle first, derives a scale
 * for both axes from its size and the stage's, and lets the scale mode merge or replace them.
 * Alignment comes after that, because the translation depends on the final scale. Sums run in 64
 * bits and are clamped to 32.
 */
#include "player/display/camera.h"

#include "player/runtime/fixed_point.h"

namespace {

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// (max(display, 16) << 16) / max(stage, 16) in 16.16.
int32_t AxisScale(int64_t display, int64_t stage) {
  // The floor of 16 also catches zero and negative sizes, so the division below cannot fail. A 550
  // pixel display of an 11000 twip stage gives (550 << 16) / 11000 = 3276.
  if (display < 16) display = 16;
  if (stage < 16) stage = 16;
  return Saturate((display << 16) / stage);
}

int32_t Half(int32_t lo, int32_t hi) { return Saturate((static_cast<int64_t>(lo) + hi) >> 1); }

// The display reference minus the stage reference seen through the scale.
int32_t Align(bool low, bool high, int32_t dmin, int32_t dmax, int32_t smin, int32_t smax,
              int32_t scale) {
  int32_t display_ref, stage_ref;
  // The low side wins when both bits are set, and neither bit centres the axis.
  if (low) {
    display_ref = dmin;
    stage_ref = smin;
  } else if (high) {
    display_ref = dmax;
    stage_ref = smax;
  } else {
    display_ref = Half(dmin, dmax);
    stage_ref = Half(smin, smax);
  }
  return Saturate(static_cast<int64_t>(display_ref) - FixedMul(stage_ref, scale));
}

}  // namespace

void ComputeCamera(const IntRect& stage, const IntRect& display, int level, uint32_t flags,
                   const FixedMatrix& view, FixedMatrix* out) {
  if (level < 0) level = 0;
  if (level > 2) level = 2;
  const int32_t c = 1 << level;

  IntRect d = display;
  if (d.IsEmpty() || d.xmax == d.xmin || d.ymax == d.ymin) {
    d.xmin = stage.xmin / 20;
    d.xmax = stage.xmax / 20;
    d.ymin = stage.ymin / 20;
    d.ymax = stage.ymax / 20;
  }
  d.xmin = Saturate(static_cast<int64_t>(d.xmin) * c);
  d.xmax = Saturate(static_cast<int64_t>(d.xmax) * c);
  d.ymin = Saturate(static_cast<int64_t>(d.ymin) * c);
  d.ymax = Saturate(static_cast<int64_t>(d.ymax) * c);

  int32_t sx = AxisScale(static_cast<int64_t>(d.xmax) - d.xmin,
                         static_cast<int64_t>(stage.xmax) - stage.xmin);
  int32_t sy = AxisScale(static_cast<int64_t>(d.ymax) - d.ymin,
                         static_cast<int64_t>(stage.ymax) - stage.ymin);
  switch (flags & 0xF) {
    case kScaleShowAll:
      sx = sy = sx < sy ? sx : sy;
      break;
    case kScaleNoBorder:
      sx = sy = sx > sy ? sx : sy;
      break;
    case kScaleNoScale:
      // One twip is a twentieth of a pixel.
      sx = sy = (c << 16) / 20;
      break;
    default:  // exactFit and anything else: each axis on its own
      break;
  }

  FixedMatrix m;
  m.a = sx;
  m.b = 0;
  m.c = 0;
  m.d = sy;
  m.tx = Align(flags & kAlignLeft, flags & kAlignRight, d.xmin, d.xmax, stage.xmin, stage.xmax, sx);
  m.ty = Align(flags & kAlignTop, flags & kAlignBottom, d.ymin, d.ymax, stage.ymin, stage.ymax, sy);

  FixedMatrix v = view;
  // The view's translation has to grow with the factor as the display rectangle did; its other
  // four terms are ratios and stay as they are.
  v.tx = Saturate(static_cast<int64_t>(v.tx) * c);
  v.ty = Saturate(static_cast<int64_t>(v.ty) * c);
  MatrixConcat(m, v, out);
  // Whole pixels: the translation drops to a multiple of the factor.
  out->tx &= -c;
  out->ty &= -c;
}
