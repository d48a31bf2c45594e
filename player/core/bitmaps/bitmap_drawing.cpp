// draw: clips and bitmaps rendered into a script bitmap by the rasterizer
// that paints the screen.
//
// The rasterizer paints RGB565 only. An opaque bitmap is painted in place;
// a transparent one is painted through a temporary RGB565 surface that
// shows its pixels over white, and the drawn area is copied back opaque.
// While a clip is drawn the display list lends its state: its rasterizer,
// camera and dirty region, and the clip's parent link, matrix, colour
// transform and visibility are switched for the render and restored after
// it (the clip is drawn again on screen at the next refresh).
#include <cstring>
#include <new>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/bitmap_fill.h"
#include "player/display/character_instance.h"
#include "player/display/curve_segment.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/runtime/allocator.h"
#include "player/script/security_context.h"

namespace {

constexpr int32_t kDrawFailed = -2;

// A temporary RGB565 surface of the bitmap's size showing its pixels over
// white (a transparent bitmap's render target); null without memory.
PixelSurface* NewWhiteCanvas(BitmapData* bitmap) {
  const int32_t w = bitmap->width(), h = bitmap->height();
  const int format = bitmap->surface->format();
  const int32_t row_bytes = format == 0 ? ((2 * w + 3) & ~3) : 0;
  PixelSurface* canvas = NewOwnedSurface(bitmap->player, format, w, h, row_bytes);
  if (!canvas) return nullptr;
  memset(canvas->pixels(), 0xFF, static_cast<size_t>(row_bytes) * static_cast<size_t>(h));
  SurfaceCopy(bitmap->surface, canvas, bitmap->Bounds(), IntPoint{0, 0}, nullptr, kCopyBlendOnto565);
  return canvas;
}

RasterContext* NewContext(DisplayList* list) {
  RasterEnvironment* env = list->environment();
  void* memory = env ? AllocatorNew(sizeof(RasterContext), list->allocator(), 1) : nullptr;
  return memory ? ::new (memory) RasterContext(env) : nullptr;
}

void DestroyContext(RasterContext* ctx) {
  if (!ctx) return;
  ctx->~RasterContext();
  operator delete(static_cast<void*>(ctx));
}

// The rasterizer ready to paint into the target within the clip, blending
// over what the target holds.
void PrepareContext(RasterContext* ctx, PixelSurface* target, const IntRect& clip, int factor) {
  ctx->SetTarget(target, &clip, factor);
  ctx->Reset();
  ctx->MarkDestinationValid();
}

int ShiftOf(int factor) {
  const int s = factor >> 1;
  return s > 31 ? 31 : s;
}

// A sub-pixel rectangle in pixels, within the clip.
IntRect ChangedArea(const FixedMatrix& m, const IntRect& bounds, int s, const IntRect& clip) {
  IntRect r;
  MatrixTransformRect(m, &bounds, &r);
  if (r.IsEmpty()) return r;
  r.xmin >>= s;
  r.xmax >>= s;
  r.ymin >>= s;
  r.ymax >>= s;
  IntRect out;
  RectIntersect(&r, &clip, &out);
  return out;
}

// The drawn area of a white canvas back into its transparent bitmap: one
// pixel wider and taller, as antialiased edges reach.
void CopyBackOpaque(PixelSurface* canvas, BitmapData* bitmap, const IntRect& changed,
                    const IntRect& clip) {
  IntRect within, r;
  const IntRect whole = bitmap->Bounds();
  RectIntersect(&changed, &clip, &within);
  RectIntersect(&within, &whole, &r);
  if (r.IsEmpty() || r.xmax <= r.xmin || r.ymax <= r.ymin) return;
  r.xmax += 1;
  r.ymax += 1;
  SurfaceCopy(canvas, bitmap->surface, r, IntPoint{r.xmin, r.ymin}, nullptr, kCopyOpaqueToTransparent);
}

int16_t Coordinate(int32_t v) {
  return static_cast<int16_t>(v < -32767 ? -32767 : (v > 32767 ? 32767 : v));
}

}  // namespace

