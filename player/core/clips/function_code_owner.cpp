// Which movie's data holds the code of a function being defined. A function
// shares its body with that movie (counted on the movie's data references)
// instead of copying it; the movie's flags tell whether the function must
// copy after all, whether it must be able to copy later because the movie
// may let go of its data, and whether the last holder frees the data.
#include "player/core/core_player.h"
#include "player/script/as_function_object.h"

namespace {

bool HoldsCode(const Movie* movie, const uint8_t* code) {
  const uint8_t* data = movie ? movie->data() : nullptr;
  return data && code >= data && code - data < movie->data_length;
}

}  // namespace

bool CorePlayer::FindCodeOwner(Movie* given, const uint8_t* code, CodeOwner* owner) {
  if (!code || !owner) return false;
  Movie* movie = HoldsCode(given, code) ? given : nullptr;
  // Code that runs for a timeline of another movie (an imported symbol)
  // lies in the data of one of the player's root movies.
  for (Movie* m = movies().level_zero(); !movie && m; m = m->next_movie) {
    if (HoldsCode(m, code)) movie = m;
  }
  for (Movie* m = movies_.level_list().import_movies(); !movie && m; m = m->next_movie) {
    if (HoldsCode(m, code)) movie = m;
  }
  if (!movie) return false;
  uint32_t flags = 0;
  if (movie->TestMovieFlag(kMovieOwnsData)) flags |= CodeOwner::kOwnsData;
  if (movie->TestMovieFlag(kMoviePreinstalledClass)) flags |= CodeOwner::kCopyCode;
  if (movie->TestMovieFlag(kMovieRealMovie)) flags |= CodeOwner::kMayDropData;
  owner->flags = flags;
  owner->refs = &movie->script_data;
  owner->data_block = const_cast<uint8_t*>(movie->data());
  return true;
}
