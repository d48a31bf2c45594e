// Entry point of the player program. It reads the options (configuration
// file, then command line), signals a running player (-F), and takes the
// start-up steps built so far: the settings checks, the single-instance pid
// file, the settings dump, PATH, the signal handlers and the file-watch
// service. Player instances and the main loop come with the process
// start-up work; until then the program stops there and shuts down what it
// started (the run-time report, the pid file).
#include <cstdio>
#include <ctime>

#include "dorvik/client_object.h"
#include "dorvik/client_settings.h"
#include "dorvik/host_options.h"
#include "dorvik/inotify_object.h"
#include "dorvik/option_reader.h"
#include "dorvik/options.h"
#include "dorvik/run_time_report.h"
#include "dorvik/signals.h"
#include "dorvik/single_instance.h"
#include "dorvik/startup.h"

int main(int argc, char** argv) {
  CommandLinePreScan pre;
  PreScanCommandLine(argc, argv, &pre);
  ClientSettings* settings = new ClientSettings;
  HostOptions* host = new HostOptions;
  int status = 1;
  int pid_file = -1;
  // The instances read the option values main keeps.
  ClientObject::SetHostOptions(host);
  switch (ReadOptions(pre, argc, argv, settings, host, &status)) {
    case OptionsOutcome::kExit:
      break;
    case OptionsOutcome::kSignalRunning:
      status = SignalRunningInstance(host->signalToSend) < 0 ? 255 : 0;
      break;
    case OptionsOutcome::kRun:
      if (!CheckStartupSettings(argv[0], settings, &status)) break;
      SetRunStartTime(time(nullptr));
      if (!ExclusivePid(&pid_file, host->ignoreRunningInstance)) {
        status = 255;
        break;
      }
      settings->Dump();
      AppendScriptsToPath();
      LogHttpProxy();
      InstallSignalHandlers(host->registerSigpwr != 0);
      InotifyObject::GlobalInit();
      fprintf(stderr, "%s: this build cannot play movies yet\n", argv[0]);
      status = 1;
      InotifyObject::GlobalCleanup();
      RunTimeReport();
      RemovePidFile(&pid_file);
      break;
  }
  ClientObject::SetHostOptions(nullptr);
  delete host;
  delete settings;
  ClientSettings::GlobalCleanup();
  return status;
}
