#include "dorvik/process/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dorvik/process/backtick.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/files/own_file.h"
#include "dorvik/files/state_file.h"
#include "dorvik/process/run_time_report.h"

namespace {

enum { kPidFileReadMax = 64, kStatReadMax = 512 };

// The leading number of the text: blanks, an optional sign, then digits.
// Values beyond int are kept beyond it (and so are never a process id).
long long LeadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value <= static_cast<long long>(INT_MAX)) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

// The program name of a /proc/<pid>/stat line: between the first '(' and the
// last ')' (the name itself may hold parentheses). False when unreadable.
bool ReadProgramName(const char* stat_path, char* name, size_t size) {
  int fd = open(stat_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[kStatReadMax + 1];
  ssize_t n;
  do {
    n = read(fd, text, kStatReadMax);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* open_paren = strchr(text, '(');
  const char* close_paren = strrchr(text, ')');
  if (!open_paren || !close_paren || close_paren <= open_paren + 1) return false;
  const size_t length = static_cast<size_t>(close_paren - open_paren - 1);
  if (length >= size) return false;
  memcpy(name, open_paren + 1, length);
  name[length] = '\0';
  return true;
}

bool SendTo(pid_t pid, int signal) { return kill(pid, signal) == 0; }

void SleepHalfSecond() {
  struct timespec half = {0, 500 * 1000 * 1000};
  while (nanosleep(&half, &half) != 0 && errno == EINTR) {
  }
}

// The device's pipe helpers of that name go with a killed player.
void KillPipeHelpers() {
  if (RecordMachineChange("killall dorvpipe\n")) return;
  const char* const argv[] = {"killall", "dorvpipe", nullptr};
  char* output = backtick_argv(argv);
  if (output) DV_FREE(output);
}

}  // namespace

pid_t GetRegisteredInstancePid(const char* path) {
  char text[kPidFileReadMax + 1];
  size_t n = 0;
  const StateFileRead read = ReadStateFile(path, text, sizeof text, &n, "GetRegisteredInstancePid()");
  if (read == kStateFileMissing) {
    DorvikDebug::Print("GetRegisteredInstancePid(%s) open failed, errno = %d (%s)\n", path, ENOENT, strerror(ENOENT));
    return 0;
  }
  // Anything but a regular file was disregarded with its line.
  if (read != kStateFileRead) return 0;
  if (n < 2) {
    DorvikDebug::Print("GetRegisteredInstancePid(): disregarding empty %s - no process id!\n", path);
    return 0;
  }
  const long long value = LeadingNumber(text);
  if (value < 1 || value > INT_MAX) {
    DorvikDebug::Print("GetRegisteredInstancePid(): invalid value %lld in %s - not a process id!\n", value, path);
    return 0;
  }
  const pid_t pid = static_cast<pid_t>(value);
  // The process table is the machine's own, never under the device root.
  char stat_path[64];
  snprintf(stat_path, sizeof stat_path, "/proc/%d/stat", static_cast<int>(pid));
  struct stat st;
  if (stat(stat_path, &st) != 0) {
    DorvikDebug::Print("GetRegisteredInstancePid(): disregarding old %s containing nonexistent pid %d - previous "
                       "player must have crashed!\n", path, static_cast<int>(pid));
    return 0;
  }
  return pid;
}

bool ProcessRunsThisProgram(pid_t pid) {
  if (pid < 1) return false;
  char mine[256], theirs[256];
  char stat_path[64];
  snprintf(stat_path, sizeof stat_path, "/proc/%d/stat", static_cast<int>(pid));
  return ReadProgramName("/proc/self/stat", mine, sizeof mine) && ReadProgramName(stat_path, theirs, sizeof theirs) &&
         strcmp(mine, theirs) == 0;
}

int ExclusivePid(int* fd, bool ignore_running_instance) {
  *fd = -1;
  pid_t running = GetRegisteredInstancePid(kPidFilePath);
  // After a crash and a reboot the number may have gone to another program
  // (or to this very process): only a live player stops the start.
  if (running != 0 && (running == getpid() || !ProcessRunsThisProgram(running))) {
    DorvikDebug::Print("ExclusivePid(): disregarding stale %s naming pid %d, which is not a running player\n",
                       kPidFilePath, static_cast<int>(running));
    running = 0;
  }
  if (running != 0) {
    if (!ignore_running_instance) {
      DorvikDebug::Print("ExclusivePid(): existing vorlaplayer is running with pid %d%s\n", static_cast<int>(running),
                         " and -z not specified - cannot continue");
      return 0;
    }
    DorvikDebug::Print("ExclusivePid(): existing vorlaplayer is running with pid %d%s\n", static_cast<int>(running),
                       " - disregarding");
  }
  DevicePathBuffer resolved;
  const char* where = resolved.Resolve(kPidFilePath);
  // The folder is shared: a stale file, or a link planted at the name,
  // is replaced by a new file, never written through.
  int file = where ? CreateFreshFile(where, O_RDWR, 0640) : -1;
  if (file < 0) {
    DorvikDebug::Print("ExclusivePid() - unable to open %s%s\n", kPidFilePath,
                       ignore_running_instance ? "" : " and -z not specified");
    return ignore_running_instance ? 1 : 0;
  }
  char text[32];
  const int length = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  if (write(file, text, static_cast<size_t>(length)) != length)
    DorvikDebug::PrintLevel(kDebugError, "ExclusivePid() - cannot write %s, errno = %d (%s)\n", kPidFilePath, errno,
                            strerror(errno));
  *fd = file;
  return 1;
}

void RemovePidFile(int* fd) {
  if (*fd <= 0) return;
  DorvikDebug::Print("main() - closing and deleting pid file %s\n", kPidFilePath);
  close(*fd);
  *fd = -1;
  DevicePathBuffer resolved;
  if (resolved.Resolve(kPidFilePath)) unlink(resolved.text);
}

int SignalRunningInstance(int signal) {
  const pid_t pid = GetRegisteredInstancePid(kPidFilePath);
  if (pid == 0) {
    fprintf(stderr, "GetRegisteredInstancePid(%s) returned 0 - no other instance is running\n", kPidFilePath);
    return -1;
  }
  const unsigned shown = static_cast<unsigned>(pid);
  if (signal <= 0) {
    fprintf(stderr, "dorvikvorlaplayer.x - invalid signal number %d specified, not sending to running instance %u\n",
            signal, shown);
    return -1;
  }
  if (!ProcessRunsThisProgram(pid)) {
    fprintf(stderr, "dorvikvorlaplayer.x - process %u named by %s is not this program, not sending signal %d\n",
            shown, kPidFilePath, signal);
    return -1;
  }
  fprintf(stderr, "dorvikvorlaplayer.x: sending signal %d (%s) to running instance %u\n", signal, SignalName(signal),
          shown);
  if (!SendTo(pid, signal)) {
    const int err = errno;
    fprintf(stderr, "dorvikvorlaplayer.x: failed to send signal %d to pid %u, errno=%d (%s)\n", signal, shown, err,
            strerror(err));
    // Nothing was sent: the instance is not as asked.
    return -1;
  }
  if (signal != SIGTERM && signal != SIGINT && signal != SIGKILL) {
    fprintf(stderr, "dorvikvorlaplayer.x: signal sent, process %u should still be running\n", shown);
    return 0;
  }

  // The monotonic clock: a clock set while waiting neither cuts the wait
  // short nor stretches it.
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int retries = 0;
  int retry_limit = signal == SIGKILL ? 0 : 1;
  // The pid stays named while the file holds it and /proc has it; a process
  // that is no longer this program (its id reused) has ended too.
  while (GetRegisteredInstancePid(kPidFilePath) == pid && ProcessRunsThisProgram(pid)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = static_cast<long>(now.tv_sec - start.tv_sec);
    if (elapsed > 0 && retries < retry_limit) {
      ++retries;
      fprintf(stderr, "dorvikvorlaplayer.x: retry #%d, signalling process %u again\n", retries, shown);
      if (!SendTo(pid, signal)) {
        const int err = errno;
        fprintf(stderr, "dorvikvorlaplayer.x: retry #%d failed to send signal %d to pid %u, errno=%d (%s)\n",
                retries, signal, shown, err, strerror(err));
        retry_limit = 10;
      }
    }
    if (elapsed > kSignalWaitSeconds) {
      fprintf(stderr, "dorvikvorlaplayer.x: timeout of 10s exceeded waiting for %d to die\n", static_cast<int>(pid));
      if (signal == SIGTERM) {
        fprintf(stderr, "dorvikvorlaplayer.x: sending SIGKILL to %d\n", static_cast<int>(pid));
        if (ProcessRunsThisProgram(pid)) SendTo(pid, SIGKILL);
        fprintf(stderr, "dorvikvorlaplayer.x: issuing killall dorvpipe\n");
        KillPipeHelpers();
      }
      return -1;
    }
    SleepHalfSecond();
  }
  fprintf(stderr, "dorvikvorlaplayer.x: registered instance %d appears to have terminated\n", static_cast<int>(pid));
  return 0;
}
