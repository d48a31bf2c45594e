/*
 * Installs a shell script that plays a daemon and follows it through the files it writes. The
 * daemons append their pids, the lines they read and the signals they survive to files under the
 * root, and the waiting methods poll those files until enough lines are there. Reap collects ended
 * children into ended_, which Running checks before it asks the kernel. The script takes its root
 * from DORVIK_ROOT and the object from root_, so both must name the same folder.
 */
#include "tests/support/fake_zorbeqd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/fake_tools.h"
#include "tests/support/temp_device_root.h"

namespace {

// The daemon. Its files live under the root it finds in DORVIK_ROOT; the
// control files (silent, stubborn) are looked at under the same root.
constexpr char kScript[] = R"(#!/bin/sh
root="${DORVIK_ROOT:?}"
tmp="$root/tmp"
run="$root/var/run"
mkdir -p "$tmp" "$run"
[ -p "$tmp/.zorbeq-cmdin" ] || mkfifo "$tmp/.zorbeq-cmdin"
[ -p "$tmp/.zorbeq-cmdout" ] || mkfifo "$tmp/.zorbeq-cmdout"
exec 3<>"$tmp/.zorbeq-cmdin" 4<>"$tmp/.zorbeq-cmdout"
if [ -e "$tmp/zorbeqd.stubborn" ]; then trap 'echo TERM >> "$tmp/zorbeqd.signals"' TERM; fi
echo 1 > "$run/zorbeq.state"
printf 'name=zorbeqd\nversion=fake\n' > "$run/zorbeq.properties"
echo $$ > "$run/zorbeq.pid.new" && mv -f "$run/zorbeq.pid.new" "$run/zorbeq.pid"
echo $$ >> "$tmp/zorbeqd.starts"
while :; do
  IFS= read -r line <&3 || continue
  case "$line" in
    \[*\]*)
      serial=${line#\[}
      serial=${serial%%\]*}
      [ -e "$tmp/zorbeqd.silent" ] || printf 'OK %s %s\n' "$serial" "${line#*\] }" >&4
      ;;
  esac
  printf '%s\n' "$line" >> "$tmp/zorbeqd.commands"
  case "$line" in *"] quit") exit 0 ;; esac
done
)";

// Gives only lines that have their line break, so a pid or command is not read half written:
// "12\n34" yields just "12".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line still being written
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The condition is tested before the time, so a timeout of 0 still tests once. Only the sleeps are
// counted, 2 ms a round, so the real wait is longer by the time the tests take.
template <typename Done>
bool WaitUntil(int timeout_ms, Done done) {
  for (int waited = 0;; waited += 2) {
    if (done()) return true;
    if (waited >= timeout_ms) return false;
    usleep(2000);
  }
}

}  // namespace

FakeZorbeqd::FakeZorbeqd(const FakeTools& tools, const TempDeviceRoot& root) : root_(root) {
  int reaper = 0;
  // The earlier role is remembered so that the destructor gives it up only when this object took
  // it. As subreaper the process becomes the parent of orphaned descendants, which lets waitpid
  // see daemons started through a shell.
  prctl(PR_GET_CHILD_SUBREAPER, &reaper);
  was_reaper_ = reaper != 0;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  script_ = tools.dir() + "/zorbeqd";
  const std::string tmp = script_ + ".tmp";
  // The folders are made here because control files may be written before a daemon runs. The
  // script gets its name only once it is complete and executable.
  ok_ = root_.MakeDir("/tmp") && root_.MakeDir("/var/run") && WriteWholeFile(tmp, kScript) &&
        chmod(tmp.c_str(), 0755) == 0 && rename(tmp.c_str(), script_.c_str()) == 0;
}

FakeZorbeqd::~FakeZorbeqd() {
  for (pid_t pid : Starts()) {
    if (Running(pid)) Kill(pid);
  }
  Reap();
  if (!was_reaper_) prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::string FakeZorbeqd::Path(const char* name) const {
  return root_.Path(std::string("/tmp/") + name);
}

pid_t FakeZorbeqd::Launch() {
  // Counted before the fork, so the new daemon is the one that raises the count: after two earlier
  // starts, the wait is for the third line.
  const size_t before = Starts().size();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(script_.c_str(), "zorbeqd", static_cast<char*>(nullptr));
    // Leaves without running the exit handlers or flushing the buffers copied from the test
    // program. The parent then sees no new start and returns -1 after the time-out.
    _exit(127);
  }
  // The script records its start after making the FIFOs, state and pid file, so all of them exist
  // once this returns a pid.
  return WaitForStarts(before + 1);
}

pid_t FakeZorbeqd::WaitForStarts(size_t count, int timeout_ms) {
  std::vector<pid_t> starts;
  const bool done = WaitUntil(timeout_ms, [&] {
    Reap();
    starts = Starts();
    return starts.size() >= count;
  });
  return done && !starts.empty() ? starts.back() : -1;
}

std::vector<pid_t> FakeZorbeqd::Starts() const {
  std::vector<pid_t> pids;
  for (const std::string& line : Lines(ReadWholeFile(Path("zorbeqd.starts")))) {
    pids.push_back(static_cast<pid_t>(atoi(line.c_str())));
  }
  return pids;
}

std::vector<std::string> FakeZorbeqd::Commands() const {
  return Lines(ReadWholeFile(Path("zorbeqd.commands")));
}

bool FakeZorbeqd::WaitForCommands(size_t count, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return Commands().size() >= count; });
}

int FakeZorbeqd::Terms() const {
  return static_cast<int>(Lines(ReadWholeFile(Path("zorbeqd.signals"))).size());
}

bool FakeZorbeqd::WaitForTerms(int count, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return Terms() >= count; });
}

void FakeZorbeqd::SetSilent(bool silent) const {
  // The script looks for this file at each line it reads, so a running daemon obeys at once.
  if (silent)
    WriteWholeFile(Path("zorbeqd.silent"), "");
  else
    unlink(Path("zorbeqd.silent").c_str());
}

void FakeZorbeqd::SetStubborn(bool stubborn) const {
  // The script looks for this file once, at its start, so a running daemon keeps the behaviour it
  // began with.
  if (stubborn)
    WriteWholeFile(Path("zorbeqd.stubborn"), "");
  else
    unlink(Path("zorbeqd.stubborn").c_str());
}

// Reaps every ended child: the daemons of this test, launched here or
// brought here as orphans by the reaper role.
void FakeZorbeqd::Reap() {
  for (;;) {
    int status = 0;
    // Asks for any child, because orphans handed to this process have pids it never forked. The
    // result is 0 while the remaining children still run and -1 when there are none.
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) break;
    ended_.push_back(pid);
  }
}

bool FakeZorbeqd::Running(pid_t pid) {
  // For kill, 0 and negative numbers mean process groups, so they are turned away first.
  if (pid <= 0) return false;
  Reap();
  // Looked up before kill, since the kernel may give a reaped pid to another process.
  if (std::find(ended_.begin(), ended_.end(), pid) != ended_.end()) return false;
  return kill(pid, 0) == 0;
}

bool FakeZorbeqd::WaitForEnd(pid_t pid, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return !Running(pid); });
}

bool FakeZorbeqd::Kill(pid_t pid) {
  const std::vector<pid_t> mine = Starts();
  // Only pids the daemons recorded themselves are signalled. One that has already ended counts as
  // success, and SIGKILL also ends a stubborn daemon, as it cannot be trapped.
  if (pid <= 0 || std::find(mine.begin(), mine.end(), pid) == mine.end()) return false;
  if (!Running(pid)) return true;
  kill(pid, SIGKILL);
  return WaitForEnd(pid);
}
