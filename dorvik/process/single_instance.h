// One player at a time. The running player announces itself in a pid file
// (its process id and a line feed, mode 0640, kept open and close-on-exec
// for the whole run); a new player refuses to start while the file names a
// live process of this program, unless told to ignore it (-z). The same
// file lets an operator signal the running player (-F).
//
// The file is read by its leading digits (a number without its line feed
// still reads whole). Both the start and -F check that the process is this
// program (ProcessRunsThisProgram: the name in the real /proc/<pid>/stat,
// not under the device root), so a stale file naming a reused process id
// neither stops the start nor gets an unrelated process signalled or
// killed.
#ifndef DORVIK_SINGLE_INSTANCE_H_
#define DORVIK_SINGLE_INSTANCE_H_

#include <sys/types.h>

constexpr const char* kPidFilePath = "/var/run/dorvikvorlaplayer.pid";

// The process id named by the pid file at the (device) path, or 0 when the
// file cannot be read, holds fewer than 2 bytes, holds no number of 1 or
// more, or names no process; each reason is logged.
pid_t GetRegisteredInstancePid(const char* path);

// 1 when this player may run (*fd then holds the open pid file, or -1 when
// -z let it run without one), 0 when it may not.
int ExclusivePid(int* fd, bool ignore_running_instance);

// Closes and deletes the pid file when *fd holds one (shutdown).
void RemovePidFile(int* fd);

// The -F operation: 0 when the running player was signalled as asked (and,
// for SIGINT, SIGTERM and SIGKILL, ended), -1 when not. Messages go to
// standard error.
int SignalRunningInstance(int signal);

// True when the real /proc/<pid>/stat names the same program as this
// process's own.
bool ProcessRunsThisProgram(pid_t pid);

// The wait of SignalRunningInstance, in seconds: one retry after the first,
// the time-out after more than this many.
enum { kSignalWaitSeconds = 10 };

#endif  // DORVIK_SINGLE_INSTANCE_H_
