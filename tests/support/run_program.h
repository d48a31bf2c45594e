// Runs a program of the build as a child process, the way a person would.
#ifndef TESTS_SUPPORT_RUN_PROGRAM_H_
#define TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <string>
#include <vector>

// Runs argv[0] with the arguments after it and the test's environment; its
// standard error goes to /dev/null (complaints are not wanted in the test
// log). The exit status, -1 when it could not run or did not exit.
int RunProgram(const std::vector<std::string>& argv);

// A program running as a child with its standard output and standard error
// each kept in a file, its input /dev/null. The environment is the test's
// with `env` applied: "NAME=value" sets, a bare "NAME" removes. A child still
// running when the object goes is killed and reaped.
class ChildProgram {
 public:
  ChildProgram();
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // False when it could not be started. `cwd` empty: the test's folder.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& cwd = std::string());
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !ended_; }

  bool Signal(int signal) const;
  // Waits for the child to end; false when it still runs after timeout_ms.
  bool Wait(int timeout_ms);
  // Waits until the captured standard output (or error) holds the text.
  bool WaitForOutput(const std::string& text, int timeout_ms, bool error_stream = false);
  // Waits until the text follows the first `after` in that output.
  bool WaitForOutputAfter(const std::string& after, const std::string& text, int timeout_ms,
                          bool error_stream = false);

  // After Wait: the exit status (-1 when ended by a signal) and the signal
  // that ended it (0 when it exited).
  int status() const { return status_; }
  int term_signal() const { return term_signal_; }
  std::string Out() const;
  std::string Err() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  int term_signal_ = 0;
};

// Starts the program and waits for it (up to timeout_ms; a child that runs
// longer is killed, with status -1). The exit status; the outputs in *out
// and *err when given.
int RunProgramCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
                       std::string* err, const std::string& cwd = std::string(), int timeout_ms = 30000);

#endif  // TESTS_SUPPORT_RUN_PROGRAM_H_
