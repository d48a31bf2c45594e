// The one way the port reads a folder's entries. A folder held as an O_PATH
// descriptor (OpenConfinedFolder's, as downloads and the store hold theirs)
// lists nothing: reading its entries fails with EBADF. So a listing always
// reopens the folder for reading on a descriptor of its own. Plain POSIX: the
// volume tool links it too.
#ifndef DORVIK_FOLDER_LISTING_H_
#define DORVIK_FOLDER_LISTING_H_

#include <dirent.h>

// Lists the folder of an open descriptor, which may be O_PATH; the caller's
// descriptor stays open and its own. Close the result with closedir; null
// with errno.
DIR* ListOpenFolder(int folder);

// The same for a folder by its host path (a device's own folders, never a
// path a movie gives: those are opened confined first).
DIR* ListFolderAt(const char* host_path);

#endif  // DORVIK_FOLDER_LISTING_H_
