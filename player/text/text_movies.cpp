/*
 * Shares one installed answerer through a global pointer, never deleting it.
 */
#include "player/text/text_movies.h"

namespace {

TextMovies* g_text_movies = nullptr;

}  // namespace

void InstallTextMovies(TextMovies* movies) { g_text_movies = movies; }

TextMovies* InstalledTextMovies() {
  // Keeps the result non-null, even after installing null.
  static TextMovies no_movies;
  return g_text_movies ? g_text_movies : &no_movies;
}
