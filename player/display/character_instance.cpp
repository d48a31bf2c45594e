#include "player/display/character_instance.h"

#include <cstring>

#include "player/display/character_edges.h"
#include "player/display/character_entry.h"
#include "player/display/clip_event_names.h"
#include "player/display/display_host.h"
#include "player/display/display_list.h"
#include "player/display/display_text_field.h"
#include "player/display/drawing_command_list.h"
#include "player/display/fill_placement.h"
#include "player/display/placement_record.h"
#include "player/display/raster_edge.h"

namespace {

const MoveRecord kDefaultMove = {0, 0, 0};

// Linear parts this close (in 1/65536) count as unchanged for a move.
constexpr int32_t kLinearTolerance = 2;
// move_only of a text field: it moved, its lists wait for its next drawing.
constexpr uint8_t kFieldMoveOnly = 2;

// Who answers for the instance's timeline: the player of its list (only a
// player's list has timelines).
DisplayHost* TimelineAnswers(const CharacterInstance* instance) {
  return instance->display_list ? instance->display_list->host() : nullptr;
}

// A seek replays placements: nothing there is a plain move.
bool InSeek(const CharacterInstance* instance) {
  DisplayHost* host = TimelineAnswers(instance);
  return instance->timeline && host && host->TimelineSeeking(instance->timeline);
}

}  // namespace

void CharacterInstance::Init(DisplayList* owner) {
  memset(static_cast<void*>(this), 0, sizeof(*this));
  display_list = owner;
  flags = kVisible;
  matrix.SetIdentity();
  cxform.SetIdentity();
  drawn_bounds.SetEmpty();
  tab_index = -1;
  second_word = -1;
  focus_rect = -1;
  drag_constraint.SetEmpty();
}

int CharacterInstance::CharacterTypeOrNone() const { return character ? character->type : -1; }

void CharacterInstance::Invalidate() {
  if (text_field && !((flags & kChanged) && GetSWFVersion() < 7)) NotifyTextFieldChanged();
  move_only = 0;
  if (flags & kIsMask) edges_stale = 1;
  if (display_list) display_list->MarkMatricesStale();
  flags |= kChanged;
}

void CharacterInstance::NoteMove(const PlacementRecord& placement) {
  if ((flags & kChanged) && !move_only) {
    Invalidate();
    return;
  }
  Invalidate();
  if (InSeek(this)) return;
  if (placement.flags == (PlacementRecord::kHasMatrix | 1)) {
    if (text_field) {
      // A field's lists are kept for its next drawing, which decides.
      move_only = kFieldMoveOnly;
    } else if (MatrixLinearNearlyEqual(placement.matrix, matrix, kLinearTolerance)) {
      move_only = 1;
    }
  }
}

void CharacterInstance::NoteMoveTo(int32_t x, int32_t y) {
  if ((flags & kChanged) && !move_only) {
    Invalidate();
    return;
  }
  Invalidate();
  if (InSeek(this)) return;
  if (x != matrix.tx || y != matrix.ty) move_only = text_field ? kFieldMoveOnly : 1;
}

void CharacterInstance::SetMatrix(const FixedMatrix& m) {
  if (m.a == matrix.a && m.b == matrix.b && m.c == matrix.c && m.d == matrix.d) {
    matrix.tx = m.tx;
    matrix.ty = m.ty;
    return;
  }
  matrix = m;
  // Rotation and scale of the clip must be worked out again.
  DisplayHost* host = TimelineAnswers(this);
  if (timeline && host) host->MarkOwnInstance(timeline, this);
}

void CharacterInstance::SetCxForm(const CxForm& cx) { cxform = cx; }

void CharacterInstance::SetTransform(const PlacementRecord& placement) {
  SetMatrix(placement.matrix);
  SetCxForm(placement.color_transform);
}

void CharacterInstance::InvalidateDrawnBounds() {
  if (flags & kDrawn) {
    display_list->InvalidateRect(&drawn_bounds, true);
    flags &= static_cast<uint8_t>(~kDrawn);
  }
}

void CharacterInstance::RefreshTree(const FixedMatrix& parent_matrix, bool changed_above,
                                    const MoveRecord* record, int levels) {
  if (levels > 0) RefreshLevels(parent_matrix, changed_above, record, levels);
}

