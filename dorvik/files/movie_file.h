// Where a movie given by path comes from: the URL the engine gets for a
// local movie file, and the built-in movie shown when the file is missing.
#ifndef DORVIK_MOVIE_FILE_H_
#define DORVIK_MOVIE_FILE_H_

#include <cstddef>
#include <cstdint>

// The URL under which the built-in missing-file movie is given.
constexpr const char* kMissingFileMovieUrl = "file://fnf.swf";
// The longest URL made for a local file, without its NUL.
enum { kLocalMovieUrlMax = 1023 };

// True when the path names a movie to fetch over HTTP ("http:", "https:").
bool IsRemoteMoviePath(const char* path);

// The URL of a local movie path: "file://" followed by the path, where a
// relative path (after any "file://" it began with) is taken in the current
// folder. *file gets the path to open (inside `path`). False when the URL
// does not fit in size bytes (or in kLocalMovieUrlMax) or the current folder
// is unknown: a cut URL would name another file.
bool LocalMovieUrl(const char* path, char* url, size_t size, const char** file);

// The built-in movie: red "File not found" on black, 320 x 240 (made by the
// build from tools/gen/missing_file_movie.py).
const uint8_t* MissingFileMovie(size_t* size);

#endif  // DORVIK_MOVIE_FILE_H_
