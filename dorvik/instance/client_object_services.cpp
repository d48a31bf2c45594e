// Process services hanging off the player instances: the heartbeat file a
// watchdog looks at, the hourly time-zone check, the cache statistics page,
// the timing trace and timing runs, the power-off and program execution
// carried out after shutdown, and the signals to the media daemon and the
// media players that movies control.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/client_timing_object.h"
#include "dorvik/device/zorbeq_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/files/own_file.h"
#include "dorvik/files/state_file.h"
#include "dorvik/process/run_time_report.h"
#include "dorvik/process/si_time.h"

namespace {

// Stands between the player instances and the system around them, through files, signals and shell
// commands. The periodic jobs keep their last run in the file-level variables below and return
// early until their interval has passed. Power-off and program execution work in two steps: one
// call records the request, and a later Execute call carries it out and must come after it.
// Signals to the daemon start from a pid read from its file, while those to a media player may
// first need its ancestry in /proc to be checked. ResetServicesForTest puts the file-level state
// back to its starting values.
constexpr char kHeartBeatFile[] = "/tmp/vorlaheartbeat";
constexpr char kZorbeqPidFile[] = "/var/run/zorbeq.pid";
constexpr char kZorbeqStateFile[] = "/var/run/zorbeq.state";
// Milliseconds, like the other two limits below: 15 seconds between touches, 300 seconds between
// running reports, and 1000 seconds as the largest gap accepted as a record.
constexpr uint32_t kHeartBeatEvery = 15000;
constexpr uint32_t kRunningReportEvery = 300000;
constexpr uint32_t kHighestGapLimit = 1000000;
constexpr long kHour = 3600;

uint32_t g_highest_gap = 0;
uint32_t g_last_running_report = 0;
long g_last_time_check = 0;
// Tells "never checked" apart from a last check at time 0, so the first DoTimeCheck goes ahead
// whatever the clock says.
bool g_time_checked = false;
uint32_t g_last_stats_write = 0;  // the millisecond counter
bool g_stats_written = false;
FILE* g_timing_output = nullptr;
// False until the first trace line after an output file is set; that line then fixes
// g_timing_base.
bool g_timing_based = false;
long g_timing_base = 0;
int g_collection_run_length = 0;
bool g_power_off_pending = false;
int g_power_off_argument = 0;
// Owned here: a calloc'ed array of strdup'ed strings ending in a null pointer, or null when no
// program is waiting to be run.
char** g_deferred_argv = nullptr;

void FreeDeferredArgv() {
  if (!g_deferred_argv) return;
  // The null entry at the end stops the walk, so a stored list must have one; OnExitExecvp
  // allocates one slot more than it fills for this.
  for (char** p = g_deferred_argv; *p; ++p) free(*p);
  free(g_deferred_argv);
  g_deferred_argv = nullptr;
}

// Touches the heartbeat file without following a link: a link planted in
// the world-writable /tmp is reported and left alone. 0, or the errno.
int TouchHeartBeat(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  // A null times argument sets both timestamps to the current time. The no-follow flag covers a
  // link that appears after the lstat above.
  return utimensat(AT_FDCWD, path, nullptr, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// A pid from the daemon's file is signalled only as a real process id: one
// that does not fit would become -1, and kill(-1) signals every process.
pid_t SafePid(unsigned long pid) { return pid >= 2 && pid <= static_cast<unsigned long>(INT_MAX) ? static_cast<pid_t>(pid) : 0; }

// The name (with its closing parenthesis) and parent of a process; false
// with the line logged when /proc cannot tell.
bool ReadProcessStat(int pid, char* name, size_t name_size, int* parent, int open_line, int parse_line) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) {
    const int e = errno;
    DorvikDebug::PrintLevel(kDebugError, "%s:%d - cannot open %s, errno = %d (%s)\n", "dorvik/client_object_static",
                            open_line, path, e, strerror(e));
    return false;
  }
  char format[32];
  // The width is built from the buffer size, leaving room for the terminator: 256 gives "%*d
  // (%255s %*s %d". From "12 (dorvpipe) S 7" this reads "dorvpipe)" and 7, skipping the pid and
  // the state letter.
  snprintf(format, sizeof format, "%%*d (%%%zus %%*s %%d", name_size - 1);
  const int got = fscanf(f, format, name, parent);
  fclose(f);
  // Both fields must have been read; with fewer, parent could still hold the caller's initial
  // value.
  if (got != 2) {
    DorvikDebug::Print("%s:%d - cannot read name and ppid from %s\n", "dorvik/client_object_static", parse_line, path);
    return false;
  }
  return true;
}

}  // namespace