// Instances below the last level keep their changed flags: they are
// refreshed when they come within reach, and never drawn before.
void CharacterInstance::RefreshLevels(const FixedMatrix& parent_matrix, bool changed_above,
                                      const MoveRecord* record, int levels) {
  FixedMatrix world;
  MatrixConcat(matrix, parent_matrix, &world);
  const bool changed = changed_above || (flags & kChanged) != 0;
  if (changed && clip_depth && !layer_shown && display_list) {
    // A layer placed over what was drawn unclipped: that content now shows
    // only inside it.
    display_list->InvalidateClippedContent(this);
  }
  MoveRecord mine;
  const MoveRecord* pass = record;
  if (changed) {
    if (text_field && !edges_stale && !first_child && !mask_link && !(flags & kIsMask) &&
        (move_only || !(flags & kChanged))) {
      // The field itself did not change: only where it is drawn did.
      MoveTextField(world);
      pass = &kDefaultMove;
    } else if (edges_stale) {
      Rebuild(world);
      pass = &kDefaultMove;
    } else if (record) {
      if (record->valid) {
        mine.dx = record->dx;
        mine.dy = record->dy;
        mine.valid = (move_only || !(flags & kChanged)) && !text_field;
        MoveOrRebuild(world, &mine);
        if (mask_link) {
          mask_link->Invalidate();
          mask_link->move_only = 1;
        }
        pass = &mine;
      } else {
        Rebuild(world);
        pass = &kDefaultMove;
      }
    } else if (move_only && !text_field) {
      mine = {0, 0, 1};
      MoveOrRebuild(world, &mine);
      pass = &mine;
    } else {
      Rebuild(world);
      pass = &kDefaultMove;
    }
  }
  move_only = 0;
  if (--levels <= 0) return;
  for (CharacterInstance* child = first_child; child; child = child->next_sibling) {
    child->RefreshLevels(world, changed, pass, levels);
  }
}

void CharacterInstance::Rebuild(const FixedMatrix& world) {
  // An updated field may queue its next onScroller.
  if (text_field) text_field->scroll_event_queued = false;
  FreeCachedEdges();
  InvalidateDrawnBounds();
  ComputeDrawnBounds(world);
  display_list->InvalidateRect(&drawn_bounds, true);
  flags &= static_cast<uint8_t>(~kChanged);
}

void CharacterInstance::MoveTextField(const FixedMatrix& world) {
  text_field->scroll_event_queued = false;
  display_list->FreeEdges(edges);
  display_list->FreeFills(fills);
  display_list->GiveBackLists(this);
  edges = nullptr;
  fills = nullptr;
  text_field->ParkShapes();
  InvalidateDrawnBounds();
  ComputeDrawnBounds(world);
  display_list->InvalidateRect(&drawn_bounds, true);
  flags &= static_cast<uint8_t>(~kChanged);
}

// The translation that this instance's cached edges move by is the shift of
// its own drawn bounds; the offset handed down only stands in when the
// instance has no bounds of its own. Adding the two would move the edges of a
// child that moves rigidly with its parent twice as far. The record passed
// on to the children carries the translation used here.
void CharacterInstance::MoveOrRebuild(const FixedMatrix& world, MoveRecord* record) {
  if (text_field) text_field->scroll_event_queued = false;
  bool keep = record->valid && !edges_stale;
  if (!keep) FreeCachedEdges();
  InvalidateDrawnBounds();
  if (record->valid) {
    const IntRect old = drawn_bounds;
    ComputeDrawnBounds(world);
    if (!drawn_bounds.IsEmpty()) {
      if (old.IsEmpty()) {
        // No old position to measure the move from.
        FreeCachedEdges();
        keep = false;
      } else {
        record->dx = WrapSub(drawn_bounds.xmin, old.xmin);
        record->dy = WrapSub(drawn_bounds.ymin, old.ymin);
        if (keep && (EdgesClippedAt(&old) || EdgesClippedAt(&drawn_bounds))) {
          // Edges clipped where they were built stop at the old clip, and
          // a shift toward the 16-bit limit would wrap them: build anew,
          // clipped where the shape is now.
          FreeCachedEdges();
          keep = false;
        }
      }
    }
    if (keep && snapped_edges) {
      // Rectangles are snapped to whole pixels when built: a move by a
      // fraction of a pixel must snap them again.
      const int32_t factor = display_list ? display_list->AntialiasFactor() : 1;
      if (record->dx % factor != 0 || record->dy % factor != 0) {
        FreeCachedEdges();
        keep = false;
      }
    }
    if (keep && (record->dx != 0 || record->dy != 0)) {
      TranslateEdges(static_cast<int16_t>(record->dx), static_cast<int16_t>(record->dy));
    }
  } else {
    ComputeDrawnBounds(world);
  }
  display_list->InvalidateRect(&drawn_bounds, true);
  flags &= static_cast<uint8_t>(~kChanged);
}

