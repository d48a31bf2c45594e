// Shell commands whose output the port reads: the volume, the link quality,
// the device identity, the time zone, and what a privileged movie runs.
//
// backtick runs one command as a child process and returns what it prints on
// its standard output, without blocking the main loop for long unnoticed: it
// warns once the command has taken 2 s, and once the long time-out has passed
// it complains, drops the command or ends the player (BacktickLongTimeoutAct).
// The child runs in a process group of its own with /dev/null as its input;
// a dropped command's whole group is signalled and the child reaped within a
// bounded time, so the caller never waits on it without end.
//
// Every descriptor the port opens is close-on-exec, so children (and a
// forced restart) inherit none of them.
#ifndef DORVIK_BACKTICK_H_
#define DORVIK_BACKTICK_H_

#include <sys/types.h>

#include <cstddef>

// The command's standard output, run through /bin/sh: a tracked, NUL-
// terminated text owned by the caller (free it with DV_FREE), empty when the
// command printed nothing, failed, or could not be started. Null only when
// not even the empty text could be allocated.
char* backtick(const char* command);

// The same for a program found through PATH and run without a shell:
// argv[0] is its name, the words after it its arguments, each passed as it
// is (nothing is interpreted). argv ends with a null.
char* backtick_argv(const char* const* argv);

// Starts a child as backtick does (its own process group, /dev/null as
// input, its output on a pipe whose read end, close-on-exec, is *read_fd);
// false with errno set.
bool SpawnOutputChild(const char* path, char* const argv[], bool search, pid_t* pid, int* read_fd);

// The words of argv (ending with a null) joined by blanks into out, cut to
// its size: for log lines.
void JoinWords(const char* const* argv, char* out, size_t size);

// Sets or clears the close-on-exec flag of a descriptor; silent on failure.
void SetCloseOnExec(int fd, bool on);

enum {
  kBacktickWarnAfterMs = 1999,          // "2 seconds exceeded" after this
  kBacktickReadPiece = 1024,            // bytes per read
  kBacktickMaxOutput = 1024 * 1024,     // a command printing more is dropped
  kBacktickDefaultLongTimeout = 10,     // seconds
};

// Long time-out actions (other values act as kBacktickExit).
enum BacktickAction { kBacktickContinue = 0, kBacktickAbort = 1, kBacktickExit = 2 };

// Process-wide settings (options BacktickDebug, BacktickLongTimeout,
// BacktickLongTimeoutAct). Debug level 1 logs each result, 2 every read.
void IncrementBacktickDebug();
void SetBacktickDebug(int level);
int BacktickDebug();
void SetBacktickLongTimeout(int seconds);
int BacktickLongTimeout();
void SetBacktickLongTimeoutAction(int action);
int BacktickLongTimeoutAction();

#endif  // DORVIK_BACKTICK_H_