// ---- Heartbeat and time check ----

void ClientObject::HeartBeat(uint32_t now, const char* suffix) {
  if (!suffix) suffix = "";
  // Unsigned subtraction stays right when the millisecond counter wraps: a last beat at 4294960000
  // and now at 10000 give 17296, which is over the limit, so the file is touched.
  const uint32_t gap = now - s_process.LastHeartBeat();
  if (gap <= kHeartBeatEvery) return;
  DevicePathBuffer real;
  const char* path = real.Resolve(kHeartBeatFile);
  // A path that does not resolve takes the error branch at the end, so the open in the ENOENT
  // branch never gets a null path.
  const int touched = path ? TouchHeartBeat(path) : ENAMETOOLONG;
  if (touched == 0) {
    DorvikDebug::Print("ClientObject::HeartBeat(%lu) elapsed %lu.%03lus prev high %lu.%03lus%s\n",
                       static_cast<unsigned long>(now), static_cast<unsigned long>(gap / 1000),
                       static_cast<unsigned long>(gap % 1000), static_cast<unsigned long>(g_highest_gap / 1000),
                       static_cast<unsigned long>(g_highest_gap % 1000), suffix);
    // The second test catches a counter that has wrapped below the last report.
    if (now - g_last_running_report > kRunningReportEvery || now < g_last_running_report) {
      const long up = Uptime();
      if (up > 0) {
        DorvikDebug::Print("ClientObject::HeartBeat() player running %s\n", FormatUptime(static_cast<unsigned long>(up)));
      } else {
        DorvikDebug::Print("ClientObject::%s() clock wrap\n", "HeartBeat");
      }
      g_last_running_report = now - now % 300;
    }
  } else if (touched == ENOENT) {
    // O_EXCL makes the open fail if anything has appeared at the path since the lstat, and a link
    // there is not followed.
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      DorvikDebug::Print("ClientObject::HeartBeat(%lu) elapsed %lu.%03lus created %s%s\n",
                         static_cast<unsigned long>(now), static_cast<unsigned long>(gap / 1000),
                         static_cast<unsigned long>(gap % 1000), kHeartBeatFile, suffix);
    } else {
      DorvikDebug::Print("ClientObject::HeartBeat(%lu) %lu.%03lus elapsed but failed to create %s errno=%d%s\n",
                         static_cast<unsigned long>(now), static_cast<unsigned long>(gap / 1000),
                         static_cast<unsigned long>(gap % 1000), kHeartBeatFile, errno, suffix);
    }
  } else {
    DorvikDebug::Print(
        "ClientObject::HeartBeat(%lu) %lu.%03lus elapsed but failed to create %s errno=%d - expected ENOENT or "
        "success%s\n",
        static_cast<unsigned long>(now), static_cast<unsigned long>(gap / 1000),
        static_cast<unsigned long>(gap % 1000), kHeartBeatFile, touched, suffix);
  }
  // Recorded whether or not the file could be touched, so a failure is retried, and logged again,
  // only after another full interval.
  s_process.SetLastHeartBeat(now);
  // Updated after the logging above, so the "prev high" printed there does not yet include the
  // current gap. A gap beyond the limit is logged but not kept, or one counter jump would hide
  // later real records.
  if (gap > g_highest_gap) {
    if (gap <= kHighestGapLimit) {
      g_highest_gap = gap;
    } else {
      DorvikDebug::Print("ClientObject::HeartBeat() ignoring out of range elapsed value\n");
    }
  }
}

