/*
 * Replaces the process's system-call table with functions that follow a plan set by the test. Each
 * function first goes through Enter, which counts the call, runs planned actions and decides
 * whether it fails; otherwise the real call usually runs and its result may be altered. Plans and
 * counts live in one global State, created and destroyed by SysFault, so only one SysFault may
 * exist at a time. Calls are numbered from 1, separately for each kind.
 */
#include "tests/support/sys_fault.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "dorvik/process/port_sys_calls.h"

namespace {

constexpr int kKinds = static_cast<int>(SysCall::kCount);

struct Window {
  int first;
  int count;  // below 0: no end
  int error;
  // With first 2 and count 3 this holds for calls 2, 3 and 4; a count of 0 holds for none.
  bool Holds(int n) const { return n >= first && (count < 0 || n < first + count); }
};

struct State {
  int calls[kKinds] = {};
  std::string last_path[kKinds];
  std::vector<Window> fails[kKinds];
  std::vector<std::pair<int, mode_t>> file_types[kKinds];
  std::vector<std::pair<int, std::function<void()>>> before[kKinds];
  std::vector<std::pair<int, unsigned long>> fs_types;
  std::vector<std::pair<int, std::string>> links;
};

State* g_state = nullptr;

int Index(SysCall kind) { return static_cast<int>(kind); }

// Counts the call and runs what is planned before it; true (errno set)
// when the call is to fail.
bool Enter(SysCall kind, const char* path) {
  State& s = *g_state;
  const int k = Index(kind);
  // Counting comes first because the helpers that alter results later look up the current call by
  // this number.
  const int n = ++s.calls[k];
  s.last_path[k] = path ? path : "";
  // Actions run even when the call then fails, and before errno is set, so they cannot overwrite
  // the planned error. An action must not plan another Before for the same kind, as that could
  // reallocate the vector being walked.
  for (auto& action : s.before[k]) {
    if (action.first == n && action.second) action.second();
  }
  // When windows overlap, the one added first decides the error.
  for (const Window& w : s.fails[k]) {
    if (w.Holds(n)) {
      errno = w.error;
      return true;
    }
  }
  return false;
}

// The file type planned for the call just counted, or 0.
mode_t FileTypeFor(SysCall kind) {
  const State& s = *g_state;
  const int k = Index(kind);
  for (const auto& t : s.file_types[k]) {
    if (t.first == s.calls[k]) return t.second;
  }
  return 0;
}

int Retyped(SysCall kind, int result, struct stat* st) {
  const mode_t type = FileTypeFor(kind);
  // Only a successful result is changed, and only its type bits: 0100644 retyped as S_IFDIR
  // becomes 0040644, permissions kept.
  if (result == 0 && type) st->st_mode = (st->st_mode & ~S_IFMT) | type;
  return result;
}

const PortSysCalls& Real() { return kRealPortSysCalls; }

long Openat2(int dir, const char* path, struct open_how* how, size_t size) {
  if (Enter(SysCall::kOpenat2, path)) return -1;
  return Real().openat2(dir, path, how, size);
}
int Open(const char* path, int flags, mode_t mode) {
  if (Enter(SysCall::kOpen, path)) return -1;
  return Real().open(path, flags, mode);
}
int Openat(int dir, const char* path, int flags, mode_t mode) {
  if (Enter(SysCall::kOpenat, path)) return -1;
  return Real().openat(dir, path, flags, mode);
}
int Fstatat(int dir, const char* path, struct stat* st, int flags) {
  if (Enter(SysCall::kFstatat, path)) return -1;
  return Retyped(SysCall::kFstatat, Real().fstatat(dir, path, st, flags), st);
}
int Mkdirat(int dir, const char* path, mode_t mode) {
  if (Enter(SysCall::kMkdirat, path)) return -1;
  return Real().mkdirat(dir, path, mode);
}
int Stat(const char* path, struct stat* st) {
  if (Enter(SysCall::kStat, path)) return -1;
  return Retyped(SysCall::kStat, Real().stat(path, st), st);
}
int Lstat(const char* path, struct stat* st) {
  if (Enter(SysCall::kLstat, path)) return -1;
  return Retyped(SysCall::kLstat, Real().lstat(path, st), st);
}
int Fstat(int fd, struct stat* st) {
  if (Enter(SysCall::kFstat, nullptr)) return -1;
  return Retyped(SysCall::kFstat, Real().fstat(fd, st), st);
}
int Fstatfs(int fd, struct statfs* fs) {
  if (Enter(SysCall::kFstatfs, nullptr)) return -1;
  const int result = Real().fstatfs(fd, fs);
  const int n = g_state->calls[Index(SysCall::kFstatfs)];
  for (const auto& t : g_state->fs_types) {
    // The loop does not stop at a match, so of two types planned for the same call the later one
    // wins, unlike FileTypeFor, where the first does.
    if (t.first == n && result == 0) fs->f_type = static_cast<decltype(fs->f_type)>(t.second);
  }
  return result;
}
ssize_t Readlink(const char* path, char* buf, size_t size) {
  if (Enter(SysCall::kReadlink, path)) return -1;
  const int n = g_state->calls[Index(SysCall::kReadlink)];
  for (const auto& t : g_state->links) {
    if (t.first == n) {
      // Follows readlink itself: text longer than the buffer is cut, no NUL is added and the
      // length copied is returned. A six-character text with size 4 gives 4. The path is not
      // looked at, so the link need not exist.
      const size_t length = std::min(size, t.second.size());
      memcpy(buf, t.second.data(), length);
      return static_cast<ssize_t>(length);
    }
  }
  return Real().readlink(path, buf, size);
}
char* Realpath(const char* path, char* resolved) {
  if (Enter(SysCall::kRealpath, path)) return nullptr;
  return Real().realpath(path, resolved);
}
char* Getcwd(char* buf, size_t size) {
  if (Enter(SysCall::kGetcwd, nullptr)) return nullptr;
  return Real().getcwd(buf, size);
}

// Filled by position, so the order must match the members of PortSysCalls.
const PortSysCalls kFaulty = {Openat2, Open, Openat, Fstatat, Mkdirat, Stat,
                              Lstat,   Fstat, Fstatfs, Readlink, Realpath, Getcwd};

}  // namespace

