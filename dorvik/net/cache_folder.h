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

#endif  // DORVIK_NET_CACHE_FOLDER_H_