void ClientObject::DoTimeCheck() {
  const long now = static_cast<long>(WallClock());
  // The unsigned comparison also catches a clock set back. With the last check stored as 7200 and
  // now at 7000, the difference of -200 becomes a huge number and the check runs at once.
  if (g_time_checked && static_cast<unsigned long>(now - g_last_time_check) < static_cast<unsigned long>(kHour)) return;
  const long previous = g_last_time_check;
  // The stored time is the start of the hour, not the moment of the call, which ties checks to
  // full hours: at 7500 it stores 7200, and the next check is due from 10800.
  long hour = now - now % kHour;
  if (hour < 0) hour -= kHour;
  g_last_time_check = hour;
  g_time_checked = true;
  DorvikDebug::Print("ClientObject::DoTimeCheck() elapsed time = %lds now=%ld next check=%ld\n", now - previous, now,
                     g_last_time_check + kHour);
  // The old offset is dropped first, so that the call after it has to work out a new one.
  invalidateTimeZoneOffset();
  assureTimeZoneOffset();
}

// ---- Cache statistics ----

int ClientObject::WriteCacheStats(bool periodic, const char** file) {
  if (file) *file = nullptr;
  const char* name = m_settings ? m_settings->htmlCacheStatsFile : nullptr;
  if (!IsMaster() || !name || !*name || !m_cache) return 0;
  // The interval is a duration: the counter measures it, so a clock set
  // neither holds the page back for an hour nor writes it at once.
  const uint32_t now = SI_GetRawTime();
  const uint32_t interval_ms =
      m_settings->htmlCacheWriteInterval > 0 ? static_cast<uint32_t>(m_settings->htmlCacheWriteInterval) * 1000u : 0;
  // Only periodic calls wait for the interval; a direct request writes regardless. An interval of
  // 0 or less becomes 0, and since no unsigned difference is below 0, each periodic call then
  // writes.
  if (periodic && g_stats_written && now - g_last_stats_write < interval_ms) return 0;
  // Stamped before the file is opened, so a periodic call that cannot open it also waits a full
  // interval before the next try.
  g_last_stats_write = now;
  g_stats_written = true;
  char temporary[256];
  // At most 251 characters of the name plus ".tmp" and the terminator fill the 256 bytes exactly,
  // so the suffix is never cut off.
  snprintf(temporary, sizeof temporary, "%.251s.tmp", name);
  DevicePathBuffer real_tmp, real_name;
  const char* tmp_path = real_tmp.ResolveFile(temporary);
  const char* final_path = real_name.ResolveFile(name);
  const int fd = tmp_path && final_path ? open(tmp_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)
                                        : -1;
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    // fdopen takes over the descriptor only when it succeeds; after a failure it still has to be
    // closed here.
    if (fd >= 0) close(fd);
    DorvikDebug::Print("ClientObject::WriteCacheStats() - could not open %s for write\n", temporary);
    return 0;
  }
  // The page's links are relative to where the web server serves it.
  const char* base = nullptr;
  // "/srv/custom/a/stats.html" gives "custom/a/stats.html", while "/tmp/stats.html", with neither
  // directory in it, gives just "stats.html". A name without a slash leaves base null.
  if (const char* custom = strstr(name, "/custom")) {
    base = custom + 1;
  } else if (const char* cgi = strstr(name, "/cgi-bin")) {
    base = cgi + 1;
  } else if (const char* slash = strrchr(name, '/')) {
    base = slash + 1;
  }
  HTTPCacheObject::Dump(m_cache, out, true, base);
  fclose(out);
  // The dump went to the temporary file, so a reader of the final name does not meet a
  // half-written page. The stream must be closed before this, to flush its buffer.
  unlink(final_path);
  rename(tmp_path, final_path);
  g_last_stats_write = now;
  if (file) *file = name;
  return 1;
}

