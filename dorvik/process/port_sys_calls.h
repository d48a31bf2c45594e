// The system calls the port's trust checks make (the confined open of a
// device path, the trust of the configuration file and its folder), through
// one table. It holds the real calls; a test may put in one that makes a
// chosen call fail or answer otherwise, to see each check refuse.
#ifndef DORVIK_PROCESS_PORT_SYS_CALLS_H_
#define DORVIK_PROCESS_PORT_SYS_CALLS_H_

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

struct open_how;

struct PortSysCalls {
  // openat2 as the kernel has it (through syscall): -1 and errno, else a descriptor.
  long (*openat2)(int dir, const char* path, struct open_how* how, size_t size);
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
  int (*mkdirat)(int dir, const char* path, mode_t mode);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatfs)(int fd, struct statfs* fs);
  ssize_t (*readlink)(const char* path, char* buf, size_t size);
  char* (*realpath)(const char* path, char* resolved);
  char* (*getcwd)(char* buf, size_t size);
};

extern const PortSysCalls kRealPortSysCalls;
// The table in use: set once (to the real calls) and changed only by tests.
extern const PortSysCalls* g_port_sys_calls;

inline const PortSysCalls& PortSys() { return *g_port_sys_calls; }

// Tests only, while no other thread makes these calls; null puts the real
// calls back.
void SetPortSysCallsForTest(const PortSysCalls* calls);

#endif  // DORVIK_PROCESS_PORT_SYS_CALLS_H_
