/*
 * Tells movies fetched over HTTP from local ones, builds the file URL of a local one and hands out
 * the built-in movie's bytes.
 */
#include "dorvik/files/movie_file.h"

#include <unistd.h>

#include <cstring>

#include "missing_file_movie_data.h"

namespace {

constexpr char kFileScheme[] = "file://";

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

bool IsRemoteMoviePath(const char* path) {
  return path && (StartsWith(path, "http:") || StartsWith(path, "https:"));
}

bool LocalMovieUrl(const char* path, char* url, size_t size, const char** file) {
  if (size) url[0] = '\0';
  if (file) *file = nullptr;
  if (!path || !size) return false;
  if (StartsWith(path, kFileScheme)) path += sizeof kFileScheme - 1;
  char folder[kLocalMovieUrlMax + 1] = "";
  if (path[0] != '/') {
    if (!getcwd(folder, sizeof folder)) return false;
    const size_t n = strlen(folder);
    // In the top folder getcwd gives "/", which needs no second slash.
    if (n == 0 || folder[n - 1] != '/') {
      if (n + 1 >= sizeof folder) return false;
      folder[n] = '/';
      folder[n + 1] = '\0';
    }
  }
  const size_t length = (sizeof kFileScheme - 1) + strlen(folder) + strlen(path);
  // The length leaves out the NUL, so length == size is refused: "b.swf" in /tmp makes 17
  // characters and needs 18 bytes.
  if (length > kLocalMovieUrlMax || length >= size) return false;
  strcpy(url, kFileScheme);
  strcat(url, folder);
  strcat(url, path);
  if (file) *file = path;
  return true;
}

const uint8_t* MissingFileMovie(size_t* size) {
  if (size) *size = sizeof kMissingFileMovieBytes;
  return kMissingFileMovieBytes;
}
