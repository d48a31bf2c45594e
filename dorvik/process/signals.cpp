#include "dorvik/process/signals.h"

#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "dorvik/instance/client_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/files/read_file_data.h"
#include "dorvik/process/run_time_report.h"
#include "dorvik/process/signal_safe_text.h"

namespace {

// Signals recorded by the handlers, in arrival order, until the main loop's
// next pass. A handler runs to its end before the interrupted code goes on
// (and a nested one before the handler it interrupted), so the main thread
// never sees a slot half written. A fault-handler record carries the signal
// negated; `value` holds its code, or a count at the time of arrival.
struct Recorded {
  volatile sig_atomic_t signal;
  volatile sig_atomic_t value;
};
constexpr unsigned kRingSize = 64;
Recorded g_ring[kRingSize];
std::atomic<unsigned> g_tail{0};
unsigned g_head = 0;  // main thread only
static_assert(std::atomic<unsigned>::is_always_lock_free, "handlers need a lock-free counter");
static_assert(std::atomic<int>::is_always_lock_free, "handlers need a lock-free counter");

std::atomic<int> g_termination_requests{0};
std::atomic<int> g_broken_pipes{0};
// When the first termination request came: the monotonic clock's
// milliseconds, cut to 32 bits (compared modulo 2^32).
std::atomic<uint32_t> g_termination_at{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "handlers need a lock-free clock word");
// The log stream's descriptor, noted by the main thread for the handlers.
volatile sig_atomic_t g_log_fd = STDERR_FILENO;
time_t g_zone_noted = 0;

enum { kSafeLine = 256 };

// The monotonic clock in milliseconds, cut to 32 bits; clock_gettime is
// safe in a handler.
uint32_t MonotonicMillis32() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void Record(int signal, int value) {
  const unsigned i = g_tail.fetch_add(1);
  Recorded& slot = g_ring[i % kRingSize];
  slot.value = value;
  slot.signal = signal;
}

void NoteLogDescriptor() {
  FILE* stream = DorvikDebug::LogStream();
  const int fd = stream ? fileno(stream) : STDERR_FILENO;
  g_log_fd = fd >= 0 ? fd : STDERR_FILENO;
}

// To standard error, and to the log file too when the log goes to one.
void WriteSafely(const SignalSafeText& line) {
  line.WriteTo(STDERR_FILENO);
  const int fd = g_log_fd;
  if (fd != STDERR_FILENO) line.WriteTo(fd);
}

[[noreturn]] void ExitSafely(int status) {
  WriteRunTimeReportSafely(STDERR_FILENO);
  const int fd = g_log_fd;
  if (fd != STDERR_FILENO) WriteRunTimeReportSafely(fd);
  _exit(status);
}

void WriteRegister(int index, const char* name, unsigned long value) {
  char buffer[kSafeLine];
  SignalSafeText line(buffer, sizeof buffer);
  line.Add('R').Decimal(index).Add(" (").Add(name).Add(") = 0x").Hex(value, 8).Add(" (");
  line.Decimal(static_cast<long>(value)).Add(")\n");
  WriteSafely(line);
}

// The general registers of the interrupted code, then its processor status
// and fault address (unnamed), as this architecture's signal frame has them.
void WriteRegisters(const void* context) {
  if (!context) return;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                    {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                    {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                    {"r15", REG_R15}, {"rip", REG_RIP}, {"", REG_EFL},    {"", REG_CR2}};
  int n = 0;
  for (const auto& r : kRegisters) WriteRegister(n++, r.name, static_cast<unsigned long>(g[r.index]));
#elif defined(__aarch64__)
  static const char* const kNames[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                       "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                       "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
  int n = 0;
  for (int i = 0; i < 31; ++i) WriteRegister(n++, kNames[i], uc->uc_mcontext.regs[i]);
  WriteRegister(n++, "sp", uc->uc_mcontext.sp);
  WriteRegister(n++, "pc", uc->uc_mcontext.pc);
  WriteRegister(n++, "", uc->uc_mcontext.pstate);
  WriteRegister(n++, "", uc->uc_mcontext.fault_address);
#elif defined(__arm__)
  const mcontext_t& m = uc->uc_mcontext;
  const unsigned long values[] = {m.arm_r0, m.arm_r1, m.arm_r2, m.arm_r3,  m.arm_r4, m.arm_r5,
                                  m.arm_r6, m.arm_r7, m.arm_r8, m.arm_r9,  m.arm_r10, m.arm_fp,
                                  m.arm_ip, m.arm_sp, m.arm_lr, m.arm_pc, m.arm_cpsr, m.fault_address};
  static const char* const kNames[] = {"r0", "r1", "r2",  "r3",  "r4", "r5", "r6", "r7", "r8",
                                       "r9", "r10", "r11", "r12", "sp", "lr", "pc", "",   ""};
  for (int i = 0; i < 18; ++i) WriteRegister(i, kNames[i], values[i]);
#else
  (void)uc;
#endif
}

[[noreturn]] void ExitOnSegmentationFault(siginfo_t* info, void* context) {
  char buffer[kSafeLine];
  SignalSafeText line(buffer, sizeof buffer);
  WriteSafely(line.Add("DorvikSigAction() got SIGSEGV, exiting immediately!\n"));
  const int code = info ? info->si_code : 0;
  line.Clear();
  line.Add("siginfo.si_errno=").Decimal(info ? info->si_errno : 0).Add(", si_code=").Decimal(code);
  WriteSafely(line.Add(" (").Add(code == SEGV_MAPERR ? "SEGV_MAPERR" : "SEGV_ACCERR").Add(")\n"));
  line.Clear();
  line.Add("offending address is 0x").Hex(reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 8);
  // The word after the address in the signal information.
  line.Add(", file handle ").Decimal(info ? info->si_fd : 0);
  WriteSafely(line.Add(", context 0x").Hex(reinterpret_cast<unsigned long>(context), 8).Add('\n'));
  WriteRegisters(context);
  ExitSafely(254);
}

// SIGFPE has no name in the reported table, but a fault line needs one.
const char* FaultName(int signal) {
  switch (signal) {
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    default: return SignalName(signal);
  }
}

[[noreturn]] void ExitOnFault(int signal, siginfo_t* info) {
  char buffer[kSafeLine];
  SignalSafeText line(buffer, sizeof buffer);
  WriteSafely(line.Add("DorvikSigAction() got ").Add(FaultName(signal)).Add(", exiting immediately!\n"));
  line.Clear();
  line.Add("siginfo.si_errno=").Decimal(info ? info->si_errno : 0).Add(", si_code=").Decimal(info ? info->si_code : 0);
  WriteSafely(line.Add('\n'));
  line.Clear();
  line.Add("offending address is 0x").Hex(reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 8);
  WriteSafely(line.Add('\n'));
  ExitSafely(255);
}

void ReadSoftEventFile(SignalServices* services) {
  size_t length = 0;
  char* events = ReadFileData(kSoftEventFile, &length, kReadOwnedFileOnly);
  if (!events) {
    DorvikDebug::Print("dorvikSignalHandler(%d) SIGHUP (no event structure present) - use QDDebug flush to flush "
                       "cache\n", SIGHUP);
    return;
  }
  DevicePathBuffer resolved;
  if (resolved.Resolve(kSoftEventFile)) unlink(resolved.text);
  DorvikDebug::Print("dorvikSignalHandler(%d) SIGHUP - got %u byte event structure\n", SIGHUP,
                     static_cast<unsigned>(length));
  if (services) services->ProcessSoftEvents(events, length);
  FreeFileData(events);
}

void ToggleSyslog() {
  const bool syslog_on = DorvikDebug::SyslogOutput();
  DorvikDebug::Print("dorvikSignalHandler(%d) SIGUSR1 - toggling syslog %s\n", SIGUSR1, syslog_on ? "off" : "ON");
  DorvikDebug::SetStderrOutput(syslog_on);
  DorvikDebug::SetSyslogOutput(!syslog_on);
  DorvikDebug::Print("logging to syslog is now %s\n", syslog_on ? "off" : "ON");
}

void ReportPower(SignalServices* services) {
  DorvikDebug::Print("dorvikSignalHandler(%d) SIGPWR received\n", SIGPWR);
  const int voltage = services ? services->BatteryVoltage() : 0;
  char event[128];
  const int length = snprintf(event, sizeof event, "<event type=\"PowerStatus\" value=\"battery\" comment=\"%.1f\"/>",
                              voltage / 100.0);
  if (services && length > 0) services->ProcessSoftEvents(event, static_cast<size_t>(length));
}

// The work of one recorded signal, with the messages the handlers would
// have logged, in the same order.
void Handle(int signal, int value, SignalServices* services) {
  if (signal < 0) {
    signal = -signal;
    DorvikDebug::SetSyslogOutput(true);
    DorvikDebug::SetStderrOutput(true);
    if (signal == SIGALRM)
      DorvikDebug::PrintLevel(kDebugWarning, "SIGALRM ignoring code %u\n", static_cast<unsigned>(value));
    else
      DorvikDebug::PrintLevel(kDebugError, "DorvikSigAction() - got unhandled signal %d (%s)\n", signal,
                              SignalName(signal));
    return;
  }
  switch (signal) {
    case SIGHUP: ReadSoftEventFile(services); break;
    case SIGINT:
    case SIGTERM:
      RunTimeReport();
      DorvikDebug::SetFlushEveryLine(true);
      DorvikDebug::PrintLevel(kDebugError, "dorvikSignalHandler(%d) %s - requested termination\n", signal,
                              SignalName(signal));
      break;
    case SIGUSR1: ToggleSyslog(); break;
    case SIGUSR2:
      DorvikDebug::Print("dorvikSignalHandler(%d) SIGUSR2 - dumping cache stats\n", SIGUSR2);
      if (!services || !services->DumpGlobalCacheStats())
        DorvikDebug::PrintLevel(kDebugError, "Error - unable to get global cache manager - caching may be disabled\n");
      break;
    case SIGPIPE:
      DorvikDebug::PrintLevel(kDebugError, "dorvikSignalHandler(%d) SIGPIPE received, new count = %d\n", SIGPIPE,
                              value);
      break;
    case SIGPWR: ReportPower(services); break;
    default:
      DorvikDebug::PrintLevel(kDebugError, "dorvikSignalHandler() - got unknown signal %d (%s)\n", signal,
                              SignalName(signal));
      break;
  }
}

}  // namespace

SignalServices::~SignalServices() = default;

void dorvikSignalHandler(int signal) {
  const int saved_errno = errno;
  if (signal == SIGINT || signal == SIGTERM) {
    // SIGTERM is honoured once: a retry of the -F escalation must not cut
    // the shutdown short. SIGINT stays handled, so a second one ends at once.
    if (signal == SIGTERM) {
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGTERM, &ignore, nullptr);
    }
    // The time is noted before the count shows the request, so whoever sees
    // the count reads the time of this request.
    if (g_termination_requests.load() == 0) g_termination_at = MonotonicMillis32();
    const int count = ++g_termination_requests;
    if (count > 1) {
      char buffer[kSafeLine];
      SignalSafeText line(buffer, sizeof buffer);
      line.Add("dorvikSignalHandler(").Decimal(signal).Add(") ").Add(SignalName(signal)).Add(" - got request ");
      WriteSafely(line.Decimal(count).Add(", exiting immediately!\n"));
      ExitSafely(255);
    }
    ClientObject::RequestExit(false);
    Record(signal, count);
  } else if (signal == SIGPIPE) {
    Record(signal, ++g_broken_pipes);
  } else {
    Record(signal, 0);
  }
  errno = saved_errno;
}

void DorvikSigAction(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  switch (signal) {
    case SIGSEGV: ExitOnSegmentationFault(info, context);
    case SIGILL:
    case SIGFPE:
    case SIGBUS: ExitOnFault(signal, info);
    case SIGABRT: {
      static const char kLines[] = "DorvikSigAction() - got SIGABRT, exiting immediately!\n"
                                   "terminating immediately via _exit()\n";
      char buffer[sizeof kLines];
      SignalSafeText text(buffer, sizeof buffer);
      text.Add(kLines).WriteTo(STDERR_FILENO);
      _exit(255);
    }
    default:
      Record(-signal, info ? info->si_code : 0);
      break;
  }
  errno = saved_errno;
}

void InstallSignalHandlers(bool power_signal) {
  NoteLogDescriptor();
  struct sigaction control = {};
  control.sa_handler = dorvikSignalHandler;
  sigemptyset(&control.sa_mask);
  control.sa_flags = SA_RESTART;
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaction(signal, &control, nullptr);
  if (power_signal) sigaction(SIGPWR, &control, nullptr);
  struct sigaction fault = {};
  fault.sa_sigaction = DorvikSigAction;
  sigemptyset(&fault.sa_mask);
  // An ignored SIGALRM must not fail the system call it interrupted.
  fault.sa_flags = SA_SIGINFO | SA_RESTART;
  for (int signal : {SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT, SIGALRM}) sigaction(signal, &fault, nullptr);
}

void ProcessPendingSignals(SignalServices* services) {
  NoteLogDescriptor();
  const time_t now = time(nullptr);
  if (now - g_zone_noted >= 60 || now < g_zone_noted) {
    RefreshRunTimeZone();
    g_zone_noted = now;
  }
  const unsigned tail = g_tail.load();
  if (tail - g_head > kRingSize) {
    DorvikDebug::PrintLevel(kDebugError, "dorvikSignalHandler() - %u signals arrived faster than they were handled\n",
                            tail - g_head - kRingSize);
    g_head = tail - kRingSize;
  }
  while (g_head != g_tail.load()) {
    const Recorded& slot = g_ring[g_head % kRingSize];
    const int signal = slot.signal;
    const int value = slot.value;
    ++g_head;
    Handle(signal, value, services);
  }
}

int TerminationRequests() { return g_termination_requests.load(); }

int TerminationGraceLeftMs() {
  // Asked between every slice of a running script: the clock only once a
  // request came.
  if (g_termination_requests.load() == 0) return -1;
  const uint32_t waited = MonotonicMillis32() - g_termination_at.load();
  return waited >= static_cast<uint32_t>(kTerminationGraceMs) ? 0 : kTerminationGraceMs - static_cast<int>(waited);
}
int BrokenPipes() { return g_broken_pipes.load(); }

void ResetSignalStateForTest() {
  g_head = g_tail.load();
  g_termination_requests = 0;
  g_broken_pipes = 0;
}
