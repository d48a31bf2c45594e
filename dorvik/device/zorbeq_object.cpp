// The media-daemon link's first half: the pipes, the activity log, writing
// numbered commands, starting the daemon and spacing its restarts, and the
// command operations. Responses and deferred actions are zorbeq_pump.cpp.
#include "dorvik/device/zorbeq_object.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/zorbeq_link_state.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/files/own_file.h"
#include "dorvik/process/si_time.h"
#include "dorvik/process/single_instance.h"

namespace {

constexpr char kCommandPipe[] = "/tmp/.zorbeq-cmdin";
constexpr char kResponsePipe[] = "/tmp/.zorbeq-cmdout";
constexpr char kPidFile[] = "/var/run/zorbeq.pid";
constexpr char kLaunchLine[] = "zorbeqd >/dev/null 2>&1 </dev/null &";
constexpr char kDaemonName[] = "zorbeqd";
// A line up to this size reaches the pipe whole or not at all.
constexpr size_t kMaxLine = PIPE_BUF;
// Milliseconds. The launch line returns before the daemon is ready, so the "gpid" action looks for
// it only after this wait.
constexpr uint32_t kStartLookDelay = 750;
// Milliseconds between the "quit" that Restart() sends and its "rest" action, leaving the old
// daemon time to go.
constexpr uint32_t kRestartDelay = 1000;

ZorbeqLinkState g_link;

// Milliseconds to wait for an answer. A zero or negative option becomes 0, which callers take as
// "do not watch the command".
uint32_t ResponseTimeout() {
  const int ms = ClientObject::Options().zorbeqCmdResponseTimeout;
  return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// Widened to 64 bits before the multiplication: 3000000 seconds would give 3000000000 ms, more
// than an int holds. With an interval of zero or less, the comparisons with elapsed time never
// hold anything back.
int64_t RestartIntervalMs() {
  return static_cast<int64_t>(ClientObject::Options().zorbeqRestartMinimumInterval) * 1000;
}

// Opens one of the daemon's FIFOs without blocking: a command pipe with no
// daemon reading fails at once (ENXIO) instead of hanging the main loop,
// and a planted file or link in the world-writable /tmp is refused.
int OpenFifo(const char* device_path, int mode) {
  DevicePathBuffer real;
  if (!real.Resolve(device_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // O_CLOEXEC keeps the pipe ends out of the shell and the daemon that LaunchDaemon() starts.
  const int fd = open(real.text, mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // The check is made on the open descriptor, not the path, so it describes the very file that
  // will be used.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    close(fd);
    // Set after close(), which may change errno; OpenPipes() reports this value.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// One write of a whole line. A daemon that went away would raise SIGPIPE:
// it is held back for the write and taken off again when this write caused
// it, so the player neither dies nor counts a signal of its own.
void WriteLine(int fd, const char* line, size_t size) {
  sigset_t pipe_set, saved, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  // A SIGPIPE that was already waiting belongs to someone else and must stay pending, so its
  // presence is noted before the write can add one.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigprocmask(SIG_BLOCK, &pipe_set, &saved);
  ssize_t written;
  do {
    // Only an interrupted write is repeated. On a full pipe the non-blocking write fails at once
    // with EAGAIN, and the line is logged as failed instead of stalling the main loop.
    written = write(fd, line, size);
  } while (written < 0 && errno == EINTR);
  // Saved here because the signal calls below may overwrite errno before it is logged.
  const int err = errno;
  if (written < 0 && err == EPIPE && !was_pending) {
    const struct timespec none = {0, 0};
    // A zero timeout takes the pending signal without waiting. It has to happen before the old
    // mask returns, or the signal would be delivered at that moment.
    sigtimedwait(&pipe_set, nullptr, &none);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (written != static_cast<ssize_t>(size)) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ZorbeqObject::Dispatch() - write returned %ld, errno=%d (%s)\n",
                            static_cast<long>(written), err, strerror(err));
  }
}

// Runs a command line through the system shell; -1 when it could not run,
// else the shell's exit status.
int LaunchDaemon(const char* command) {
  // The launch line ends in "&", so the shell returns at once and its status tells nothing about
  // whether the daemon came up. A shell ended by a signal counts as -1 too.
  const int status = system(command);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Null counts as having no break, which lets Playlist() pass absent urls and types through its
// check.
bool HasLineBreak(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

void CloseActivityLog() {
  if (g_link.log) fclose(g_link.log);
  g_link.log = nullptr;
}

}  // namespace

ZorbeqLinkState& ZorbeqLink() { return g_link; }

int ZorbeqObject::Descriptor() { return g_link.resp_fd; }

void ZorbeqActivity(const char* prefix, const char* line) {
  if (!g_link.log) return;
  fputs(prefix, g_link.log);
  fputs(line, g_link.log);
  fflush(g_link.log);
}

// ---- Start and end ----

void ZorbeqObject::GlobalInit(int start_daemon) {
  // Kept even when the pipe option is off and nothing is opened.
  g_link.start_flag = start_daemon;
  if (ClientObject::Options().zorbeqPipe == 0) {
    g_link.up = false;
    return;
  }
  const pid_t pid = RunningPid();
  if (!pid) {
    g_link.up = false;
    DorvikDebug::Print("ZorbeqObject::GlobalInit() - zorbeq is not running\n");
    return;
  }
  if (OpenPipes() != 0) {
    g_link.up = false;
    return;
  }
  // Must come before the two commands: Dispatch() writes only while the link is marked up, and
  // would otherwise turn to starting a daemon.
  g_link.up = true;
  Command("vorlaplayer startup", true, false);
  // The stored value starts at 0, so on a fresh link this sends "option songloop 1".
  SetSongLoop(1);
  DorvikDebug::Print("ZorbeqObject::GlobalInit() - media player active pid %u\n",
                     static_cast<unsigned>(pid));
}

void ZorbeqObject::GlobalCleanup() {
  if (g_link.up) {
    int serial = 0;
    // Sent through Dispatch() and not Command(), so no deferred action is left watching for an
    // answer while the link is being taken down.
    Dispatch("vorlaplayer exit", &serial, true);
    CloseActivityLog();
    DorvikDebug::Print("ZorbeqObject::GlobalCleanup() - closing pipes\n");
    ClosePipes();
  }
  // Nothing outlives the process's link: pending actions and a log kept
  // open while the link was down go too.
  CloseActivityLog();
  while (g_link.actions) {
    ZorbeqDeferredAction* a = g_link.actions;
    // The list head moves on first, as the action's next pointer cannot be read once it is freed.
    g_link.actions = a->next;
    FreeAction(a);
  }
  DropOrphans();
}

// The old log is closed before the new one is tried, so a failed open leaves no log at all. Files
// are opened for appending and keep their earlier lines.
int ZorbeqObject::SetLogFile(const char* path) {
  if (g_link.log) {
    DorvikDebug::Print("%s(%s) closing existing log\n", "SetLogFile", path ? path : "(null)");
    CloseActivityLog();
  }
  if (!path) return 0;
  DevicePathBuffer real;
  FILE* f = real.Resolve(path) ? OpenOwnStream(real.text, "a") : nullptr;
  if (!f) {
    // An empty buffer is taken as a path that could not be resolved, a case in which errno may
    // still hold an older error.
    const int err = real.text[0] ? errno : ENAMETOOLONG;
    DorvikDebug::Print("%s(%s) failed to open log, errno=%d (%s)\n", "SetLogFile", path, err,
                       strerror(err));
    return -1;
  }
  g_link.log = f;
  return 0;
}

// ---- Pipes ----

int ZorbeqObject::OpenPipes() {
  // A second open (a start while linked) never leaks the first ends.
  if (g_link.cmd_fd >= 0 || g_link.resp_fd >= 0) ClosePipes();
  // The write end goes first because it shows whether a daemon is there: without a reader this
  // open fails, while a non-blocking open for reading succeeds even with no writer.
  const int command = OpenFifo(kCommandPipe, O_WRONLY);
  if (command < 0) {
    const int err = errno;
    DorvikDebug::Print("ZorbeqObject::OpenPipes() - failed to open %s: %s (errno=%d)\n",
                       kCommandPipe, strerror(err), err);
    return -1;
  }
  const int response = OpenFifo(kResponsePipe, O_RDONLY);
  if (response < 0) {
    const int err = errno;
    DorvikDebug::Print("ZorbeqObject::OpenPipes() - failed to open %s: %s (errno=%d)\n",
                       kResponsePipe, strerror(err), err);
    // A half-open link is not kept. The descriptors are stored only once both opens succeeded.
    close(command);
    return -1;
  }
  g_link.cmd_fd = command;
  g_link.resp_fd = response;
  DorvikDebug::Print("ZorbeqObject::OpenPipes() - command input = 0x%08lx, output = %d\n",
                     static_cast<unsigned long>(command), response);
  return 0;
}

// Leaves the up flag alone; Quit() and Restart() clear it themselves. Descriptors are set to -1,
// so a second call closes nothing twice.
int ZorbeqObject::ClosePipes() {
  if (g_link.cmd_fd >= 0) {
    close(g_link.cmd_fd);
    g_link.cmd_fd = -1;
    DorvikDebug::Print("ZorbeqObject::ClosePipes() - cmd pipe closed\n");
  }
  if (g_link.resp_fd >= 0) {
    close(g_link.resp_fd);
    g_link.resp_fd = -1;
    DorvikDebug::Print("ZorbeqObject::ClosePipes() - response pipe closed\n");
  }
  DorvikDebug::Print("ZorbeqObject::ClosePipes() - all closed\n");
  return 0;
}

// ---- Writing commands ----

bool ZorbeqObject::Dispatch(const char* text, int* serial, bool serialised) {
  // While linked, the text is written at once. Otherwise the call returns false, and may launch
  // the daemon on the way; the text is not kept for later, so the caller has to send it again.
  if (!text) return false;
  // A line break would let the text forge more command lines, with serials
  // that answer actions waiting for other commands.
  if (HasLineBreak(text)) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ZorbeqObject::Dispatch() REFUSED - line break in command text\n");
    return false;
  }
  // Both are tested because ClosePipes() does not clear the up flag.
  if (g_link.up && g_link.cmd_fd >= 0) {
    char line[kMaxLine];
    const int number = g_link.next_serial;
    const int n = serialised ? snprintf(line, sizeof line, "[%d] %s\n", number, text)
                             : snprintf(line, sizeof line, "%s\n", text);
    // The count includes the serial and the newline. With a PIPE_BUF of 4096, at most 4095 bytes
    // pass; "[1000] " and the newline take 8 of them, leaving 4087 for the text.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
      DorvikDebug::PrintLevel(kDebugError,
                              "ZorbeqObject::Dispatch(%.40s...) REFUSED - longer than %d bytes\n",
                              text, static_cast<int>(sizeof line - 1));
      return false;
    }
    if (serialised) {
      // Taken only after the length check, so a refused text uses up no serial. Bare lines have
      // none and leave the caller's variable untouched.
      ++g_link.next_serial;
      if (serial) *serial = number;
    }
    WriteLine(g_link.cmd_fd, line, static_cast<size_t>(n));
    ZorbeqActivity(">", line);
    g_link.last_command = SI_GetRawTime();
    return true;
  }
  if (ClientObject::Options().zorbeqStart == 0) return false;
  const uint32_t now = SI_GetRawTime();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFB to 5 gives 10 ms.
  const uint32_t elapsed = now - g_link.last_start_attempt;
  // With an interval of 10 seconds, a command 4000 ms after the last attempt is only logged, and
  // one at 10000 ms launches again. This keeps a burst of commands from starting several daemons.
  if (static_cast<int64_t>(elapsed) < RestartIntervalMs()) {
    DorvikDebug::Print(
        "ZorbeqObject::Dispatch(%s) IGNORED - zorbeqd is in the process of starting up\n", text);
  } else {
    // Stored before the launch, so a failed attempt is spaced out like a successful one.
    g_link.last_start_attempt = now;
    DorvikDebug::Print("ZorbeqObject::Dispatch(%s) FAILED - starting (%lus since last attempt)\n",
                       text, static_cast<unsigned long>(elapsed / 1000));
    StartZorbeq();
  }
  return false;
}

// A result of 0 means only that the shell ran. The link stays down here; the "gpid" action queued
// below follows up after 750 ms.
int ZorbeqObject::StartZorbeq() {
  DorvikDebug::Print("ZorbeqObject::StartZorbeq() - attempting to start zorbeqd\n");
  if (LaunchDaemon(kLaunchLine) == -1) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ZorbeqObject::StartZorbeq(): LaunchDaemon() call failed\n");
    return -1;
  }
  ZorbeqDeferredAction::Create("gpid", kStartLookDelay, 0, nullptr);
  return 0;
}

// A true answer uses up the interval, so ask only when a restart will really follow. A refusal
// leaves the stored time alone, and repeated requests do not push the next restart further away.
// Start attempts made by Dispatch() are timed separately.
bool ZorbeqObject::OKToRestart() {
  const uint32_t now = SI_GetRawTime();
  const uint32_t elapsed = now - g_link.last_restart;
  if (static_cast<int64_t>(elapsed) < RestartIntervalMs()) {
    DorvikDebug::PrintLevel(
        kDebugWarning,
        "ZorbeqObject::OKToRestart() rejected restart request, only %ld seconds elapsed since "
        "last attempt (ZorbeqRestartMinimumInterval=%ds)\n",
        static_cast<long>(elapsed / 1000), ClientObject::Options().zorbeqRestartMinimumInterval);
    return false;
  }
  g_link.last_restart = now;
  return true;
}

// ---- Commands ----

int ZorbeqObject::Command(const char* text, bool check, bool save) {
  int serial = 0;
  if (!Dispatch(text, &serial, true)) return -1;
  const uint32_t timeout = ResponseTimeout();
  // The serial ties the "chkr" action to this command's answer. With save, the action also carries
  // the text so that it can be sent again; without it, a missing answer is noticed but the command
  // is not repeated.
  if (check && timeout)
    ZorbeqDeferredAction::Create("chkr", timeout, serial, save ? text : nullptr);
  return 1;
}

int ZorbeqObject::UrlCommand(const char* verb, const char* url, const char* type) {
  char text[kMaxLine];
  // A missing type becomes "*", so the url stays the third word: "a.mp3" without a type gives
  // "play * a.mp3".
  const int n = snprintf(text, sizeof text, "%s %s %s", verb, type ? type : "*", url ? url : "");
  // The serial is not counted yet, so a text that just fits here can still be refused by
  // Dispatch(), which also gives -1.
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
    DorvikDebug::PrintLevel(kDebugError, "ZorbeqObject::%s() REFUSED - url longer than %d bytes\n",
                            verb, static_cast<int>(sizeof text - 1));
    return -1;
  }
  return Command(text, true, true);
}

int ZorbeqObject::SetSongLoop(int loop) {
  // The start value is 0, so asking for 0 first sends nothing.
  if (loop == g_link.song_loop) return 1;
  // Stored first: a failed send still counts as the value asked for.
  g_link.song_loop = loop;
  char text[32];
  snprintf(text, sizeof text, "option songloop %d", loop);
  return Command(text, true, true);
}

int ZorbeqObject::Playlist(int count, const char* const* urls, const char* const* types) {
  if (count < 1 || !urls) return -1;
  // Every entry is looked at before the header goes: a refused entry must
  // not leave a header waiting for lines that never come.
  for (int i = 0; i < count; ++i) {
    if (HasLineBreak(urls[i]) || (types && HasLineBreak(types[i]))) {
      DorvikDebug::PrintLevel(kDebugError,
                              "ZorbeqObject::Playlist() REFUSED - line break in entry %d\n", i);
      return -1;
    }
  }
  char header[32];
  snprintf(header, sizeof header, "playlist %d", count);
  int serial = 0;
  // Only the header carries a serial; the entries follow as bare lines, and one answer stands for
  // the whole list.
  if (!Dispatch(header, &serial, true)) return -1;
  int written = 0;
  for (int i = 0; i < count; ++i) {
    const char* type = types && types[i] ? types[i] : "*";
    char line[kMaxLine];
    const int n = snprintf(line, sizeof line, "%s %s", type, urls[i] ? urls[i] : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) continue;
    if (Dispatch(line, nullptr, false)) ++written;
  }
  const uint32_t timeout = ResponseTimeout();
  // No text is saved: the header sent again alone would arrive without its entries.
  if (timeout) ZorbeqDeferredAction::Create("chkr", timeout, serial, nullptr);
  return written > 0 ? 1 : 0;
}

int ZorbeqObject::Play(const char* url, const char* type) {
  // Without a url the type is ignored and the bare word is sent.
  return url ? UrlCommand("play", url, type) : Command("play", true, true);
}
int ZorbeqObject::PlayNow(const char* url, const char* type) {
  return UrlCommand("playnow", url, type);
}
int ZorbeqObject::PlayNext(const char* url, const char* type) {
  return UrlCommand("playnext", url, type);
}
int ZorbeqObject::Prev() { return Command("prev", true, true); }
int ZorbeqObject::Next() { return Command("next", true, true); }
int ZorbeqObject::ResetPlaylist() { return Command("resetplaylist", true, true); }
// Stop, pause and resume are watched but not saved, so they are not repeated later, when playback
// may have moved on.
int ZorbeqObject::Stop() { return Command("stop", true, false); }
int ZorbeqObject::Pause() { return Command("pause", true, false); }
int ZorbeqObject::Resume() { return Command("resume", true, false); }

int ZorbeqObject::Quit() {
  // Not watched, since the pipe that would bring the answer is closed right after.
  const int result = Command("quit", false, false);
  if (result == 1) {
    ClosePipes();
    g_link.up = false;
  }
  return result;
}

int ZorbeqObject::Restart() {
  if (Command("quit", false, false) == 1) {
    ClosePipes();
    g_link.up = false;
  }
  // Queued even when "quit" could not be written, so a link that was already down gets a new start
  // as well.
  ZorbeqDeferredAction::Create("rest", kRestartDelay, 0, nullptr);
  return 0;
}

int ZorbeqObject::Ping(int timeout_ms) {
  int serial = 0;
  if (!Dispatch("ping", &serial, true)) return -1;
  // Only a ping that went out can go unanswered.
  if (timeout_ms > 0 && ClientObject::Options().zorbeqStart != 0) {
    ZorbeqDeferredAction::Create("pngr", static_cast<uint32_t>(timeout_ms), serial, nullptr);
  }
  return 1;
}

// No deferred action is created: matching the answer to the returned serial is left to the caller.
// Serials start at 1000, well apart from the -1 of a failure.
int ZorbeqObject::GenericRequest(const char* text) {
  int serial = 0;
  if (!text || !Dispatch(text, &serial, true)) {
    DorvikDebug::PrintLevel(kDebugError, "ZorbeqObject::%s(%s) dispatch failed\n", "GenericRequest",
                            text ? text : "(null)");
    return -1;
  }
  DorvikDebug::Print("ZorbeqObject::%s(%s) Dispatch() returned request serial %d\n",
                     "GenericRequest", text, serial);
  return serial;
}

bool ZorbeqObject::IsActive() { return g_link.up; }

// ---- The daemon's process ----

pid_t ZorbeqObject::RunningPid() { return GetRegisteredInstancePid(kPidFile); }

bool ZorbeqObject::SignalDaemon(pid_t pid, int signal, const char* who) {
  // To kill(), 0 and negative numbers mean process groups, and 1 is the init process.
  if (pid < 2) return false;
  // The process table is the machine's own, never under the device root.
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  char stat[512];
  ssize_t n = -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // One byte is left for the terminator. The name and state stand at the front, so a cut-off
    // rest does no harm.
    n = read(fd, stat, sizeof stat - 1);
    close(fd);
  }
  bool daemon = false;
  if (n > 0) {
    stat[n] = '\0';
    // "pid (name) state ...": the name may hold blanks and parentheses.
    const char* open_paren = strchr(stat, '(');
    // The last parenthesis is searched for, since the name itself may contain one. For "742
    // (zorbeqd) S" the length is 7 and the state is S.
    const char* close_paren = strrchr(stat, ')');
    if (open_paren && close_paren && close_paren > open_paren) {
      const size_t length = static_cast<size_t>(close_paren - open_paren - 1);
      const char state = close_paren[1] == ' ' ? close_paren[2] : '\0';
      // The length must match exactly, so "zorbeqd2" fails before any bytes are compared. Z and X
      // are zombie and dead processes, which no longer run the daemon.
      daemon = length == sizeof kDaemonName - 1 &&
               memcmp(open_paren + 1, kDaemonName, length) == 0 && state != 'Z' && state != 'X' &&
               state != '\0';
    }
  }
  if (!daemon) {
    DorvikDebug::PrintLevel(kDebugError, "%s - pid %d is not a running %s, signal %d not sent\n",
                            who, static_cast<int>(pid), kDaemonName, signal);
    return false;
  }
  // False also when the system refuses the signal.
  return kill(pid, signal) == 0;
}

// ---- Tests ----

int ZorbeqObject::NextSerial() { return g_link.next_serial; }

int ZorbeqObject::PendingActions() { return g_link.action_count; }

const ZorbeqDeferredAction* ZorbeqObject::Actions() { return g_link.actions; }

void ZorbeqObject::ResetForTest() {
  // Cleared first so that GlobalCleanup() writes no goodbye. It then skips the pipes too, which is
  // why they are closed separately below.
  g_link.up = false;
  GlobalCleanup();
  if (g_link.cmd_fd >= 0 || g_link.resp_fd >= 0) ClosePipes();
  // Comes last: overwriting the state earlier would lose the descriptors and lists still to be
  // released. Serials begin at 1000 again.
  g_link = ZorbeqLinkState();
}
