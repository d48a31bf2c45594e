// The player's vector font movies: SWF 7 movies of font definitions that
// the host hands in before the root movie starts. Each is an internal movie
// (no actions, no background colour, no sandbox) that stands still at its
// first frame, whose definitions the text engine searches by font name. The
// list lives as long as the player.
#include "player/core/core_player.h"
#include "player/display/character_instance.h"

namespace {

// The level of the first font movie: far above any level a movie can
// load. Each further one stands one level higher, as a depth of the display
// holds one movie root.
constexpr int32_t kFontMovieLevel = 0xFFFF;

}  // namespace

Movie* PlayerMovies::NewFontMovie(Movie*** tail) {
  Movie* movie = Movie::NewInPlayer(&player_);
  if (!movie) return nullptr;
  *tail = levels_.font_movies_head();
  int32_t level = kFontMovieLevel;
  for (; **tail; *tail = &(**tail)->next_movie) ++level;
  movie->depth = level;
  movie->SetMovieFlag(kMovieInternal, true);
  movie->SetFlag(kTimelinePlaying, false);
  player_.display_list()->AddTimeline(movie);
  return movie;
}

bool CorePlayer::AddFontMovie(const uint8_t* data, int32_t length) {
  if (!data || length <= 0 || stopping()) return false;
  Movie** tail = nullptr;
  Movie* movie = movies_.NewFontMovie(&tail);
  if (!movie) return false;
  // The bytes stay the host's: the movie reads them where they are.
  const bool loaded = movie->LoadFromMemory(const_cast<uint8_t*>(data), length, Movie::kLoadShare);
  if (!loaded || movie->load_status == -2 || stopping()) {
    Movie::Delete(movie);
    return false;
  }
  // Its definitions are read by showing its first frame. What that frame
  // places stays hidden: the movie lends fonts and is no part of the stage,
  // and its fields, above every level, would take the pointer from the
  // movies below them.
  movie->ShowFirstFrame();
  movie->GotoFrame(0);
  if (CharacterInstance* root = movie->own_instance) root->flags &= ~CharacterInstance::kVisible;
  *tail = movie;
  return true;
}

bool CorePlayer::AddFontFile(const char* path) {
  if (!path || stopping()) return false;
  Movie** tail = nullptr;
  Movie* movie = movies_.NewFontMovie(&tail);
  if (!movie) return false;
  // Its fonts are read from the file now; their glyphs when drawn.
  if (!movie->LoadFontFile(path)) {
    Movie::Delete(movie);
    return false;
  }
  *tail = movie;
  return true;
}

void PlayerMovies::ReleaseFontMovies() {
  // The fonts registered by name live in these movies.
  levels_.ClearRegisteredFonts();
  Movie** head = levels_.font_movies_head();
  while (Movie* movie = *head) {
    *head = movie->next_movie;
    movie->next_movie = nullptr;
    Movie::Delete(movie);
  }
}
