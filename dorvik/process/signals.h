// The player's signal handling. Operators and device daemons stop the
// player (SIGINT, SIGTERM), make it read the soft-event file (SIGHUP),
// switch its logging (SIGUSR1), dump the HTTP cache statistics (SIGUSR2) and
// report a power change (SIGPWR); faults end it with a report.
//
// The handlers themselves only record what arrived (and, for a first
// termination request, set the quit flag): the logger, the allocator and
// the soft-event handling are not safe to enter from an interrupted main
// thread. The main loop calls ProcessPendingSignals once a pass, which does
// each recorded signal's work in arrival order. What must end the process
// at once (a repeated termination request, SIGSEGV, SIGILL, SIGFPE, SIGBUS,
// SIGABRT) writes its lines with async-signal-safe calls only, straight to
// standard error (and to the log file when there is one), then _exit()s.
#ifndef DORVIK_SIGNALS_H_
#define DORVIK_SIGNALS_H_

#include <csignal>
#include <cstddef>

// The soft-event file that SIGHUP makes the player read (a device path).
constexpr const char* kSoftEventFile = "/tmp/vorlaplayer.event";
// The battery voltage that SIGPWR reports, in hundredths of a volt.
constexpr const char* kBatteryVoltageFile = "/proc/dorvik/battery-voltage";

// What the signal work needs of the rest of the player.
class SignalServices {
 public:
  virtual ~SignalServices();
  // Acts on the events of a soft-event text (the player instances' soft
  // events); the text is the caller's.
  virtual void ProcessSoftEvents(const char* text, size_t length) = 0;
  // Dumps the global HTTP cache's statistics to the log; false when there is
  // no global cache (caching is off).
  virtual bool DumpGlobalCacheStats() = 0;
  // The battery voltage in hundredths of a volt; 0 when unreadable.
  virtual int BatteryVoltage() = 0;
};

// Installs the control handler for SIGPIPE, SIGINT, SIGTERM, SIGHUP,
// SIGUSR1, SIGUSR2 (and SIGPWR with power_signal), and the fault handler
// for SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT and SIGALRM.
void InstallSignalHandlers(bool power_signal);

// The handlers.
void dorvikSignalHandler(int signal);
void DorvikSigAction(int signal, siginfo_t* info, void* context);

// Does the work of every signal recorded since the last call, oldest first;
// services may be null (no soft events, no cache, no voltage). Main thread.
void ProcessPendingSignals(SignalServices* services);

// SIGINT and SIGTERM received; SIGPIPE received.
int TerminationRequests();
int BrokenPipes();

// A termination request ends the player between steps, once the running
// scripts have finished: a script still running this long after the first
// request is cut (and what its movie changed is not saved over the last
// whole save). A second: inside what the -F escalation and init systems
// wait before SIGKILL (BusyBox's init waits one second), and an operator's
// stop still ends the player within a second and a half.
constexpr int kTerminationGraceMs = 1000;
// Milliseconds of kTerminationGraceMs still left since the first
// termination request came (its arrival read in the handler from the
// monotonic clock); -1 when none came, 0 once the time is over.
int TerminationGraceLeftMs();
// A termination request came kTerminationGraceMs ago or longer.
inline bool TerminationGraceOver() { return TerminationGraceLeftMs() == 0; }

// Forgets recorded signals and counts. For tests.
void ResetSignalStateForTest();

#endif  // DORVIK_SIGNALS_H_
