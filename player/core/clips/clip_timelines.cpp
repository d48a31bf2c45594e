#include "player/core/clips/clip_timelines.h"

#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/placement_record.h"
#include "player/runtime/allocator.h"
#include "player/script/as_name.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"

DisplayList* ClipTimelines::List() { return player_->display_list(); }

// A timeline below a clip of an import library movie plays in the movie
// that imported it: the nearest ancestor whose movie is not a library.
Movie* ClipTimelines::HostMovie(CharacterInstance* parent, const CharacterEntry* character,
                                int version) {
  const Movie* owner = character->owner;
  if (!owner || version < 6 || !owner->TestMovieFlag(kMovieImportLibrary)) return nullptr;
  for (CharacterInstance* p = parent; p; p = p->parent) {
    Movie* movie = p->timeline ? p->timeline->root_movie : nullptr;
    if (movie && !movie->TestMovieFlag(kMovieImportLibrary)) return movie;
  }
  return nullptr;
}

Timeline* ClipTimelines::NewTimeline(CharacterInstance* instance, Movie* host_movie) {
  EngineContext* context = player_->GetEngineContext();
  Allocator* allocator = List()->allocator();
  Movie* movie = instance->character->owner;
  if (!context || !allocator || !movie) return nullptr;
  void* mem = AllocatorNew(sizeof(Timeline), allocator, 1);
  if (!mem) return nullptr;
  Timeline* t = new (mem) Timeline(context);
  t->root_movie = movie;
  ScopeEpoch::Bump();
  t->host_movie = host_movie;
  t->display_list = List();
  t->depth = instance->depth;
  t->own_instance = instance;
  instance->timeline = t;
  return t;
}

void ClipTimelines::DestroyTimeline(Timeline* timeline) {
  // The destructor has the player's list forget it (walking every queue and
  // the running list); one whose movie has no player is forgotten here.
  if (timeline->player() != player_) List()->RemoveTimeline(timeline);
  timeline->own_instance = nullptr;
  timeline->~Timeline();
  operator delete(static_cast<void*>(timeline));
}

Timeline* ClipTimelines::NewObjectTimeline(CharacterInstance* instance, Movie* host_movie,
                                           bool stopped) {
  Timeline* t = NewTimeline(instance, host_movie);
  if (!t) return nullptr;
  t->Reset();
  t->load_status = 2;
  if (stopped) t->SetFlag(kTimelinePlaying, false);
  t->MarkOwnInstance(instance);
  t->script_object.SetSecurityContext(t->root_movie->script_object.security_context());
  return t;
}

void ClipTimelines::AttachClipActions(Timeline* t, const PlacementRecord& placement,
                                      bool fire_load, int version) {
  t->SetFlag(kTimelineConstructQueued, false);
  if ((placement.flags & PlacementRecord::kHasClipActions) && placement.clip_actions) {
    t->clip_actions.Attach(placement.clip_actions,
                           placement.clip_actions + placement.clip_actions_length,
                           placement.clip_actions_version, placement.clip_actions_security);
    // The construct event comes first, when the clip's object is made and
    // before its class is given (a component's parameters are set there for
    // its constructor to find). A clip constructed at placement runs it
    // then; one constructed later from the construct queue gets it queued
    // now, ahead of its initialize event.
    DisplayList* list = List();
    const CharacterInstance* instance = t->own_instance;
    const bool early = instance && list && instance->GetSWFVersion() >= 6 &&
                       list->ConstructionWaits(instance);
    if (early && t->clip_actions.Fire(kClipFlagConstruct, 0, 0, false,
                                      list->queue(DisplayList::kInitQueue))) {
      t->SetFlag(kTimelineConstructQueued, true);
    }
    t->clip_actions.Fire(kClipFlagInitialize, 0, 0, false, nullptr);
    if (fire_load && t->clip_actions.Fire(kClipFlagLoad, 0, 0, false, nullptr)) {
      t->SetFlag(kTimelineLoadFired, true);
    }
  }
  AsObject* init = placement.init_object;
  if (init && (init->security_context() == player_->CurrentSecurityContext() ||
               player_->CanAccessObject(init, 0))) {
    if (t->init_object) t->init_object->Unhold();
    init->Hold();
    t->init_object = init;
    // Older movies take the properties now; later ones at construction.
    if (version <= 6) t->ApplyInitObject();
  }
}

Timeline* ClipTimelines::NewSpriteTimeline(CharacterInstance* instance,
                                           const PlacementRecord& placement, Movie* host_movie,
                                           int version) {
  Timeline* t = NewTimeline(instance, host_movie);
  if (!t) return nullptr;
  const CharacterEntry* character = instance->character;
  Movie* movie = t->root_movie;
  // The sprite's tags are read in place; reads may reach the end of the
  // movie's data but never beyond.
  const uint8_t* begin = movie->data();
  const uint8_t* data = character->data;
  int32_t upper = character->data_length;
  int32_t lower = 0;
  if (begin && data && data >= begin && data <= begin + movie->data_length) {
    upper = static_cast<int32_t>(begin + movie->data_length - data);
    lower = static_cast<int32_t>(data - begin);
  }
  if (upper < 0) upper = 0;
  t->reader.Attach(movie, data, 0, movie->GetSwfVersion(), upper, lower);
  t->first_tag_position = 0;
  t->frame_count = character->u.sprite.frame_count;
  int32_t length = character->u.sprite.body_length;
  if (length < 0) length = 0;
  if (length > upper) length = upper;
  t->data_length = length;
  PushNew(t);
  AttachClipActions(t, placement, t->data_length != 0 || version <= 5, version);
  return t;
}

