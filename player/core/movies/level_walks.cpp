// Walks over the player's movie lists that release them: every level but
// level 0 and every movie of the import list goes, and level 0 is reset.
#include "player/core/core_player.h"

void CorePlayer::ReleaseLevels() {
  Movie* zero = movies().level_zero();
  while (Movie* level = zero->next_movie) {
    zero->next_movie = level->next_movie;
    level->next_movie = nullptr;
    movies_.DestroyLevelMovie(level);
  }
  zero->Reset();
  while (Movie* movie = movies_.level_list().import_movies()) {
    movies_.level_list().set_import_movies(movie->next_movie);
    movie->next_movie = nullptr;
    movies_.DestroyLevelMovie(movie);
  }
}
