/*
 * Checks the settings and reports a refused start to the caller through a status rather than
 * exiting, then extends PATH and logs the proxy from the process environment.
 */
#include "dorvik/process/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/options.h"

bool CheckStartupSettings(const char* program, ClientSettings* settings, int* status) {
  if (!settings->fileName) {
    PrintUsage(program ? program : "dorvikvorlaplayer", stderr);
    *status = 1;
    return false;
  }
  if (!settings->CheckScreen()) {
    settings->Dump();
    *status = 0;
    return false;
  }
  return true;
}

void AppendScriptsToPath() {
  const char* path = getenv("PATH");
  if (path && strstr(path, kScriptsFolder)) {
    DorvikDebug::Print("main() - PATH = %s%s\n", path, "");
    return;
  }
  // Without PATH, the C library's default search path stays in front.
  std::string next;
  if (path) {
    next = path;
  } else {
    char fallback[256];
    const size_t n = confstr(_CS_PATH, fallback, sizeof fallback);
    // confstr returns the size it needs, final null included: 0 means no value and above 256 a
    // truncated one, so both take the fixed path.
    next = n > 0 && n <= sizeof fallback ? fallback : "/bin:/usr/bin";
  }
  // The old value is logged before setenv, which may invalidate the pointer getenv gave; "/bin"
  // ends as "/bin:/usr/dorvik/scripts".
  DorvikDebug::Print("main() - PATH = %s%s\n", path ? path : "(unset)", ", adding /usr/dorvik/scripts");
  next += ":";
  next += kScriptsFolder;
  setenv("PATH", next.c_str(), 1);
  DorvikDebug::Print("new PATH = %s\n", next.c_str());
}

void LogHttpProxy() {
  const char* proxy = getenv("http_proxy");
  if (proxy)
    DorvikDebug::Print("main() - http_proxy=%s - will be used for libcurl network connections\n", proxy);
  else
    DorvikDebug::Print("main() - no http_proxy set from environment\n");
}
