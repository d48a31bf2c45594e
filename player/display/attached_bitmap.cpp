// Script bitmaps on the display: the rectangle of a clip made by
// attachBitmap, the fills of beginBitmapFill, and the release of an
// attached bitmap's character with its instance.
#include <cstring>

#include "player/display/bitmap_data_fill.h"
#include "player/display/bitmap_fill.h"
#include "player/display/character_edges.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_bitmap_ref.h"
#include "player/display/display_list.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/allocator.h"

namespace {

// Linear parts this close (1/65536) to the camera's count as unscaled.
constexpr int32_t kSnapTolerance = 16;

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

// Rounds to the nearest multiple of step, with ties going up. Division truncates toward zero, so
// negative sums are first shifted by step - 1 to get a floor: with step 4, -7 becomes -5, then -8,
// and yields -8, while -6 yields -4.
int32_t RoundToMultiple(int32_t v, int32_t step) {
  const int32_t half = step / 2;
  const int64_t r = (static_cast<int64_t>(v) + half) / step * step;
  return static_cast<int32_t>(v + half < 0 ? (static_cast<int64_t>(v) + half - step + 1) / step * step : r);
}

}  // namespace

bool SetBitmapDataFill(RasterFill* fill, DisplayBitmapRef* ref, const FixedMatrix& fill_matrix,
                       const TransformPair& pair, int factor, int flags) {
  // The fill starts as empty and transparent, so each early return below leaves it in a valid
  // state.
  fill->kind = kFillSolid;
  fill->color = RasterColor{0, 0, 0, 0};
  fill->transparent = 1;
  RasterBitmap* view = ref ? ref->View() : nullptr;
  Allocator* allocator = fill->context ? fill->context->environment()->allocator : nullptr;
  if (!view || !allocator) return false;
  auto* record = static_cast<BitmapFillRecord*>(allocator->Alloc(sizeof(BitmapFillRecord)));
  if (!record) return false;
  memset(static_cast<void*>(record), 0, sizeof(*record));
  record->bitmap = view;
  record->fill_type = static_cast<uint16_t>(0x40 | flags);
  record->matrix = fill_matrix;
  PlaceBitmapFill(record, pair.matrix, FillPlacementRule::kBitmapData, factor);
  record->cxform = pair.cxform;
  const CxForm& cx = pair.cxform;
  // With flags set, a multiplier of 255 already counts as lowering alpha; 256 with an offset of
  // zero or more does not.
  const bool lowers_alpha = cx.flags != 0 && (cx.alpha_multiplier <= 255 || cx.alpha_offset < 0);
  fill->transparent = lowers_alpha || ref->Transparent() ? 1 : 0;
  fill->kind = kFillBitmap;
  fill->data.record = record;
  // The record allocated above now belongs to the fill; the bitmap it points to is still the
  // reference's view.
  fill->owns_data = 1;
  return true;
}

// Rebuilds the instance's rectangle as edges in device space, filled with the bitmap or, for a
// clip layer, with a clip fill. False means that no fill could be had.
bool CharacterInstance::BuildAttachedBitmapEdges(const TransformPair& given) {
  DisplayBitmapRef* ref = character->u.bitmap_data;
  RasterBitmap* view = ref ? ref->View() : nullptr;
  // A disposed bitmap shows nothing.
  if (!view) return true;
  RasterContext* ctx = display_list->raster();
  const int factor = display_list->AntialiasFactor();
  FixedMatrix fill_matrix;
  MatrixMapRect(IntRect{0, view->width, 0, view->height}, character->bounds, &fill_matrix);
  // Snapping changes this copy only, so the caller's pair keeps its exact translation.
  TransformPair pair = given;
  if (factor > 1) {
    const FixedMatrix& cam = display_list->camera();
    const FixedMatrix& m = pair.matrix;
    const bool aligned = m.b == 0 && m.c == 0 && Abs32(m.a - cam.a) <= kSnapTolerance &&
                         Abs32(m.d - cam.d) <= kSnapTolerance;
    if (ref->pixel_snapping == DisplayBitmapRef::kSnapAlways ||
        (ref->pixel_snapping == DisplayBitmapRef::kSnapAuto && aligned)) {
      // Under antialiasing the translation moves to a multiple of the factor: with factor 4, a tx
      // of 10 becomes 12.
      pair.matrix.tx = RoundToMultiple(pair.matrix.tx, factor);
      pair.matrix.ty = RoundToMultiple(pair.matrix.ty, factor);
    }
  }
  RasterFill* fill;
  if (clip_depth) {
    fill = display_list->NewClipFill(&fills, this);
    if (!fill) return false;
  } else {
    fill = display_list->NewFill();
    if (!fill) return false;
    fill->Init(ctx);
    fill->order = 1;
    fill->next_in_shape = fills;
    fills = fill;
    // The result can be ignored: on failure the fill stays transparent and the edges are still
    // added. Flags are 1 with smoothing and 3 without.
    SetBitmapDataFill(fill, ref, fill_matrix, pair, factor, 1 | (ref->smoothing ? 0 : 2));
    if (ctx && ctx->surface()) fill->Prepare();
  }
  // Uses the same snapped matrix as the fill, so outline and pixels move together.
  AddTransformedRectEdges(character->bounds, pair.matrix, fill, display_list, &edges, nullptr);
  // The pixels may change at any time: the edges are made anew each time.
  MarkEdgesStale();
  return true;
}

bool CharacterInstance::ShowsSurfaceBeingDrawn() const {
  if (!character || character->type != kCharacterAttachedBitmap || !display_list) return false;
  const DisplayBitmapRef* ref = character->u.bitmap_data;
  const PixelSurface* shown = ref ? ref->Surface() : nullptr;
  const RasterContext* ctx = display_list->raster();
  // The test of shown keeps a missing surface from matching a null one in the context.
  return shown && ctx && (shown == ctx->surface() || shown == ctx->excluded_surface());
}

// Duplicates share the character; the last user frees it with its
// reference.
void DisplayList::ReleaseAttachedBitmap(CharacterInstance* instance) {
  CharacterEntry* character = instance->character;
  if (!character || character->type != kCharacterAttachedBitmap) return;
  // Cleared first, so a second call for this instance returns above and cannot lower the count
  // twice.
  instance->character = nullptr;
  DisplayBitmapRef* ref = character->u.bitmap_data;
  // The bitmap no longer redraws this instance.
  if (ref && ref->instance == instance) ref->Detach();
  if (--character->use_count > 0) return;
  if (ref) ref->Destroy();
  // This frees raw memory without running a destructor, so the reference has to be destroyed
  // separately beforehand.
  operator delete(static_cast<void*>(character));
}