// Writes the page through the master instance without waiting for the interval, and returns 0 when
// there is no master.
int ClientObject::GlobalWriteCacheStats() {
  ClientObject* master = GetMaster(false);
  if (!master) {
    DorvikDebug::Print("ClientObject::GlobalWriteCacheStats() no master!\n");
    return 0;
  }
  return master->WriteCacheStats(false, nullptr);
}

// ---- Timing ----

void ClientObject::SetTimingOutputFile(const char* path) {
  if (g_timing_output) {
    DorvikDebug::Print("ClientObject::SetTimingOutputFile(NULL) - closing file\n");
    fclose(g_timing_output);
    g_timing_output = nullptr;
  }
  g_timing_based = false;
  if (!path) return;
  DevicePathBuffer real;
  if (real.ResolveFile(path)) g_timing_output = OpenOwnStream(real.text, "w");
}

// Does nothing without an output file. Only whole seconds are taken relative to the base, so zero
// is the start of the second of the first trace: a first call at 100.25 prints 0.250000, and one
// at 101.1 prints 1.100000.
void ClientObject::TimingTrace(const char* label, long value) {
  if (!g_timing_output) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  if (!g_timing_based) {
    fprintf(g_timing_output, "[%lu.%lu] First pass through, initialized base time to %lu\n", 0ul,
            static_cast<unsigned long>(tv.tv_usec), static_cast<unsigned long>(tv.tv_sec));
    g_timing_base = tv.tv_sec;
    g_timing_based = true;
  }
  fprintf(g_timing_output, "[%lu.%06lu] %s (%ld)\n", static_cast<unsigned long>(tv.tv_sec - g_timing_base),
          static_cast<unsigned long>(tv.tv_usec), label ? label : "", value);
}

void ClientObject::SetCollectionRunLength(int seconds) {
  g_collection_run_length = seconds;
  DorvikDebug::Print(
      "ClientObject::SetCollectionRunLength() - all client objects will be timed for %d seconds, stats printed on "
      "destruction\n",
      seconds);
}

int ClientObject::CollectionRunLength() { return g_collection_run_length; }

// ---- Power-off and execution after shutdown ----

int ClientObject::PowerOff(int when, int argument) {
  if (!IsMaster()) {
    DorvikDebug::PrintLevel(kDebugWarning, "ClientObject::PowerOff(): insufficient permissions\n");
    return 0;
  }
  if (when != 1 && when != 2) {
    DorvikDebug::PrintLevel(kDebugWarning, "ClientObject::PowerOff(%d,%d) - invalid when\n", when, argument);
    return 0;
  }
  g_power_off_argument = argument;
  g_power_off_pending = true;
  if (when == 1) {
    RequestExit(false);
    return 1;
  }
  DorvikDebug::Print("ClientObject::PowerOff(%d,%d) - immediate power down requested\n", when, argument);
  ExecuteDeferredPowerOptions();
  DorvikDebug::Print("ClientObject::PowerOff() - power down did not succeed\n");
  return 0;
}

void ClientObject::ExecuteDeferredPowerOptions() {
  if (!g_power_off_pending) return;
  // Cleared before the command runs, so that one request is carried out once even if this is
  // called again.
  g_power_off_pending = false;
  char command[64];
  // An argument below 1 leaves the -a option out; 30 gives "vkq.sh -a 30 -s". Only an integer is
  // put into the shell line, so nothing needs quoting.
  if (g_power_off_argument < 1) {
    snprintf(command, sizeof command, "sync; sync; vkq.sh -s");
  } else {
    snprintf(command, sizeof command, "sync; sync; vkq.sh -a %d -s", g_power_off_argument);
  }
  DorvikDebug::Print("ClientObject::ExecuteDeferredPowerOptions() - shutting down - if you can read this you're a "
                     "fast reader\n");
  // On a desktop under a device root the machine is not powered off: the
  // command goes to a log there instead.
  if (DeviceRoot()) {
    DevicePathBuffer real;
    if (FILE* log = real.Resolve("/tmp/poweroff.log") ? OpenOwnStream(real.text, "a") : nullptr) {
      fprintf(log, "%s\n", command);
      fclose(log);
    }
    return;
  }
  // system() returns -1 when the child process could not be created or waited for.
  if (system(command) == -1) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::ExecuteDeferredPowerOptions() - system() failed, errno=%d\n",
                            errno);
  }
}

