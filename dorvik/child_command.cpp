/*
 * Runs shell commands as children and follows them from the main loop without blocking it. Start
 * spawns a run, Pump reads, times and reaps it, and Finish publishes the output and lets Start
 * spawn again. The objects form a global list that PumpAll and AddWaitDescriptors walk without a
 * lock, so they belong to one thread. A run shows in two fields: pid_ and fd_ are both set while
 * it prints, fd_ is -1 once its output has ended, and pid_ is -1 once it is reaped.
 */
#include "dorvik/child_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "dorvik/backtick.h"
#include "dorvik/dorvik_debug.h"
#include "dorvik/loop_wait.h"
#include "dorvik/si_time.h"

namespace {
ChildCommand* g_commands = nullptr;
}  // namespace

ChildCommand::ChildCommand(const char* command, uint32_t timeout_ms) : command_(command), timeout_ms_(timeout_ms) {
  next_ = g_commands;
  g_commands = this;
}

ChildCommand::~ChildCommand() {
  // Unlinking goes through the pointer that leads to this object, so the head of the list needs no
  // special case.
  for (ChildCommand** p = &g_commands; *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
  if (fd_ >= 0) close(fd_);
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    // Killed: it ends at once.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ChildCommand::Start() {
  if (pid_ > 0) return true;
  const char* argv[] = {"sh", "-c", command_, nullptr};
  if (!SpawnOutputChild("/bin/sh", const_cast<char* const*>(argv), false, &pid_, &fd_)) {
    DorvikDebug::PrintLevel(kDebugError, "ChildCommand - could not start '%s', errno = %d\n", command_, errno);
    pid_ = -1;
    fd_ = -1;
    return false;
  }
  // Read as it arrives, never waited for.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  started_ = SI_GetRawTime();
  killed_ = false;
  length_ = 0;
  output_[0] = '\0';
  return true;
}

// Called once a run is reaped or lost. Until then last_ keeps the former output while the new run
// fills output_. finished_ counts failed runs too.
void ChildCommand::Finish(bool ok) {
  if (ok) {
    memcpy(last_, output_, length_ + 1);
  } else {
    last_[0] = '\0';
  }
  ++finished_;
  pid_ = -1;
}

void ChildCommand::Pump() {
  if (pid_ <= 0) return;
  while (fd_ >= 0) {
    char piece[512];
    const ssize_t n = read(fd_, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      break;
    }
    // Output past the limit is dropped; what came first is kept.
    const size_t take = length_ + static_cast<size_t>(n) > kMaxOutput ? kMaxOutput - length_ : static_cast<size_t>(n);
    // With 4000 bytes held and 512 read, take is 96. Later takes are 0, but reading goes on so
    // that the child doesn't stall on a full pipe.
    memcpy(output_ + length_, piece, take);
    length_ += take;
    output_[length_] = '\0';
  }
  if (!killed_ && MillisUntil(started_ + timeout_ms_, SI_GetRawTime()) >= 0) {
    DorvikDebug::PrintLevel(kDebugWarning, "ChildCommand - '%s' took more than %u ms, killing it\n", command_,
                            static_cast<unsigned>(timeout_ms_));
    kill(-pid_, SIGKILL);
    killed_ = true;
    // Closing the pipe lets Pump go on to waitpid without waiting for an end of output.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) return;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == pid_ || (got < 0 && errno != EINTR)) Finish(!killed_ && got == pid_);
}

int ChildCommand::AddWaitDescriptors(pollfd* set, int room) {
  int used = 0;
  for (ChildCommand* c = g_commands; c && used < room; c = c->next_)
    if (c->fd_ >= 0) set[used++] = pollfd{c->fd_, POLLIN, 0};
  return used;
}

void ChildCommand::PumpAll() {
  for (ChildCommand* c = g_commands; c; c = c->next_) c->Pump();
}

bool ChildCommand::WaitAllForTest(int timeout_ms) {
  const uint32_t start = SI_GetRawTime();
  for (;;) {
    PumpAll();
    bool any = false;
    for (ChildCommand* c = g_commands; c; c = c->next_) any = any || c->running();
    if (!any) return true;
    const int32_t left = MillisUntil(SI_GetRawTime(), start + static_cast<uint32_t>(timeout_ms));
    if (left <= 0) return false;
    pollfd set[16];
    const int n = AddWaitDescriptors(set, 16);
    // A child whose output ended is looked at again soon for its exit.
    poll(set, static_cast<nfds_t>(n), n > 0 ? left : (left < 5 ? left : 5));
  }
}
