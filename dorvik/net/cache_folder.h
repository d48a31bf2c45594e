// The folder on removable media where network streams are captured
// (captureCache) and read back (useCache). What lies there comes from a
// stick anyone may have written, and the names come from movies' URLs, so
// a path is taken only when no segment is ".." and every part below the
// folder is opened without following a link: nothing outside the folder is
// ever read or written through it.
#ifndef DORVIK_NET_CACHE_FOLDER_H_
#define DORVIK_NET_CACHE_FOLDER_H_

#include <cstddef>

// The folder, as a device path.
extern const char kStreamCacheFolder[];

// The local path of a URL path in the folder: "<folder>/<path>/data", cut
// at the first "?" (which also drops the "/data" tail). A new text
// (DV_FREE), or null when memory ran out.
char* StreamCachePath(const char* url_path);

// Whether a path holds a ".." segment.
bool HasParentSegment(const char* path);

// Opens a local path made by StreamCachePath. Reading: an existing file or
// folder (O_RDONLY | O_NONBLOCK). Creating: the missing folders along the
// path are made (0777; the first failure stops), the file is created or
// truncated (0666) for writing. A descriptor (close-on-exec), or -1 with
// errno set: ELOOP or ENOTDIR for a link on the way, EACCES for a ".." segment or a
// path outside the folder.
int OpenInStreamCache(const char* local_path, bool create);

// A copy being written into the folder. It is written under a temporary
// name beside its place and goes there only when its answer is whole and
// came from the URL itself (Keep); any other end removes it (Drop). So a
// later run never reads a part of an answer, a failed answer, or another
// site's answer as this URL's, and a good copy from before stays until a
// new one is whole.
struct StreamCacheCopy {
  int folder = -1;  // the folder it goes in
  int file = -1;    // the temporary file, open for writing
  char name[256] = "";  // its place in the folder
  char temp[64] = "";   // the temporary name
};

// Starts a copy for a local path made by StreamCachePath: the missing
// folders along it are made as OpenInStreamCache makes them. False, with
// errno as OpenInStreamCache sets it, when it cannot be.
bool BeginStreamCacheCopy(const char* local_path, StreamCacheCopy* copy);
// Puts the copy in its place, replacing what was there. False when that
// failed (the copy is then removed).
bool KeepStreamCacheCopy(StreamCacheCopy* copy);
// Removes the copy. Nothing for a copy not begun or already ended.
void DropStreamCacheCopy(StreamCacheCopy* copy);

#endif  // DORVIK_NET_CACHE_FOLDER_H_
