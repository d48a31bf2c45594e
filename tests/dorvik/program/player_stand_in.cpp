// A stand-in for the player's main loop, for the tests of the process-level
// parts the program is made of: it takes the single-instance pid file,
// installs the real signal handlers and, each pass, does the recorded
// signals' work as the main loop will, until the quit flag ends it; then it
// shuts down as main does (run-time report, pid file). The soft events, the
// cache dump and the battery voltage are stand-ins that log what they got.
//
//   player_stand_in [--hang] [--linger-ms N] [--started-ago S]
//
// --hang: a player that never ends (SIGTERM and SIGINT ignored, no loop).
// --linger-ms: after the quit flag, keep handling signals that long, as a
// slow shutdown would. --started-ago: the run started S seconds ago.
// Prints "ready" on standard output once the handlers are in place; the log
// goes to standard error without time stamps, what goes to the system log to
// <DORVIK_ROOT>/syslog.log.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/files/read_file_data.h"
#include "dorvik/process/run_time_report.h"
#include "dorvik/process/signals.h"
#include "dorvik/process/single_instance.h"

namespace {

void SyslogToFile(int priority, const char* text) {
  const char* root = DeviceRoot();
  if (!root) return;
  FILE* f = fopen((std::string(root) + "/syslog.log").c_str(), "ae");
  if (!f) return;
  fprintf(f, "<%d> %s", priority, text);
  fclose(f);
}

class LoggingServices : public SignalServices {
 public:
  void ProcessSoftEvents(const char* text, size_t length) override {
    DorvikDebug::Print("stand-in: soft events (%u): %s\n", static_cast<unsigned>(length), text);
  }
  bool DumpGlobalCacheStats() override { return false; }  // caching off
  int BatteryVoltage() override {
    size_t length = 0;
    char* text = ReadFileData(kBatteryVoltageFile, &length);
    const int value = text ? atoi(text) : 0;
    FreeFileData(text);
    return value;
  }
};

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// One pass as the main loop makes it: the recorded signals' work first, so
// that a termination request is logged before the quit flag ends the loop.
bool Pass(SignalServices* services) {
  ProcessPendingSignals(services);
  if (ClientObject::process().QuitRequested()) return false;
  usleep(2000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool hang = false;
  long linger_ms = 0;
  long started_ago = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--hang") == 0) hang = true;
    else if (strcmp(argv[i], "--linger-ms") == 0 && i + 1 < argc) linger_ms = atol(argv[++i]);
    else if (strcmp(argv[i], "--started-ago") == 0 && i + 1 < argc) started_ago = atol(argv[++i]);
  }
  DorvikDebug::SetTimestampPrefix(false);
  DorvikDebug::SetDisplayMask(0x3FF);
  DorvikDebug::SetSyslogSink(SyslogToFile);
  SetRunStartTime(time(nullptr) - started_ago);
  int pid_file = -1;
  if (!ExclusivePid(&pid_file, false)) return 255;
  if (hang) {
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
  }
  InstallSignalHandlers(true);
  printf("ready\n");
  fflush(stdout);
  LoggingServices services;
  while (Pass(&services)) {
  }
  for (const long until = NowMs() + linger_ms; NowMs() < until;) Pass(&services);
  DorvikDebug::Print("stand-in: shutdown\n");
  RunTimeReport();
  RemovePidFile(&pid_file);
  return 0;
}
