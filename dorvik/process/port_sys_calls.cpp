/*
 * Supplies the table of real calls that is in force from the start, with one file-local forwarder
 * behind each entry. Callers reach the current table through PortSys(), so replacing the one
 * pointer redirects every call made that way, while the forwarders themselves hold no state.
 */
#include "dorvik/process/port_sys_calls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Plain functions in front of the C library's (some are variadic or
// inline there, so their addresses cannot be taken as they are).
long RealOpenat2(int dir, const char* path, struct open_how* how, size_t size) {
  return syscall(SYS_openat2, dir, path, how, size);
}
int RealOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int RealOpenat(int dir, const char* path, int flags, mode_t mode) { return openat(dir, path, flags, mode); }
int RealFstatat(int dir, const char* path, struct stat* st, int flags) { return fstatat(dir, path, st, flags); }
int RealMkdirat(int dir, const char* path, mode_t mode) { return mkdirat(dir, path, mode); }
int RealStat(const char* path, struct stat* st) { return stat(path, st); }
int RealLstat(const char* path, struct stat* st) { return lstat(path, st); }
int RealFstat(int fd, struct stat* st) { return fstat(fd, st); }
int RealFstatfs(int fd, struct statfs* fs) { return fstatfs(fd, fs); }
ssize_t RealReadlink(const char* path, char* buf, size_t size) { return readlink(path, buf, size); }
char* RealRealpath(const char* path, char* resolved) { return realpath(path, resolved); }
char* RealGetcwd(char* buf, size_t size) { return getcwd(buf, size); }

}  // namespace

// Filled by position, so the order must follow the members of PortSysCalls. RealStat and RealLstat
// have the same type: swapped, they would still compile.
const PortSysCalls kRealPortSysCalls = {
    RealOpenat2, RealOpen,  RealOpenat, RealFstatat,  RealMkdirat,  RealStat,
    RealLstat,   RealFstat, RealFstatfs, RealReadlink, RealRealpath, RealGetcwd,
};

const PortSysCalls* g_port_sys_calls = &kRealPortSysCalls;

void SetPortSysCallsForTest(const PortSysCalls* calls) {
  // Only the pointer is kept, so a caller's table must outlive its use here.
  g_port_sys_calls = calls ? calls : &kRealPortSysCalls;
}
