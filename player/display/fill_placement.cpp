/*
 * Works out, for gradient and bitmap fills, the inverse matrix that takes a device point back into
 * the gradient square or the bitmap's pixels. The placing functions first store the object matrix,
 * rule and factor in the record, then build the forward matrix and invert it. TranslateFillList
 * reads those stored inputs back, shifts the translation and places the fill again by the same
 * rule, so nothing is patched into an existing inverse.
 */
#include "player/display/fill_placement.h"

#include <cstdint>

#include "player/display/bitmap_fill.h"
#include "player/display/character_edges.h"
#include "player/display/gradient_fill.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/point_math.h"

namespace {

// Multiplies as unsigned so that an overflowing translation wraps modulo 2^32 instead of being
// undefined behaviour.
int32_t PlacementTimes(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t PlacementClamp(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Whether a move works the inverse out again.
bool Moves(FillPlacementRule rule) {
  return rule != FillPlacementRule::kUnplaced && rule != FillPlacementRule::kDrawnOnce;
}

}  // namespace

void PlaceGradientFill(GradientFillRecord* g, const FixedMatrix& object, FillPlacementRule rule,
                       int factor) {
  g->place.placement_ = FillPlacement{object, rule, static_cast<uint8_t>(factor)};
  // The gradient square is in 1/256 units of the shape's space; the inverse
  // takes device points in 1/256 pixel.
  FixedMatrix gm = g->matrix;
  // Any spread bit makes the gradient's own translation scale by 255: a tx of 100 becomes 25500,
  // not 25600. The object's translation takes 256 either way.
  const int32_t scale = (g->flags & kSpreadMask) ? 255 : 256;
  gm.tx = PlacementTimes(gm.tx, scale);
  gm.ty = PlacementTimes(gm.ty, scale);
  FixedMatrix sm = object;
  sm.tx = PlacementTimes(sm.tx, 256);
  sm.ty = PlacementTimes(sm.ty, 256);
  FixedMatrix m;
  if (rule == FillPlacementRule::kShapeFillBefore7) {
    ScaleMatrixForFactor(factor, &sm, &sm);
    MatrixConcat(gm, sm, &m);
  } else {
    MatrixConcat(gm, sm, &m);
    ScaleMatrixForFactor(factor, &m, &m);
  }
  MatrixInvert(m, &g->place.inverse_);
}

// The bitmap's pixels (16.16) to device sub-pixels (16.16), inverted. The
// product is formed in 64 bits: bitmap translations of 0x8000 twips and more
// would overflow 16.16.
void PlaceBitmapFill(BitmapFillRecord* record, const FixedMatrix& object, FillPlacementRule rule,
                     int factor) {
  record->place.placement_ = FillPlacement{object, rule, static_cast<uint8_t>(factor)};
  // BitmapFillMatrix writes the inverse itself, so this rule returns before the inversion at the
  // end.
  if (rule == FillPlacementRule::kBitmapData) {
    BitmapFillMatrix(object, record->matrix, factor, &record->place.inverse_);
    return;
  }
  const bool new_rules = rule == FillPlacementRule::kShapeFill;
  FixedMatrix shape = object;
  if (!new_rules) ScaleMatrixForFactor(factor, &shape, &shape);
  const FixedMatrix& b = record->matrix;
  FixedMatrix m;
  // Both translations go in as zero, so this product yields the linear part alone; the translation
  // is formed below at full width.
  MatrixConcat(FixedMatrix{b.a, b.b, b.c, b.d, 0, 0}, FixedMatrix{shape.a, shape.b, shape.c, shape.d, 0, 0}, &m);
  // A translation times a 16.16 coefficient is already 16.16, so shape.tx is raised by 65536 to
  // match. With b.tx 20, b.ty 0, shape.a 1.0 and shape.tx 5 the sum is 25 * 65536.
  m.tx = PlacementClamp(static_cast<int64_t>(b.tx) * shape.a + static_cast<int64_t>(b.ty) * shape.c +
                        static_cast<int64_t>(shape.tx) * 65536);
  m.ty = PlacementClamp(static_cast<int64_t>(b.tx) * shape.b + static_cast<int64_t>(b.ty) * shape.d +
                        static_cast<int64_t>(shape.ty) * 65536);
  if (new_rules) ScaleMatrixForFactor(factor, &m, &m);
  MatrixInvert(m, &record->place.inverse_);
}

void PlaceDrawnBitmap(BitmapFillRecord* record, const FixedMatrix& object, const RasterContext* context) {
  record->place.placement_ = FillPlacement{object, FillPlacementRule::kDrawnOnce, 0};
  // Bitmap pixels (16.16) to device pixels (16.16), inverted for sampling.
  FixedMatrix forward;
  MatrixConcat(record->matrix, object, &forward);
  // The object's translation replaces the one from the product, so the record matrix's own tx and
  // ty have no effect here.
  forward.tx = PlacementClamp(static_cast<int64_t>(object.tx) * 65536);
  forward.ty = PlacementClamp(static_cast<int64_t>(object.ty) * 65536);
  ScaleMatrixForRasterLevel(context, &forward, &forward);
  MatrixInvert(forward, &record->place.inverse_);
}

void TranslateFillList(RasterFill* fills, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  for (RasterFill* f = fills; f; f = f->next_in_shape) {
    // A prepared solid fill's data is its pixel pair, not a record.
    if (f->kind == kFillGradient && f->data.record) {
      auto* g = static_cast<GradientFillRecord*>(f->data.record);
      // placement() returns a copy, which this reference keeps alive, so p stays valid while the
      // placing call overwrites the record's placement.
      const FillPlacement& p = g->place.placement();
      // A fill that does not move also keeps its sample stamp, since its inverse is unchanged.
      if (!Moves(p.rule)) continue;
      FixedMatrix object = p.object;
      object.tx = WrapAdd(object.tx, dx);
      object.ty = WrapAdd(object.ty, dy);
      PlaceGradientFill(g, object, p.rule, p.factor);
    } else if (f->kind == kFillBitmap && f->data.record) {
      auto* b = static_cast<BitmapFillRecord*>(f->data.record);
      const FillPlacement& p = b->place.placement();
      if (!Moves(p.rule)) continue;
      FixedMatrix object = p.object;
      object.tx = WrapAdd(object.tx, dx);
      object.ty = WrapAdd(object.ty, dy);
      PlaceBitmapFill(b, object, p.rule, p.factor);
    } else {
      continue;
    }
    // The sample held was taken at the old place.
    f->sample_stamp = kNoSampleStamp;
  }
}
