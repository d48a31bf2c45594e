// duplicateMovieClip: a new clip beside the original, with its character,
// transform, ratio, clip actions and drawing, at a script depth of the
// original's parent.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/movie_header.h"
#include "player/core/movies/placement_tags.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// Depths from here on belong to the player's own instances.
constexpr uint32_t kFirstReservedDepth = 0x7EFFFFFD;

}  // namespace

CharacterInstance* CorePlayer::DuplicateClip(Timeline* clip, const char* name, int32_t depth,
                                             AsObject* init) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance || !instance->parent || !instance->character ||
      instance->character->type == kCharacterMovieRoot ||
      static_cast<uint32_t>(depth) >= kFirstReservedDepth) {
    return nullptr;
  }
  return DuplicateClipInstance(instance->parent, clip, name, depth, init);
}

CharacterInstance* CorePlayer::DuplicateClipInstance(CharacterInstance* parent, Timeline* clip,
                                                     const char* name, int32_t depth,
                                                     AsObject* init) {
  CharacterInstance* instance = clip->own_instance;
  // The original may sit at the depth it is copied to: a weak reference
  // tells whether it is still there after the depth is cleared.
  TimelineRef* original = clip->GetSelfReference();
  if (!original) return nullptr;
  ++original->count;

  PlacementRecord record;
  InitPlacementRecord(&record);
  record.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasMatrix |
                 PlacementRecord::kHasName;
  record.character = instance->character;
  CharacterEntry* copy = nullptr;
  if (instance->character->type == kCharacterLoadedMovie) {
    // A loaded movie is shown through a private copy of it.
    Allocator* heap = &engineContext->heap_allocator();
    copy = NewStandaloneCharacter(heap, instance->character->owner, instance->character->id);
    if (!copy) {
      // The original's own container never stands for a copy.
      TimelineRef::Release(original, &engineContext->heap_allocator());
      return nullptr;
    }
    const bool standalone = copy->standalone;
    *copy = *instance->character;
    copy->next = nullptr;
    copy->use_count = 0;
    copy->standalone = standalone;
    copy->data = clip->root_movie ? clip->root_movie->data() : nullptr;
    record.character = copy;
    record.flags |= PlacementRecord::kPrivateMovieCopy;
  }
  record.matrix = instance->matrix;
  if (instance->cxform.flags != 0) {
    record.color_transform = instance->cxform;
    record.flags |= PlacementRecord::kHasColorTransform;
  }
  record.name = name;
  if (instance->ratio != 0) {
    record.ratio = instance->ratio;
    record.flags |= PlacementRecord::kHasRatio;
  }
  clip->clip_actions.CopyInto(&record);
  record.depth = depth;
  record.init_object = init;

  displayList.RemoveObject(parent, depth);
  CharacterInstance* placed = displayList.PlaceObject(parent, record);
  Timeline* still = original->timeline;
  if (placed && still && still->own_instance && still->own_instance->drawing) {
    placed->drawing = still->own_instance->drawing->CopyFor(placed);
  }
  if (copy && placed && placed->character == copy) {
    // The container now belongs to the private movie, which outlives the
    // original's unload; a bare container (too little had arrived) to none.
    Timeline* own = placed->timeline;
    copy->owner = own && own->own_instance == placed ? own->root_movie : nullptr;
  } else if (copy && copy->use_count == 0) {
    ::operator delete(copy);
  }
  SecurityContext::Release(record.clip_actions_security);
  TimelineRef::Release(original, &engineContext->heap_allocator());
  return placed;
}

Movie* Movie::NewPrivateCopy() {
  CorePlayer* p = owner_player;
  const uint8_t* source = reader.data();
  // Only a whole movie is copied: its data no longer moves or grows.
  if (!p || !context || !source || load_status != 0 || content_type != kContentSwf ||
      !TestMovieFlag(kMovieHeaderParsed) || total_length < kSwfHeaderBytes ||
      data_length < total_length) {
    return nullptr;
  }
  Movie* copy = new Movie(context, true);
  if (!copy) return nullptr;
  uint8_t* bytes = copy->AllocLoadBlock(int64_t{total_length} + 1);
  if (!bytes) {
    delete copy;
    return nullptr;
  }
  memcpy(bytes, source, static_cast<size_t>(total_length));
  bytes[total_length] = 0;
  // The data held is inflated whatever the file was.
  bytes[0] = 'F';
  copy->owner_player = p;
  copy->script_object.SetPlayer(p);
  copy->url.Assign(url);
  copy->requested_url.Assign(requested_url);
  copy->location_kind = location_kind;
  copy->content_type = kContentSwf;
  copy->total_length = total_length;
  memcpy(copy->header, bytes, kSwfHeaderBytes);
  copy->header_bytes = kSwfHeaderBytes;
  copy->reader.Rebase(bytes, total_length, 0);
  copy->reader.Attach(copy, bytes, kSwfHeaderBytes, reader.version(), total_length, 0);
  copy->data_length = total_length;
  copy->swf_version = swf_version;
  copy->SetMovieFlag(kMovieOwnsData | kMovieConfirmedSwf | kMovieLoadCompleted, true);
  copy->SetMovieFlag(kMovieCaseSensitive, TestMovieFlag(kMovieCaseSensitive));
  // The copy runs as the original does.
  copy->script_object.SetSecurityContext(script_object.security_context());
  copy->ProcessHeader();
  if (!copy->TestMovieFlag(kMovieHeaderParsed) || copy->load_status != 0) {
    delete copy;
    return nullptr;
  }
  return copy;
}
