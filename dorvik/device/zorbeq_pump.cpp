// The media-daemon link's second half: the pump that reads the daemon's
// answers, matches them by serial to the deferred actions waiting for them,
// runs the actions that are ready, and pings a quiet daemon; and the
// actions themselves, which carry the restart sequence
//   chkr/pngr unanswered (SIGTERM, pipes closed, commands held as "reih")
//   -> 500 ms "kil2" (two more SIGTERMs, killall) -> 250 ms "rest" (launch)
//   -> 750 ms "gpid" (pipes reopened, held commands released as "reis")
//   -> the same pump sends them again with new serials.
//
// The pump runs every main-loop pass: with no response pipe, no actions and
// no pings due it reads the clock at most once and returns.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/zorbeq_link_state.h"
#include "dorvik/device/zorbeq_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/process/si_time.h"

namespace {

constexpr size_t kReadSize = 4095;
constexpr uint32_t kKillAgainDelay = 500;
constexpr uint32_t kRelaunchDelay = 250;
constexpr uint32_t kReissueHoldDelay = 100;
// A pass never runs more actions than this, whatever they add.
constexpr int kMaxExecutedPerPump = 1024;

char g_read_buffer[kReadSize + 1];

bool CodeIs(const ZorbeqDeferredAction* a, const char* code) { return strcmp(a->code, code) == 0; }

// The decimal second word of a response line, 0 when there is none.
int SerialOf(const char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  long value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return 0;
  }
  if (digits == 0 || (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')) return 0;
  return static_cast<int>(value);
}

char* CopyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(DV_MALLOC(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void Link(ZorbeqDeferredAction* a, ZorbeqResponse* r) {
  a->matched = r;
  r->matched = a;
}

// The daemon goes by name too; under a device root that is written down
// instead of done (the machine's processes are not the test's).
void KillAllDaemons(const ZorbeqDeferredAction* a) {
  if (RecordMachineChange("killall zorbeqd\n")) return;
  const int status = system("killall zorbeqd");
  const int result = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (result < 0) {
    DorvikDebug::PrintLevel(
        kDebugError, "ZorbeqDeferredAction::Execute(%s): LaunchDaemon() call failed, result = %d\n",
        a->code, result);
  }
}

}  // namespace

// ---- Responses ----

void ZorbeqResponse::Remove(ZorbeqResponse* response) {
  if (!response || !response->queued) return;
  ZorbeqLinkState& s = ZorbeqLink();
  ZorbeqResponse* previous = nullptr;
  for (ZorbeqResponse* r = s.responses; r; previous = r, r = r->next) {
    if (r != response) continue;
    if (previous)
      previous->next = r->next;
    else
      s.responses = r->next;
    if (s.responses_tail == r) s.responses_tail = previous;
    r->next = nullptr;
    r->queued = false;
    return;
  }
  DorvikDebug::Print("ZorbeqResponse::Remove(%08lx) - failed to find entry\n",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(response)));
  response->queued = false;
}

void ZorbeqObject::FreeResponse(ZorbeqResponse* response) {
  if (!response) return;
  ZorbeqResponse::Remove(response);
  if (response->matched && response->matched->matched == response)
    response->matched->matched = nullptr;
  DV_FREE(response->text);
  DV_FREE(response);
}

// Takes in what the daemon wrote since the last pass: the complete lines of
// one read; bytes after the last newline are dropped. How many were queued.
static int TakeResponses(long cycle) {
  ZorbeqLinkState& s = ZorbeqLink();
  struct pollfd p = {s.resp_fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return 0;
  ssize_t n;
  do {
    n = read(s.resp_fd, g_read_buffer, kReadSize);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    const int err = errno;
    DorvikDebug::PrintLevel(
        kDebugError, "ZorbeqObject::Pump(cycle %ld) ERROR on read - returned %d errno = %d (%s)\n",
        cycle, static_cast<int>(n), err, strerror(err));
    return 0;
  }
  g_read_buffer[n] = '\0';
  int queued = 0;
  const char* start = g_read_buffer;
  const char* end = g_read_buffer + n;
  while (start < end) {
    const char* newline =
        static_cast<const char*>(memchr(start, '\n', static_cast<size_t>(end - start)));
    if (!newline) break;
    const size_t length = static_cast<size_t>(newline - start) + 1;
    ZorbeqResponse* r = static_cast<ZorbeqResponse*>(DV_CALLOC(1, sizeof(ZorbeqResponse)));
    char* text = r ? CopyText(start, length) : nullptr;
    start = newline + 1;
    if (!text) {
      DV_FREE(r);
      continue;
    }
    r->text = text;
    r->serial = SerialOf(text);
    DorvikDebug::Print("ZorbeqObject::Pump(cycle %ld) got response %s", cycle, text);
    r->queued = true;
    if (s.responses_tail)
      s.responses_tail->next = r;
    else
      s.responses = r;
    s.responses_tail = r;
    ZorbeqActivity("<", text);
    ++queued;
    if (r->serial <= 0) continue;
    for (ZorbeqDeferredAction* a = s.actions; a; a = a->next) {
      if (a->serial == r->serial && !a->matched) {
        Link(a, r);
        break;
      }
    }
  }
  return queued;
}

void ZorbeqObject::DropOrphans() {
  ZorbeqLinkState& s = ZorbeqLink();
  ZorbeqResponse* r = s.responses;
  while (r) {
    ZorbeqResponse* next = r->next;
    if (!r->matched) {
      DorvikDebug::Print("ZorbeqObject::Pump() deleting orphaned response %d\n", r->serial);
      FreeResponse(r);
    }
    r = next;
  }
}

// ---- Actions ----

ZorbeqDeferredAction* ZorbeqDeferredAction::Create(const char* code, uint32_t delay_ms, int serial,
                                                   const char* command) {
  ZorbeqLinkState& s = ZorbeqLink();
  if (s.action_count >= kZorbeqMaxActions) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ZorbeqDeferredAction::Create(%s) - %d actions pending, dropped\n",
                            code, s.action_count);
    return nullptr;
  }
  ZorbeqDeferredAction* a =
      static_cast<ZorbeqDeferredAction*>(DV_CALLOC(1, sizeof(ZorbeqDeferredAction)));
  if (!a) return nullptr;
  if (command) {
    a->command = CopyText(command, strlen(command));
    if (!a->command) {
      DV_FREE(a);
      return nullptr;
    }
  }
  strncpy(a->code, code, 4);
  a->code[4] = '\0';
  a->created = SI_GetRawTime();
  a->delay = delay_ms;
  a->serial = serial;
  a->next = s.actions;
  s.actions = a;
  ++s.action_count;
  return a;
}

bool ZorbeqDeferredAction::Ready(uint32_t now) const {
  if (strncmp(code, "rei", 3) == 0) return code[3] == 's';
  // Elapsed time as an unsigned difference: right across the clock's wrap.
  return matched != nullptr || now - created >= delay;
}

void ZorbeqObject::FreeAction(ZorbeqDeferredAction* action) {
  if (action->matched) {
    ZorbeqResponse* r = action->matched;
    r->matched = nullptr;
    FreeResponse(r);
  }
  DV_FREE(action->command);
  DV_FREE(action);
  --ZorbeqLink().action_count;
}

void ZorbeqObject::StartRestart(const ZorbeqDeferredAction* action) {
  DorvikDebug::PrintLevel(kDebugWarning,
                          "ZorbeqDeferredAction::Execute(%s) - no response, attempting restart\n",
                          action->code);
  const pid_t pid = RunningPid();
  if (pid) {
    DorvikDebug::Print("ZorbeqDeferredAction::Execute(%s) - sending SIGTERM to pid %u\n",
                       action->code, static_cast<unsigned>(pid));
    ZorbeqLink().up = false;
    ClosePipes();
    SignalDaemon(pid, SIGTERM, "ZorbeqDeferredAction::Execute()");
  }
  ZorbeqDeferredAction::Create("kil2", kKillAgainDelay, 0, nullptr);
}

void ZorbeqObject::Reopen() {
  ZorbeqLinkState& s = ZorbeqLink();
  const pid_t pid = RunningPid();
  s.up = pid != 0;
  if (!pid) {
    DorvikDebug::Print("ZorbeqObject::StartZorbeq() (deferred) - zorbeqd is not running\n");
    return;
  }
  if (OpenPipes() != 0) {
    s.up = false;
    return;
  }
  int retried = 0;
  int converted = 0;
  for (ZorbeqDeferredAction* a = s.actions; a; a = a->next) {
    if (CodeIs(a, "reih")) {
      memcpy(a->code, "reis", 5);
      ++retried;
    } else if (CodeIs(a, "chkr") && a->command) {
      memcpy(a->code, "reis", 5);
      ++converted;
    }
  }
  DorvikDebug::Print("ZorbeqDeferredAction::Execute(gpid) - retrying %d commands, %d converted\n",
                     retried, converted);
}

void ZorbeqDeferredAction::Execute(ZorbeqDeferredAction* a) {
  ZorbeqLinkState& s = ZorbeqLink();
  if (!a->matched && a->serial > 0) {
    for (ZorbeqResponse* r = s.responses; r; r = r->next) {
      if (r->serial == a->serial && !r->matched) {
        Link(a, r);
        break;
      }
    }
  }
  if (a->matched)
    DorvikDebug::Print("ZorbeqDeferredAction::Execute(%s) - got response %d\n", a->code, a->serial);

  if (CodeIs(a, "chkr")) {
    if (a->matched) return;
    if (a->command) Create("reih", kReissueHoldDelay, 0, a->command);
    if (ZorbeqObject::OKToRestart()) ZorbeqObject::StartRestart(a);
  } else if (CodeIs(a, "pngr")) {
    if (!a->matched && ZorbeqObject::OKToRestart()) ZorbeqObject::StartRestart(a);
  } else if (CodeIs(a, "kil2")) {
    const pid_t pid = ZorbeqObject::RunningPid();
    if (pid) {
      DorvikDebug::Print("ZorbeqDeferredAction::Execute(%s) - sending SIGTERM to pid %u\n", a->code,
                         static_cast<unsigned>(pid));
      ZorbeqObject::SignalDaemon(pid, SIGTERM, "ZorbeqDeferredAction::Execute()");
      ZorbeqObject::SignalDaemon(pid, SIGTERM, "ZorbeqDeferredAction::Execute()");
    } else {
      DorvikDebug::Print(
          "ZorbeqDeferredAction::Execute(%s) - cannot send second SIGTERM, no pid!\n", a->code);
    }
    KillAllDaemons(a);
    Create("rest", kRelaunchDelay, 0, nullptr);
  } else if (CodeIs(a, "rest")) {
    ZorbeqObject::StartZorbeq();
  } else if (CodeIs(a, "gpid")) {
    ZorbeqObject::Reopen();
  } else if (CodeIs(a, "reis")) {
    if (a->command) {
      int serial = 0;
      const bool ok = ZorbeqObject::Dispatch(a->command, &serial, true);
      DorvikDebug::Print("ZorbeqDeferredAction::Execute(reis) reissued %s, result=%s serial=%d\n",
                         a->command, ok ? "OK" : "FAILED", serial);
    } else {
      DorvikDebug::PrintLevel(kDebugError, "ZorbeqDeferredAction::Execute(reis) - no saved cmd\n");
    }
  }
}

int ZorbeqObject::RunDueActions() {
  ZorbeqLinkState& s = ZorbeqLink();
  int executed = 0;
  while (s.actions && executed < kMaxExecutedPerPump) {
    // Read afresh each walk: actions made by the last one carry the clock
    // of their making.
    const uint32_t now = SI_GetRawTime();
    ZorbeqDeferredAction* a = s.actions;
    while (a && !a->Ready(now)) a = a->next;
    if (!a) break;
    ZorbeqDeferredAction::Execute(a);
    // The action may have put new ones in front of it: find it again.
    ZorbeqDeferredAction** link = &s.actions;
    while (*link && *link != a) link = &(*link)->next;
    if (*link) *link = a->next;
    FreeAction(a);
    ++executed;
  }
  return executed;
}

// ---- The pump ----

void ZorbeqObject::Pump() {
  ZorbeqLinkState& s = ZorbeqLink();
  const int got = s.resp_fd >= 0 ? TakeResponses(s.cycle) : 0;
  const int executed = s.actions ? RunDueActions() : 0;
  if (s.responses) DropOrphans();
  if (got || executed) {
    DorvikDebug::Print(
        "ZorbeqObject::Pump(cycle %ld) got %d responses, executed %d deferred actions\n", s.cycle,
        got, executed);
  } else {
    const HostOptions& o = ClientObject::Options();
    if (o.zorbeqStart > 0 && o.zorbeqPingInterval > 0 && o.zorbeqPingResponseTimeout > 0) {
      const uint32_t now = SI_GetRawTime();
      const uint32_t quiet = now - s.last_command;
      const uint32_t limit = static_cast<uint32_t>(o.zorbeqPingInterval) * 1000u;
      // A ping that could not go out is tried again only an interval later,
      // not on every pass.
      if (quiet > limit && now - s.last_ping_attempt > limit) {
        s.last_ping_attempt = now;
        DorvikDebug::Print("ZorbeqObject::Pump(cycle %ld) - %lu seconds elapsed, pinging zorbeqd\n",
                           s.cycle, static_cast<unsigned long>(quiet / 1000));
        Ping(o.zorbeqPingResponseTimeout);
      }
    }
  }
  ++s.cycle;
}