const char* SysCallName(SysCall kind) {
  static const char* const kNames[] = {"openat2", "open",  "openat",  "fstatat",  "mkdirat",  "stat",
                                       "lstat",   "fstat", "fstatfs", "readlink", "realpath", "getcwd"};
  // Checks the number of names only; their order has to follow SysCall by hand.
  static_assert(sizeof kNames / sizeof kNames[0] == kKinds, "a name for each kind");
  return kNames[Index(kind)];
}

SysFault::SysFault() {
  // The state must exist before the table is installed, because its functions read g_state on
  // every call; the destructor goes in the reverse order.
  g_state = new State;
  SetPortSysCallsForTest(&kFaulty);
}

SysFault::~SysFault() {
  SetPortSysCallsForTest(nullptr);
  delete g_state;
  g_state = nullptr;
}

SysFault& SysFault::Fail(SysCall kind, int error, int first, int count) {
  g_state->fails[Index(kind)].push_back(Window{first, count, error});
  return *this;
}

SysFault& SysFault::FileSystemType(unsigned long type, int nth) {
  g_state->fs_types.emplace_back(nth, type);
  return *this;
}

SysFault& SysFault::FileType(SysCall kind, mode_t type, int nth) {
  g_state->file_types[Index(kind)].emplace_back(nth, type);
  return *this;
}

SysFault& SysFault::LinkText(const std::string& text, int nth) {
  g_state->links.emplace_back(nth, text);
  return *this;
}

SysFault& SysFault::Before(SysCall kind, std::function<void()> action, int nth) {
  g_state->before[Index(kind)].emplace_back(nth, std::move(action));
  return *this;
}

int SysFault::Calls(SysCall kind) const { return g_state->calls[Index(kind)]; }

// Empty before the first call, and for kinds that take no path, such as fstat and getcwd.
std::string SysFault::LastPath(SysCall kind) const { return g_state->last_path[Index(kind)]; }

void SysFault::ResetCounts() {
  // Plans and last paths stay, so numbering restarts and a failure planned for call 1 applies
  // again to the next call.
  for (int& c : g_state->calls) c = 0;
}
