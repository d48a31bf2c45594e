// The device fonts the player hands its engine: a small SWF 7 movie of three
// outline fonts (sans, serif, monospaced) named as the default device fonts,
// built into the program, or the custom font movie the options loaded.
#ifndef DORVIK_DEVICE_FONT_MOVIE_H_
#define DORVIK_DEVICE_FONT_MOVIE_H_

#include <cstddef>
#include <cstdint>

// The built-in movie (made by the build from tools/gen/device_font_movie.py
// over its stroke design) and its size.
extern const uint8_t* const DeviceFontMovie;
extern const size_t kDeviceFontMovieSize;

// The movie to hand over: the custom font movie when one of non-zero size is
// loaded (it replaces the built-in one completely), else the built-in one.
// *movie gets its address; the result is its size, never 0.
long GetDeviceFontMovie(const unsigned char** movie);

#endif  // DORVIK_DEVICE_FONT_MOVIE_H_
