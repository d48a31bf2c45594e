// A fake media daemon for tests: a shell script named zorbeqd, put first on
// PATH (in a FakeTools folder), so that both a test and the player's own
// launch line ("zorbeqd >/dev/null 2>&1 </dev/null &") start it. Under the
// device root in DORVIK_ROOT it makes the FIFOs /tmp/.zorbeq-cmdin and
// .zorbeq-cmdout (holding both open read-write, so neither side's open
// waits), writes /var/run/zorbeq.state and .properties, then the pid file,
// and records its start. It records every line it reads, answers each
// "[serial] text" line with "OK serial text" (before recording it, so a
// recorded line's answer is already in the pipe), and exits after "quit".
// Told so, it stays silent, or survives SIGTERM and records each one.
//
// While the object lives this process is the reaper of orphans (the
// player's launch line leaves the daemon to whoever reaps), so a daemon that
// ended is reaped here and never stays a zombie that /proc still shows.
// Every daemon still running when the object goes is killed and reaped.
#ifndef TESTS_SUPPORT_FAKE_ZORBEQD_H_
#define TESTS_SUPPORT_FAKE_ZORBEQD_H_

#include <sys/types.h>

#include <string>
#include <vector>

class FakeTools;
class TempDeviceRoot;

class FakeZorbeqd {
 public:
  FakeZorbeqd(const FakeTools& tools, const TempDeviceRoot& root);
  ~FakeZorbeqd();
  FakeZorbeqd(const FakeZorbeqd&) = delete;
  FakeZorbeqd& operator=(const FakeZorbeqd&) = delete;

  // False when the script could not be installed.
  bool ok() const { return ok_; }

  // Starts one daemon from the test and waits until it is ready; its pid,
  // -1 when it did not come up.
  pid_t Launch();
  // Waits until `count` daemons in all have started (however started); the
  // pid of the last, -1 on time-out.
  pid_t WaitForStarts(size_t count, int timeout_ms = 5000);
  // The pids of the daemons started so far, oldest first.
  std::vector<pid_t> Starts() const;

  // Every line the daemons read, in order.
  std::vector<std::string> Commands() const;
  // Waits until `count` lines in all were read.
  bool WaitForCommands(size_t count, int timeout_ms = 5000);
  // SIGTERMs the stubborn daemons survived.
  int Terms() const;
  bool WaitForTerms(int count, int timeout_ms = 5000);

  // Read but answer nothing, from the next line on.
  void SetSilent(bool silent) const;
  // Daemons started from now on survive SIGTERM (and count it).
  void SetStubborn(bool stubborn) const;

  // Whether the daemon still runs (reaps it when it ended).
  bool Running(pid_t pid);
  // Waits for the daemon to end; true when it did.
  bool WaitForEnd(pid_t pid, int timeout_ms = 5000);
  // Ends a daemon of this test with SIGKILL and reaps it.
  bool Kill(pid_t pid);

 private:
  std::string Path(const char* name) const;
  void Reap();

  const TempDeviceRoot& root_;
  std::string script_;
  bool ok_ = false;
  bool was_reaper_ = false;
  std::vector<pid_t> ended_;
};

#endif  // TESTS_SUPPORT_FAKE_ZORBEQD_H_
