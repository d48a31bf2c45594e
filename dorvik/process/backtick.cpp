#include "dorvik/process/backtick.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/si_time.h"

extern char** environ;

namespace {

int g_debug = 0;
int g_long_timeout = kBacktickDefaultLongTimeout;
int g_long_action = kBacktickContinue;

// How long one wait for output lasts; a signal (the quit request) ends it
// early. The clock and the quit flag are looked at after each.
constexpr int kPollMs = 10;
// After a drop: the group has this long to end on SIGTERM, then it is
// killed and the child gets as long again to be reaped. Counted in steps,
// not by the clock, so a clock that stands still cannot stretch them.
constexpr int kReapStepMs = 5;
constexpr int kReapSteps = 100;

// The output so far; grows geometrically (a command printing much would
// otherwise cost a copy of everything per piece).
struct Output {
  char* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  bool Append(const char* data, size_t n) {
    if (length + n + 1 > capacity) {
      size_t want = capacity ? capacity : kBacktickReadPiece + 1;
      while (want < length + n + 1) want *= 2;
      char* grown = static_cast<char*>(DV_REALLOC(text, want));
      if (!grown) return false;
      text = grown;
      capacity = want;
    }
    memcpy(text + length, data, n);
    length += n;
    text[length] = '\0';
    return true;
  }
};

// Moves a descriptor above the standard three, close-on-exec, so that
// placing it on the child's standard output is a real move.
int AboveStandard(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// Starts the child with its output on a pipe; false with errno set.
bool Spawn(const char* path, char* const argv[], bool search, pid_t* pid, int* read_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fds[0] = AboveStandard(fds[0]);
  fds[1] = AboveStandard(fds[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    int err = errno;
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    errno = err;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The terminal's input would stop a child of another process group.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // A group of its own, so that a dropped command goes with all it started;
  // the player's signal handling is not the command's.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD})
    sigaddset(&defaults, sig);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = search ? posix_spawnp(pid, path, &actions, &attr, argv, environ)
                  : posix_spawn(pid, path, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    errno = rc;
    return false;
  }
  *read_fd = fds[0];
  return true;
}

// Waits at most `steps` steps for the child; true once it is reaped (or is
// not ours to reap any more).
bool Reap(pid_t pid, int steps) {
  for (int i = 0;; ++i) {
    int status;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    if (i >= steps) return false;
    usleep(kReapStepMs * 1000);
  }
}

// Ends a dropped command: its whole group is asked to stop, then killed.
void EndDroppedCommand(pid_t pid) {
  kill(-pid, SIGTERM);
  bool reaped = Reap(pid, kReapSteps);
  // Whatever of the group ignored the request.
  kill(-pid, SIGKILL);
  if (!reaped && !Reap(pid, kReapSteps))
    DorvikDebug::PrintLevel(kDebugError, "backtick - process %d did not end, leaving it\n", static_cast<int>(pid));
}

const char* ActionText(int action) {
  switch (action) {
    case kBacktickContinue: return "still waiting";
    case kBacktickAbort: return "aborting";
    default: return "exiting vorlaplayer!!";
  }
}

char* Run(const char* shown, const char* suffix, const char* path, char* const argv[], bool search) {
  DorvikDebug::Print("backtick('%s')%s\n", shown, suffix);
  const uint32_t start = SI_GetRawTime();
  Output out;
  bool aborted = false;
  bool late_seen = false;
  bool long_handled = false;
  uint32_t late = 0;
  pid_t pid = -1;
  int fd = -1;
  if (!Spawn(path, argv, search, &pid, &fd)) {
    DorvikDebug::PrintLevel(kDebugError, "backtick ERROR: popen(\"%s\",\"r\") FAILED, errno = %d\n", shown, errno);
  } else {
    // The loop ends with the child reaped, or dropped (abort, quit).
    bool reaped = false;
    const int64_t long_ms = static_cast<int64_t>(g_long_timeout) * 1000;
    while (true) {
      if (ClientObject::process().QuitRequested()) break;
      if (fd >= 0) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, kPollMs) > 0) {
          char piece[kBacktickReadPiece];
          ssize_t n = read(fd, piece, sizeof piece);
          if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
          if (g_debug >= 2) DorvikDebug::Print("got %d bytes\n", static_cast<int>(n));
          if (n <= 0) {
            close(fd);
            fd = -1;  // the command's end is awaited below
          } else if (out.length + static_cast<size_t>(n) > kBacktickMaxOutput || !out.Append(piece, n)) {
            DorvikDebug::PrintLevel(kDebugError, "backtick - output of '%s' exceeds %u bytes, dropping it\n", shown,
                                    static_cast<unsigned>(out.length + static_cast<size_t>(n)));
            aborted = true;
            break;
          } else if (g_debug >= 2) {
            DorvikDebug::Print("data %s\n", out.text);
          }
        }
      } else {
        // The output ended; the command may still run a while.
        int status;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) {
          reaped = true;
          break;
        }
        usleep(1000);
      }
      const uint32_t elapsed = SI_GetRawTime() - start;
      if (elapsed > kBacktickWarnAfterMs) {
        if (!late_seen) DorvikDebug::Print("backtick TIMEOUT: 2 seconds exceeded on %s\n", shown);
        late_seen = true;
        late = elapsed;
        if (!long_handled && static_cast<int64_t>(late) >= long_ms) {
          long_handled = true;
          DorvikDebug::Print("backtick TIMEOUT: %d seconds exceeded on %s, %s!\n", g_long_timeout, shown,
                             ActionText(g_long_action));
          if (g_long_action != kBacktickContinue) {
            if (g_long_action != kBacktickAbort) ClientObject::RequestExit(false);
            aborted = true;
            break;
          }
        }
      }
    }
    if (fd >= 0) close(fd);
    if (!reaped) EndDroppedCommand(pid);
  }
  if (!out.text) out.Append("", 0);
  if (g_debug >= 1) {
    const uint32_t took = SI_GetRawTime() - start;
    DorvikDebug::Print("Result 0x%08lx (len=%d) '%s' time %ld.%03lds\n", reinterpret_cast<unsigned long>(out.text),
                       out.length ? static_cast<int>(out.length + 1) : 0, out.text ? out.text : "",
                       static_cast<long>(took / 1000), static_cast<long>(took % 1000));
  }
  if (late_seen)
    DorvikDebug::Print("!!! Backtick %s with final timeout %ld.%03lds\n", aborted ? "aborted" : "completed",
                       static_cast<long>(late / 1000), static_cast<long>(late % 1000));
  return out.text;
}

}  // namespace

