/*
 * Runs external commands as child processes without holding up the caller, and keeps the text of
 * the last run. A command links itself into one global list when built and leaves it when
 * destroyed, so the main loop can reach it through AddWaitDescriptors and PumpAll. Start spawns
 * the child with a nonblocking pipe, Pump drains it, applies the time-out and reaps, and Finish
 * publishes the result. A positive pid_ means a run is under way; fd_ may close earlier, when the
 * output ends.
 */
#include "dorvik/process/child_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "dorvik/process/backtick.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/instance/loop_wait.h"
#include "dorvik/process/si_time.h"

namespace {
ChildCommand* g_commands = nullptr;

// The shell texts movies ran, each with its command.
struct KeptCommand {
  // Owned by the slot. The command keeps this pointer without copying it, so the text must outlive
  // the command.
  char* text;
  ChildCommand* command;
};
constexpr int kKeptCommands = 4;
KeptCommand g_kept[kKeptCommands] = {};
// Moves on only when a busy command has to give way, so such evictions go round the slots 0, 1, 2,
// 3, 0.
int g_keptNext = 0;
int g_answerWaitForTest = 0;
}  // namespace

ChildCommand::ChildCommand(const char* command, uint32_t timeout_ms) : command_(command), timeout_ms_(timeout_ms) {
  Link();
}

// Sizes one block in a first pass, then fills it. For {"ls", "-l", null} words is 2 and bytes 6,
// so the block holds three pointers and six bytes of text. When the words are refused or memory
// runs out, argv_ stays null and command_ empty, which Start reports as a failed start.
ChildCommand::ChildCommand(const char* const* argv, uint32_t timeout_ms) : command_(""), timeout_ms_(timeout_ms) {
  size_t words = 0;
  size_t bytes = 0;
  while (argv && argv[words] && words < kMaxWords) bytes += strlen(argv[words++]) + 1;
  // A command with no program name, or with more words than kept, is not
  // run: cutting its words would run another command.
  if (words > 0 && !argv[words]) {
    argv_ = static_cast<char**>(DV_MALLOC(sizeof(char*) * (words + 1) + bytes));
    if (argv_) {
      char* text = reinterpret_cast<char*>(argv_ + words + 1);
      for (size_t i = 0; i < words; ++i) {
        const size_t n = strlen(argv[i]) + 1;
        memcpy(text, argv[i], n);
        argv_[i] = text;
        text += n;
      }
      argv_[words] = nullptr;
      command_ = argv_[0];
    }
  }
  Link();
}

void ChildCommand::Link() {
  next_ = g_commands;
  g_commands = this;
}

// Unlinks first, then closes the pipe, kills the whole process group and reaps the child, so no
// zombie stays behind. The negative pid relies on the child leading its own group.
ChildCommand::~ChildCommand() {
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
  DV_FREE(argv_);
}

bool ChildCommand::Start() {
  if (pid_ > 0) return true;
  const char* shell[] = {"sh", "-c", command_, nullptr};
  const bool started = argv_ ? SpawnOutputChild(argv_[0], argv_, true, &pid_, &fd_)
                             : *command_ && SpawnOutputChild("/bin/sh", const_cast<char* const*>(shell), false, &pid_, &fd_);
  if (!started) {
    DorvikDebug::PrintLevel(kDebugError, "ChildCommand - could not start '%s', errno = %d\n", command_, errno);
    pid_ = -1;
    fd_ = -1;
    // A run that could not start is a failed run.
    last_[0] = '\0';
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

// Publishes a run. output_ is kept terminated, so length_ + 1 takes the zero along. Failed and
// timed-out runs count in finished_ too; Pump has closed fd_ before it comes here.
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
    // With 4000 bytes held and 512 read, 96 are taken; later pieces add 0. Reading goes on all the
    // same, since a full pipe would block the child.
    memcpy(output_ + length_, piece, take);
    length_ += take;
    output_[length_] = '\0';
  }
  // The deadline is given as the starting point, so the result turns from negative to zero when it
  // is reached. killed_ keeps later pumps from killing and logging again while the exit is still
  // awaited.
  if (!killed_ && MillisUntil(started_ + timeout_ms_, SI_GetRawTime()) >= 0) {
    DorvikDebug::PrintLevel(kDebugWarning, "ChildCommand - '%s' took more than %u ms, killing it\n", command_,
                            static_cast<unsigned>(timeout_ms_));
    kill(-pid_, SIGKILL);
    killed_ = true;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) return;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  // A result of 0 means the child has not exited yet, and a later Pump asks again. An error other
  // than EINTR ends the run as failed, or it would count as running for good.
  if (got == pid_ || (got < 0 && errno != EINTR)) Finish(!killed_ && got == pid_);
}

