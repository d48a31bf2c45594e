// Entry point of the player program. It reads the options (configuration
// file, then command line); start-up proper (single instance, services,
// instances, main loop) comes with the process start-up work.
#include <cstdio>

#include "dorvik/client_object.h"
#include "dorvik/client_settings.h"
#include "dorvik/host_options.h"
#include "dorvik/option_reader.h"
#include "dorvik/options.h"

int main(int argc, char** argv) {
  CommandLinePreScan pre;
  PreScanCommandLine(argc, argv, &pre);
  ClientSettings* settings = new ClientSettings;
  HostOptions* host = new HostOptions;
  int status = 1;
  // The instances read the option values main keeps.
  ClientObject::SetHostOptions(host);
  switch (ReadOptions(pre, argc, argv, settings, host, &status)) {
    case OptionsOutcome::kExit:
      break;
    case OptionsOutcome::kSignalRunning:
      fprintf(stderr, "%s: signalling a running player is not built yet\n", argv[0]);
      status = 255;
      break;
    case OptionsOutcome::kRun:
      if (!settings->fileName) {
        PrintUsage(argv[0], stderr);
        status = 1;
      } else {
        fprintf(stderr, "%s: this build cannot play movies yet\n", argv[0]);
        status = 1;
      }
      break;
  }
  ClientObject::SetHostOptions(nullptr);
  delete host;
  delete settings;
  ClientSettings::GlobalCleanup();
  return status;
}