bool CanDrawTree(CorePlayer* player, SecurityContext* context, CharacterInstance* instance) {
  for (CharacterInstance* p = instance; p; p = p->NextInSubtree(instance)) {
    SecurityContext* owner = p->timeline ? player->TimelineSecurityContext(p->timeline) : nullptr;
    if (owner && !SecurityContext::CanDrawContent(context, owner)) return false;
  }
  return true;
}

int BuildQuadEdges(const IntPoint corners[4], const RasterFill* fill, RasterEdge* out) {
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    IntPoint a = corners[i], b = corners[(i + 1) & 3];
    if (static_cast<int16_t>(a.y) == static_cast<int16_t>(b.y)) continue;
    if (b.y < a.y) {
      const IntPoint t = a;
      a = b;
      b = t;
    }
    CurveSegment seg;
    CurveFromLine(a, b, &seg);
    RasterEdge* e = &out[count];
    e->flags = (1u << kEdgeRuleShift) | (fill->table_index & kEdgeFillMask) |
               (seg.FlatnessEstimate() < 2 ? kEdgeStraight : 0);
    e->x0 = Coordinate(seg.x0);
    e->y0 = Coordinate(seg.y0);
    e->cx = Coordinate(seg.cx);
    e->cy = Coordinate(seg.cy);
    e->x1 = Coordinate(seg.x1);
    e->y1 = Coordinate(seg.y1);
    e->next = nullptr;
    if (count > 0) out[count - 1].next = e;
    ++count;
  }
  return count;
}

void RenderRasterBitmap(CorePlayer* player, PixelSurface* target, RasterBitmap* bitmap,
                        const DrawTransform& transform, const IntRect& clip, bool smoothing) {
  DisplayList* list = player->display_list();
  const int factor = list->AntialiasFactor();
  const IntRect source{0, bitmap->width * 20, 0, bitmap->height * 20};
  RasterContext* ctx = NewContext(list);
  if (!ctx) return;
  PrepareContext(ctx, target, clip, factor);
  RasterContext* previous = list->SwapRaster(ctx);
  IntPoint corners[4];
  for (int i = 0; i < 4; ++i) {
    IntPoint p;
    RectAnchorPoint(source, i, &p);
    MatrixTransformPoint(transform.matrix, p, &corners[i]);
  }
  RasterFill* fill = list->NewFill();
  if (fill) memset(static_cast<void*>(fill), 0, sizeof(RasterFill));
  auto* record = fill ? static_cast<BitmapFillRecord*>(
                            list->environment()->allocator->Alloc(sizeof(BitmapFillRecord)))
                      : nullptr;
  if (record) {
    fill->Init(ctx);
    memset(static_cast<void*>(record), 0, sizeof(*record));
    record->bitmap = bitmap;
    record->fill_type = smoothing ? 0x41 : 0x43;
    record->cxform = transform.cxform;
    MatrixFromScale(20 << 16, 20 << 16, &record->matrix);
    PlaceDrawnBitmap(record, transform.matrix, ctx);
    fill->kind = kFillBitmap;
    fill->data.record = record;
    fill->owns_data = 1;
    const bool lowers_alpha = transform.cxform.flags != 0 &&
                              (transform.cxform.alpha_multiplier < 256 || transform.cxform.alpha_offset < 0);
    fill->transparent = bitmap->transparent || lowers_alpha ? 1 : 0;
    fill->order = 1;
    fill->Prepare();
    RasterEdge edges[4];
    if (BuildQuadEdges(corners, fill, edges) > 0) ctx->AddEdges(edges, fill, nullptr);
    ctx->Flush();
  }
  // Release gives back the bitmap's lock, the record and the table slot.
  if (fill) list->FreeFills(fill);
  list->SwapRaster(previous);
  DestroyContext(ctx);
}

void RenderSurfaceInto(CorePlayer* player, PixelSurface* target, PixelSurface* source,
                       const DrawTransform& transform, const IntRect& clip, bool smoothing,
                       bool source_transparent) {
  RasterBitmap view;
  view.InitForSurface(source, source->width(), source->height(), source_transparent);
  RenderRasterBitmap(player, target, &view, transform, clip, smoothing);
}