char* backtick(const char* command) {
  if (!command) command = "";
  const char* argv[] = {"sh", "-c", command, nullptr};
  return Run(command, "", "/bin/sh", const_cast<char* const*>(argv), false);
}

char* backtick_argv(const char* const* argv) {
  if (!argv || !argv[0]) {
    const char* none[] = {"", nullptr};
    return backtick_argv(none);
  }
  // The words joined, for the log lines only.
  char shown[512];
  JoinWords(argv, shown, sizeof shown);
  return Run(shown, " (no shell)", argv[0], const_cast<char* const*>(argv), true);
}

void JoinWords(const char* const* argv, char* out, size_t size) {
  if (!size) return;
  size_t n = 0;
  out[0] = '\0';
  for (const char* const* word = argv; word && *word && n + 1 < size; ++word) {
    const int wrote = snprintf(out + n, size - n, "%s%s", word == argv ? "" : " ", *word);
    if (wrote < 0) break;
    n += static_cast<size_t>(wrote) < size - n ? static_cast<size_t>(wrote) : size - n - 1;
  }
}

void SetCloseOnExec(int fd, bool on) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return;
  fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

void IncrementBacktickDebug() { ++g_debug; }
void SetBacktickDebug(int level) { g_debug = level; }
int BacktickDebug() { return g_debug; }
void SetBacktickLongTimeout(int seconds) { g_long_timeout = seconds; }
int BacktickLongTimeout() { return g_long_timeout; }
void SetBacktickLongTimeoutAction(int action) { g_long_action = action; }
int BacktickLongTimeoutAction() { return g_long_action; }

bool SpawnOutputChild(const char* path, char* const argv[], bool search, pid_t* pid, int* read_fd) {
  return Spawn(path, argv, search, pid, read_fd);
}
