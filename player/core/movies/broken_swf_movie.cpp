/*
 * Exports the generated byte array as a pointer and its size.
 */
#include "player/core/movies/broken_swf_movie.h"

#include "broken_swf_movie_data.h"

const uint8_t* const kBrokenSwfMovie = kBrokenSwfMovieBytes;
const size_t kBrokenSwfMovieSize = sizeof kBrokenSwfMovieBytes;
