// Files the player makes for itself in folders that others can write
// (/tmp, /var/run, and logs wherever an option puts them): a link planted
// at the name is never followed, so it cannot turn the player's write
// onto a file elsewhere.
#ifndef DORVIK_OWN_FILE_H_
#define DORVIK_OWN_FILE_H_

#include <cstdio>

// open(2) of the host path with O_NOFOLLOW and O_CLOEXEC added: a link at
// the name fails with ELOOP.
int OpenOwnFile(const char* host_path, int flags, unsigned mode);

// The same as a C stream: mode "a" appends and "w" truncates (with "+"
// also reading), creating the file (0644) as fopen would.
FILE* OpenOwnStream(const char* host_path, const char* mode);

// Makes the file afresh: whatever stands at the name (a stale file of an
// earlier run, a planted link) is removed, and the file is created with
// O_EXCL, so that what is opened is the new file and nothing else. Tried
// again a few times when something is put there in between. flags as for
// open(2) (O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC are added); -1 with
// errno when it cannot be made.
int CreateFreshFile(const char* host_path, int flags, unsigned mode);

#endif  // DORVIK_OWN_FILE_H_
