// Paths that a movie gives (file and sys URLs, fscommand files, the file
// natives, soft-event file names) under a device root: resolved as the
// system would open them and kept inside the root.
#ifndef DORVIK_CONFINED_PATH_H_
#define DORVIK_CONFINED_PATH_H_

#include <cstddef>

// Writes into buf the host path that `path` names and returns buf, or null
// (logged with `who`) when it cannot be used.
//
// A relative path is read from the device's top under a root, as the
// device reads it from "/"; without a root it is read from the current
// folder, as before. The path is then resolved component by component as
// the system would: "." and repeated slashes drop, ".." goes up, and every
// symbolic link met is followed (at most 40). A component that does not
// exist yet ends the following: the rest is taken as text. The result
// must be the root or lie below it (without a root, the root is "/"); a
// path that leaves it is refused. With follow_last false a link that is
// the last component is not followed (for removing the link itself).
//
// The text is only the check: what it names may change before it is
// opened. Open a movie's path with OpenConfined, never by this text.
const char* ConfinedDevicePath(const char* path, char* buf, size_t size, const char* who,
                               bool follow_last = true);

// Opens the path a movie gives where it was checked. The path is resolved
// by ConfinedDevicePath (every link followed, the result inside the root),
// and that link-free result is opened relative to a descriptor of the root
// without following any link at all (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS; one openat(..., O_NOFOLLOW) per component on a
// kernel without it). A folder swapped for a link after the check is then
// refused, never followed out of the root. Every open of a movie-given
// path goes through here (the *at calls use OpenConfinedFolder).
//
// flags and mode as for open(2); O_CLOEXEC is added. With follow_last
// false a link that is the last component is not followed (O_PATH |
// O_NOFOLLOW then opens the link itself). `within`, a device path or null:
// the result must also lie below that folder. Returns the descriptor, or
// -1 with errno set: EACCES when the path was refused (logged with who),
// ELOOP when a link turned up on the way since the check (logged too).
int OpenConfined(const char* path, int flags, unsigned mode, const char* who,
                 bool follow_last = true, const char* within = nullptr);

// The folder that holds the path's last component, opened as OpenConfined
// opens (O_PATH | O_DIRECTORY), with that component's name in leaf: for
// unlinkat, mkdirat and fstatat(AT_SYMLINK_NOFOLLOW). A link that is the
// last component is not followed, unless follow_last: then the folder and
// name are those of the file the link leads to (for a write that replaces
// that file by a rename in its folder). -1 with errno when refused or too
// long.
int OpenConfinedFolder(const char* path, char* leaf, size_t leaf_size, const char* who,
                       const char* within = nullptr, bool follow_last = false);

// Makes (mode 0777) every missing folder of the path but its last
// component, each by mkdirat in its parent opened by OpenConfinedFolder.
// 0, or -1 with errno (ENOTDIR when something else is in the way).
int MakeConfinedFolders(const char* path, const char* who);

// Tests: true makes OpenConfined open one component at a time, as it does
// on a kernel without openat2; false goes back to asking the kernel.
void ConfinedOpenByComponentsForTest(bool on);

// Tests: the folder-by-folder open itself, below the descriptor base, for
// paths no walk would hand it.
int ConfinedOpenComponentsForTest(int base, const char* relative, int flags, unsigned mode);

// The program to run for one of the device's helper commands (save_time,
// time_zone.sh). Without a device root: the name itself, found through
// PATH as on the device. Under a root: the first executable file of that
// name in a PATH folder that lies inside the root, or in the same folder
// taken under the root (the root's own bin); null when there is none, and
// then nothing may run on the real machine.
const char* DeviceToolPath(const char* name, char* buf, size_t size);

#endif  // DORVIK_CONFINED_PATH_H_
