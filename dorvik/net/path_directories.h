// Creating the folders a file path needs before the file is opened.
#ifndef DORVIK_NET_PATH_DIRECTORIES_H_
#define DORVIK_NET_PATH_DIRECTORIES_H_

// Creates (mode 0777) every folder of path that is missing: each
// "/"-separated prefix, the last component (the file) excluded. Stops at
// the first failure: 0 when all exist, else a negative result.
int MakePathDirectories(const char* path);

#endif  // DORVIK_NET_PATH_DIRECTORIES_H_