int ChildCommand::AddWaitDescriptors(pollfd* set, int room) {
  int used = 0;
  for (ChildCommand* c = g_commands; c && used < room; c = c->next_)
    if (c->fd_ >= 0) set[used++] = pollfd{c->fd_, POLLIN, 0};
  return used;
}

void ChildCommand::PumpAll() {
  for (ChildCommand* c = g_commands; c;) {
    // Taken before the pump, because a finished detached command is deleted here and its next_
    // goes with it.
    ChildCommand* next = c->next_;
    c->Pump();
    // A detached run is forgotten once reaped.
    if (c->detached_ && !c->running()) delete c;
    c = next;
  }
}

bool ChildCommand::RunDetached(const char* const* argv, uint32_t timeout_ms) {
  ChildCommand* c = new (std::nothrow) ChildCommand(argv, timeout_ms);
  if (!c) return false;
  c->detached_ = true;
  char shown[512];
  JoinWords(c->argv_, shown, sizeof shown);
  DorvikDebug::Print("ChildCommand - running '%s', not waited for\n", shown);
  if (c->argv_ && c->Start()) return true;
  delete c;
  return false;
}

// Polls in slices of at most 5 ms, since a child that closed its output has no descriptor to wake
// the poll when it exits.
void ChildCommand::EndDetached(int grace_ms) {
  const uint32_t start = SI_GetRawTime();
  for (;;) {
    PumpAll();
    bool any = false;
    for (ChildCommand* c = g_commands; c; c = c->next_) any = any || c->detached_;
    if (!any) return;
    const int32_t left = MillisUntil(SI_GetRawTime(), start + static_cast<uint32_t>(grace_ms));
    if (left <= 0) break;
    pollfd set[16];
    const int n = AddWaitDescriptors(set, 16);
    poll(set, static_cast<nfds_t>(n), left < 5 ? left : 5);
  }
  for (ChildCommand* c = g_commands; c;) {
    ChildCommand* next = c->next_;
    if (c->detached_) delete c;
    c = next;
  }
}

// Looks for the same text, then an empty slot, then an idle one. A command found by its text keeps
// the time-out it was first given. The table owns the result, which is destroyed when its slot
// goes to another text.
ChildCommand* ChildCommand::ForShellText(const char* text, uint32_t timeout_ms) {
  if (!text) text = "";
  for (KeptCommand& k : g_kept)
    if (k.command && strcmp(k.text, text) == 0) return k.command;
  KeptCommand* slot = nullptr;
  for (KeptCommand& k : g_kept)
    if (!slot && !k.command) slot = &k;
  for (KeptCommand& k : g_kept)
    if (!slot && !k.command->running()) slot = &k;
  // All busy: the oldest goes, killed and reaped by its destructor.
  if (!slot) slot = &g_kept[g_keptNext++ % kKeptCommands];
  delete slot->command;
  DV_FREE(slot->text);
  slot->command = nullptr;
  slot->text = DorvikMem::strdup(text);
  if (!slot->text) return nullptr;
  slot->command = new (std::nothrow) ChildCommand(slot->text, timeout_ms);
  return slot->command;
}

void ChildCommand::SetAnswerWaitForTest(int ms) { g_answerWaitForTest = ms; }

// Pumps first, so a run that ended since the last call gives its result and a new one can start. A
// run already under way is not waited for.
const char* ChildCommand::Answer(int wait_ms) {
  if (wait_ms < g_answerWaitForTest) wait_ms = g_answerWaitForTest;
  Pump();
  if (!running() && Start()) WaitFor(wait_ms);
  return last_;
}

bool ChildCommand::WaitFor(int ms) {
  const uint32_t start = SI_GetRawTime();
  for (;;) {
    Pump();
    if (!running()) return true;
    const int32_t left = MillisUntil(SI_GetRawTime(), start + static_cast<uint32_t>(ms));
    if (left <= 0) return false;
    pollfd p = {fd_, POLLIN, 0};
    // Once its output ended only its exit is awaited: looked at again soon.
    if (fd_ >= 0) poll(&p, 1, left);
    else poll(nullptr, 0, left < 2 ? left : 2);
  }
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
