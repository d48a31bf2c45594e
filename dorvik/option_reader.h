// Reading the player's options at start-up: a pre-scan of the command line
// for what must be known before anything else (heap size, configuration
// file, default preload), then the configuration file, then the command
// line, each option applied as it is read, so a command-line value overrides
// the file's.
//
// The configuration file is the one named by -G, else the first of
// /mnt/usb/vorlaplayer.cfg, /tmp/vorlaplayer.cfg and /psp/vorlaplayer.cfg
// that opens (all under the device root).
#ifndef DORVIK_OPTION_READER_H_
#define DORVIK_OPTION_READER_H_

#include <cstdio>

class ClientSettings;
struct HostOptions;

// What the pre-scan found: words that begin with '-', by the letter after it.
struct CommandLinePreScan {
  unsigned heapMegabytes = 0;       // -g
  const char* configPath = nullptr;  // -G, points into argv
  bool configGiven = false;
  bool defaultPreload = true;  // cleared by -U or -v
  bool heapCheck = false;      // -X
};

void PreScanCommandLine(int argc, char* const* argv, CommandLinePreScan* out);

// The device path of the default global preload.
constexpr const char* kDefaultPreload = "/usr/widgets/preload.swf";

enum class OptionsOutcome {
  kRun,            // go on starting the player
  kExit,           // end now with exit_status() (-v, -h, an invalid option)
  kSignalRunning,  // -F: signal the running player (HostOptions::signalToSend)
};

class OptionReader {
 public:
  OptionReader(const char* program, ClientSettings* settings, HostOptions* host);

  // Applies one option: `value` is its (first) value, `value2` the second
  // (Define), `rest` the rest of its configuration-file line (CustomFontMap).
  // kRun unless the option ends the program.
  OptionsOutcome Apply(int code, const char* value, const char* value2, const char* rest);

  // The configuration-file pass, then the default global preload.
  OptionsOutcome ReadConfigFile(const CommandLinePreScan& pre);
  // The command-line pass: it ends at the first word that is no option, at
  // a long option that is unknown or lacks its value, or at an option that
  // ends the program.
  OptionsOutcome ReadCommandLine(int argc, char* const* argv);

  int exit_status() const { return exit_status_; }

 private:
  OptionsOutcome Exit(int status) {
    exit_status_ = status;
    return OptionsOutcome::kExit;
  }
  void ApplyFontMap(const char* rest);

  const char* program_;
  ClientSettings* settings_;
  HostOptions* host_;
  int exit_status_ = 0;
};

// Everything between the pre-scan and the checks of the settings: the
// screen size from VIDEO_X_RES and VIDEO_Y_RES (both or neither), the
// configuration file, the default preload, the command line, and the stride
// that follows from the width. The exit status is in *exit_status.
OptionsOutcome ReadOptions(const CommandLinePreScan& pre, int argc, char* const* argv, ClientSettings* settings,
                           HostOptions* host, int* exit_status);

#endif  // DORVIK_OPTION_READER_H_