void CharacterInstance::ComputeDrawnBounds(const FixedMatrix& world) {
  if (!character) {
    drawn_bounds.SetEmpty();
    return;
  }
  if (character->type == kCharacterMorphShape) {
    IntRect r;
    if (character->bounds.IsEmpty() || character->u.morph.end_bounds.IsEmpty()) {
      r = character->bounds;
    } else {
      RectLerp(character->bounds, character->u.morph.end_bounds, ratio, &r);
    }
    MatrixTransformRect(world, &r, &drawn_bounds);
    return;
  }
  IntRect local;
  GetLocalBounds(&local);
  MatrixTransformRect(world, &local, &drawn_bounds);
  if (character->type == kCharacterEditText && !drawn_bounds.IsEmpty() && display_list) {
    // Field text is drawn a sub-pixel row beyond its box.
    RectOutset(display_list->AntialiasFactor(), &drawn_bounds);
  }
}

void CharacterInstance::GetLocalBounds(IntRect* out) const {
  if (!character) {
    out->SetEmpty();
    return;
  }
  switch (character->type) {
    case kCharacterEditText:
      if (text_field && TextFieldBounds(out)) return;
      break;
    case kCharacterMovieRoot:
    case kCharacterSprite:
    case kCharacterLoadedMovie:
      if (drawing) {
        *out = drawing->bounds();
        return;
      }
      break;
    default:
      break;
  }
  *out = character->bounds;
}

void CharacterInstance::GetTreeBounds(const FixedMatrix& m, IntRect* out) const {
  GetTreeBoundsLevels(m, out, kMaxTreeDepth);
}

void CharacterInstance::GetTreeBoundsLevels(const FixedMatrix& m, IntRect* out, int levels) const {
  FixedMatrix mine;
  MatrixConcat(matrix, m, &mine);
  IntRect local, r;
  GetLocalBounds(&local);
  MatrixTransformRect(mine, &local, &r);
  RectUnion(out, &r, out);
  if (--levels <= 0) return;
  for (const CharacterInstance* child = first_child; child; child = child->next_sibling) {
    child->GetTreeBoundsLevels(mine, out, levels);
  }
}

void CharacterInstance::GetParentTransform(TransformPair* out) const {
  FixedMatrix m;
  m.SetIdentity();
  for (const CharacterInstance* p = parent; p && p->parent; p = p->parent) {
    MatrixConcat(m, p->matrix, &m);
  }
  if (display_list) MatrixConcat(m, display_list->camera(), &m);
  out->matrix = m;
  out->cxform.SetIdentity();
}

void CharacterInstance::GetBounds(IntRect* out, bool stage) const {
  out->SetEmpty();
  if (!stage) {
    FixedMatrix identity;
    identity.SetIdentity();
    GetTreeBounds(identity, out);
    return;
  }
  TransformPair pair;
  GetParentTransform(&pair);
  GetTreeBounds(pair.matrix, out);
}

void CharacterInstance::GetStageBounds(IntRect* out) const {
  out->SetEmpty();
  const int type = CharacterTypeOrNone();
  if (type == kCharacterSprite || type == kCharacterLoadedMovie) {
    GetBounds(out, true);
  } else if (type == kCharacterEditText) {
    IntRect local;
    if (!text_field || !TextFieldBounds(&local)) return;
    TransformPair pair;
    GetParentTransform(&pair);
    FixedMatrix device;
    MatrixConcat(matrix, pair.matrix, &device);
    MatrixTransformRect(device, &local, out);
  } else if (type == kCharacterButton) {
    ButtonHitBounds(out);
  }
}

void CharacterInstance::GetEdgeBounds(IntRect* out) const {
  for (const CharacterInstance* p = this; p; p = p->NextInSubtree(this)) {
    for (const RasterEdge* e = p->edges; e; e = e->next) {
      IntRect box;
      RectFromCorners(e->x0, e->y0, e->x1, e->y1, &box);
      if (!(e->flags & kEdgeStraight)) RectAddPoint(IntPoint{e->cx, e->cy}, &box);
      RectUnion(out, &box, out);
    }
  }
}

