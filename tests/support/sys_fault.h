// System-call faults for the port's trust checks: while a SysFault lives,
// the calls they make (dorvik/process/port_sys_calls.h) go through it. Each
// call is counted by its kind; a planned call fails with a chosen errno or
// answers otherwise (a file system type, a file type, a link's text), and
// an action may run just before a planned call (to swap a folder for a
// link between a check and an open). Everything else is the real call.
// One at a time, made and dropped while no other thread makes these calls.
#ifndef TESTS_SUPPORT_SYS_FAULT_H_
#define TESTS_SUPPORT_SYS_FAULT_H_

#include <sys/types.h>

#include <functional>
#include <string>

enum class SysCall {
  kOpenat2,
  kOpen,
  kOpenat,
  kFstatat,
  kMkdirat,
  kStat,
  kLstat,
  kFstat,
  kFstatfs,
  kReadlink,
  kRealpath,
  kGetcwd,
  kCount
};

const char* SysCallName(SysCall kind);

class SysFault {
 public:
  SysFault();
  ~SysFault();
  SysFault(const SysFault&) = delete;
  SysFault& operator=(const SysFault&) = delete;

  // Calls first .. first + count - 1 of the kind (counted from 1) fail with
  // error; a count below 0: every call from first on.
  SysFault& Fail(SysCall kind, int error, int first = 1, int count = 1);
  // Call `nth` of fstatfs succeeds and reports this file system type.
  SysFault& FileSystemType(unsigned long type, int nth = 1);
  // Call `nth` of stat, lstat, fstat or fstatat succeeds and reports this file type (S_IF...).
  SysFault& FileType(SysCall kind, mode_t type, int nth = 1);
  // Call `nth` of readlink answers this text.
  SysFault& LinkText(const std::string& text, int nth = 1);
  // Runs just before call `nth` of the kind is made.
  SysFault& Before(SysCall kind, std::function<void()> action, int nth = 1);

  // The calls of the kind made so far, and the path the last one was given
  // (empty for calls that take none).
  int Calls(SysCall kind) const;
  std::string LastPath(SysCall kind) const;
  // Starts counting again; plans stay, counted from the new start.
  void ResetCounts();
};

#endif  // TESTS_SUPPORT_SYS_FAULT_H_
