// The folder on removable media where network streams are captured
// (captureCache) and read back (useCache). What lies there comes from a
// stick anyone may have written, and the names come from movies' URLs, so
// a path is taken only when no segment is ".." and every part below the
// folder is opened without following a link: nothing outside the folder is
// ever read or written through it.
//
// The folder is keyed by the URL's path alone, so each copy also has a
// record of the site it came from ("<scheme><host>:<port>"), and a copy is
// given only to a URL of that site: another site's copy of the same path
// given as this site's answer would carry this site's rights. The records
// lie under their own folder beside the capture folder, at the copy's
// relative path: every name inside the capture folder is some URL's copy
// (a path with a query keeps its last segment as the name), so a record
// there could be written by a site as its answer.
#ifndef DORVIK_NET_CACHE_FOLDER_H_
#define DORVIK_NET_CACHE_FOLDER_H_

#include <cstddef>

// The folder, as a device path.
extern const char kStreamCacheFolder[];
// The folder of the copies' records of their sites, as a device path.
extern const char kStreamCacheOriginFolder[];

// The longest origin text a record holds.
constexpr size_t kStreamCacheOriginMax = 1024;

// The origin text of a URL, "<scheme><host>:<port>", into out. False when
// it does not fit.
bool StreamCacheOrigin(const char* protocol, const char* host, int port, char* out, size_t size);

// The local path of a URL path in the folder: "<folder>/<path>/data", cut
// at the first "?" (which also drops the "/data" tail). A new text
// (DV_FREE), or null when memory ran out.
char* StreamCachePath(const char* url_path);

// Whether a path holds a ".." segment.
bool HasParentSegment(const char* path);

// Opens the folder that holds the last segment of a relative path below a
// fixed device folder (making the missing folders along it, and the fixed
// folder, when create; no link followed) and copies that segment into
// leaf; an empty leaf names the fixed folder itself. A descriptor, or -1
// with errno set.
int OpenParentBelow(const char* folder, const char* relative, bool create, char (&leaf)[256]);

// Reads the regular file at leaf of dir (no link followed) as a record of
// one line: at most capacity - 2 bytes, no NUL, and a line break that ends
// it. The line, without its break, goes to text (NUL-terminated) and its
// length to *length; false for anything else, which is no record.
bool ReadOneLineRecord(int dir, const char* leaf, char* text, size_t capacity, size_t* length);

// Opens a local path made by StreamCachePath. Reading: an existing file or
// folder (O_RDONLY | O_NONBLOCK). Creating: the missing folders along the
// path are made (0777; the first failure stops), the file is created or
// truncated (0666) for writing. A descriptor (close-on-exec), or -1 with
// errno set: ELOOP or ENOTDIR for a link on the way, EACCES for a ".." segment or a
// path outside the folder.
int OpenInStreamCache(const char* local_path, bool create);

// A copy being written into the folder. It is written under a temporary
// name beside its place and goes there only when its answer is whole and
// came from the URL itself (Keep), with the record of its site; any other
// end removes it (Drop). So a later run never reads a part of an answer, a
// failed answer, or another site's answer as this URL's, and a good copy
// from before stays until a new one is whole.
struct StreamCacheCopy {
  int folder = -1;         // the folder it goes in
  int file = -1;           // the temporary file, open for writing
  int origin_folder = -1;  // the folder its record goes in
  char name[256] = "";     // its place in both folders
  char temp[64] = "";      // the temporary name
};

// Starts a copy for a local path made by StreamCachePath: the missing
// folders along it, and along its record's path, are made as
// OpenInStreamCache makes them. False, with errno as OpenInStreamCache
// sets it, when it cannot be.
bool BeginStreamCacheCopy(const char* local_path, StreamCacheCopy* copy);
// Puts the copy in its place, replacing what was there, with the record
// that it came from `origin`. The old record goes first and the new one
// comes last, so that whatever step fails or is cut short, no copy is left
// with a record of another site's answer: at worst a copy without a record,
// which is never given. False when the copy or its record could not be put
// in place (a copy not in place is removed).
bool KeepStreamCacheCopy(StreamCacheCopy* copy, const char* origin);
// Removes the copy. Nothing for a copy not begun or already ended.
void DropStreamCacheCopy(StreamCacheCopy* copy);

// How a copy's record compares with a URL's origin.
enum class StreamCacheOriginMatch {
  kSame,   // recorded as coming from that origin
  kNone,   // no record (or one that cannot be read): made by an older player
  kOther,  // recorded as coming from another site
};

// Reads the record of the copy at a local path made by StreamCachePath (no
// link followed) and compares it with `origin`, ignoring case. The record
// text goes into recorded ("" for kNone).
StreamCacheOriginMatch MatchStreamCacheOrigin(const char* local_path, const char* origin, char* recorded,
                                              size_t size);

#endif  // DORVIK_NET_CACHE_FOLDER_H_
