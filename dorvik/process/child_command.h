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
  // command: run by /bin/sh -c (kept as given, not copied); timeout_ms:
  // how long one run may take.
  ChildCommand(const char* command, uint32_t timeout_ms);
  // A program found through PATH, run without a shell with the words of
  // argv (ending with a null), copied here.
  ChildCommand(const char* const* argv, uint32_t timeout_ms);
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
  // Serves a run for at most ms (a short, bounded wait for a command that
  // usually answers at once); true when it finished within it.
  bool WaitFor(int ms);
  // For callers that must answer at once: starts a fresh run unless one
  // is under way, waits for a run it started at most wait_ms, and gives the
  // last finished result (so a command that hangs costs the caller one
  // bounded wait per time-out, not one per call).
  const char* Answer(int wait_ms);
  // Makes Answer wait at least ms (0: as asked), so that tests of what a
  // command prints do not depend on how busy the machine is.
  static void SetAnswerWaitForTest(int ms);
  // The command the instance runs (its shell text, or the program's name).
  const char* command() const { return command_; }

  // Starts the program with argv as a child nobody waits for: the loop
  // reaps it, kills it past timeout_ms and then forgets it. False when it
  // could not start.
  static bool RunDetached(const char* const* argv, uint32_t timeout_ms);
  // The kept command for a shell text a movie gave (a few are kept, each
  // with its last result; the oldest idle one makes room); null when
  // memory ran out.
  static ChildCommand* ForShellText(const char* text, uint32_t timeout_ms);
  // At quit: detached runs get grace_ms to end, then are killed and reaped.
  static void EndDetached(int grace_ms);

  // Every running command: their descriptors for the main loop's wait, and
  // their pumps.
  static int AddWaitDescriptors(pollfd* set, int room);
  static void PumpAll();
  // Serves every command until none runs, waiting in poll; false when one
  // still runs after timeout_ms. For tests.
  static bool WaitAllForTest(int timeout_ms);

 private:
  enum { kMaxOutput = 4096, kMaxWords = 16 };
  void Finish(bool ok);
  void Link();

  const char* command_;
  // The copied words of an argv command (null for a shell command), in one
  // block that holds the pointers and the texts.
  char** argv_ = nullptr;
  bool detached_ = false;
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