// Keeps a deep copy, so the caller may free argv afterwards. A new call replaces the earlier
// request, and a null or empty list only clears it.
void ClientObject::OnExitExecvp(char* const* argv) {
  FreeDeferredArgv();
  if (!argv || !argv[0]) {
    DorvikDebug::Print("ClientObject::%s(NULL) cleared previously set execvp\n", "OnExitExecvp");
    return;
  }
  size_t count = 0;
  while (argv[count]) ++count;
  // Zeroed memory with one extra slot: the extra one is the null terminator that execvp and
  // FreeDeferredArgv rely on, and entries not yet filled are null, which the cleanup below can
  // pass to free.
  char** copy = static_cast<char**>(calloc(count + 1, sizeof(char*)));
  bool ok = copy != nullptr;
  for (size_t i = 0; ok && i < count; ++i) {
    copy[i] = strdup(argv[i]);
    ok = copy[i] != nullptr;
  }
  if (!ok) {
    if (copy) {
      for (size_t i = 0; i < count; ++i) free(copy[i]);
      free(copy);
    }
    DorvikDebug::PrintLevel(kDebugWarning, "ClientObject::%s(%s,...) failed to copy argument list\n", "OnExitExecvp",
                            argv[0]);
    return;
  }
  // Stored only once each string has been copied, so a half-built list never reaches execvp.
  g_deferred_argv = copy;
  DorvikDebug::Print("ClientObject::%s(%s,...) set deferred execvp\n", "OnExitExecvp", argv[0]);
}

void ClientObject::ExecuteDeferredExecvp() {
  if (!g_deferred_argv) return;
  const char* path = getenv("PATH");
  DorvikDebug::Print("ClientObject::%s(%s,...) invoking execvp, PATH=%s\n", "ExecuteDeferredExecvp",
                     g_deferred_argv[0], path ? path : "");
  // A successful execvp replaces the process without flushing stdio, so buffered output would be
  // lost without this.
  fflush(nullptr);
  // Returns only on failure, so the lines below are the error path.
  const int result = execvp(g_deferred_argv[0], g_deferred_argv);
  // Saved first because the logging call may change errno.
  const int e = errno;
  DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s() execvp returned %d, errno=%d (%s)\n",
                          "ExecuteDeferredExecvp", result, e, strerror(e));
}

void ClientObject::ResetServicesForTest() {
  g_highest_gap = 0;
  g_last_running_report = 0;
  g_last_time_check = 0;
  g_time_checked = false;
  g_last_stats_write = 0;
  g_stats_written = false;
  // Also clears g_timing_based; the base time itself needs no reset, since the first trace sets
  // it.
  SetTimingOutputFile(nullptr);
  g_collection_run_length = 0;
  g_power_off_pending = false;
  g_power_off_argument = 0;
  // Together with the cleared power-off flag, this keeps a request left by one test from being
  // carried out in the next.
  FreeDeferredArgv();
}

// ---- Media daemon and media players ----

int ClientObject::GetZorbeqPid() {
  unsigned long pid = 0;
  if (!ReadStateDecimal(kZorbeqPidFile, &pid, "ClientObject::GetZorbeqPid()")) return 0;
  return static_cast<int>(SafePid(pid));
}

// -1 means that there is no usable pid or no readable state; a state file is not consulted without
// a pid.
int ClientObject::GetZorbeqState() {
  if (GetZorbeqPid() == 0) return -1;
  unsigned long state = 0;
  if (!ReadStateDecimal(kZorbeqStateFile, &state, "ClientObject::GetZorbeqState()")) return -1;
  return static_cast<int>(state);
}

