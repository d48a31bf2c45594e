// A placed text field on the display: its bounds come from the field
// (autoSize included), its picture from the three lists the field builds
// (box, its own clip layer, glyphs), filed in that order; on the
// device-text path the field draws straight into the surface.
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/clip_fill.h"
#include "player/display/display_list.h"
#include "player/display/display_text_field.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"

namespace {

ClipFill* EnclosingLayer(const ClipFill* clip) {
  return IsClipFillLink(reinterpret_cast<const RasterFill*>(clip->enclosing)) ? clip->enclosing
                                                                              : nullptr;
}

// The field draws under the pair's matrix with its colour transform.
class DrawMatrixScope {
 public:
  DrawMatrixScope(DisplayTextField* field, const TransformPair& pair) : field_(field) {
    field_->cxform = pair.cxform;
    field_->draw_matrix = &pair.matrix;
  }
  ~DrawMatrixScope() { field_->draw_matrix = nullptr; }
  DrawMatrixScope(const DrawMatrixScope&) = delete;
  DrawMatrixScope& operator=(const DrawMatrixScope&) = delete;

 private:
  DisplayTextField* field_;
};

}  // namespace

bool CharacterInstance::TextFieldBounds(IntRect* out) const {
  if (!text_field) return false;
  *out = text_field->GetBounds();
  return true;
}

void CharacterInstance::NotifyTextFieldChanged() {
  if (text_field) text_field->NotifyChanged();
}

bool CharacterInstance::BuildTextFieldEdges(const TransformPair& pair) {
  DisplayTextField* field = text_field;
  if (!field || field->HasEdges() || field->shapes.glyph_edges) return true;
  // Fields of the host's device fonts are drawn on the device-text path.
  if (!field->vector_device_fonts && !field->MustDrawInEngine()) return true;
  DrawMatrixScope scope(field, pair);
  field->Draw(display_list->raster(), nullptr);
  return !display_list->IsAborting();
}

bool CharacterInstance::DrawTextField(const TransformPair& pair, ClipFill* clip) {
  DisplayTextField* field = text_field;
  if (!field) return true;
  if (display_list->device_walk() && !field->vector_device_fonts && !field->MustDrawInEngine()) {
    return DrawEditText(pair, clip);
  }
  if (pair.cxform.alpha_multiplier + pair.cxform.alpha_offset < 1) return true;
  if (!BuildEdges(pair, false)) return false;
  RasterContext* raster = display_list->raster();
  if (clip && !clip->added) display_list->AddClipLayer(clip->instance, clip, EnclosingLayer(clip));
  RasterFill* under = clip ? &clip->fill : nullptr;
  if (field->shapes.box_edges) raster->AddEdges(field->shapes.box_edges, field->shapes.box_fills, under);
  ClipFill* own = field->clip_layer();
  if (own && field->shapes.clip_edges) {
    own->enclosing = clip ? clip : reinterpret_cast<ClipFill*>(ClipChainEnd());
    raster->BucketEdges(field->shapes.clip_edges);
    raster->AddEdges(nullptr, &own->fill, clip ? &clip->fill : ClipChainEnd());
    own->added = 1;
    under = &own->fill;
  }
  if (field->shapes.glyph_edges) raster->AddEdges(field->shapes.glyph_edges, field->shapes.glyph_fills, under);
  return true;
}

bool CharacterInstance::DrawEditText(const TransformPair& pair, ClipFill* /*clip*/) {
  RasterContext* raster = display_list->raster();
  // What lies below is painted first: the host draws over it.
  if (raster) raster->Flush();
  DrawMatrixScope scope(text_field, pair);
  // Inside masks the field keeps to the masks' edges (in pixels).
  IntRect limit;
  limit.SetEmpty();
  bool masked = false;
  for (const CharacterInstance* p = this; p; p = p->parent) {
    if (!p->mask_link || (p->flags & kIsMask)) continue;
    IntRect edges;
    edges.SetEmpty();
    p->mask_link->GetEdgeBounds(&edges);
    if (masked) {
      RectIntersect(&limit, &edges, &limit);
    } else {
      limit = edges;
      masked = true;
    }
  }
  if (masked && raster && raster->factor() > 1) {
    const int32_t f = raster->factor();
    limit = IntRect{limit.xmin / f, limit.xmax / f, limit.ymin / f, limit.ymax / f};
  }
  text_field->Draw(raster, masked ? &limit : nullptr);
  return true;
}

bool CharacterInstance::RenderTreeForDevice(const TransformPair& parent_pair, ClipFill* clip) {
  const bool was = display_list->device_walk();
  display_list->set_device_walk(true);
  const bool ok = RenderTree(parent_pair, clip);
  display_list->set_device_walk(was);
  return ok;
}

bool CharacterInstance::DrawForDevice(const TransformPair& pair, ClipFill** clip) {
  const bool was = display_list->device_walk();
  display_list->set_device_walk(true);
  const bool ok = Draw(pair, clip);
  display_list->set_device_walk(was);
  return ok;
}
