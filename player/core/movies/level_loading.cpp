// Loads into levels and clips, and unloading them.
//
// A level is a Movie linked into the level list after level 0 (the newest
// right after it), with its level number as its depth; its root instance is
// placed when its first frame shows. A load into a clip replaces the clip
// by a container, a standalone character of the loaded-movie kind whose
// owner is the new movie: the container takes the clip's depth, transform,
// name, clip depth and clip actions, and its placed object becomes the
// movie's root instance. The display list frees container and movie
// together when the instance goes.
#include "player/core/core_player.h"
#include "player/core/net/stream_thread.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/script/engine_context.h"

Movie* CorePlayer::LoadLevel(int32_t level, bool keep, bool privileged) {
  if (level < 0 || (level > kMaxUnprivilegedLevel && !privileged)) return nullptr;
  Movie* zero = movies().level_zero();
  if (level == 0 && !keep && (zero->data() || net_.load_queue().close_pending())) {
    net_.load_queue().set_load_state(0);
    // Loads into other targets end; the one that brings the new level 0
    // stays with it.
    if (StreamThreadList* streams = StreamThreads()) streams->FinishLoads();
    Reset();
    displayList.ForgetMovieBackground();
    net_.load_queue().set_load_state(1);
  }
  Movie* movie = FindLevel(level);
  if (!movie) {
    movie = new Movie(engineContext, true);
    if (!movie) return nullptr;
    movie->owner_player = this;
    movie->display_list = &displayList;
    movie->depth = level;
    movie->script_object.SetPlayer(this);
    movie->next_movie = zero->next_movie;
    zero->next_movie = movie;
  } else if (!keep && !(movie == zero && !zero->data())) {
    movie->Reset();
  }
  SetVersionVariable(movie);
  if (SecurityContext* context = net_.script_security().current()) {
    movie->script_object.SetSecurityContext(context);
  }
  return movie;
}

void CorePlayer::UnloadLevel(int32_t level) {
  if (level == 0) {
    CloseAll();
    return;
  }
  Movie* zero = movies().level_zero();
  for (Movie** link = &zero->next_movie; *link; link = &(*link)->next_movie) {
    Movie* movie = *link;
    if (movie->depth != level) continue;
    *link = movie->next_movie;
    movie->next_movie = nullptr;
    movies_.DestroyLevelMovie(movie);
    return;
  }
}

Movie* PlayerMovies::FindOrLoadLevel(int32_t level) {
  Movie* movie = player_.FindLevel(level);
  return movie ? movie : player_.LoadLevel(level);
}

void PlayerMovies::DestroyLevelMovie(Movie* movie) {
  if (!movie || movie == level_zero()) return;
  delete movie;
}

void CorePlayer::RemoveOrUnloadClip(Timeline* clip, bool unload) {
  if (!clip || !clip->own_instance) return;
  Timeline* parent = Clips::ParentClipOf(clip);
  if (!parent) {
    // A level root unloads its whole level.
    const int32_t level = clips_.LevelOf(clip);
    if (level >= 0) UnloadLevel(level);
    return;
  }
  parent->ReplaceChild(clip, unload);
}

Movie* CorePlayer::MakeClipLoadTarget(Timeline* clip) {
  if (!clip || !clip->own_instance || !engineContext) return nullptr;
  Timeline* parent = Clips::ParentClipOf(clip);
  // A level's root stands for its level.
  if (!parent) {
    const int32_t level = clips_.LevelOf(clip);
    return level >= 0 ? LoadLevel(level, false, false) : nullptr;
  }
  // A clip on its way out (moved below the depths a timeline places) is
  // no place to load into.
  if (clip->own_instance->depth < 0) return nullptr;
  Movie* movie = new Movie(engineContext, true);
  if (!movie) return nullptr;
  movie->owner_player = this;
  movie->script_object.SetPlayer(this);
  CharacterEntry* entry =
      NewStandaloneCharacter(&engineContext->heap_allocator(), movie, kCharIdLoadedMovie);
  if (!entry) {
    delete movie;
    return nullptr;
  }
  entry->type = kCharacterLoadedMovie;
  CharacterInstance* placed = parent->PlaceInsteadOfChild(clip, entry, true);
  if (!placed) {
    // Nothing took the container: both go.
    if (entry->use_count == 0) ::operator delete(entry);
    delete movie;
    return nullptr;
  }
  return movie;
}
