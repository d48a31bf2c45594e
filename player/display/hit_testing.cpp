// Point queries: the object that receives the pointer and the topmost shape
// under a point. Both walk the tree as painting does (depth order, a later
// hit replaces an earlier one, clip groups and masks honoured) and test the
// point against the instances' cached edges by counting the crossings of
// the ray from the point to the right.
//
// The walks recurse, one level per tree level, and share one budget of
// kMaxTreeDepth levels with the clip-layer and mask tests they start: a
// movie that nests thousands of clips cannot overflow the stack.
#include "player/display/button_records.h"
#include "player/display/character_data_source.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/curve_segment.h"
#include "player/display/display_host.h"
#include "player/display/display_list.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"

namespace {

void ChildPair(const CharacterInstance* instance, const TransformPair& parent, TransformPair* out) {
  MatrixConcat(instance->matrix, parent.matrix, &out->matrix);
  out->cxform = parent.cxform;
  out->cxform.Concat(instance->cxform);
}

bool IsClipLike(const CharacterInstance* instance) {
  const int type = instance->CharacterTypeOrNone();
  return type == kCharacterSprite || type == kCharacterLoadedMovie;
}

// Whether the edge crosses the ray from the point to the right.
bool CrossesRay(const RasterEdge& e, const IntPoint& p) {
  if (p.y < e.y0 || p.y >= e.y1) return false;
  CurveSegment s;
  if (e.flags & kEdgeStraight) {
    CurveFromLine(IntPoint{e.x0, e.y0}, IntPoint{e.x1, e.y1}, &s);
  } else {
    CurveFromPoints(IntPoint{e.x0, e.y0}, IntPoint{e.cx, e.cy}, IntPoint{e.x1, e.y1}, &s);
  }
  return (s.CountCrossings(p, 0) & 1) != 0;
}

uint32_t FillA(const RasterEdge& e) { return e.flags & kEdgeFillMask; }
uint32_t FillB(const RasterEdge& e) { return (e.flags >> kEdgeFillBShift) & kEdgeFillMask; }

// The edges' winding at the point, from edges with one fill only.
int32_t SingleFillWinding(const RasterEdge* edges, const IntPoint& p) {
  int32_t sum = 0;
  for (const RasterEdge* e = edges; e; e = e->next) {
    if ((FillA(*e) != 0) == (FillB(*e) != 0)) continue;
    if (CrossesRay(*e, p)) sum += (e->flags & kEdgeDown) ? 1 : -1;
  }
  return sum;
}

// The fills' inside counters after the crossings of the ray; true when any
// ends non-zero. The counters are 0 again afterwards.
bool FillsInside(const RasterEdge* edges, RasterContext* raster, const IntPoint& p) {
  bool crossed = false;
  for (const RasterEdge* e = edges; e; e = e->next) {
    if (!CrossesRay(*e, p)) continue;
    RasterFill* a = raster->FillAt(FillA(*e));
    RasterFill* b = raster->FillAt(FillB(*e));
    const uint32_t rule = e->flags >> kEdgeRuleShift;
    crossed = true;
    if (rule == kRuleNonZero) {
      if (a) a->inside += (e->flags & kEdgeDown) ? 1 : -1;
    } else {
      if (a) a->inside ^= 1;
      if (b && rule == kRuleTwoFills) b->inside ^= 1;
    }
  }
  if (!crossed) return false;
  bool inside = false;
  for (const RasterEdge* e = edges; e; e = e->next) {
    if (p.y < e->y0 || p.y >= e->y1) continue;
    RasterFill* fills[2] = {raster->FillAt(FillA(*e)), raster->FillAt(FillB(*e))};
    for (RasterFill* f : fills) {
      if (!f) continue;
      if (f->inside != 0) inside = true;
      f->inside = 0;
    }
  }
  return inside;
}

// The instance's own box (a text field's) contains the point taken back
// through the pair; edges count as inside.
bool BoxContains(const CharacterInstance* instance, const TransformPair& pair, const IntPoint& p) {
  IntRect local;
  instance->GetLocalBounds(&local);
  FixedMatrix inverse;
  MatrixInvert(pair.matrix, &inverse);
  IntPoint q;
  MatrixTransformPoint(inverse, p, &q);
  return RectContainsPoint(&local, q);
}

// The first sibling after a clip instance that its clip depth leaves alone.
CharacterInstance* PastClipGroup(const CharacterInstance* clip) {
  CharacterInstance* s = clip->next_sibling;
  while (s && s->depth <= clip->clip_depth) s = s->next_sibling;
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Display-list queries

CharacterInstance* DisplayList::FindMouseTarget(int32_t x, int32_t y, bool button_search) {
  const int shift = AntialiasFactor() >> 1;
  const IntPoint p{static_cast<int32_t>(static_cast<uint32_t>(x) << shift),
                   static_cast<int32_t>(static_cast<uint32_t>(y) << shift)};
  if (!RectContainsPoint(&dirty_.screen(), p)) return nullptr;
  UpdateMatrices();
  TransformPair pair;
  pair.matrix = camera_;
  pair.cxform = camera_cxform_;
  CharacterInstance* found = nullptr;
  root_.FindMouseTarget(&found, pair, p, false, button_search);
  return found;
}

CharacterInstance* DisplayList::FindInstanceAtPoint(int32_t x, int32_t y) {
  const int shift = AntialiasFactor() >> 1;
  const IntPoint p{static_cast<int32_t>(static_cast<uint32_t>(x) << shift),
                   static_cast<int32_t>(static_cast<uint32_t>(y) << shift)};
  UpdateMatrices();
  TransformPair pair;
  pair.matrix = camera_;
  pair.cxform = camera_cxform_;
  CharacterInstance* found = nullptr;
  root_.FindShapeAt(&found, pair, p, false, false);
  return found;
}

// ---------------------------------------------------------------------------
// Shapes and clip layers

bool CharacterInstance::HitTestShape(const TransformPair& pair, const IntPoint& point,
                                     bool clip_mode) {
  return HitTestShapeLevels(pair, point, clip_mode, kMaxTreeDepth);
}

bool CharacterInstance::HitTestShapeLevels(const TransformPair& pair, const IntPoint& point,
                                           bool clip_mode, int levels) {
  if (CharacterTypeOrNone() == kCharacterEditText) return BoxContains(this, pair, point);
  if (clip_mode || !RectContainsPoint(&drawn_bounds, point)) {
    return clip_mode && HasButtonEvents() &&
           ClipLayerLevels(pair, point, true, nullptr, levels) != nullptr;
  }
  if (!edges && !BuildEdges(pair, false)) return false;
  RasterContext* raster = display_list ? display_list->raster() : nullptr;
  if (!edges || !raster) return false;
  return FillsInside(edges, raster, point);
}

CharacterInstance* CharacterInstance::HitTestClipLayer(const TransformPair& pair,
                                                       const IntPoint& point, bool single,
                                                       int32_t* counter) {
  return ClipLayerLevels(pair, point, single, counter, kMaxTreeDepth);
}

CharacterInstance* CharacterInstance::ClipLayerLevels(const TransformPair& pair,
                                                      const IntPoint& point, bool single,
                                                      int32_t* counter, int levels) {
  // Masks and clip groups keep edges built as clip layers, as painting
  // builds them; a clip with button handlers tested as a layer keeps its
  // drawn edges.
  const bool layer_edges = (flags & kIsMask) || clip_depth;
  bool inside = false;
  if (levels > 0) {
    if (GetSWFVersion() >= 6 || counter) {
      int32_t sum = 0;
      if (LayerWinding(pair, point, layer_edges, &sum, levels)) {
        if (counter) {
          *counter += sum;
          sum = *counter;
        }
        inside = sum != 0;
      }
    } else {
      inside = LayerShapeHit(pair, point, levels);
    }
  }
  if (single) return inside ? this : nullptr;
  return inside ? next_sibling : PastClipGroup(this);
}

bool CharacterInstance::LayerWinding(const TransformPair& pair, const IntPoint& point,
                                     bool layer_edges, int32_t* sum, int levels) {
  // A childless clip-depth shape is a layer of its own drawn edges.
  const bool clip_build = layer_edges && (first_child || (flags & kIsMask));
  if (!edges && !BuildEdges(pair, clip_build)) return false;
  *sum += SingleFillWinding(edges, point);
  if (--levels <= 0) return true;
  for (CharacterInstance* child = first_child; child; child = child->next_sibling) {
    TransformPair child_pair;
    ChildPair(child, pair, &child_pair);
    // A child whose edges cannot be had adds nothing.
    child->LayerWinding(child_pair, point, layer_edges, sum, levels);
  }
  return true;
}

bool CharacterInstance::LayerShapeHit(const TransformPair& pair, const IntPoint& point,
                                      int levels) {
  if (HitTestShapeLevels(pair, point, false, levels)) return true;
  if (--levels <= 0) return false;
  for (CharacterInstance* child = first_child; child; child = child->next_sibling) {
    TransformPair child_pair;
    ChildPair(child, pair, &child_pair);
    if (child->LayerShapeHit(child_pair, point, levels)) return true;
  }
  return false;
}

bool CharacterInstance::InsideMask(const IntPoint& point, int levels) {
  if (!mask_link || (flags & kIsMask)) return true;
  // The mask lies elsewhere in the tree: its cached edges follow it first.
  if (display_list) display_list->RefreshBranch(mask_link);
  TransformPair parent_pair, pair;
  mask_link->GetParentTransform(&parent_pair);
  ChildPair(mask_link, parent_pair, &pair);
  return mask_link->ClipLayerLevels(pair, point, true, nullptr, levels) != nullptr;
}

// ---------------------------------------------------------------------------
// Topmost shape

bool CharacterInstance::FindShapeAt(CharacterInstance** out, const TransformPair& pair,
                                    const IntPoint& point, bool include_invisible,
                                    bool clip_mode) {
  *out = ShapeAtLevels(pair, point, include_invisible, clip_mode, kMaxTreeDepth);
  return *out != nullptr;
}

CharacterInstance* CharacterInstance::ShapeAtLevels(const TransformPair& parent_pair,
                                                    const IntPoint& point, bool include_invisible,
                                                    bool clip_mode, int levels) {
  if (levels <= 0) return nullptr;
  if (!(flags & kVisible) && !include_invisible) return nullptr;
  if (flags & kIsMask) clip_mode = true;
  if (!InsideMask(point, levels)) return nullptr;
  TransformPair pair;
  ChildPair(this, parent_pair, &pair);
  CharacterInstance* found = nullptr;
  const IntRect saved = drawn_bounds;
  ComputeDrawnBounds(pair.matrix);
  if (HitTestShapeLevels(pair, point, clip_mode, levels)) found = this;
  drawn_bounds = saved;
  const PointQuery query = {false, include_invisible, clip_mode, false};
  CharacterInstance* child = QueryChildren(pair, point, query, levels - 1);
  return child ? child : found;
}

CharacterInstance* CharacterInstance::QueryAt(const TransformPair& parent_pair,
                                              const IntPoint& point, const PointQuery& query,
                                              int levels) {
  return query.mouse_target ? MouseTargetLevels(parent_pair, point, query.clip_mode,
                                                query.button_search, levels)
                            : ShapeAtLevels(parent_pair, point, query.include_invisible,
                                            query.clip_mode, levels);
}

// Clip groups are passed over where the point lies outside their layer;
// the clip instances themselves are tested last, in clip mode.
CharacterInstance* CharacterInstance::QueryChildren(const TransformPair& pair,
                                                    const IntPoint& point,
                                                    const PointQuery& query, int levels) {
  if (levels <= 0) return nullptr;
  CharacterInstance* found = nullptr;
  CharacterInstance* child = first_child;
  while (child) {
    if (child->clip_depth) {
      TransformPair child_pair;
      ChildPair(child, pair, &child_pair);
      child = child->ClipLayerLevels(child_pair, point, false, nullptr, levels);
      continue;
    }
    if (CharacterInstance* hit = child->QueryAt(pair, point, query, levels)) found = hit;
    child = child->next_sibling;
  }
  PointQuery as_clip = query;
  as_clip.clip_mode = true;
  for (child = first_child; child; child = child->next_sibling) {
    if (!child->clip_depth) continue;
    if (CharacterInstance* hit = child->QueryAt(pair, point, as_clip, levels)) found = hit;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Mouse target

bool CharacterInstance::FindMouseTarget(CharacterInstance** out, const TransformPair& pair,
                                        const IntPoint& point, bool clip_mode,
                                        bool button_search) {
  *out = MouseTargetLevels(pair, point, clip_mode, button_search, kMaxTreeDepth);
  return *out != nullptr;
}

CharacterInstance* CharacterInstance::MouseTargetLevels(const TransformPair& parent_pair,
                                                        const IntPoint& point, bool clip_mode,
                                                        bool button_search, int levels) {
  if (levels <= 0 || !(flags & kVisible)) return nullptr;
  if (flags & kIsMask) clip_mode = true;
  if (!InsideMask(point, levels)) return nullptr;
  TransformPair pair;
  ChildPair(this, parent_pair, &pair);
  const int type = CharacterTypeOrNone();
  const PointQuery query = {true, false, clip_mode, button_search};
  // A field is hit inside its box; nothing is searched below it.
  if (type == kCharacterEditText) return BoxContains(this, pair, point) ? this : nullptr;

  if (button_search && IsClipLike(this) && timeline) {
    CharacterInstance* child = QueryChildren(pair, point, query, levels - 1);
    if (child && !IsClipLike(child)) return child;
    return ShapeAtLevels(parent_pair, point, false, clip_mode, levels) ? this : nullptr;
  }

  if (HasButtonEvents()) {
    DisplayList* list = display_list;
    DisplayHost* host = list ? list->host() : nullptr;
    Movie* movie = character ? character->owner : nullptr;
    CharacterInstance* area =
        host && movie ? host->ReadClipInstance(timeline, movie, "hitArea") : nullptr;
    if (area) {
      // The hit area is tested where it stands, shown or not.
      TransformPair area_parent;
      area->GetParentTransform(&area_parent);
      return area->ShapeAtLevels(area_parent, point, true, false, levels) ? this : nullptr;
    }
    return ShapeAtLevels(parent_pair, point, false, clip_mode, levels) ? this : nullptr;
  }

  CharacterInstance* found = nullptr;
  if (type == kCharacterButton && ButtonRecordsHit(pair, point)) found = this;
  CharacterInstance* child = QueryChildren(pair, point, query, levels - 1);
  return child ? child : found;
}

// ---------------------------------------------------------------------------
// Button hit-test records

bool CharacterInstance::ButtonRecordsHit(const TransformPair& pair, const IntPoint& point) {
  DisplayList* list = display_list;
  CharacterDataSource* source = list ? list->character_source() : nullptr;
  if (!source) return false;
  ButtonRecordReader records(character, list->CharacterVersion(character));
  ButtonRecord record;
  // Corrupt records end the test: showing the button reports them.
  while (records.Next(&record) == ButtonRecordReader::kRecord) {
    if (!(record.states & kButtonHitTest)) continue;
    CharacterEntry* shown = source->FindCharacter(character, record.character_id);
    if (!shown) continue;
    // A stand-in for the record's character, gone again at once.
    CharacterInstance temporary;
    temporary.Init(list);
    temporary.character = shown;
    temporary.parent = this;
    temporary.timeline = timeline;
    temporary.depth = depth + record.depth;
    temporary.matrix = record.matrix;
    temporary.cxform = record.cxform;
    TransformPair record_pair;
    ChildPair(&temporary, pair, &record_pair);
    temporary.ComputeDrawnBounds(record_pair.matrix);
    const bool hit = temporary.HitTestShapeLevels(record_pair, point, false, 1);
    temporary.FreeCachedEdges();
    if (hit) return true;
  }
  return false;
}

bool CharacterInstance::ButtonHitBounds(IntRect* out) const {
  out->SetEmpty();
  DisplayList* list = display_list;
  CharacterDataSource* source = list ? list->character_source() : nullptr;
  if (!source) return false;
  TransformPair parent;
  GetParentTransform(&parent);
  FixedMatrix world;
  MatrixConcat(matrix, parent.matrix, &world);
  ButtonRecordReader records(character, list->CharacterVersion(character));
  ButtonRecord record;
  while (records.Next(&record) == ButtonRecordReader::kRecord) {
    if (!(record.states & kButtonHitTest)) continue;
    const CharacterEntry* shown = source->FindCharacter(character, record.character_id);
    if (!shown || shown->bounds.IsEmpty()) continue;
    FixedMatrix m;
    MatrixConcat(record.matrix, world, &m);
    IntRect r;
    MatrixTransformRect(m, &shown->bounds, &r);
    RectUnion(out, &r, out);
  }
  return !out->IsEmpty();
}
