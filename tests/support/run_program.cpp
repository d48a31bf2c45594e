/*
 * Starts programs with posix_spawn and turns the way they end into an exit status, or -1.
 * RunProgram blocks until its child ends. ChildProgram sends the child's outputs to files in a
 * temporary folder, so they can be polled while it runs, and its Wait reaps the child and records
 * the result. RunProgramCaptured chains the two steps and leaves a child that overruns to the
 * destructor.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "tests/support/temp_device_root.h"

extern char** environ;

int RunProgram(const std::vector<std::string>& argv_text) {
  if (argv_text.empty()) return -1;
  // posix_spawn wants writable char pointers, so they point into this copy, which must not change
  // until the spawn is done.
  std::vector<std::string> text(argv_text);
  std::vector<char*> argv;
  for (std::string& s : text) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A signal handled by the test can interrupt the wait, which is then taken up again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The test's environment with the changes applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  for (const std::string& change : changes) {
    const size_t equals = change.find('=');
    const std::string name = change.substr(0, equals);
    for (size_t i = 0; i < env.size();) {
      // The '=' is part of the comparison: a change of "A" drops "A=1" but keeps "AB=2". Dropping
      // the old entry first leaves one value per changed name.
      if (env[i].compare(0, name.size() + 1, name + "=") == 0)
        env.erase(env.begin() + static_cast<long>(i));
      else
        ++i;
    }
    if (equals != std::string::npos) env.push_back(change);
  }
  return env;
}

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

}  // namespace

ChildProgram::ChildProgram() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dv_child_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // When no folder can be made, dir_ stays empty and Start refuses to run.
  if (mkdtemp(buf.data())) dir_ = buf.data();
}

ChildProgram::~ChildProgram() {
  // The child is ended before its folder goes, as it may still be writing there.
  if (running()) {
    kill(pid_, SIGKILL);
    Wait(5000);
  }
  if (!dir_.empty()) RemoveTree(dir_);
}

bool ChildProgram::Start(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_changes,
                         const std::string& cwd) {
  // pid_ stays set after the child ends, so an object runs one program only; a failed start may be
  // tried again.
  if (argv_text.empty() || dir_.empty() || pid_ > 0) return false;
  std::vector<std::string> text(argv_text);
  std::vector<char*> argv;
  for (std::string& s : text) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ChildEnvironment(env_changes);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  const std::string out = dir_ + "/out", err = dir_ + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order added: the output files are opened before the folder changes, so
  // a relative dir_ still means the test's folder.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The child starts with the default signal dispositions and nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags the mask and the default set above are ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return false;
  }
  ended_ = false;
  return true;
}

// Once reaped, the pid may belong to another process, so running() is checked first.
bool ChildProgram::Signal(int signal) const { return running() && kill(pid_, signal) == 0; }

bool ChildProgram::Wait(int timeout_ms) {
  if (pid_ <= 0) return false;
  if (ended_) return true;
  // Polls every 5 ms, at least once even for a timeout of 0. Only the sleeps are counted: 12 ms
  // gives polls at 0, 5, 10 and 15, and somewhat more real time.
  for (int waited = 0;; waited += 5) {
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A child can be reaped only once; later calls return early on this flag.
      ended_ = true;
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      term_signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (waited >= timeout_ms) return false;
    SleepMs(5);
  }
}

bool ChildProgram::WaitForOutput(const std::string& text, int timeout_ms, bool error_stream) {
  // An empty `after` is found at position 0, so the whole output is searched.
  return WaitForOutputAfter(std::string(), text, timeout_ms, error_stream);
}

bool ChildProgram::WaitForOutputAfter(const std::string& after, const std::string& text, int timeout_ms,
                                      bool error_stream) {
  // The file is read anew each round. The child's end is not looked at, so text that never comes
  // costs the full timeout.
  for (int waited = 0;; waited += 5) {
    const std::string output = error_stream ? Err() : Out();
    const size_t from = output.find(after);
    if (from != std::string::npos && output.find(text, from + after.size()) != std::string::npos) return true;
    if (waited >= timeout_ms) return false;
    SleepMs(5);
  }
}

std::string ChildProgram::Out() const { return ReadWholeFile(dir_ + "/out"); }
std::string ChildProgram::Err() const { return ReadWholeFile(dir_ + "/err"); }

int RunProgramCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
                       std::string* err, const std::string& cwd, int timeout_ms) {
  ChildProgram child;
  if (!child.Start(argv, env, cwd)) return -1;
  const bool ended = child.Wait(timeout_ms);
  if (out) *out = child.Out();
  if (err) *err = child.Err();
  // On a timeout the outputs hold what was written so far, and the child is killed as the object
  // goes.
  return ended ? child.status() : -1;
}
