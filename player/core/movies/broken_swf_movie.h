// The built-in movie shown in place of content that the player does not run
// (ActionScript 3 movies): a plain SWF made at build time, one frame with a
// picture that marks the content as unplayable.
#ifndef PLAYER_CORE_BROKEN_SWF_MOVIE_H_
#define PLAYER_CORE_BROKEN_SWF_MOVIE_H_

#include <cstddef>
#include <cstdint>

extern const uint8_t* const kBrokenSwfMovie;
extern const size_t kBrokenSwfMovieSize;

#endif  // PLAYER_CORE_BROKEN_SWF_MOVIE_H_
