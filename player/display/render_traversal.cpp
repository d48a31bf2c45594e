// Painting one dirty rectangle: the instance tree is walked in depth order
// and every visible instance's cached edges go to the raster context, under
// the clip layers (clip depths and masks) that cover it; the context then
// paints the whole rectangle in one scan.
//
// A clip layer is a clip fill that the content's fills name in their clip
// chain, filed before that content. A layer that is one axis-aligned
// rectangle files no edges while everything it clips can use the rectangle
// (the rectangle fast path); it is filed as edges the first time something
// cannot. Each layer's added flag says whether its edges are in the current
// batch; every rectangle starts a new batch.
#include <cstring>

#include "player/display/character_edges.h"
#include "player/display/character_entry.h"
#include "player/display/clip_fill.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/display/raster_environment.h"

namespace {

ClipFill* AsClip(RasterFill* fill) { return reinterpret_cast<ClipFill*>(fill); }

ClipFill* ChainEnd() { return reinterpret_cast<ClipFill*>(ClipChainEnd()); }

// The enclosing layer of a clip layer, or null when it has none.
ClipFill* Enclosing(const ClipFill* clip) {
  return IsClipFillLink(reinterpret_cast<const RasterFill*>(clip->enclosing)) ? clip->enclosing
                                                                              : nullptr;
}

// What a fill's clip chain holds for content under a layer (or none).
RasterFill* ChainOf(ClipFill* clip) { return clip ? &clip->fill : nullptr; }

// A child's pair: its matrix followed by the parent's, its colour transform
// applied before the parent's.
void ChildPair(const CharacterInstance* instance, const TransformPair& parent, TransformPair* out) {
  MatrixConcat(instance->matrix, parent.matrix, &out->matrix);
  out->cxform = parent.cxform;
  out->cxform.Concat(instance->cxform);
}

// The walk is recursive: trees are not drawn below kMaxTreeDepth levels,
// and clip groups nested within each other (siblings masking the siblings
// after them) no deeper than as many groups, since a timeline can nest
// thousands at one level.
int g_render_depth = 0;
int g_clip_group_depth = 0;

struct DepthScope {
  explicit DepthScope(int* counter = &g_render_depth) : counter_(counter) { ++*counter_; }
  ~DepthScope() { --*counter_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool TooDeep() const { return *counter_ > kMaxTreeDepth; }

 private:
  int* counter_;
};

bool IsRectangleUnset(const IntRect& r) { return r.xmin == 0 && r.xmax == 0 && r.ymin == 0 && r.ymax == 0; }

// Replaces every fill an edge names by the layer's fill.
void RemapToLayer(RasterEdge* edges, uint32_t index) {
  const uint32_t both = kEdgeFillMask | kEdgeFillMask << kEdgeFillBShift;
  for (RasterEdge* e = edges; e; e = e->next) {
    const uint32_t a = e->flags & kEdgeFillMask;
    const uint32_t b = (e->flags >> kEdgeFillBShift) & kEdgeFillMask;
    e->flags = (e->flags & ~both) | (a ? index : 0) | (b ? index : 0) << kEdgeFillBShift;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Clip layers

void ClipFill::TryRectClip(const RasterEdge* part) {
  ClipFill* outer = Enclosing(this);
  if ((outer && !outer->rect_only) || !rect_only) {
    rect_only = 0;
    return;
  }
  const RasterEdge* first = part;
  const RasterEdge* second = part ? part->next : nullptr;
  const bool one_rectangle = first && second && !second->next && (first->flags & kEdgeStraight) &&
                             (second->flags & kEdgeStraight) && first->x0 == first->x1 &&
                             second->x0 == second->x1 && first->y0 == second->y0 &&
                             first->y1 == second->y1;
  if (!one_rectangle || !IsRectangleUnset(rect)) {
    rect_only = 0;
    return;
  }
  IntRect r;
  r.xmin = first->x0 < second->x0 ? first->x0 : second->x0;
  r.xmax = first->x0 < second->x0 ? second->x0 : first->x0;
  r.ymin = first->y0;
  r.ymax = first->y1;
  if (outer) RectIntersect(&r, &outer->rect, &r);
  // A layer that shows nothing of its enclosing one stays a general layer:
  // an empty marker is no rectangle to clip by.
  if (r.IsEmpty() || IsRectangleUnset(r)) {
    rect_only = 0;
    return;
  }
  rect = r;
}

void DisplayList::AddClipLayer(CharacterInstance* instance, ClipFill* clip, ClipFill* enclosing) {
  if (!raster_ || !clip) return;
  if (enclosing && !enclosing->added) {
    AddClipLayer(enclosing->instance, enclosing, Enclosing(enclosing));
  }
  // The layer's parts are the instance and all its descendants.
  for (CharacterInstance* p = instance; p; p = p->NextInSubtree(instance)) {
    raster_->BucketEdges(p->edges);
  }
  raster_->AddEdges(nullptr, &clip->fill, enclosing ? &enclosing->fill : ClipChainEnd());
  clip->added = 1;
}

ClipFill* DisplayList::BeginClipLayer(CharacterInstance* instance, ClipFill* current,
                                      const TransformPair* parent_pair) {
  if (!instance) return nullptr;
  TransformPair parent;
  if (parent_pair) {
    parent = *parent_pair;
  } else {
    instance->GetParentTransform(&parent);
  }
  RasterFill* list = nullptr;
  ClipFill* layer;
  {
    // The layer is its movie's work; one fill an instance, which the
    // instance's own record already bounds, so it is not counted.
    BuildCharge charge(this, instance, false);
    layer = AsClip(NewClipFill(&list, instance));
  }
  if (!layer) return nullptr;
  layer->enclosing = current ? current : ChainEnd();
  layer->instance = instance;
  if (!instance->BuildClipEdges(parent, layer)) {
    FreeFills(list);
    return nullptr;
  }
  if (!layer->rect_only) AddClipLayer(instance, layer, current);
  // The layer replaces the instance's own fills; its edges name the layer.
  FreeFills(instance->fills);
  instance->fills = list;
  return layer;
}

bool CharacterInstance::BuildClipEdges(const TransformPair& parent_pair, ClipFill* layer) {
  DepthScope depth;
  if (depth.TooDeep()) return true;
  TransformPair pair;
  ChildPair(this, parent_pair, &pair);
  if (!BuildEdges(pair, true)) return false;
  RemapToLayer(edges, layer->fill.table_index);
  // A part of a layer shows nothing itself, but where it lies decides what
  // the layer lets through: it counts as drawn, so that a change of it (or
  // of anything above it) repaints where it was as well as where it goes.
  // Each part keeps its own drawn bounds, so such a repaint is no larger
  // than that part.
  flags |= kDrawn;
  layer->TryRectClip(edges);
  for (CharacterInstance* child = first_child; child; child = child->next_sibling) {
    if (!child->BuildClipEdges(pair, layer)) return false;
  }
  return true;
}

bool CharacterInstance::BeginClip(const TransformPair& parent_pair, ClipFill* clip,
                                  ClipFill** layer) {
  *layer = nullptr;
  layer_shown = 1;
  if (first_child) {
    ClipFill* made = display_list->BeginClipLayer(this, clip, &parent_pair);
    if (!made) return false;
    *layer = made;
    return true;
  }
  TransformPair pair;
  ChildPair(this, parent_pair, &pair);
  // A shape with a clip depth gets one clip fill for all its fills.
  if (!BuildEdges(pair, false)) return false;
  if (!fills || fills->kind != kFillClip) return true;
  ClipFill* c = AsClip(fills);
  flags |= kDrawn;
  // The cached layer is filed anew in every batch, and its rectangle is
  // found again from the edges as they are now.
  c->added = 0;
  c->rect = IntRect{0, 0, 0, 0};
  c->rect_only = 1;
  c->instance = this;
  c->enclosing = clip ? clip : ChainEnd();
  c->TryRectClip(edges);
  if (!c->rect_only) display_list->AddClipLayer(this, c, clip);
  *layer = c;
  return true;
}

bool CharacterInstance::RenderClipGroup(const TransformPair& parent_pair, ClipFill* clip,
                                        CharacterInstance** next) {
  *next = next_sibling;
  DepthScope nesting(&g_clip_group_depth);
  if (nesting.TooDeep()) {
    // Not drawn, with everything it clips.
    CharacterInstance* s = next_sibling;
    while (s && s->depth <= clip_depth) s = s->next_sibling;
    *next = s;
    return true;
  }
  ClipFill* layer = nullptr;
  if (!BeginClip(parent_pair, clip, &layer)) return false;
  // Without a clip fill the following siblings are drawn as usual.
  if (!layer) return true;
  IntRect* saved = display_list->clip_bounds();
  display_list->set_clip_bounds(&drawn_bounds);
  bool ok = true;
  CharacterInstance* s = next_sibling;
  while (ok && s && s->depth <= clip_depth) {
    if (s->clip_depth) {
      ok = s->RenderClipGroup(parent_pair, layer, &s);
    } else {
      ok = s->RenderTree(parent_pair, layer);
      s = s->next_sibling;
    }
  }
  // The first sibling beyond the clip depth.
  while (s && s->depth <= clip_depth) s = s->next_sibling;
  display_list->set_clip_bounds(saved);
  *next = s;
  return ok;
}

// ---------------------------------------------------------------------------
// The walk

bool CharacterInstance::RenderTree(const TransformPair& parent_pair, ClipFill* clip) {
  if (!(flags & kVisible) || (flags & kIsMask)) return true;
  DepthScope depth;
  if (depth.TooDeep()) return true;
  TransformPair pair;
  ChildPair(this, parent_pair, &pair);
  ClipFill* current = clip;
  bool ok = Draw(pair, &current);
  CharacterInstance* child = first_child;
  while (ok && child) {
    if (child->clip_depth) {
      ok = child->RenderClipGroup(pair, current, &child);
    } else {
      ok = child->RenderTree(pair, current);
      child = child->next_sibling;
    }
  }
  return ok && !display_list->IsAborting();
}

bool CharacterInstance::Draw(const TransformPair& pair, ClipFill** clip) {
  DisplayList* list = display_list;
  RasterContext* raster = list->raster();
  if (!raster) return true;
  if (mask_link && !(flags & kIsMask)) {
    ClipFill* layer = list->BeginClipLayer(mask_link, *clip, nullptr);
    if (!layer) return false;
    *clip = layer;
  }
  IntRect area;
  area.xmin = raster->clip_xmin();
  area.xmax = raster->clip_xmax();
  area.ymin = raster->clip_ymin();
  area.ymax = raster->clip_ymax();
  if (!RectsOverlap(&drawn_bounds, &area)) return true;
  if (list->solo() && !IsDescendantOf(list->solo())) return true;
  const bool ok = text_field ? DrawTextField(pair, *clip) : DrawShape(pair, *clip);
  if (ok) {
    flags |= kDrawn;
  } else {
    flags &= static_cast<uint8_t>(~kDrawn);
  }
  return ok;
}

bool CharacterInstance::DrawShape(const TransformPair& pair, ClipFill* clip) {
  // Fully transparent: nothing to add, but it counts as drawn.
  if (pair.cxform.alpha_multiplier + pair.cxform.alpha_offset < 1) return true;
  if (ShowsSurfaceBeingDrawn()) {
    // What is filed so far is painted; the bitmap is not drawn into itself.
    display_list->raster()->Flush();
    return true;
  }
  if (!BuildEdges(pair, false)) return false;
  if (!edges) return true;
  RasterContext* raster = display_list->raster();
  if (rectangle_shape && (!clip || clip->rect_only)) {
    if (raster->PaintRectangles(edges, clip)) return true;
  }
  rectangle_shape = 0;
  if (clip && !clip->added) display_list->AddClipLayer(clip->instance, clip, Enclosing(clip));
  raster->AddEdges(edges, fills, ChainOf(clip));
  return true;
}

// ---------------------------------------------------------------------------
// One rectangle

bool DisplayList::RenderRect(const IntRect& pixels) {
  ReleaseFrameFills();
  if (!raster_ || !surface_ || !surface_->Lock()) return true;
  raster_->SetTarget(surface_, &pixels, 0);
  raster_->Reset();
  SetupBackground();
  bool completed = false;
  if (DrawTree()) {
    DrawFocusRect();
    raster_->PaintRows();
    const volatile uint8_t* interrupt = env_ ? env_->render_interrupt : nullptr;
    completed = !(interrupt && *interrupt) && !IsAborting();
    dirty_.AddReported(pixels);
    if (completed) ReleaseFrameFills();
  }
  raster_->Reset();
  surface_->Unlock();
  return completed;
}

bool DisplayList::DrawTree() {
  TransformPair pair;
  pair.matrix = camera_;
  pair.cxform = camera_cxform_;
  // Fields of the host's device fonts need the device-text path.
  const bool ok = uses_device_fonts() ? root_.RenderTreeForDevice(pair, nullptr)
                                      : root_.RenderTree(pair, nullptr);
  return ok && !IsAborting();
}

void DisplayList::SetupBackground() {
  raster_->MarkDestinationValid();
  const uint32_t alpha = background_alpha_;
  if (transparent_background_ && alpha == 0) return;
  IntRect area;
  area.xmin = raster_->clip_xmin();
  area.xmax = raster_->clip_xmax();
  area.ymin = raster_->clip_ymin();
  area.ymax = raster_->clip_ymax();
  raster_->FillRect(area, background_color_ & 0xFF, (background_color_ >> 8) & 0xFF,
                    (background_color_ >> 16) & 0xFF, alpha,
                    alpha != 255 && transparent_background_);
}

void DisplayList::ReleaseFrameFills() {
  FreeEdges(focus_edges_);
  focus_edges_ = nullptr;
  FreeFills(focus_fill_);
  focus_fill_ = nullptr;
  FreeFills(background_fill_);
  background_fill_ = nullptr;
}

// ---------------------------------------------------------------------------
// Focus rectangle

int32_t DisplayList::FocusRectThickness() const {
  const int factor = raster_ ? raster_->factor() : 1;
  const int level = factor == 4 ? 2 : (factor == 2 ? 1 : 0);
  return 2 << level;
}

bool DisplayList::HasFocusRect() {
  const IntRect* r = host_ ? host_->VisibleFocusRect() : nullptr;
  return RectPresent(r);
}

IntRect DisplayList::FocusRectBounds(const IntRect& rect) const {
  IntRect r = rect;
  RectOutset(FocusRectThickness(), &r);
  return r;
}

void DisplayList::InvalidateFocusRectAt(const IntRect& rect) {
  const IntRect r = FocusRectBounds(rect);
  InvalidateRect(&r, true);
}

void DisplayList::InvalidateFocusRect() {
  const IntRect* r = host_ ? host_->VisibleFocusRect() : nullptr;
  if (RectPresent(r)) InvalidateFocusRectAt(*r);
}

bool DisplayList::BuildFocusRectEdges(const IntRect& focus) {
  const int32_t t = FocusRectThickness();
  const int32_t g = raster_ ? raster_->factor() : 1;
  IntRect r = focus;
  RectOutset(t, &r);
  if (r.IsEmpty()) return true;
  if (host_ && host_->FocusIsTextField()) {
    r.xmax += g;
    r.ymax += g;
    SnapRectToGrid(&r, g);
  } else {
    SnapRectToGrid(&r, g);
    // Without antialiasing the frame sits one pixel right and down.
    if (g == 1) RectOffset(1, 1, &r);
  }
  FixedMatrix identity;
  identity.SetIdentity();
  const IntRect strips[4] = {
      {r.xmin, r.xmin + t, r.ymin, r.ymax},
      {r.xmax - t, r.xmax, r.ymin, r.ymax},
      {r.xmin, r.xmax, r.ymin, r.ymin + t},
      {r.xmin, r.xmax, r.ymax - t, r.ymax},
  };
  for (const IntRect& s : strips) {
    AddTransformedRectEdges(s, identity, focus_fill_, this, &focus_edges_, nullptr);
  }
  return true;
}

void DisplayList::DrawFocusRect() {
  const IntRect* focus = host_ ? host_->VisibleFocusRect() : nullptr;
  if (!RectPresent(focus) || !raster_) return;
  RasterFill* fill = NewFill();
  if (!fill) return;
  fill->Init(raster_);
  fill->kind = kFillSolid;
  const uint32_t c = focus_color_;
  fill->color = RasterColor{static_cast<uint16_t>((c >> 16) & 0xFF),
                            static_cast<uint16_t>((c >> 8) & 0xFF),
                            static_cast<uint16_t>(c & 0xFF), 255};
  fill->order = 0;
  fill->next_in_shape = nullptr;
  fill->Prepare();
  focus_fill_ = fill;
  BuildFocusRectEdges(*focus);
  raster_->AddEdges(focus_edges_, focus_fill_, nullptr);
}
