// The player's movie lists beyond the levels: the import list (libraries
// and Sound object loads) and the fonts known by name, with the lookup of a
// font by name and style.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"

namespace {

constexpr uint32_t kFontStyleBold = 1;
constexpr uint32_t kFontStyleItalic = 2;
constexpr uint32_t kFontStyleExtra = 0x40;
constexpr uint32_t kFontStyleBits = kFontStyleBold | kFontStyleItalic | kFontStyleExtra;

// A level kept only for a sound plays without its actions; it takes the
// import too.
bool PlaysOnlySound(const Movie* level) { return level->TestFlag(kTimelineSkipActions); }

// The registered name without its style byte.
const char* FamilyOf(const RegisteredFont* f) { return f->name && f->name[0] ? f->name + 1 : ""; }
uint32_t StyleOf(const RegisteredFont* f) {
  return f->name && f->name[0] ? (static_cast<uint8_t>(f->name[0]) - 0x20u) & kFontStyleBits : 0;
}

}  // namespace

Movie* CorePlayer::GetImportLevelMovie(int32_t level, AsObject* sound) {
  if (level < 0) level = movies_.level_list().NextImportLevel();
  Movie* existing = FindLevel(level);
  if (existing && PlaysOnlySound(existing)) return existing;
  Movie* movie = Movie::NewInPlayer(this);
  if (!movie) return nullptr;
  movie->depth = level;
  movie->SetMovieFlag(kMovieImportLibrary, true);
  if (sound) {
    // The Sound object hears of the load through this reference.
    movie->sound_object = sound->GetRef();
    if (movie->sound_object) movie->sound_object->AddRef();
  }
  movie->next_movie = movies_.level_list().import_movies();
  movies_.level_list().set_import_movies(movie);
  return movie;
}

bool CorePlayer::RegisterFont(const char* name, CharacterEntry* font, Movie* movie) {
  return movies_.level_list().AddRegisteredFont(HeapAllocator(), name, font, movie);
}

void CorePlayer::RegisterPlayerFont(const char* key, CharacterEntry* font) {
  RegisterFont(key, font, font ? font->owner : nullptr);
}

CharacterEntry* CorePlayer::FindFont(const char* name, uint32_t style) {
  RegisteredFont* fonts = movies_.level_list().registered_fonts();
  if (!fonts) return nullptr;
  if (!fonts->next && fonts->font) return fonts->font;
  // The font movies first, relaxing the style as far as bold alone.
  const uint32_t tries[] = {style, style & ~kFontStyleExtra, kFontStyleBold};
  for (int i = 0; i < 3; ++i) {
    if (i == 1 && !(style & kFontStyleExtra)) continue;
    if (i == 2 && (style & (kFontStyleBold | kFontStyleItalic)) != (kFontStyleBold | kFontStyleItalic)) break;
    for (Movie* m = movies_.level_list().font_movies(); m; m = m->next_movie) {
      if (CharacterEntry* found = m->FindFont(name, tries[i])) return found;
    }
  }
  if (name) {
    const size_t n = strlen(name);
    for (RegisteredFont* f = fonts; f; f = f->next) {
      if (f->font && StrNICmp(FamilyOf(f), name, n) == 0) return f->font;
    }
  }
  if (style) {
    for (RegisteredFont* f = fonts; f; f = f->next) {
      if (f->font && StyleOf(f) == style) return f->font;
    }
  }
  return fonts->font;
}

void PlayerMovies::ForgetMovie(Movie* movie) {
  if (player_.currentMovieScope == movie) {
    player_.currentMovieScope = movie == level_zero() ? nullptr : level_zero();
  }
  player_.ForgetTimeline(movie);
  // What its placements still hold is given back as they go.
  player_.display_list()->accounts().Forget(movie);
}
