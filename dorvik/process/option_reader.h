// Reading the player's options at start-up: a pre-scan of the command line
// for what must be known before anything else (heap size, configuration
// file, default preload), then the configuration file, then the command
// line, each option applied as it is read, so a command-line value overrides
// the file's.
//
// The configuration file is the one named by -G, else the first of
// /mnt/usb/vorlaplayer.cfg, /tmp/vorlaplayer.cfg and /psp/vorlaplayer.cfg
// that opens (all under the device root).
//
// Options that grant privilege (GrantsPrivilege), name a path the player
// writes or takes input from (ActsOnNamedPath) or set what one movie or
// site may take of the player (RelaxesABound) are taken only from a file
// that ConfigFileRefusal accepts; from any other file each is logged and
// ignored. When the searched file was refused, they come from the next file
// of the search that lies in a trusted place (in practice
// /psp/vorlaplayer.cfg), which gives nothing else.
#ifndef DORVIK_OPTION_READER_H_
#define DORVIK_OPTION_READER_H_

#include <cstddef>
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

// Whether the option (by code) grants privilege or decides what the device
// trusts: the exception mask, quitting, the TLS certificate list, the master
// movie and the preloaded libraries.
bool GrantsPrivilege(int code);

// Whether the option (by code) names a file or folder that the player
// (root on the device) creates, writes or appends to, or reads the user's
// input from: the log files, the statistics files, the cache's folder and
// the input devices. Given on the command line they stay the operator's.
bool ActsOnNamedPath(int code);

// Whether the option (by code) is a bound setting (bound_settings.h): how
// much of the player one movie or site may take. Raised from a file anyone
// could write, they would undo those bounds.
bool RelaxesABound(int code);

// GrantsPrivilege, ActsOnNamedPath or RelaxesABound: honoured only from a
// trusted file.
bool NeedsTrustedFile(int code);

// Why the configuration file open on fd, named path, may not grant
// privilege (a text in buf, returned), or null when it may: it must not lie
// in a folder anyone can write (/tmp, /var/tmp, /dev/shm) or on removable
// media (/mnt, /media, or a file system that keeps no owners), by its name
// or by where its descriptor really lies; it must be a regular file owned by
// root or by the player's user that neither group nor others can write.
// Ownership and mode are read from the descriptor; a check that cannot be
// made refuses. The reader also asks FolderRefusal.
const char* ConfigFileRefusal(const char* path, int fd, char* buf, size_t size);

// Why the folder holding the file open on fd could let another user replace
// it (a text in buf, returned), or null: it must be owned by root or the
// player's user, and not writable by group or others unless it is sticky.
const char* FolderRefusal(int fd, char* buf, size_t size);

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
  // Applies the options of the open file; the ones that grant privilege are
  // logged and ignored when refusal is set; with privileged_only the others
  // are skipped.
  OptionsOutcome ApplyFile(FILE* file, const char* name, const char* refusal, bool privileged_only);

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
