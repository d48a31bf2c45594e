/*
 * Creates the missing directories above a file, outermost first, by cutting a private copy of the
 * path at one slash after another.
 */
#include "dorvik/net/path_directories.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

// For "a/b/c.txt" this makes "a", then "a/b"; directories made before a failure stay.
int MakePathDirectories(const char* path) {
  if (!path || !*path) return -1;
  const size_t length = strlen(path);
  char* prefix = static_cast<char*>(DV_MALLOC(length + 1));
  if (!prefix) return -1;
  memcpy(prefix, path, length + 1);
  int result = 0;
  // Each '/' after the first character ends a prefix; the text after the
  // last one is the file itself.
  for (size_t i = 1; i < length && result == 0; ++i) {
    if (prefix[i] != '/') continue;
    prefix[i] = '\0';
    struct stat st;
    if (stat(prefix, &st) != 0) {
      // EEXIST is no failure: another process may have made the directory since the stat.
      if (mkdir(prefix, 0777) != 0 && errno != EEXIST) {
        DorvikDebug::Print("MakePathDirectories(%s) mkdir(%s) failed, errno = %d (%s)\n", path, prefix,
                           errno, strerror(errno));
        result = -1;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      DorvikDebug::Print("MakePathDirectories(%s) %s is not a directory\n", path, prefix);
      result = -2;
    }
    // Puts the slash back so that the next prefix spans the path from its start.
    prefix[i] = '/';
  }
  DV_FREE(prefix);
  return result;
}
