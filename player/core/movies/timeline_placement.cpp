// The placement tags of a timeline: their bodies are read into a placement
// record that the display list builds or changes the instance from, under
// this timeline's own instance. Character ids are those of the root movie's
// dictionary.
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/placement_tags.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/inline_image.h"
#include "player/script/as_name.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "player/text/edit_text.h"

namespace {

// A clip placed where a text field's inline image stood takes the image
// over.
void BindInlineImage(InlineImage* image, CharacterInstance* instance) {
  CharacterInstance* field = instance ? instance->parent : nullptr;
  if (!image || !field || !field->text_field) return;
  EditText::Of(field)->BindImageClip(image, instance);
}

}  // namespace

void Timeline::PlaceObject() {
  Movie* root = root_movie;
  if (!root) return;
  PlacementRecord record;
  if (!ReadPlaceObject(&reader, &root->dictionary, &record)) {
    // A character that was never defined: the movie is corrupt.
    root->ReportCorruptData();
    return;
  }
  if (display_list) display_list->PlaceObject(own_instance, record);
}

void Timeline::PlaceObject2(bool one_flag_byte) {
  // Not on the display yet: nothing to place under.
  if (!own_instance || !display_list) return;
  Movie* root = root_movie;
  PlacementRecord record;
  if (!ReadPlaceObject2(&reader, &root->dictionary, !one_flag_byte, root->GetSwfVersion(),
                        &record)) {
    return;
  }
  if (!(record.flags & kPlacementMove) && !record.character) {
    // A placement of nothing: corrupt data of this movie, which fails alone
    // unless it is level 0's own (the display list would end the player).
    root->ReportCorruptData();
    SecurityContext::Release(record.clip_actions_security);
    return;
  }
  if (record.flags & kPlacementMove) {
    display_list->UpdateObject(own_instance, record);
  } else {
    display_list->PlaceObject(own_instance, record);
  }
  SecurityContext::Release(record.clip_actions_security);
}

void Timeline::RemoveObject() {
  const int32_t at = ReadRemoveObject(&reader, reader.tag_code());
  if (display_list) display_list->RemoveObject(own_instance, at);
}

void Timeline::ReplaceChild(Timeline* child, bool replace) {
  CharacterInstance* instance = child ? child->own_instance : nullptr;
  if (!instance || !display_list) return;
  if (!replace) {
    display_list->RemoveObject(own_instance, instance->depth);
    return;
  }
  Allocator* heap = context ? &context->heap_allocator() : nullptr;
  CharacterEntry* entry = NewStandaloneCharacter(heap, root_movie, kCharIdEmptySprite);
  if (!entry) return;
  // An empty sprite: no frames, no body, the old clip's bounds.
  entry->type = kCharacterSprite;
  entry->data = reader.data();
  entry->u.sprite.frame_count = 0;
  entry->u.sprite.body_length = 0;
  CharacterInstance* placed = PlaceInsteadOfChild(child, entry, false);
  // Nothing took the entry: it goes at once.
  if (!placed && entry->use_count == 0) ::operator delete(entry);
}

CharacterInstance* Timeline::PlaceInsteadOfChild(Timeline* child, CharacterEntry* entry,
                                                 bool keep_clip_depth) {
  CharacterInstance* instance = child->own_instance;
  const int32_t at = instance->depth;
  CorePlayer* p = player();
  if (instance->character) entry->bounds = instance->character->bounds;

  PlacementRecord record;
  InitPlacementRecord(&record);
  record.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasMatrix;
  record.character = entry;
  record.depth = at;
  record.matrix = instance->matrix;
  record.ratio = instance->ratio;
  record.script_controlled = (instance->flags & CharacterInstance::kScriptControlled) ? 1 : 0;
  record.placement = instance->placement;
  if (keep_clip_depth && instance->clip_depth) {
    record.clip_depth = instance->clip_depth;
    record.flags |= PlacementRecord::kHasClipDepth;
  }
  if (instance->cxform.flags != 0) {
    record.color_transform = instance->cxform;
    record.flags |= PlacementRecord::kHasColorTransform;
  }
  child->clip_actions.CopyInto(&record);
  Allocator* strings = p ? p->ScriptAllocator() : nullptr;
  char* name = nullptr;
  if (instance->name && instance->name->text() && strings) {
    const size_t n = strlen(instance->name->text()) + 1;
    name = static_cast<char*>(strings->Alloc(n));
    // A name that cannot be copied is left out.
    if (name) {
      memcpy(name, instance->name->text(), n);
      record.name = name;
      record.flags |= PlacementRecord::kHasName;
    }
  }
  void* inline_image = p ? p->FindInlineImageAtDepth(own_instance, at) : nullptr;
  display_list->RemoveObject(own_instance, at);
  CharacterInstance* placed = display_list->PlaceObject(own_instance, record);
  if (placed && inline_image) BindInlineImage(static_cast<InlineImage*>(inline_image), placed);
  if (name) strings->Free(name);
  SecurityContext::Release(record.clip_actions_security);
  return placed;
}

void Timeline::RunConstructEvent() {
  CorePlayer* p = player();
  Allocator* heap = root_movie && root_movie->context ? &root_movie->context->heap_allocator()
                                                      : nullptr;
  if (!p || !heap) return;
  void* queue_block = heap->Alloc(sizeof(ActionQueue));
  if (!queue_block) {
    // Without a queue of its own the event goes to the ordinary queue.
    clip_actions.Fire(kClipFlagConstruct, 0, 0, false, nullptr);
    return;
  }
  ActionQueue* queue = new (queue_block) ActionQueue();
  queue->Init();
  if (!clip_actions.Fire(kClipFlagConstruct, 0, 0, false, queue)) {
    queue->~ActionQueue();
    heap->Free(queue);
    return;
  }
  void* frame_block = heap->Alloc(sizeof(ScriptFrame));
  if (!frame_block) {
    // The construct actions are dropped.
    queue->~ActionQueue();
    heap->Free(queue);
    return;
  }
  ScriptFrame* frame = static_cast<ScriptFrame*>(frame_block);
  frame->Init(p);
  frame->queue = queue;
  frame->owns_queue = 1;
  frame->kind = ScriptFrame::kQueue;
  p->frames()->PushFrame(frame);
  p->RunActionQueue(1, 0);
}

CharacterEntry* Timeline::FindFont(const char* name, uint32_t style) {
  CharacterEntry* font = root_movie ? root_movie->FindFont(name, style) : nullptr;
  if (!font && host_movie) font = host_movie->FindFont(name, style);
  return font;
}

void ClipActions::CopyInto(PlacementRecord* record) const {
  const Record* first = head_;
  if (!first || !first->data) return;
  record->flags |= PlacementRecord::kHasClipActions;
  record->clip_actions = first->data;
  record->clip_actions_length =
      static_cast<uint32_t>((first->first_action - first->data) + first->length);
  record->clip_actions_version = swf_version_;
  record->clip_actions_security = context_;
  if (context_) context_->AddRef();
}