int32_t BitmapData::DrawBitmap(BitmapData* source, const DrawTransform& transform, const IntRect& clip,
                               bool smoothing) {
  NotifyChanged();
  if (!source || !source->HasPixels() || !HasPixels()) return 0;
  if (!transparent) {
    RenderSurfaceInto(player, surface, source->surface, transform, clip, smoothing, source->transparent != 0);
    return 0;
  }
  // The rasterizer paints RGB565: a transparent target is drawn into as a
  // clip is, over white, and the drawn area comes back opaque.
  PixelSurface* canvas = NewWhiteCanvas(this);
  if (!canvas) return 0;
  RenderSurfaceInto(player, canvas, source->surface, transform, clip, smoothing, source->transparent != 0);
  const int s = ShiftOf(player->display_list()->AntialiasFactor());
  const IntRect twips{0, source->width() * 20, 0, source->height() * 20};
  CopyBackOpaque(canvas, this, ChangedArea(transform.matrix, twips, s, clip), clip);
  FreeOwnedSurface(player, canvas);
  return 0;
}

int32_t BitmapData::DrawClip(SecurityContext* context, CharacterInstance* instance,
                             const DrawTransform& transform, const IntRect& clip) {
  if (!instance || !HasPixels()) return kDrawFailed;
  if (!CanDrawTree(player, context, instance)) return kDrawFailed;
  DisplayList* list = player->display_list();
  const int factor = list->AntialiasFactor();
  const int s = ShiftOf(factor);
  RasterContext* ctx = NewContext(list);
  PixelSurface* canvas = nullptr;
  if (ctx && transparent) {
    canvas = NewWhiteCanvas(this);
    if (!canvas) {
      DestroyContext(ctx);
      return kDrawFailed;
    }
    ctx->set_excluded_surface(surface);
  }
  PixelSurface* target = transparent ? canvas : surface;

  const FixedMatrix saved_matrix = instance->matrix;
  const CxForm saved_cxform = instance->cxform;
  const uint8_t saved_visible = instance->flags & CharacterInstance::kVisible;
  instance->matrix.SetIdentity();
  instance->cxform.SetIdentity();
  instance->flags |= CharacterInstance::kVisible;
  FixedMatrix identity;
  identity.SetIdentity();
  IntRect bounds;
  bounds.SetEmpty();
  instance->GetTreeBounds(identity, &bounds);

  int32_t result = 0;
  IntRect changed;
  changed.SetEmpty();
  if (!bounds.IsEmpty()) {
    if (!ctx) {
      result = kDrawFailed;
    } else {
      PrepareContext(ctx, target, clip, factor);
      RasterContext* previous = list->SwapRaster(ctx);
      // The tree's screen areas are marked now: the render replaces its
      // drawn bounds, and its own invalidations are dropped with the region
      // restored after it.
      for (CharacterInstance* p = instance; p; p = p->NextInSubtree(instance)) {
        if (p->IsDrawn()) list->InvalidateRect(&p->drawn_bounds, true);
      }
      const DirtyRegion saved_dirty = list->dirty();
      CharacterInstance* saved_parent = instance->parent;
      instance->parent = nullptr;
      const FixedMatrix saved_camera = list->camera();
      list->set_camera(transform.matrix);

      instance->RefreshTree(transform.matrix, true, nullptr);
      instance->flags |= CharacterInstance::kChanged;
      instance->FreeTreeEdges();
      TransformPair pair;
      pair.matrix = transform.matrix;
      pair.cxform = transform.cxform;
      instance->RenderTree(pair, nullptr);
      ctx->Flush();
      instance->FreeTreeEdges();

      list->dirty() = saved_dirty;
      instance->parent = saved_parent;
      list->set_camera(saved_camera);
      list->SwapRaster(previous);
      changed = ChangedArea(transform.matrix, bounds, s, clip);
      NotifyChanged();
    }
  }

  instance->matrix = saved_matrix;
  instance->cxform = saved_cxform;
  instance->Invalidate();
  instance->flags = static_cast<uint8_t>((instance->flags & ~CharacterInstance::kVisible) | saved_visible);

  if (canvas && !changed.IsEmpty()) CopyBackOpaque(canvas, this, changed, clip);
  FreeOwnedSurface(player, canvas);
  DestroyContext(ctx);
  return result;
}