// While the daemon is linked it hears commands; without the link, plain
// signals, and only when the pid file still names a live zorbeqd: a stale
// file naming a reused pid never gets an unrelated process signalled.
void ClientObject::StopZorbeq(int signal) {
  if (ZorbeqObject::IsActive()) {
    ZorbeqObject::Stop();
    return;
  }
  const pid_t pid = static_cast<pid_t>(GetZorbeqPid());
  // Signal 0 would only probe the process, so it stands for the default, SIGTERM. When the daemon
  // is linked the signal argument is not used.
  if (pid) ZorbeqObject::SignalDaemon(pid, signal ? signal : SIGTERM, "ClientObject::StopZorbeq()");
}

void ClientObject::ResumeZorbeq() {
  if (ZorbeqObject::IsActive()) {
    ZorbeqObject::Resume();
    return;
  }
  const pid_t pid = static_cast<pid_t>(GetZorbeqPid());
  // Resume is SIGUSR2 and pause is SIGUSR1; swapping them would reverse the two requests.
  if (pid) ZorbeqObject::SignalDaemon(pid, SIGUSR2, "ClientObject::ResumeZorbeq()");
}

void ClientObject::PauseZorbeq() {
  if (ZorbeqObject::IsActive()) {
    ZorbeqObject::Pause();
    return;
  }
  const pid_t pid = static_cast<pid_t>(GetZorbeqPid());
  if (pid) ZorbeqObject::SignalDaemon(pid, SIGUSR1, "ClientObject::PauseZorbeq()");
}

// Climbs from pid through its parents, and pid itself counts as a match. The name must include the
// closing parenthesis, as ReadProcessStat leaves it there; case is ignored. The walk ends with
// false at pid 0 or 1, or when a process cannot be read.
bool ClientObject::IsProcessDescendant(int pid, const char* name) {
  // A bounded walk: a parent loop in /proc cannot keep it going.
  for (int depth = 0; depth < 4096; ++depth) {
    if (pid == 0 || pid == 1) return false;
    char process[256];
    int parent = 0;
    if (!ReadProcessStat(pid, process, sizeof process, &parent, 803, 813)) return false;
    if (strcasecmp(process, name) == 0) return true;
    pid = parent;
  }
  return false;
}

// Returns 1 when the signal was sent and 0 otherwise. With check set, one of the process's
// ancestors must be dorvpipe; without it, any pid from 2 up is signalled.
int ClientObject::SignalMediaPlayer(int pid, bool check, int signal) {
  // Keeps out 0 and negative numbers, which kill takes as process groups or as every process, and
  // also pid 1, the init process.
  if (pid < 2) {
    DorvikDebug::PrintLevel(kDebugError, "%s:%d - invalid pid %d specified\n", "dorvik/client_object_static", 831, pid);
    return 0;
  }
  char process[256] = "";
  if (check) {
    int parent = 0;
    if (!ReadProcessStat(pid, process, sizeof process, &parent, 844, 854)) return 0;
    // The walk starts at the parent, so a process that is itself named dorvpipe does not pass on
    // its own name.
    if (!IsProcessDescendant(parent, "dorvpipe)")) {
      DorvikDebug::PrintLevel(kDebugError, "%s:%d - security check for (%s for ppid %d failed\n",
                              "dorvik/client_object_static", 861, process, parent);
      return 0;
    }
  }
  DorvikDebug::Print("Sending signal %d to media player (%s with pid %d\n", signal, process, pid);
  return kill(pid, signal ? signal : SIGTERM) == 0 ? 1 : 0;
}

// Both wrappers ask for the ancestry check, so they signal only processes running below dorvpipe.
int ClientObject::SendUsr2ToMediaPlayer(int pid) { return SignalMediaPlayer(pid, true, SIGUSR2); }
int ClientObject::SendUsr1ToMediaPlayer(int pid) { return SignalMediaPlayer(pid, true, SIGUSR1); }
