// A shell command a movie can trigger, run as a child without holding the
// main loop: its output is read through the loop's wait, a command that
// runs past its time-out is killed with its process group and reaped, and
// callers that must answer at once take the last finished result while a
// fresh run goes on.
#ifndef DORVIK_CHILD_COMMAND_H_
#define DORVIK_CHILD_COMMAND_H_

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class ChildCommand {
 public:
  // command: run by /bin/sh -c; timeout_ms: how long one run may take.
  ChildCommand(const char* command, uint32_t timeout_ms);
  ~ChildCommand();
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // Starts a run unless one is under way; false when it could not start.
  bool Start();
  bool running() const { return pid_ > 0; }
  // What the last finished run printed (empty when none finished or the
  // last one failed or timed out); how many runs finished.
  const char* last() const { return last_; }
  int finished() const { return finished_; }

  // Reads what the child printed, reaps it when its output ends, and kills
  // it past its time-out. Never blocks.
  void Pump();

  // Every running command: their descriptors for the main loop's wait, and
  // their pumps.
  static int AddWaitDescriptors(pollfd* set, int room);
  static void PumpAll();
  // Serves every command until none runs, waiting in poll; false when one
  // still runs after timeout_ms. For tests.
  static bool WaitAllForTest(int timeout_ms);

 private:
  enum { kMaxOutput = 4096 };
  void Finish(bool ok);

  const char* command_;
  uint32_t timeout_ms_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool killed_ = false;
  uint32_t started_ = 0;
  char output_[kMaxOutput + 1] = {};
  size_t length_ = 0;
  char last_[kMaxOutput + 1] = {};
  int finished_ = 0;
  ChildCommand* next_ = nullptr;
};

#endif  // DORVIK_CHILD_COMMAND_H_
