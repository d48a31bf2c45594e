#include "tools/volume/settings_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "dorvik/files/device_root.h"

namespace {

// Turns of finding a lock file at the name and locking it, each undone only
// by something else changing the name meanwhile.
constexpr int kLockTurns = 8;
// The lock file of our own: any run, of any user, may open it for reading,
// and a read descriptor holds a flock as well as any.
constexpr mode_t kLockMode = 0644;

volatile sig_atomic_t g_wait_over = 0;

void OnWaitOver(int) { g_wait_over = 1; }

// An exclusive flock, waited for until the seconds are up: a blocking flock
// that a timer's signal breaks off. The timer repeats after its first
// signal, so one that comes just before the flock begins is not the last.
bool FlockWithin(int fd, int seconds) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK && errno != EINTR) return false;
  if (seconds <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  struct sigaction wake;
  memset(&wake, 0, sizeof wake);
  wake.sa_handler = OnWaitOver;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
  struct sigaction old_action;
  sigaction(SIGALRM, &wake, &old_action);
  sigset_t alarm_only;
  sigset_t old_mask;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, &old_mask);
  g_wait_over = 0;
  struct itimerval timer;
  memset(&timer, 0, sizeof timer);
  timer.it_value.tv_sec = seconds;
  timer.it_interval.tv_usec = 100 * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  bool locked = false;
  int error = 0;
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) {
      locked = true;
      break;
    }
    error = errno;
    if (error != EINTR) break;
    if (g_wait_over) {
      error = ETIMEDOUT;
      break;
    }
  }
  struct itimerval off;
  memset(&off, 0, sizeof off);
  setitimer(ITIMER_REAL, &off, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGALRM, &old_action, nullptr);
  if (!locked) errno = error;
  return locked;
}

long NowSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder stands at its name and cannot be replaced";
  if (S_ISLNK(mode)) return "a link stands at its name and cannot be replaced";
  if (S_ISFIFO(mode)) return "a FIFO stands at its name and cannot be replaced";
  if (S_ISSOCK(mode)) return "a socket stands at its name and cannot be replaced";
  return "a device stands at its name and cannot be replaced";
}

int OpenAt(int folder, const char* leaf, int flags) {
  int fd;
  do {
    fd = openat(folder, leaf, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kLockMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The lock file at the name, opened for writing where the caller may, else
// for reading; made when there is none. -1 with errno: ELOOP, EISDIR, ENXIO
// and EEXIST say the name changed under us.
int OpenLockFile(int folder, const char* leaf) {
  int fd = OpenAt(folder, leaf, O_RDWR);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = OpenAt(folder, leaf, O_RDONLY);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = OpenAt(folder, leaf, O_RDWR | O_CREAT | O_EXCL);
  if (fd >= 0) fchmod(fd, kLockMode);  // whatever the umask, every run can open it
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

SettingsLock::~SettingsLock() {
  if (fd_ >= 0) close(fd_);
}

SettingsLock::Result SettingsLock::Refuse(const char* why) {
  why_ = why;
  error_ = errno;
  return kRefused;
}

SettingsLock::Result SettingsLock::Take(const char* device_path, int wait_seconds) {
  if (fd_ >= 0) return kLocked;
  DevicePathBuffer path;
  const char* slash = path.Resolve(device_path) ? strrchr(path.text, '/') : nullptr;
  if (!slash || !slash[1]) {
    errno = ENAMETOOLONG;
    return Refuse("its name does not fit");
  }
  const char* leaf = slash + 1;
  char folder_path[DevicePathBuffer::kSize];
  const size_t n = slash == path.text ? 1 : static_cast<size_t>(slash - path.text);
  memcpy(folder_path, path.text, n);
  folder_path[n] = '\0';
  int folder;
  do {
    folder = open(folder_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  if (folder < 0) return errno == ENOENT || errno == ENOTDIR ? kNoStore : Refuse("its folder cannot be opened");
  const long deadline = NowSeconds() + wait_seconds;
  Result result = kRefused;
  why_ = "what stands at its name keeps changing";
  errno = 0;
  for (int turn = 0; turn < kLockTurns && fd_ < 0; ++turn) {
    struct stat at_name;
    if (fstatat(folder, leaf, &at_name, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(at_name.st_mode)) {
      if (!ReplaceOddFile(folder, leaf, at_name.st_mode, static_cast<int>(deadline - NowSeconds()))) {
        result = kRefused;
        break;
      }
      continue;
    }
    const int fd = OpenLockFile(folder, leaf);
    if (fd < 0 && errno == EROFS) {
      result = kNoStore;
      break;
    }
    if (fd < 0) {
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EEXIST || errno == ENOENT) {
        errno = 0;
        continue;
      }
      why_ = errno == EACCES ? "the caller may not open it" : "it cannot be opened";
      break;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      close(fd);
      errno = 0;
      continue;
    }
    if (!FlockWithin(fd, static_cast<int>(deadline - NowSeconds()))) {
      const int e = errno;
      close(fd);
      errno = e;
      why_ = e == ETIMEDOUT ? "another run held it too long" : "it cannot be locked";
      break;
    }
    // The lock counts only while the name still leads to the file locked.
    if (fstatat(folder, leaf, &at_name, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(at_name, opened)) {
      fd_ = fd;
      result = kLocked;
      break;
    }
    close(fd);
    errno = 0;
  }
  error_ = result == kLocked ? 0 : errno;
  close(folder);
  errno = error_;
  return result;
}

// Something other than a regular file stands at the lock's name: it is
// removed and a lock file of our own made, under a flock of the folder so
// that runs doing the same take turns and none removes the lock file another
// has just made. A regular file is never removed: a run may hold it.
bool SettingsLock::ReplaceOddFile(int folder, const char* leaf, mode_t seen, int wait_seconds) {
  const int held = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) {
    why_ = KindOf(seen);
    return false;
  }
  bool ok = FlockWithin(held, wait_seconds);
  if (!ok) why_ = errno == ETIMEDOUT ? "another run held its folder too long" : KindOf(seen);
  struct stat st;
  if (ok && fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    // A link is removed, never what it names.
    ok = unlinkat(folder, leaf, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
    if (!ok) why_ = KindOf(st.st_mode);
  }
  if (ok) {
    const int fd = OpenAt(folder, leaf, O_RDWR | O_CREAT | O_EXCL);
    if (fd >= 0) {
      fchmod(fd, kLockMode);
      close(fd);
    } else if (errno != EEXIST) {
      ok = false;
      why_ = "no lock file can be made in its place";
    }
  }
  const int e = errno;
  close(held);  // and the folder's flock with it
  errno = e;
  return ok;
}