Timeline* ClipTimelines::ShowLoadedMovie(CharacterInstance* instance,
                                         const PlacementRecord& placement, Movie* host_movie,
                                         int version) {
  Movie* movie = instance->character->owner;
  if (!movie) return nullptr;
  if (placement.flags & PlacementRecord::kPrivateMovieCopy) {
    // A copy that shares the loaded data; none while too little arrived.
    movie = movie->NewPrivateCopy();
    if (!movie) return nullptr;
  }
  instance->timeline = movie;
  movie->own_instance = instance;
  movie->depth = instance->depth;
  movie->display_list = List();
  if (host_movie) movie->host_movie = host_movie;
  AddRunning(movie);
  const bool script_made = instance->ratio == 0xFFFF;
  AttachClipActions(movie, placement, !(script_made && version >= 6), version);
  return movie;
}

void ClipTimelines::ShowFirstFrame(Timeline* timeline, CharacterInstance* instance) {
  // A clip constructed at once already shows frame 0 and keeps the mark,
  // so that the next advance does not move it on.
  if (timeline->TestFlag(kTimelineShownAtCreation)) return;
  timeline->MarkOwnInstance(instance);
  timeline->SeekFrame(0, false);
}

void ClipTimelines::ShowAtCreation(Timeline* timeline, CharacterInstance* instance) {
  timeline->MarkOwnInstance(instance);
  timeline->SeekFrame(0, false);
  timeline->SetFlag(kTimelineShownAtCreation, true);
}

void ClipTimelines::SetDepth(Timeline* timeline, int32_t depth) { timeline->depth = depth; }

bool ClipTimelines::Unload(Timeline* timeline) {
  const bool pending = timeline->clip_actions.Fire(kClipFlagUnload, 0, 0, false, nullptr);
  timeline->SetFlag(kTimelineUnloaded, true);
  return pending;
}

bool ClipTimelines::Unloaded(const Timeline* timeline) {
  return timeline->TestFlag(kTimelineUnloaded);
}

Movie* ClipTimelines::ReleaseOwnTimeline(CharacterInstance*, Timeline* timeline, int type) {
  if (type == kCharacterLoadedMovie) {
    Movie* loaded = timeline->root_movie;
    timeline->own_instance = nullptr;
    List()->RemoveTimeline(timeline);
    return loaded;
  }
  if (type == kCharacterButton || type == kCharacterEditText || type == kCharacterSprite) {
    DestroyTimeline(timeline);
  } else {
    // A level's root: the movie lives on without its instance.
    timeline->own_instance = nullptr;
  }
  return nullptr;
}

void ClipTimelines::DestroyLoadedMovie(Movie* movie) {
  if (movie == player_->movies().level_zero()) return;
  movie->~Movie();
  operator delete(static_cast<void*>(movie));
}

void ClipTimelines::Mark(Timeline* timeline) { GCMarkObject(&timeline->script_object); }

void ClipTimelines::AddRunning(Timeline* timeline) {
  // A movie shown again may still be running; a sprite's new timeline goes
  // straight to the head (PushNew).
  for (Timeline* t = running_; t; t = t->next_timeline) {
    if (t == timeline) return;
  }
  PushNew(timeline);
}

void ClipTimelines::PushNew(Timeline* timeline) {
  timeline->next_timeline = running_;
  timeline->prev_timeline = nullptr;
  if (running_) running_->prev_timeline = timeline;
  running_ = timeline;
}

void ClipTimelines::RemoveRunning(Timeline* timeline) {
  // A walk of the running list that would visit it next moves past it.
  player_->ForgetTimeline(timeline);
  if (timeline != running_ && !timeline->prev_timeline) return;  // not in the list
  Timeline** link = timeline->prev_timeline ? &timeline->prev_timeline->next_timeline : &running_;
  *link = timeline->next_timeline;
  if (timeline->next_timeline) timeline->next_timeline->prev_timeline = timeline->prev_timeline;
  timeline->next_timeline = nullptr;
  timeline->prev_timeline = nullptr;
}

Timeline* ClipTimelines::NextRunning(const Timeline* timeline) { return timeline->next_timeline; }

void ClipTimelines::DetachAll() {
  while (Timeline* t = running_) {
    running_ = t->next_timeline;
    t->next_timeline = nullptr;
    t->prev_timeline = nullptr;
    t->display_list = nullptr;
  }
}
