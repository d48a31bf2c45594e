// Fake programs for tests: shell scripts put first on PATH that record how
// they were called and print a given output, standing in for the device's
// tools (amixer, killall, the scripts of /usr/dorvik/scripts, ...). PATH comes
// back when the object goes.
#ifndef TESTS_SUPPORT_FAKE_TOOLS_H_
#define TESTS_SUPPORT_FAKE_TOOLS_H_

#include <string>
#include <vector>

class FakeTools {
 public:
  // The scripts live in `dir` (made when missing), which goes first on PATH.
  explicit FakeTools(const std::string& dir);
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  const std::string& dir() const { return dir_; }

  // Installs (or replaces) the tool `name`: each run appends its arguments to
  // the tool's record, copies its standard input to a file when
  // keep_stdin is set, writes `output` to standard output and exits with
  // `status`. False when the script cannot be written.
  bool Add(const std::string& name, const std::string& output = std::string(), int status = 0,
           bool keep_stdin = false);
  // Installs a tool that records its runs as Add does and prints each
  // argument as "arg:<text>" on a line, then "CERTFILE=<value>" (or
  // "CERTFILE unset"), so that a test can read what it got from its output.
  bool AddEcho(const std::string& name);
  // The arguments of every recorded run, oldest first (without argv[0]).
  std::vector<std::vector<std::string>> Calls(const std::string& name) const;
  // What the last run read from its standard input (with keep_stdin).
  std::string Stdin(const std::string& name) const;
  // Forgets the recorded runs.
  void ClearCalls(const std::string& name) const;

 private:
  std::string dir_;
  std::string saved_path_;
  bool had_path_ = false;
};

#endif  // TESTS_SUPPORT_FAKE_TOOLS_H_
