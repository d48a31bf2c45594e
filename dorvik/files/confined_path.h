// Paths that a movie gives (file and sys URLs, fscommand files, the file
// natives, soft-event file names) under a device root: resolved as the
// system would open them and kept inside the root.
#ifndef DORVIK_CONFINED_PATH_H_
#define DORVIK_CONFINED_PATH_H_

#include <cstddef>

// Writes into buf the host path that `path` names and returns buf, or null
// (logged with `who`) when it cannot be used.
//
// Without a device root the path is the device's own (DevicePath).
//
// Under a root, a relative path is read from the device's top, as the
// device reads it from "/". The path is then resolved component by
// component as the system would: "." and repeated slashes drop, ".." goes
// up, and every symbolic link met is followed (at most 40). A component
// that does not exist yet ends the following: the rest is taken as text.
// The result must be the root or lie below it; a path that leaves it is
// refused. The resolved path is what the caller opens, so that what was
// checked is what is used. With follow_last false a link that is the last
// component is not followed (for removing the link itself).
const char* ConfinedDevicePath(const char* path, char* buf, size_t size, const char* who,
                               bool follow_last = true);

// The program to run for one of the device's helper commands (save_time,
// time_zone.sh). Without a device root: the name itself, found through
// PATH as on the device. Under a root: the first executable file of that
// name in a PATH folder that lies inside the root, or in the same folder
// taken under the root (the root's own bin); null when there is none, and
// then nothing may run on the real machine.
const char* DeviceToolPath(const char* name, char* buf, size_t size);

#endif  // DORVIK_CONFINED_PATH_H_
