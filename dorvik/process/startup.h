// The steps of the player's start-up that stand on their own, in the order
// main takes them (after the pre-scan of the command line and the options,
// option_reader.h):
//   CheckStartupSettings  a movie file is named and the screen fits;
//   (the start time, the single-instance check and the settings dump)
//   AppendScriptsToPath   the device's scripts are found through PATH;
//   LogHttpProxy          which proxy the HTTP client library will use;
//   (signal handlers, global services, InotifyObject among them)
#ifndef DORVIK_STARTUP_H_
#define DORVIK_STARTUP_H_

class ClientSettings;

// The folder of the device's scripts, which the player's commands run.
constexpr const char* kScriptsFolder = "/usr/dorvik/scripts";

// False when the program must end now with *status: no movie file name
// (the usage text, 1), or a screen larger than 1024 x 768 (the message and
// the settings dump, 0).
bool CheckStartupSettings(const char* program, ClientSettings* settings, int* status);

// Appends ":/usr/dorvik/scripts" to PATH unless PATH already holds that
// folder, logging what it found and made. Without PATH, the folder alone
// becomes PATH.
void AppendScriptsToPath();

// Logs the http_proxy the HTTP client library will read, or that none is set.
void LogHttpProxy();

#endif  // DORVIK_STARTUP_H_
