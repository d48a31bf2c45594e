// The main loop's call for the recorded signals, made once a pass: with
// nothing recorded (the usual pass) and with one SIGPIPE to report (the log
// goes to a scratch file).
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/signals.h"

namespace {

struct HandlersInstalled {
  HandlersInstalled() {
    sigaction(SIGPIPE, nullptr, &saved);
    InstallSignalHandlers(false);
    log = tmpfile();
    DorvikDebug::SetLogFile(log);
    DorvikDebug::SetDisplayMask(0x3FF);
  }
  ~HandlersInstalled() {
    sigaction(SIGPIPE, &saved, nullptr);
    DorvikDebug::ResetForTest();
    if (log) fclose(log);
  }
  struct sigaction saved;
  FILE* log;
};

void BM_ProcessPendingSignalsIdle(benchmark::State& state) {
  HandlersInstalled handlers;
  for (auto _ : state) ProcessPendingSignals(nullptr);
}
BENCHMARK(BM_ProcessPendingSignalsIdle);

void BM_ProcessPendingSignalsOnePipe(benchmark::State& state) {
  HandlersInstalled handlers;
  for (auto _ : state) {
    raise(SIGPIPE);
    ProcessPendingSignals(nullptr);
  }
  ResetSignalStateForTest();
}
BENCHMARK(BM_ProcessPendingSignalsOnePipe);

}  // namespace