void CharacterInstance::TranslateEdges(int16_t dx, int16_t dy) {
  if (dx == 0 && dy == 0) return;
  if (text_field) text_field->TranslateShapes(dx, dy);
  TranslateEdgeList(edges, dx, dy);
  // The gradients and bitmaps go with the edges they fill.
  TranslateFillList(fills, dx, dy);
  if (edges && display_list) ++display_list->shapes_shifted;
}

void CharacterInstance::FreeCachedEdges() {
  if (display_list) {
    display_list->FreeEdges(edges);
    display_list->FreeFills(fills);
    display_list->GiveBackLists(this);
  }
  edges = nullptr;
  fills = nullptr;
  edges_stale = 0;
  snapped_edges = 0;
  if (text_field) text_field->FreeCachedShapes();
}

void CharacterInstance::FreeTreeEdges() {
  for (CharacterInstance* p = this; p; p = p->NextInSubtree(this)) p->FreeCachedEdges();
}

CharacterInstance* CharacterInstance::NextInSubtree(const CharacterInstance* top) {
  // Down through first children, then on to the next sibling of the nearest
  // ancestor that has one.
  if (first_child) return first_child;
  return NextPastSubtree(top);
}

CharacterInstance* CharacterInstance::NextPastSubtree(const CharacterInstance* top) {
  const CharacterInstance* p = this;
  while (p != top && !p->next_sibling) p = p->parent;
  return p == top ? nullptr : p->next_sibling;
}

bool CharacterInstance::HasRoomForChild() const {
  // The child would be one level below this instance; the count stops at
  // the limit, so a placement costs no more than a walk of the limit.
  int levels = 2;
  for (const CharacterInstance* p = parent; p; p = p->parent) {
    if (++levels > kMaxTreeDepth) return false;
  }
  return true;
}

bool CharacterInstance::IsDescendantOf(const CharacterInstance* ancestor) const {
  for (const CharacterInstance* p = this; p; p = p->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

int CharacterInstance::GetSWFVersion() const {
  if (!timeline) return 9;
  DisplayHost* host = TimelineAnswers(this);
  return host ? host->TimelineSwfVersion(timeline) : 0;
}

Timeline* CharacterInstance::GetRootTimeline() const {
  DisplayHost* host = TimelineAnswers(this);
  if (!host) return nullptr;
  if (GetSWFVersion() < 6) {
    const CharacterInstance* owner = timeline ? host->TimelineOwnInstance(timeline) : nullptr;
    return owner ? owner->timeline : nullptr;
  }
  for (const CharacterInstance* p = this; p; p = p->parent) {
    const int type = p->CharacterTypeOrNone();
    if (type == kCharacterButton || type == kCharacterEditText || !p->timeline) continue;
    const CharacterInstance* owner = host->TimelineOwnInstance(p->timeline);
    return owner ? owner->timeline : nullptr;
  }
  return nullptr;
}

bool CharacterInstance::HasButtonEvents() const {
  const int type = CharacterTypeOrNone();
  if ((type != kCharacterSprite && type != kCharacterLoadedMovie) || !timeline) return false;
  DisplayHost* host = TimelineAnswers(this);
  const uint32_t mask = host ? host->ClipEventMask(timeline) : 0;
  return (mask & kButtonEventMask) != 0;
}

bool CharacterInstance::GetFlagProperty(const char* name, bool default_value) const {
  Movie* movie = character ? character->owner : nullptr;
  DisplayHost* host = display_list ? display_list->host() : nullptr;
  if (!timeline || !movie || !host || !name || host->IsFontMovie(movie)) {
    return default_value;
  }
  return host->ReadClipFlag(timeline, movie, name, default_value);
}

bool CharacterInstance::UnloadChildren() {
  return display_list ? display_list->UnloadChildren(this) : false;
}

void PairMask(CharacterInstance* instance, CharacterInstance* mask) {
  if (!instance || !mask || mask == instance) return;
  UnpairMask(instance);
  UnpairMask(mask);
  mask->mask_link = instance;
  mask->flags |= CharacterInstance::kIsMask;
  instance->mask_link = mask;
  mask->clip_depth = 0;
  instance->clip_depth = 0;
  mask->Invalidate();
  instance->Invalidate();
}

void UnpairMask(CharacterInstance* instance) {
  CharacterInstance* partner = instance->mask_link;
  if (!partner) return;
  if (partner->mask_link == instance) {
    partner->mask_link = nullptr;
    partner->flags &= static_cast<uint8_t>(~CharacterInstance::kIsMask);
    partner->Invalidate();
  }
  instance->mask_link = nullptr;
  instance->flags &= static_cast<uint8_t>(~CharacterInstance::kIsMask);
}
